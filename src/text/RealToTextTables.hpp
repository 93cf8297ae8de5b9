// The tables of the fast path (RealToText.cpp), worked out at compile time:
// per binary exponent the decimal exponents a value can have and the power
// of ten that scales it, each rounded from its exact value, and the digit
// texts of four-digit and three-digit groups.
#pragma once

#include <cstdint>

#include "text/RealToTextSteps.hpp"

namespace rigport {

// 10^n as (hi 2^64 + lo + f) 2^exponent with hi's top bit set, f in [0, 1)
// and sticky = (f != 0): the top 128 bits of the exact value, worked out with
// a small big integer.
struct WidePower {
  std::uint64_t hi;
  std::uint64_t lo;
  int exponent;
  bool sticky;
};

constexpr WidePower WidePowerOfTen(int n) {
  // A little-endian number in 32-bit limbs: 10^n, or 2^bits / 10^-n.
  constexpr int kLimbs = 24;
  std::uint32_t limb[kLimbs] = {};
  int bits = 0;
  bool sticky = false;
  if (n >= 0) {
    limb[0] = 1;
    for (int i = 0; i < n; ++i) {
      std::uint64_t carry = 0;
      for (std::uint32_t& l : limb) {
        carry += std::uint64_t{l} * 10;
        l = static_cast<std::uint32_t>(carry);
        carry >>= 32;
      }
    }
  } else {
    bits = 4 * -n + 140;  // the quotient keeps at least 140 bits
    limb[bits / 32] = std::uint32_t{1} << (bits % 32);
    for (int i = 0; i < -n; ++i) {
      std::uint64_t rest = 0;
      for (int k = kLimbs - 1; k >= 0; --k) {
        rest = (rest << 32) | limb[k];
        limb[k] = static_cast<std::uint32_t>(rest / 10);
        rest %= 10;
      }
      sticky |= rest != 0;
    }
  }
  int top = 32 * kLimbs - 1;
  while (((limb[top / 32] >> (top % 32)) & 1) == 0) --top;
  auto bit = [&](int i) { return i >= 0 && ((limb[i / 32] >> (i % 32)) & 1) != 0; };
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  for (int i = top; i > top - 64; --i) hi = (hi << 1) | (bit(i) ? 1 : 0);
  for (int i = top - 64; i > top - 128; --i) lo = (lo << 1) | (bit(i) ? 1 : 0);
  for (int i = top - 128; i >= 0; --i) sticky |= bit(i);
  return {hi, lo, top - 127 - bits, sticky};
}

// 10^n 2^q rounded to the nearest integer (ties to even), for a result
// below 2^64 that is at least 2^63 of the 128 bits' weight away: the shift
// drops at least 64 bits.
constexpr std::uint64_t RoundedScaledPower(int n, int q) {
  const WidePower p = WidePowerOfTen(n);
  const int drop = -(p.exponent + q);  // bits of hi:lo below the integer point
  std::uint64_t kept = 0;
  bool half = false;
  bool below = p.sticky;
  if (drop >= 128) {
    return 0;
  } else if (drop >= 64) {
    const int s = drop - 64;
    kept = s == 0 ? p.hi : p.hi >> s;
    half = s == 0 ? (p.lo >> 63) != 0 : ((p.hi >> (s - 1)) & 1) != 0;
    below |= s == 0 ? (p.lo << 1) != 0 : ((p.hi & ((std::uint64_t{1} << (s - 1)) - 1)) | p.lo) != 0;
  }
  if (half && (below || (kept & 1) != 0)) ++kept;
  return kept;
}

// Whether 10^n < 2^q.
constexpr bool PowerBelowTwoTo(int n, int q) {
  const WidePower p = WidePowerOfTen(n);
  return p.exponent + 127 < q;  // 10^n lies in [2^(exponent+127), 2^(exponent+128))
}

static_assert(WidePowerOfTen(0).hi == kTopBit && WidePowerOfTen(0).lo == 0 &&
              WidePowerOfTen(0).exponent == -127 && !WidePowerOfTen(0).sticky);
static_assert(WidePowerOfTen(-1).hi == 0xCCCCCCCCCCCCCCCCull &&
              WidePowerOfTen(-1).lo == 0xCCCCCCCCCCCCCCCCull && WidePowerOfTen(-1).sticky);
static_assert(WidePowerOfTen(14).hi == 100000000000000ull << 17);
static_assert(RoundedScaledPower(0, 63) == kTopBit &&
              RoundedScaledPower(-1, 64) == 1844674407370955162ull &&
              RoundedScaledPower(3, 50) == 1000ull << 50);
static_assert(PowerBelowTwoTo(0, 1) && !PowerBelowTwoTo(0, 0) && PowerBelowTwoTo(1, 4) &&
              !PowerBelowTwoTo(1, 3) && PowerBelowTwoTo(-1, -3) && !PowerBelowTwoTo(-1, -4));

// The fast path covers the decimal exponents whose texts it places itself,
// -15 to 6 (values from 10^-15 to 10^7), and the binary exponents that can
// hold them.
constexpr int kLowestFastExponent = -15;
constexpr int kHighestFastExponent = 6;
constexpr int kLowestFastBinary = -64;
constexpr int kHighestFastBinary = 32;

// A value x = m 2^(b - 63) of binade b (m from 2^63 to 2^64, its low 11 bits
// zero) has one of two decimal exponents, E0 = floor(b log10 2) or E0 + 1;
// it takes E0 + 1 when m >= threshold. Everything is indexed by the double's
// exponent field, b + 1023, so no range needs checking: entry 2 (b + 1023)
// is E0, the next E0 + 1. Per entry: the scale 10^-E 2^(60 + b), rounded, so
// that m scale 2^-64 = x 10^-E 2^59, or 0 where E is not the fast path's
// (the first digit then comes out 0, which sends the value to the steps);
// the margin the digits must keep from a whole number, and twice it; where
// the point goes: E + 1, the digits before it, for E >= 0, E itself below.
// The threshold lies 2^16 below the significand of 10^(E0 + 1): x 10^-E0
// then stays 2^-48 below ten, and the values between it and 10^(E0 + 1)
// give a first digit of 0 too.
//
// The digit texts, first digit in the lowest byte, follow in the same
// record, so that one address reaches everything: every four-digit group,
// and every three-digit group with, in its fourth byte, the length of the
// digits with a point, 13 to 15 for 1 to 3 kept once trailing zeros go, and
// 0 for 000.
struct FastTables {
  // The multipliers of the digit groups, read from memory by the fast path.
  std::uint64_t groupFactor[4] = {32000, 10000, 10000, 1000};
  std::uint64_t threshold[2048];
  std::uint64_t scale[4096];
  std::uint64_t margin[4096];
  std::uint64_t twiceMargin[4096];
  std::int8_t placement[4096];
  std::uint32_t four[10000];
  std::uint32_t three[1000];
};

// Step 4's term in units of 2^-59, plus one half: the truncation of the
// product, up to one unit, then moves the sum by at most one unit either way.
inline constexpr std::uint64_t kTermInW = [] {
  long double r = 0.5L;
  for (int i = 0; i < 14; ++i) r /= 10.0L;
  for (int i = 0; i < 59; ++i) r *= 2;
  return static_cast<std::uint64_t>(r + 1.0L);
}();
static_assert(kTermInW == 2883);

constexpr double TwoTo(int n) {
  double v = 1;
  for (; n > 0; --n) v *= 2;
  for (; n < 0; ++n) v /= 2;
  return v;
}

constexpr int FloorLog10OfTwoTo(int b) {
  return (b * 78913) >> 18;  // floor(b log10 2) for |b| up to 2^11
}

constexpr FastTables BuildFastTables() {
  FastTables t{};
  for (int b = kLowestFastBinary; b <= kHighestFastBinary; ++b) {
    const int i = b + 1023;
    const int low = FloorLog10OfTwoTo(b);
    const WidePower next = WidePowerOfTen(low + 1);
    // 10^(E0 + 1) inside the binade: the threshold from its significand. At
    // the binade's top, or less than 2^-48 above it (1 for [0.5, 1)): from
    // its significand in the binade's units, just below 2^64.
    const std::uint64_t above = next.hi - kTopBit;
    t.threshold[i] = next.exponent + 127 == b ? next.hi - (std::uint64_t{1} << 16)
                     : next.exponent + 127 == b + 1 && above < (std::uint64_t{1} << 15)
                         ? 2 * above - (std::uint64_t{1} << 16)
                         : ~std::uint64_t{0};
    for (int c = 0; c < 2; ++c) {
      const int e = low + c;
      const bool reached = c == 0 || t.threshold[i] != ~std::uint64_t{0};
      if (!reached || e < kLowestFastExponent || e > kHighestFastExponent) continue;
      const std::uint64_t scale = RoundedScaledPower(-e, 60 + b);
      t.scale[2 * i + c] = scale;
      t.placement[2 * i + c] = static_cast<std::int8_t>(e >= 0 ? e + 1 : e);
      // The largest x 10^-E of the entry: ten, or the binade's top.
      const WidePower inverse = WidePowerOfTen(-e);
      double top = static_cast<double>(inverse.hi) * TwoTo(inverse.exponent + 64 + b + 1);
      if (top > 10) top = 10;
      // In units of the 15th digit: the scale's rounding and the reference's
      // |E| scaling steps (x 10^14 times their relative errors), the sum's
      // truncation and rounding term (one unit of 2^-59), the rounding of
      // step 4's sum (2^-61), and the 2^-16 the digit steps need; with room.
      const int k = e < 0 ? -e : e;
      const double bound =
          top * 1e14 * (0.5 / static_cast<double>(scale) + k * 1.000001 * TwoTo(-64)) +
          1e14 * TwoTo(-59) + 1e14 * TwoTo(-61) + TwoTo(-16);
      const std::uint64_t margin = static_cast<std::uint64_t>(bound * 1.01 * TwoTo(64)) + 1;
      t.margin[2 * i + c] = margin;
      t.twiceMargin[2 * i + c] = 2 * margin;
    }
  }
  for (std::uint32_t v = 0; v < 10000; ++v) {
    std::uint32_t text = 0;
    for (std::uint32_t k = 0, rest = v; k < 4; ++k, rest /= 10) {
      text |= ('0' + rest % 10) << (8 * (3 - k));
    }
    t.four[v] = text;
  }
  for (std::uint32_t v = 0; v < 1000; ++v) {
    const std::uint32_t kept = v == 0 ? 0 : v % 100 == 0 ? 1 : v % 10 == 0 ? 2 : 3;
    t.three[v] = (t.four[v] >> 8) | ((kept == 0 ? 0 : 13 + kept) << 24);
  }
  return t;
}
inline constexpr FastTables kFast = BuildFastTables();

constexpr bool FastTablesHold() {
  for (int b = kLowestFastBinary; b <= kHighestFastBinary; ++b) {
    const int i = b + 1023;
    const int low = FloorLog10OfTwoTo(b);
    // E0 is right: 10^E0 <= 2^b < 10^(E0 + 1).
    if (!PowerBelowTwoTo(low, b) && !(low == 0 && b == 0)) return false;
    if (PowerBelowTwoTo(low + 1, b)) return false;
    // Without a threshold, 10^(E0 + 1) lies at least 2^-49 above the binade's
    // top, so x 10^-E0 stays 2^-49 below ten there too.
    const WidePower next = WidePowerOfTen(low + 1);
    if (kFast.threshold[i] == ~std::uint64_t{0} && next.exponent + 127 == b + 1 &&
        next.hi < kTopBit + (std::uint64_t{1} << 15)) {
      return false;
    }
    // The scales in use keep at least 59 bits and fit 64: x 10^-E 2^59 then
    // lies below 2^63.4, so the first group stays under 10^4.
    for (int c = 0; c < 2; ++c) {
      const std::uint64_t scale = kFast.scale[2 * i + c];
      const int e = low + c;
      const bool used = (c == 0 || kFast.threshold[i] != ~std::uint64_t{0}) &&
                        e >= kLowestFastExponent && e <= kHighestFastExponent;
      if (used != (scale != 0) || (used && scale < (std::uint64_t{1} << 59))) return false;
    }
  }
  // The fast range is covered: the binades beyond it have no exponent in it.
  return FloorLog10OfTwoTo(kLowestFastBinary) + 1 < kLowestFastExponent &&
         FloorLog10OfTwoTo(kHighestFastBinary) > kHighestFastExponent;
}
static_assert(FastTablesHold());

// A few entries worked out by hand: [1, 2) stays in one decade with the
// scale 2^60; [8, 16) reaches ten at 0xA000... 2^-60; past the fast range
// the threshold is 0, which picks an entry of scale 0.
static_assert(kFast.threshold[1023] == ~std::uint64_t{0} &&
              kFast.scale[2 * 1023] == std::uint64_t{1} << 60 && kFast.placement[2 * 1023] == 1 &&
              kFast.placement[2 * (1023 - 1)] == -1);
static_assert(kFast.threshold[1023 + 3] == kTenSignificand - (std::uint64_t{1} << 16) &&
              kFast.placement[2 * (1023 + 3) + 1] == 2);
static_assert(kFast.threshold[0] == 0 && kFast.scale[1] == 0 && kFast.threshold[2047] == 0 &&
              kFast.scale[4095] == 0);
static_assert(kFast.four[1234] == 0x34333231u && kFast.four[7] == 0x37303030u);
static_assert(kFast.three[120] == (0x303231u | 15u << 24) &&
              kFast.three[5] == (0x353030u | 16u << 24) && kFast.three[0] == 0x303030u &&
              kFast.three[300] == (0x303033u | 14u << 24));

}  // namespace rigport
