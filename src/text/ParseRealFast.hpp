// ParseReal's usual shapes in one pass: ParsePlainDecimal for a text on its
// own, ParseRealFieldWide for a field of a data line, 16 bytes at a time.
// Both give the result of the full rules (ParseRealChecked in ParseReal.cpp,
// steps 1 to 5) for every text they take, and hand every other text to them.
// Measured with callgrind's call counts on the benchmark's generated largest
// inputs: the model's 65,790 data lines sent 8 fields to the full rules, the
// animation's 65,535 sent 6.
//
// Why they agree with the full rules:
//
// (a) The shape. They take only an optional sign as the first character,
//     digits and at most one point ("." or ","), no space: texts that step 3
//     goes through character by character without a fallback, with the same
//     point position and sign. Everything else goes back to the full rules,
//     as do texts of more than 18 digits (plain) or of 16 bytes or more
//     (wide), so every accumulator value below fits in 63 bits.
//
// (b) The accumulator in integers. Every value of step 3's accumulator is a
//     whole number. While it is below 2^63 a 64-bit integer holds it exactly,
//     and rounding it to a float's 24 significant bits, nearest-even
//     (RoundToFloatPrecision), is step 3's rounding without floating point.
//     The full rules do the same while they can.
//
// (c) One rounding. Below 2^24 the rounding to float changes nothing, so
//     while every accumulator value before the last is below 2^24, only the
//     last rounding acts. Each of those values is at most the whole digit
//     string, read as one number, divided by ten: when that number is below
//     10 * 2^24 (kOneRounding), converting it to float once gives step 3's
//     result. Otherwise RoundedDigits rounds after every digit, as step 3.
//
// (d) Scaling and sign. Step 4 multiplies by the same table entry 10^-k
//     (ParseRealSteps.hpp) and rounds to float once. A field without
//     decimals, or one the full rules parsed for the batch, is scaled by
//     entry 0, exactly 1, which leaves the float as it is. The wide scan puts
//     step 5's sign on the accumulator before the scaling, not on the result
//     after it: rounding to nearest is symmetric, so the result is the same,
//     -0 included.
//
// (e) The wide scan's reach. It loads the 16 bytes from the field's start and
//     the 16 bytes that end with its last byte; ParseRealFields takes it only
//     when the buffer holds 16 bytes on both sides of the line (kWideReach).
//     Bytes outside the field are masked off before they count.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/Numbers.hpp"
#include "text/ParseRealSteps.hpp"

namespace rigport {

// (c): below this whole, only the last rounding acts.
constexpr std::uint64_t kOneRounding = (std::uint64_t{1} << 24) * 10;

// Step 3 over digits [first, end) but the point, rounded to float precision
// after every digit; at most 18 digits, so it stays below 2^63.
inline std::uint64_t RoundedDigits(const char* first, const char* point, const char* end) {
  std::uint64_t exact = 0;
  for (const char* q = first; q < end; ++q) {
    if (q != point) exact = RoundToFloatPrecision(exact * 10 + static_cast<unsigned>(*q - '0'));
  }
  return exact;
}

// ParseReal of a trimmed, non-empty text of the usual shape, in one tight
// pass; false for anything else.
inline bool ParsePlainDecimal(std::string_view text, float& result) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = *p == '-';
  p += (*p == '-') | (*p == '+');
  const char* const first = p;
  const char* point = nullptr;
  std::uint64_t exact = 0;  // wraps harmlessly past 19 digits; such texts go back
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (digit < 10) {
      exact = exact * 10 + digit;
    } else if ((*p == '.' || *p == ',') && point == nullptr) {
      point = p;
    } else {
      return false;
    }
  }
  if ((end - first) - (point != nullptr) > 18) return false;
  float value = static_cast<float>(exact < kOneRounding ? exact : RoundedDigits(first, point, end));
  if (point != nullptr && end - point > 1) {
    value = ScaleByPowerOfTen(value, static_cast<std::size_t>(end - point - 1));
  }
  result = negative ? -value : value;
  return true;
}

// 16 zero bytes, then 16 bytes of ones: the 16 bytes from offset j mark
// their last j bytes.
alignas(16) inline constexpr unsigned char kLastBytes[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline __m128i LastBytes(unsigned j) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastBytes + j));
}

// The value of up to 16 digit bytes (the others zero), the first the most
// significant: pairs, quads and eights by multiply-add steps.
inline std::uint64_t SixteenDigitsValue(__m128i digits) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(10 | (1 << 16));  // 16-bit lanes 10, 1
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | (1 << 16)));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(quads, quads), _mm_set1_epi32(10000 | (1 << 16)));
  const std::uint64_t both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFFFFFFu) * 100000000u + (both >> 32);
}

// How far the wide field scan reads around a field: one 16-byte block from
// the field's start, and the 16 bytes that end with the field's last byte.
constexpr std::ptrdiff_t kWideReach = 16;

// A field's value before step 4: the accumulator (a float's value, signed)
// and the number of decimals, the power of ten that scales it.
struct PendingReal {
  float accumulator;
  unsigned fraction;
};

// One field, p at its first byte (not a space) before end: its end, the
// next space or end, and ParseReal of it, pending. Sixteen bytes are
// classified at once; a field of the usual shape (an optional sign, digits,
// at most one point, 15 bytes at most) is converted here, anything else goes
// to the full rules.
inline const char* ParseRealFieldWide(const char* p, const char* end, PendingReal& pending) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const unsigned spaces = mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
  // '.' and ',' differ only in bit 1.
  const unsigned points =
      mask(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('.')));
  // Up to the first space, 16 when there is none, and never past the line.
  const std::ptrdiff_t left = end - p;
  unsigned length = static_cast<unsigned>(std::countr_zero(spaces | 0x10000u));
  if (static_cast<std::ptrdiff_t>(length) > left) length = static_cast<unsigned>(left);
  if (length < 16) {
    const bool negative = *p == '-';
    const unsigned sign = negative | (*p == '+');
    // The first point counts; a second one is caught as a byte that is not
    // a digit.
    const unsigned point = points & ((1u << length) - 1);
    const unsigned pointAt = static_cast<unsigned>(std::countr_zero(point));
    // Digits after the point; none when there is no point.
    const unsigned fraction = point != 0 ? length - 1 - pointAt : 0;
    const unsigned digitCount = length - sign - (point != 0);
    // The field's last byte at index 15; the bytes before the point move up
    // one place, over it, and everything before the digits becomes zero.
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 16));
    const __m128i keep = LastBytes(point != 0 ? fraction : 16);
    const __m128i joined =
        _mm_or_si128(_mm_and_si128(keep, tail), _mm_andnot_si128(keep, _mm_slli_si128(tail, 1)));
    const __m128i digits =
        _mm_and_si128(_mm_sub_epi8(joined, _mm_set1_epi8('0')), LastBytes(digitCount));
    // Every kept byte a digit: no other byte, no second point, no inner sign.
    if (mask(_mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits)) == 0xFFFF) {
      const std::uint64_t exact = SixteenDigitsValue(digits);
      // (c); at most 15 digits: far below 2^63, a signed conversion.
      const float accumulator = static_cast<float>(static_cast<std::int64_t>(
          exact < kOneRounding
              ? exact
              : RoundedDigits(p + sign, point != 0 ? p + pointAt : nullptr, p + length)));
      // The sign set on the accumulator, -0 included: (d).
      pending.accumulator = std::bit_cast<float>(std::bit_cast<std::uint32_t>(accumulator) |
                                                 std::uint32_t{negative} << 31);
      pending.fraction = fraction;
      return p + length;
    }
  }
  const char* q = p + length;
  while (q < end && *q != ' ') ++q;
  // Scaled by 10^0, exactly 1: the value stays as it is.
  pending.accumulator =
      ParseRealChecked(std::string_view(p, static_cast<std::size_t>(q - p)), 0.0f).value;
  pending.fraction = 0;
  return q;
}

}  // namespace rigport
