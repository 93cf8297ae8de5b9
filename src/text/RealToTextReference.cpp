// The reference procedure for number text, written as its steps go. It is
// slow and plain on purpose: the fast path is checked against it, and it
// writes the few values the fast path leaves to it (zero aside: far
// exponents, infinity and not-a-number, and a sum of exactly ten).
#include "text/RealToTextReference.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "text/RealToText.hpp"

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

constexpr std::size_t kMaxText = kNumberTextCapacity - 1;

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

// Infinity and not-a-number skip the steps: there is no exponent to place a
// point by, so they get words.
std::size_t SpecialText(long double x, char* out) {
  const char* word = std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  std::size_t n = std::strlen(word);
  std::memcpy(out, word, n);
  return n;
}

// Steps 6 to 8 on the digits d[0..14] (the first may be 10) and exponent E.
std::size_t PlaceDigits(bool negative, const int* digits, int exponent, char* out) {
  int d[15];
  std::memcpy(d, digits, sizeof d);
  // x can round to exactly 10 (999999999999999.5 does): the value is then
  // 10^(E+1), and the later digits are all zeros.
  if (d[0] == 10) {
    d[0] = 1;
    ++exponent;
  }
  // Step 6: trailing zeros go, the first digit stays; M is the n digits left.
  int n = 15;
  while (n > 1 && d[n - 1] == 0) --n;
  char m[15];
  for (int i = 0; i < n; ++i) m[i] = static_cast<char>('0' + d[i]);
  TextOut text{out};
  // Step 8's sign, written first.
  if (negative) text.Put('-');
  // Step 7: the point placed by E.
  if (exponent == 0) {
    // d1, then a point and the rest of M, if any.
    text.Put(m[0]);
    if (n > 1) {
      text.Put('.');
      text.Put(m + 1, static_cast<std::size_t>(n - 1));
    }
  } else if (exponent > 0 && exponent < n) {
    // The first E + 1 digits, then a point and the rest, if any.
    text.Put(m, static_cast<std::size_t>(exponent + 1));
    if (exponent < n - 1) {
      text.Put('.');
      text.Put(m + exponent + 1, static_cast<std::size_t>(n - 1 - exponent));
    }
  } else if (exponent >= n) {
    // All of M and E + 1 - n zeros, no point.
    text.Put(m, static_cast<std::size_t>(n));
    text.Zeros(exponent + 1 - n);
  } else {
    // "0.", -E - 1 zeros, then M.
    text.Put("0.", 2);
    text.Zeros(-exponent - 1);
    text.Put(m, static_cast<std::size_t>(n));
  }
  return text.length;
}

}  // namespace

std::size_t RealToTextReference(long double value, char* out) {
  // Step 1: the value rounded to a double, from then on held exactly in
  // extended. Every operation below rounds to nearest-even on 64 bits.
  long double x = static_cast<double>(value);
  if (!std::isfinite(x)) return SpecialText(x, out);
  // Step 2: negative when less than zero (negative zero is not); the steps
  // work on the magnitude.
  const bool negative = x < 0;
  if (negative) x = -x;
  int exponent = 0;
  int digits[15];
  if (x != 0) {
    // Step 3: scaled into [1, 10], E counting the steps. Exactly 10 ends
    // the first loop unchanged.
    while (x > 10.0L) {
      x /= 10.0L;
      ++exponent;
    }
    while (x < 1.0L) {
      x *= 10.0L;
      --exponent;
    }
    // Step 4: the rounding term, and one more division when the sum is
    // past ten.
    x += kRoundingTerm;
    if (x > 10.0L) {
      x /= 10.0L;
      ++exponent;
    }
  } else {
    x = 0;  // step 3: zero goes straight to the digits, negative zero without its sign
  }
  // Step 5: d1 is the integer part (truncated), then fourteen times x
  // becomes its fraction times ten and gives the next digit.
  long double whole = std::trunc(x);
  digits[0] = static_cast<int>(whole);
  for (int i = 1; i < 15; ++i) {
    x = (x - whole) * 10.0L;
    whole = std::trunc(x);
    digits[i] = static_cast<int>(whole);
  }
  // Steps 6 to 8: the digits become the text.
  return PlaceDigits(negative, digits, exponent, out);
}

}  // namespace rigport
