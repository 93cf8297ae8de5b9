// Steps 3 to 5 of the reference procedure (RealToTextReference.cpp) done on
// integers: the same extended operations in the same order, each rounded
// to nearest-even on 64 bits exactly as the x87 unit rounds it, at a fraction
// of the cost. Why each operation rounds as the unit does is said at it;
// the top of RealToText.cpp says how the whole agrees with the reference.
#pragma once

#include <cmath>
#include <cstdint>

#include "text/RealToTextReference.hpp"

namespace rigport {

__extension__ typedef unsigned __int128 U128;

// An extended value m * 2^(e - 63), the integer bit of m set: x lies in
// [2^e, 2^(e+1)).
struct Extended {
  std::uint64_t m;
  int e;
};

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kTenSignificand = 0xA000000000000000ull;  // 10 = this * 2^(3 - 63)
constexpr std::uint64_t kSmallestDigits = 100000000000000ull;     // 10^14: d1 = 1, the rest 0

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

// Step 3's x / 10, one rounding. The quotient is formed from m * 2^s with s
// chosen so that it has exactly 64 bits; m = 10a + b keeps everything in
// 64-bit words. b * 2^s is even, so there is never a tie: nearest is
// (b * 2^s + 5) / 10.
inline void DivideByTen(Extended& x) {
  const int s = 3 + static_cast<int>(x.m < kTenSignificand);
  const std::uint64_t a = x.m / 10;
  const unsigned b = static_cast<unsigned>(x.m - a * 10);
  x.m = (a << s) + ((b << s) + 5) / 10;  // below 2^64 - 1: no carry out
  x.e -= s;
}

// Step 3's x * 10, one rounding: the exact product has 67 or 68 bits. Adding
// half an ulp less one, plus the kept lowest bit, then truncating rounds to
// nearest-even; no carry reaches bit 64 (the largest multiple of 10 below
// 2^67 is 2^67 - 8).
inline void MultiplyByTen(Extended& x) {
  const U128 p = static_cast<U128>(x.m) * 10;
  const int bits = 3 + static_cast<int>(static_cast<std::uint64_t>(p >> 64) >> 3);
  const std::uint64_t kept = static_cast<std::uint64_t>(p >> bits) & 1;
  x.m = static_cast<std::uint64_t>((p + ((std::uint64_t{1} << (bits - 1)) - 1 + kept)) >> bits);
  x.e += bits;
}

// Step 4's term as an extended value.
inline Extended SplitRoundingTerm() {
  int e2;
  const long double fraction = std::frexp(RoundingTerm(), &e2);  // in [0.5, 1)
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), e2 - 1};
}
inline const Extended kTerm = SplitRoundingTerm();

// Step 4's x + r for x in [1, 10], one rounding, with the sum formed exactly.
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
inline const TermInUlps kTermInUlps;

// Step 4's x + r: one addition of the rounded term, unless that could round
// otherwise than the exact sum does.
inline void AddRoundingTerm(Extended& x) {
  std::uint64_t sum;
  if (kTermInUlps.tie || __builtin_add_overflow(x.m, kTermInUlps.add[x.e], &sum)) {
    AddRoundingTermExactly(x);
  } else {
    x.m = sum;
  }
}

// One digit of step 5, x = (x - trunc(x)) * 10, on the fraction frac / 2^64.
// The product keeps 64 significant bits: the bits below them (as many as the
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

// Step 5 one digit at a time, for x in [1, 10): the 15 digits as one number.
inline std::uint64_t DigitsStepByStep(const Extended& x) {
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

// Steps 3 to 5 by the steps themselves: the 15 digits as one number and E.
// A sum of exactly ten, whose first "digit" is ten, is left to the reference
// (returns false).
inline bool DigitsByTheSteps(Extended x, std::uint64_t& digitsOut, int& exponentOut) {
  // Step 3.
  int exponent = 0;
  while (AboveTen(x)) {
    DivideByTen(x);
    ++exponent;
  }
  while (x.e < 0) {
    MultiplyByTen(x);
    --exponent;
  }
  // Step 4.
  AddRoundingTerm(x);
  if (AboveTen(x)) {
    DivideByTen(x);
    ++exponent;
  }
  if (x.e == 3 && x.m == kTenSignificand) return false;
  // Step 5: x * 10^14 truncated, unless it lies within 2^-16 of a whole
  // number; then digit by digit (argument (b) in RealToText.cpp).
  const int shift = 63 - x.e;  // x * 10^14 in units of 2^-shift
  const U128 scaled = static_cast<U128>(x.m) * kSmallestDigits;
  const std::uint64_t below =
      static_cast<std::uint64_t>(scaled) & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t margin = std::uint64_t{1} << (shift - 16);
  const bool nearWhole = below < margin || below > (std::uint64_t{1} << shift) - margin;
  digitsOut = nearWhole ? DigitsStepByStep(x) : static_cast<std::uint64_t>(scaled >> shift);
  exponentOut = exponent;
  return true;
}

}  // namespace rigport
