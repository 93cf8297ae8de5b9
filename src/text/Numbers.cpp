#include "text/Numbers.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "text/Lines.hpp"

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

// 10^-k formed as e^(-k ln 10) in extended precision, for every k a line allows.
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
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;  // 2^24 stays a float
  return q << shift;
}

inline float ScaleByPowerOfTen(float value, std::size_t decimals) {
  return static_cast<float>(static_cast<long double>(value) * negativePowersOfTen.value[decimals]);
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
  // The accumulator is rounded to float after every digit, but only values
  // from 2^24 on are changed by that. While every value before the last is
  // below 2^24, only the last rounding acts: one conversion.
  float value;
  if (exact < (std::uint64_t{1} << 24) * 10) {
    value = static_cast<float>(exact);
  } else {
    exact = 0;
    for (const char* q = first; q < end; ++q) {
      if (q != point) exact = RoundToFloatPrecision(exact * 10 + static_cast<unsigned>(*q - '0'));
    }
    value = static_cast<float>(exact);  // exact: it has float precision
  }
  if (point != nullptr && end - point > 1) {
    value = ScaleByPowerOfTen(value, static_cast<std::size_t>(end - point - 1));
  }
  result = negative ? -value : value;
  return true;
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

}  // namespace rigport
