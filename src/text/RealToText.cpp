#include "text/RealToText.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

constexpr std::size_t kMaxText = kNumberTextCapacity - 1;

// 0.5 divided by ten fourteen times, each quotient rounded to extended.
long double RoundingTerm() {
  long double r = 0.5L;
  for (int i = 0; i < 14; ++i) r /= 10.0L;
  return r;
}
const long double kRoundingTerm = RoundingTerm();

// Appends to a text that stops growing at 255 characters.
struct TextOut {
  char* out;
  std::size_t length = 0;
  void Put(char c) {
    if (length < kMaxText) out[length++] = c;
  }
  void Put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void Zeros(long count) {
    for (long i = 0; i < count && length < kMaxText; ++i) out[length++] = '0';
  }
};

std::size_t SpecialText(long double x, char* out) {
  const char* word = std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  std::size_t n = std::strlen(word);
  std::memcpy(out, word, n);
  return n;
}

// Steps 6 to 8: digits d[0..14] (values, possibly 10 for the first), exponent E.
std::size_t PlaceDigits(bool negative, const int* d, int exponent, char* out) {
  int n = 15;
  while (n > 1 && d[n - 1] == 0) --n;
  char m[15];
  for (int i = 0; i < n; ++i) m[i] = static_cast<char>('0' + d[i]);
  TextOut text{out};
  if (negative) text.Put('-');
  if (exponent == 0) {
    text.Put(m[0]);
    if (n > 1) {
      text.Put('.');
      text.Put(m + 1, static_cast<std::size_t>(n - 1));
    }
  } else if (exponent > 0 && exponent < n) {
    text.Put(m, static_cast<std::size_t>(exponent + 1));
    if (exponent < n - 1) {
      text.Put('.');
      text.Put(m + exponent + 1, static_cast<std::size_t>(n - 1 - exponent));
    }
  } else if (exponent >= n) {
    text.Put(m, static_cast<std::size_t>(n));
    text.Zeros(exponent + 1 - n);
  } else {
    text.Put("0.", 2);
    text.Zeros(-exponent - 1);
    text.Put(m, static_cast<std::size_t>(n));
  }
  return text.length;
}

}  // namespace

std::size_t RealToTextReference(long double value, char* out) {
  long double x = static_cast<double>(value);
  if (!std::isfinite(x)) return SpecialText(x, out);
  const bool negative = x < 0;
  if (negative) x = -x;
  int exponent = 0;
  int digits[15];
  if (x != 0) {
    while (x > 10.0L) {
      x /= 10.0L;
      ++exponent;
    }
    while (x < 1.0L) {
      x *= 10.0L;
      --exponent;
    }
    x += kRoundingTerm;
    if (x > 10.0L) {
      x /= 10.0L;
      ++exponent;
    }
  } else {
    x = 0;  // negative zero is not negative and has no sign
  }
  long double whole = std::trunc(x);
  digits[0] = static_cast<int>(whole);
  for (int i = 1; i < 15; ++i) {
    x = (x - whole) * 10.0L;
    whole = std::trunc(x);
    digits[i] = static_cast<int>(whole);
  }
  return PlaceDigits(negative, digits, exponent, out);
}

std::size_t RealToText(long double value, char* out) {
  return RealToTextReference(value, out);
}

std::string RealToText(long double value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, RealToText(value, buffer));
}

std::size_t IntegerToText(std::int32_t value, char* out) {
  char digits[12];
  std::size_t n = 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

std::string IntegerToText(std::int32_t value) {
  char buffer[16];
  return std::string(buffer, IntegerToText(value, buffer));
}

}  // namespace rigport
