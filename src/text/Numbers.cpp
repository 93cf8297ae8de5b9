#include "text/Numbers.hpp"

#include <emmintrin.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "text/Lines.hpp"

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

// 10^-k formed as e^(-k ln 10) in extended precision, for every k a line
// allows (value[0] is exactly 1).
struct NegativePowersOfTen {
  long double value[kMaxLine + 1];
  NegativePowersOfTen() {
    const long double ln10 = std::log(10.0L);
    for (std::size_t k = 0; k <= kMaxLine; ++k) {
      value[k] = std::exp(-static_cast<long double>(k) * ln10);
    }
  }
};
const NegativePowersOfTen negativePowersOfTen;

constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 63;
const long double kTwoTo64 = 18446744073709551616.0L;

// accumulator * 10 + digit, formed exactly and rounded once to float.
float AccumulateDigit(float accumulator, int digit) {
  long double scaled = static_cast<long double>(accumulator) * 10.0L;  // exact: 28 bits
  long double sum;
  if (scaled >= kTwoTo64 && digit > 0) {
    // The digit is below the extended ulp here and would be lost; it only
    // decides a float tie, and any value just above `scaled` rounds the same.
    sum = std::nextafter(scaled, HUGE_VALL);
  } else {
    sum = scaled + static_cast<long double>(digit);
  }
  return static_cast<float>(sum);
}

// v rounded to the 24 significant bits of a float, to nearest-even, the same
// rounding as converting it to float: integer work only.
inline std::uint64_t RoundToFloatPrecision(std::uint64_t v) {
  constexpr std::uint64_t kFloatExact = std::uint64_t{1} << 24;
  if (v < kFloatExact) return v;
  const int shift = std::bit_width(v) - 24;
  const std::uint64_t rest = v & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  std::uint64_t q = v >> shift;
  // Up when rest > half, or rest == half and q is odd; no branch, as the
  // last bits of long numbers are as good as random.
  q += (rest + (half - 1) + (q & 1)) >> shift;  // 2^24 stays a float
  return q << shift;
}

inline float ScaleByPowerOfTen(float value, std::size_t decimals) {
  return static_cast<float>(static_cast<long double>(value) * negativePowersOfTen.value[decimals]);
}

// The accumulator is rounded to float after every digit, but only values
// from 2^24 on are changed by that. While every value before the last is
// below 2^24, that is while the whole is below this, only the last rounding acts.
constexpr std::uint64_t kOneRounding = (std::uint64_t{1} << 24) * 10;

// The accumulator over digits [first, end) but the point, rounded to float
// precision after every digit; at most 18 digits, so it stays below 2^63.
inline std::uint64_t RoundedDigits(const char* first, const char* point, const char* end) {
  std::uint64_t exact = 0;
  for (const char* q = first; q < end; ++q) {
    if (q != point) exact = RoundToFloatPrecision(exact * 10 + static_cast<unsigned>(*q - '0'));
  }
  return exact;
}

// The usual shape, an optional sign, digits and at most one point, in one
// tight pass. Returns false for anything else, which the full rules decide.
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
alignas(16) constexpr unsigned char kLastBytes[32] = {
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

// A field's value as the digits' accumulator (a float's value, signed) and
// the number of decimals, the power of ten that scales it.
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
      // Below kOneRounding the conversion is the one rounding that acts.
      // At most 15 digits: far below 2^63, a signed conversion.
      const float accumulator = static_cast<float>(static_cast<std::int64_t>(
          exact < kOneRounding
              ? exact
              : RoundedDigits(p + sign, point != 0 ? p + pointAt : nullptr, p + length)));
      // The sign set on the accumulator, -0 included: both roundings of the
      // product are symmetric, so the result is the same as negating it.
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

}  // namespace

ParsedReal ParseRealChecked(std::string_view text, float fallback) {
  if (text.empty()) return {0.0f, true};
  text = Trim(text);
  if (text.empty()) return {0.0f, true};
  float plain;
  if (ParsePlainDecimal(text, plain)) return {plain, true};
  const ParsedReal invalid{fallback, false};
  const std::size_t size = text.size();
  std::size_t pointPosition = 0;  // 1-based; 0 while no point seen
  // While the accumulator is an integer below 2^63 it is held exactly as one;
  // converting to float then is the same single rounding.
  std::uint64_t exact = 0;
  bool useFloat = false;
  float accumulator = 0.0f;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      const unsigned digit = static_cast<unsigned>(c - '0');
      if (!useFloat) {
        if (exact <= (kExactLimit - 10) / 10) {
          exact = RoundToFloatPrecision(exact * 10 + digit);
          continue;
        }
        useFloat = true;
        accumulator = static_cast<float>(exact);
      }
      accumulator = AccumulateDigit(accumulator, static_cast<int>(digit));
    } else if (c == '.' || c == ',') {
      if (pointPosition != 0) return invalid;
      pointPosition = i + 1;
    } else if (c == '+' || c == '-') {
      if (i != 0) return invalid;
    } else if (c == ' ') {
      if (pointPosition != 0) return invalid;
    } else {
      return invalid;
    }
  }
  float result = useFloat ? accumulator : static_cast<float>(exact);
  if (pointPosition != 0) {
    const std::size_t k = size - pointPosition;
    if (k > 0) {
      result = ScaleByPowerOfTen(result, k);
    }
  }
  if (!text.empty() && text[0] == '-') result = -result;
  return {result, true};
}

std::int32_t ParseIntegerField(std::string_view field, std::string_view buffer) {
  const std::size_t n = field.size();
  if (n - 1 < 8 && buffer.data() + buffer.size() - field.data() >= 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data(), 8);
    const std::uint64_t used = ~std::uint64_t{0} >> (64 - 8 * n);
    // A digit byte becomes its value; any other becomes 10 or more.
    const std::uint64_t offset = (word ^ 0x3030303030303030ull) & used;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    if ((((offset + 0x7676767676767676ull) | offset) & kHighs) == 0) {
      // Digits up to the top byte, leading zeros below, then pairs, quads
      // and halves combined: at most eight digits, far below 2^31.
      std::uint64_t value = offset << (64 - 8 * n);
      value = value * 10 + (value >> 8);
      constexpr std::uint64_t kMask = 0x000000FF000000FFull;
      constexpr std::uint64_t kMul1 = 100 + (1000000ull << 32);
      constexpr std::uint64_t kMul2 = 1 + (10000ull << 32);
      value = ((value & kMask) * kMul1 + ((value >> 16) & kMask) * kMul2) >> 32;
      return static_cast<std::int32_t>(value);
    }
  }
  return ParseInteger(field);
}

std::int32_t ParseInteger(std::string_view text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < size && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < size && text[i] == '$') {
    base = 16;
    ++i;
    while (i + 1 < size && text[i] == '0') ++i;
  } else if (i < size && text[i] == '%') {
    base = 2;
    ++i;
  }
  if (i >= size) return 0;
  if (negative && text == "-2147483648") return INT32_MIN;
  std::uint32_t value = 0;
  for (; i < size; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return 0;
    }
    if (digit >= base) return 0;
    if (base == 10) {
      const std::uint64_t next = std::uint64_t{value} * 10 + digit;
      if (next > 2147483647u) return 0;
      value = static_cast<std::uint32_t>(next);
    } else {
      value = value * base + digit;  // wraps to 32 bits
    }
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::string_view ParseRealFields(std::string_view line, std::string_view buffer, float* values,
                                 std::size_t count) {
  const std::string_view text = Trim(line);
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool wide = !text.empty() && text.data() - buffer.data() >= kWideReach &&
                    buffer.data() + buffer.size() - end >= kWideReach;
  // Trimmed: the first field starts at the first byte. Its length varies
  // from line to line, so a byte loop would miss its exit most times.
  if (wide) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned spaces =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const std::size_t left = static_cast<std::size_t>(end - p);
    const unsigned pastLine = left >= 16 ? 0u : ~0u << left;
    p += std::countr_zero(spaces | pastLine | 0x10000u);
  }
  while (p < end && *p != ' ') ++p;
  const std::string_view first(text.data(), static_cast<std::size_t>(p - text.data()));
  std::size_t k = 0;
  if (wide) {
    // Fields are scanned in batches and scaled after each: a scaling waits
    // for a long chain of digit work, and kept apart the chains of several
    // fields overlap.
    constexpr std::size_t kBatch = 8;
    PendingReal pending[kBatch];
    for (bool more = true; more && k < count;) {
      const std::size_t batch = k;
      const std::size_t batchEnd = count - k < kBatch ? count : k + kBatch;
      for (; k < batchEnd; ++k) {
        if (p == end) {
          more = false;
          break;
        }
        // p is at the space after a field, and the trimmed line ends with
        // a byte that is not blank: the next field starts before end.
        ++p;
        while (*p == ' ') ++p;
        p = ParseRealFieldWide(p, end, pending[k - batch]);
      }
      if (k == batch) break;
      // Fields mostly have as many decimals as the first: its power of ten
      // is loaded once.
      const unsigned usual = pending[0].fraction;
      const long double usualScale = negativePowersOfTen.value[usual];
      for (std::size_t i = batch; i < k; ++i) {
        const PendingReal& field = pending[i - batch];
        const long double scale =
            field.fraction == usual ? usualScale : negativePowersOfTen.value[field.fraction];
        values[i] = static_cast<float>(static_cast<long double>(field.accumulator) * scale);
      }
    }
  } else {
    // Near the buffer's ends: field by field through the full rules.
    for (; k < count; ++k) {
      while (p < end && *p == ' ') ++p;
      if (p == end) break;
      const char* const start = p;
      while (p < end && *p != ' ') ++p;
      values[k] =
          ParseRealChecked(std::string_view(start, static_cast<std::size_t>(p - start)), 0.0f)
              .value;
    }
  }
  for (; k < count; ++k) values[k] = 0.0f;
  return first;
}

}  // namespace rigport
