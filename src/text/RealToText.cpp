#include "text/RealToText.hpp"

#include <bit>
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

// Drops trailing zeros and places the point: digits d[0..14] (the first may be 10), exponent E.
std::size_t PlaceDigits(bool negative, const int* digits, int exponent, char* out) {
  int d[15];
  std::memcpy(d, digits, sizeof d);
  // x can round to exactly 10 (999999999999999.5 does): the value is then
  // 10^(E+1), and the later digits are all zeros.
  if (d[0] == 10) {
    d[0] = 1;
    ++exponent;
  }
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

namespace {

// The fast path emulates the same extended steps with integers. An extended
// value is m * 2^(e - 63) with the integer bit of m set, so x lies in
// [2^e, 2^(e+1)); every step rounds to nearest-even on 64 bits exactly as the
// x87 unit does.
__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kTenSignificand = 0xA000000000000000ull;  // 10 = this * 2^(3 - 63)

struct Extended {
  std::uint64_t m;
  int e;
};

inline bool AboveTen(const Extended& x) {
  return x.e > 3 || (x.e == 3 && x.m > kTenSignificand);
}

// Keeps the top 64 bits of p (p < 2^(64 + bits), top bit at 63 + bits),
// rounding the dropped ones to nearest-even. A carry out of the top makes the
// significand 2^63 one binade up.
inline void RoundDropping(U128 p, int bits, Extended& x) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t rest = static_cast<std::uint64_t>(p) & mask;
  const std::uint64_t half = std::uint64_t{1} << (bits - 1);
  std::uint64_t q = static_cast<std::uint64_t>(p >> bits);
  x.e += bits;
  if (rest > half || (rest == half && (q & 1) != 0)) {
    if (++q == 0) {
      q = kTopBit;
      ++x.e;
    }
  }
  x.m = q;
}

// x / 10, one rounding. The quotient is formed from m * 2^s with s chosen so
// that it has exactly 64 bits; m = 10a + b keeps everything in 64-bit words.
// b * 2^s is even, so there is never a tie: nearest is (b * 2^s + 5) / 10.
inline void DivideByTen(Extended& x) {
  const int s = 3 + static_cast<int>(x.m < kTenSignificand);
  const std::uint64_t a = x.m / 10;
  const unsigned b = static_cast<unsigned>(x.m - a * 10);
  x.m = (a << s) + ((b << s) + 5) / 10;  // below 2^64 - 1: no carry out
  x.e -= s;
}

// x * 10, one rounding: the exact product has 67 or 68 bits. Adding half an
// ulp less one, plus the kept lowest bit, then truncating rounds to
// nearest-even; no carry reaches bit 64 (the largest multiple of 10 below
// 2^67 is 2^67 - 8).
inline void MultiplyByTen(Extended& x) {
  const U128 p = static_cast<U128>(x.m) * 10;
  const int bits = 3 + static_cast<int>(static_cast<std::uint64_t>(p >> 64) >> 3);
  const std::uint64_t kept = static_cast<std::uint64_t>(p >> bits) & 1;
  x.m = static_cast<std::uint64_t>((p + ((std::uint64_t{1} << (bits - 1)) - 1 + kept)) >> bits);
  x.e += bits;
}

Extended SplitRoundingTerm() {
  int e2;
  const long double fraction = std::frexp(kRoundingTerm, &e2);  // in [0.5, 1)
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), e2 - 1};
}
const Extended kTerm = SplitRoundingTerm();

// x + r for x in [1, 10], one rounding, with the sum formed exactly.
inline void AddRoundingTermExactly(Extended& x) {
  const int shift = x.e - kTerm.e;  // about 48 to 51
  const U128 sum = (static_cast<U128>(x.m) << shift) + kTerm.m;
  const std::uint64_t high = static_cast<std::uint64_t>(sum >> 64);  // never 0
  x.e = kTerm.e;
  RoundDropping(sum, 64 - __builtin_clzll(high), x);
}

// r in units of the last place of x, rounded, for each binade of [1, 16).
// Exact when no tie and no carry out of the significand.
struct TermInUlps {
  std::uint64_t add[4];
  bool tie = false;
  TermInUlps() {
    for (int e = 0; e < 4; ++e) {
      const int shift = e - kTerm.e;
      const std::uint64_t rest = kTerm.m & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      add[e] = (kTerm.m >> shift) + (rest > half ? 1 : 0);
      if (rest == half) tie = true;
    }
  }
};
const TermInUlps kTermInUlps;

inline void AddRoundingTerm(Extended& x) {
  std::uint64_t sum;
  if (kTermInUlps.tie || __builtin_add_overflow(x.m, kTermInUlps.add[x.e], &sum)) {
    AddRoundingTermExactly(x);
  } else {
    x.m = sum;
  }
}

// One digit step, x = (x - trunc(x)) * 10, on the fraction frac / 2^64. The
// product keeps 64 significant bits: the bits below them (as many as the
// digit has bits) are rounded off to nearest-even.
inline unsigned PeelDigit(std::uint64_t& frac) {
  const U128 p = static_cast<U128>(frac) * 10;
  const std::uint64_t digit = static_cast<std::uint64_t>(p >> 64);
  const std::uint64_t low = static_cast<std::uint64_t>(p);
  const int bits = 63 - __builtin_clzll(2 * digit + 1);  // bits of the digit, 0 for 0
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const std::uint64_t kept = (low >> bits) & mask & 1;
  std::uint64_t sum;
  const bool carry = __builtin_add_overflow(low, (mask >> 1) + kept, &sum);
  frac = sum & ~mask;
  return static_cast<unsigned>(digit + carry);
}

// The digit steps one at a time, for x in [1, 10): the 15 digits as one number.
std::uint64_t DigitsStepByStep(const Extended& x) {
  const unsigned first = static_cast<unsigned>(x.m >> (63 - x.e));
  std::uint64_t frac = x.m << (x.e + 1);  // the fraction; its low e + 1 bits are zero
  // Every step adds a trailing zero bit to the fraction, so from the third step
  // on no product has more than 64 significant bits: the last twelve digits
  // are the exact decimal expansion of the fraction left after two steps.
  const unsigned second = PeelDigit(frac);
  const unsigned third = PeelDigit(frac);
  const U128 rest = static_cast<U128>(frac) * 1000000000000ull;
  return (first * 100 + second * 10 + third) * 1000000000000ull +
         static_cast<std::uint64_t>(rest >> 64);
}

// The eight decimal digits of v < 10^8, one per byte, the first in the lowest
// byte: two lanes of four digits, then of two, then of one.
inline std::uint64_t DigitBytes(std::uint32_t v) {
  const std::uint64_t fours = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t twos = ((fours - 100 * hundreds) << 16) | hundreds;
  std::uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000Full;
  return tens + ((twos - 10 * tens) << 8);
}

// Sixteen bytes from a register pair, in memory order.
inline void StoreWords(char* out, U128 bytes) {
  const std::uint64_t low = static_cast<std::uint64_t>(bytes);
  const std::uint64_t high = static_cast<std::uint64_t>(bytes >> 64);
  std::memcpy(out, &low, 8);
  std::memcpy(out + 8, &high, 8);
}
constexpr U128 kZeros = (static_cast<U128>(0x3030303030303030ull) << 64) | 0x3030303030303030ull;
constexpr U128 kZeroPoint = (kZeros << 16) | 0x2E30;  // "0." and 14 zeros

}  // namespace

std::size_t RealToText(long double value, char* out) {
  const double rounded = static_cast<double>(value);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(rounded);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0 && fraction == 0) {
    out[0] = '0';  // either sign
    return 1;
  }
  // Far exponents, double subnormals, inf and nan take the step-by-step path:
  // they are rare, and their long runs of zeros need the length cut. This range
  // holds every float and every product of two floats.
  if (biased < 1023 - 600 || biased > 1023 + 600) return RealToTextReference(value, out);
  const bool negative = (bits >> 63) != 0;
  Extended x{(fraction | (std::uint64_t{1} << 52)) << 11, biased - 1023};

  int exponent = 0;
  while (AboveTen(x)) {
    DivideByTen(x);
    ++exponent;
  }
  while (x.e < 0) {
    MultiplyByTen(x);
    --exponent;
  }
  AddRoundingTerm(x);
  if (AboveTen(x)) {
    DivideByTen(x);
    ++exponent;
  }
  // Exactly 10 gives a first "digit" of ten; leave that oddity to the reference.
  if (x.e == 3 && x.m == kTenSignificand) return RealToTextReference(value, out);

  // The 15 digits as one number: the digit steps round their products at most
  // twice, by at most 2^-61 each, which moves x * 10^14 by less than 2^-17. So
  // unless x * 10^14 lies that close to a whole number, they give its integer
  // part; otherwise they are followed one by one.
  const int shift = 63 - x.e;  // x * 10^14 in units of 2^-shift
  const U128 scaled = static_cast<U128>(x.m) * 100000000000000ull;
  const std::uint64_t below =
      static_cast<std::uint64_t>(scaled) & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t margin = std::uint64_t{1} << (shift - 16);
  const bool nearWhole = below < margin || below > (std::uint64_t{1} << shift) - margin;
  const std::uint64_t digits =
      nearWhole ? DigitsStepByStep(x) : static_cast<std::uint64_t>(scaled >> shift);
  const std::uint32_t whole = static_cast<std::uint32_t>(digits / 100000000);
  const std::uint32_t eight = static_cast<std::uint32_t>(digits - std::uint64_t{whole} * 100000000);

  // The 15 digits one per byte, first digit lowest: digits 1 to 7 (the top
  // byte zero) and digits 8 to 15.
  const std::uint64_t high = DigitBytes(whole) >> 8;
  const std::uint64_t low = DigitBytes(static_cast<std::uint32_t>(eight));
  // Significant digits: trailing zeros go, the first digit stays.
  const int n = low != 0 ? 16 - __builtin_clzll(low) / 8 - 1 : 8 - __builtin_clzll(high) / 8;
  // Everything below is built in registers and stored in whole words: the
  // caller's buffer holds 256 bytes, so writing past the end of the text is
  // harmless.
  const U128 text =
      (high | 0x0030303030303030ull) | (static_cast<U128>(low | 0x3030303030303030ull) << 56);
  char* p = out;
  *p = '-';
  p += negative;
  if (exponent >= -15 && exponent <= 13) {
    // Without branches on the exponent. For 0 <= E <= 13 the text is the
    // digits with a point after digit E + 1, cut after the last digit or,
    // for a whole number, after digit E + 1 (the digits past n are zeros).
    // For E < 0 it is "0." and -E - 1 zeros, then the digits.
    const int split = 8 * (exponent < 0 ? 1 : exponent + 1);
    const U128 head = text & ((U128{1} << split) - 1);
    const U128 tail = (text >> split) << (split + 8);
    const U128 pointed = head | (U128{'.'} << split) | tail;
    const bool small = exponent < 0;
    const U128 smallMask = -static_cast<U128>(small);  // a mask, not a branch
    StoreWords(p, (kZeroPoint & smallMask) | (pointed & ~smallMask));
    const int smallInt = -static_cast<int>(small);
    StoreWords(p + 16 + ((-15 - exponent) & smallInt), text);
    const int large = exponent < n - 1 ? n + 1 : exponent + 1;
    p += large + ((1 - exponent + n - large) & smallInt);
  } else if (exponent >= 0) {
    StoreWords(p, text);
    for (int i = n; i <= exponent; i += 16) StoreWords(p + i, kZeros);
    p += exponent + 1;
  } else {
    p[0] = '0';
    p[1] = '.';
    for (int i = 0; i < -exponent - 1; i += 16) StoreWords(p + 2 + i, kZeros);
    p += 1 - exponent;
    StoreWords(p, text);
    p += n;
  }
  return static_cast<std::size_t>(p - out);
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
