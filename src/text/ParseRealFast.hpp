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

// The usual field of the readers' data lines, six decimals: an optional
// minus, one to three digits, a point, six digits. Its last 14 bytes, the
// window, hold the hundreds, tens and units digits at bytes 4 to 6, the
// point at byte 7 and the decimals at bytes 8 to 13; the window starts up
// to 5 bytes before the field, and bytes outside the field count for
// nothing. Per field length (0 to 16) and sign: which window bytes are the
// field's but the sign (the point's byte kept but for bit 1, so that ","
// passes as "."), and what is added to each with unsigned saturation so
// that anything but a digit, or a point at byte 7, sets its top bit
// (lengths of another shape set every top bit); and 10^-6 as
// ScaleByPowerOfTen forms it, negated for a minus: step 5's sign goes on
// with step 4's multiplication, as (d) says it may.
struct SixDecimalShape {
  alignas(32) unsigned char keep[16];
  unsigned char limit[16];
};

// The value comes in three steps: byte pairs, each as 10 first + second by
// `lowBytes` and `even` (the units digit alone: the point is 0), giving
// 16-bit lanes I1 = 10 h + t, I2 = u and F1 to F3, the pairs of decimals;
// then `groups` makes 32-bit lanes I = 10 I1 + I2, F12 = 100 F1 + F2 and
// F3; then `halves` makes I and F = 100 F12 + F3 (for two fields at once);
// the value is 10^6 I + F, by `million`.
struct SixDecimalTables {
  SixDecimalShape shape[17 * 2];     // by 2 length + 1 for a minus
  alignas(16) long double scale[2];  // 10^-6, -10^-6
  // XORed into the window: digits become their values and "." a 0.
  alignas(16) unsigned char digits[16] = {'0', '0', '0', '0', '0', '0', '0', '.',
                                          '0', '0', '0', '0', '0', '0', '0', '0'};
  alignas(16) std::uint16_t lowBytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  alignas(16) std::int16_t even[8] = {0, 0, 10, 1, 10, 10, 10, 0};
  alignas(16) std::int16_t groups[8] = {0, 0, 10, 1, 100, 1, 1, 0};
  alignas(16) std::int16_t halves[8] = {0, 1, 100, 1, 0, 1, 100, 1};
  alignas(16) std::uint32_t million[4] = {1000000, 0, 1000000, 0};
  alignas(16) std::int32_t belowOneRounding[4] = {kOneRounding - 1, kOneRounding - 1,
                                                  kOneRounding - 1, kOneRounding - 1};
  alignas(16) char blank[16] = {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
  SixDecimalTables()
      : shape{}, scale{kNegativePowersOfTen.value[6], -kNegativePowersOfTen.value[6]} {
    for (int length = 0; length <= 16; ++length) {
      for (int minus = 0; minus < 2; ++minus) {
        SixDecimalShape& s = shape[2 * length + minus];
        const int j = length - minus;  // the field's bytes but the sign
        const bool usual = j >= 8 && j <= 10;
        for (int i = 0; i < 16; ++i) {
          const bool field = usual && i >= 14 - j && i < 14;
          s.keep[i] = !field ? 0 : i == 7 ? 0xFD : 0xFF;
          s.limit[i] = !usual ? 0xFF : !field ? 0 : i == 7 ? 0x7F : 0x76;
        }
      }
    }
  }
};
inline const SixDecimalTables kSixDecimalTables;

// The tables through a pointer the compiler cannot see through, taken anew
// at each field, so that it reads the constants as memory operands where
// they are used instead of holding them in registers it loads again for
// every line.
inline const SixDecimalTables& SixDecimal() {
  const SixDecimalTables* t = &kSixDecimalTables;
  __asm__("" : "+r"(t));
  return *t;
}

inline __m128i Load16(const void* at) {
  return _mm_load_si128(static_cast<const __m128i*>(at));
}

// The first blank (or byte of 128 and up) from p, 16 when the 16 bytes
// from p hold none: the lowest bit of the mask of bytes past 32, plus one,
// which carries through the field's bytes. (By bsf on a full word: the
// compiler widens a count of std::countr_zero with one more instruction,
// in a loop run per field.)
inline std::uint64_t BlankAt(const SixDecimalTables& t, const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const std::uint64_t past = std::uint64_t{static_cast<unsigned>(
                                 _mm_movemask_epi8(_mm_cmpgt_epi8(bytes, Load16(t.blank))))} +
                             1;
  std::uint64_t first;
  __asm__("bsf %1, %0" : "=r"(first) : "r"(past) : "cc");
  return first;
}

// A field taken as six decimals, p at its first byte, kWideReach bytes
// readable on both sides: it runs to the first blank (or byte of 128 and
// up), which the caller must check, a space or the line's end; its digits'
// values in the window; a top bit set in `check` unless it has the shape.
struct SixDecimalDigits {
  __m128i digits;
  __m128i check;
  const char* end;
  std::uint64_t minus;
};

inline SixDecimalDigits ReadSixDecimalDigits(const SixDecimalTables& t, const char* p) {
  const std::uint64_t length = BlankAt(t, p);
  const std::uint64_t minus = *p == '-';
  const SixDecimalShape& shape = t.shape[2 * length + minus];
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 14));
  const __m128i digits = _mm_and_si128(_mm_xor_si128(window, Load16(t.digits)), Load16(shape.keep));
  return {digits, _mm_adds_epu8(digits, Load16(shape.limit)), p + length, minus};
}

// The digits as the 32-bit lanes 0, I, F12 and F3.
inline __m128i SixDecimalGroups(const SixDecimalTables& t, __m128i digits) {
  const __m128i pairs =
      _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(digits, Load16(t.lowBytes)), Load16(t.even)),
                    _mm_srli_epi16(digits, 8));
  return _mm_madd_epi16(pairs, Load16(t.groups));
}

// The accumulators of two fields' groups, 10^6 I + F each, converted to
// float in lanes 0 and 1: below 2^31, so the signed conversion is the exact
// value's one rounding. From 10 * 2^24 on the full rules decide: false.
inline bool SixDecimalAccumulators(const SixDecimalTables& t, __m128i first, __m128i second,
                                   __m128& accumulators) {
  const __m128i halves = _mm_madd_epi16(_mm_packs_epi32(first, second), Load16(t.halves));
  const __m128i exact = _mm_shuffle_epi32(
      _mm_add_epi64(_mm_mul_epu32(halves, Load16(t.million)), _mm_srli_epi64(halves, 32)), 0x08);
  accumulators = _mm_cvtepi32_ps(exact);
  const __m128i over = _mm_cmpgt_epi32(exact, Load16(t.belowOneRounding));
  return (_mm_movemask_ps(_mm_castsi128_ps(over)) & 3) == 0;
}

// Step 4 and the sign, as (d) allows: the accumulator times the signed
// power ScaleByPowerOfTen uses, rounded to float.
inline float ScaleSixDecimals(const SixDecimalTables& t, float accumulator, std::uint64_t minus) {
  return static_cast<float>(static_cast<long double>(accumulator) * t.scale[minus]);
}

// ParseReal of a six-decimal field, p at its first byte: the field's end,
// which the caller must check as ReadSixDecimalDigits says, with the value,
// or nullptr for a field of another shape.
inline const char* ParseSixDecimalField(const char* p, float& value) {
  const SixDecimalTables& t = SixDecimal();
  const SixDecimalDigits field = ReadSixDecimalDigits(t, p);
  if (_mm_movemask_epi8(field.check) != 0) return nullptr;
  const __m128i groups = SixDecimalGroups(t, field.digits);
  __m128 accumulator;
  if (!SixDecimalAccumulators(t, groups, groups, accumulator)) return nullptr;
  value = ScaleSixDecimals(t, _mm_cvtss_f32(accumulator), field.minus);
  return field.end;
}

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

// ReadFieldsLine (Numbers.hpp), the usual line in one pass: where the file
// holds the wide reach before it and a whole line of 255 characters, its CR
// and the reach after it, field 1 up to a space, then six-decimal fields,
// two a step where they can, each up to a space or the CR. Whatever does
// not fit goes to the out-of-line rest of it.
// Always inline: in a loop of its own, each reader pays for no call.
[[gnu::always_inline]] inline bool ReadFieldsLine(TextFile& file, float* values, std::size_t count,
                                                  FieldsLine& out) {
  const std::size_t size = file.data.size();
  const std::size_t pos = file.pos;
  if (pos < kWideReach || pos >= size || size - pos <= kMaxLine + 1 + kWideReach) {
    return ReadFieldsLineSlowly(file, values, count, out);
  }
  const char* const data = file.data.bytes();
  const char* const line = data + pos;
  const std::uint64_t firstLength = BlankAt(SixDecimal(), line);
  if (firstLength == 0 || line[firstLength] != ' ') {
    return ReadFieldsLineSlowly(file, values, count, out);
  }
  const char* p = line + firstLength;  // the blank after the last field read
  std::size_t k = 0;
  while (count - k >= 2 && p[1] != ' ') {
    const SixDecimalTables& t = SixDecimal();
    const SixDecimalDigits a = ReadSixDecimalDigits(t, p + 1);
    if (*a.end != ' ' || a.end[1] == ' ') break;
    const SixDecimalDigits b = ReadSixDecimalDigits(t, a.end + 1);
    if ((*b.end != ' ' && *b.end != '\r') ||
        _mm_movemask_epi8(_mm_or_si128(a.check, b.check)) != 0) {
      break;
    }
    __m128 accumulators;
    if (!SixDecimalAccumulators(t, SixDecimalGroups(t, a.digits), SixDecimalGroups(t, b.digits),
                                accumulators)) {
      break;
    }
    // Both to memory at once, where the x87 unit reads them; and the two
    // results stored apart, not joined through a vector register.
    alignas(8) float pair[2];
    _mm_storel_pi(reinterpret_cast<__m64*>(pair), accumulators);
    values[k] = ScaleSixDecimals(t, pair[0], a.minus);
    __asm__("" : : "m"(values[k]));
    values[k + 1] = ScaleSixDecimals(t, pair[1], b.minus);
    k += 2;
    // At the CR, the next step finds no field at the LF after it and stops.
    p = b.end;
  }
  while (k < count && *p == ' ' && p[1] != ' ') {
    const char* const next = ParseSixDecimalField(p + 1, values[k]);
    if (next == nullptr || (*next != ' ' && *next != '\r')) break;
    p = next;
    ++k;
  }
  if (*p != '\r' || p - line > static_cast<std::ptrdiff_t>(kMaxLine)) {
    return FinishFieldsLine(file, values, count, out, line, firstLength, p, k);
  }
  out.line = std::string_view(line, static_cast<std::size_t>(p - line));
  out.first = std::string_view(line, firstLength);
  out.seen.found = k;
  out.seen.rest = std::string_view(p, 0);
  for (; k < count; ++k) values[k] = 0.0f;
  file.pos = static_cast<std::size_t>(p + 1 - data);
  file.pos += data[file.pos] == '\n';
  ++file.lineNumber;
  return true;
}

}  // namespace rigport
