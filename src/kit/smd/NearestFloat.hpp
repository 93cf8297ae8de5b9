// Numbers of an SMD file read as the float nearest to their decimal value
// (correctly rounded, ties to even), for outputs that should hold what the
// file says. rigport itself reads them otherwise (digit by digit in a float);
// this is for rigkit's exports only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/ParseRealFast.hpp"

namespace rigport {

enum class NumberRead : unsigned char {
  Ok,
  NotANumber,  // no decimal number: letters, two points, "nan", "inf", an empty word
  TooLarge,    // beyond the float range once rounded
};

// Decimal text: an optional sign, digits with at most one point ("." or ","),
// at least one digit, and an optional exponent ("e" or "E", an optional sign,
// digits). Values too small for a float round to zero of the text's sign.
NumberRead ReadNearestFloat(std::string_view text, float& value);

// The common shape only, plain digits with at most one point and no more than
// 19 digits in all: true with the nearest float, false when the text needs
// ReadNearestFloat (another shape, or a rare case near a float midpoint).
bool ReadPlainFloatFast(std::string_view text, float& value);
// The same for the word that starts at p and ends at the first blank byte
// (0 to 32) or at end: the end of the word, or nullptr when it needs
// ReadNearestFloat.
const char* ReadPlainFloatFastAt(const char* p, const char* end, float& value);

// The float nearest to value · scale (the exact product, rounded once), for
// scaled positions; false when that is beyond the float range.
bool ScaleToNearestFloat(float value, double scale, float& out);

inline constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The float nearest to w / 10^fraction, w < 2^53, fraction <= 22, negated
// for negative; false when the double quotient is a float midpoint. Both w
// and 10^fraction are doubles exactly, so the quotient d is the double
// nearest to the text. A float midpoint is a double, so when d is none the
// text lies on d's side of every midpoint and d's nearest float is the
// text's; when d is one, the text may lie on either side, and the full
// reading decides.
inline bool NearestOfDigits(std::uint64_t w, std::size_t fraction, bool negative, float& value) {
  const double d = static_cast<double>(w) / kPowersOfTen[fraction];
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // w >= 1 puts d between 1e-22 and 2^53, where floats are normal: a
  // midpoint has the 29 bits a float lacks set to 1 followed by 28 zeros.
  if (w != 0 && (bits & 0x1FFFFFFF) == 0x10000000) return false;
  const float f = static_cast<float>(d);
  value = negative ? -f : f;
  return true;
}

// The same for the usual field of a data line, six decimals (an optional
// minus, one to three digits, a point or comma, six digits), with rigport's
// field scan taking the digits 16 bytes at a time: the end of the word, or
// nullptr when it has another shape or needs ReadNearestFloat. It ends at
// the first blank byte; 16 bytes before p and 16 after the word's end must
// be readable.
inline const char* ReadSixDecimalNearestAt(const char* p, float& value) {
  const SixDecimalTables& t = SixDecimal();
  const SixDecimalDigits field = ReadSixDecimalDigits(t, p);
  if (_mm_movemask_epi8(field.check) != 0 || static_cast<unsigned char>(*field.end) > 32) {
    return nullptr;
  }
  // The 32-bit lanes 0, I, F12, F3 made I and F = 100 F12 + F3: the digits
  // are I * 10^6 + F, at most 999,999,999.
  const __m128i groups = SixDecimalGroups(t, field.digits);
  const __m128i halves = _mm_madd_epi16(_mm_packs_epi32(groups, groups), Load16(t.halves));
  const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves));
  const std::uint64_t w = (both & 0xFFFFFFFFu) * 1000000u + (both >> 32);
  return NearestOfDigits(w, 6, field.minus != 0, value) ? field.end : nullptr;
}

}  // namespace rigport
