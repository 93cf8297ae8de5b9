// The powers of ten for the direct path (RealToTextDirect.hpp), worked out
// at compile time: each power rounded to 64 bits from its exact value, and
// per binary exponent everything the direct path needs, so that it is
// picked by the exponent alone.
#pragma once

#include <cstdint>

#include "text/RealToTextSteps.hpp"

namespace rigport {

// 10^n as significand * 2^exponent, the significand of 64 bits rounded to
// nearest from the exact value, worked out with a small big integer.
struct Power {
  std::uint64_t significand;
  int exponent;
};

constexpr Power PowerOfTen(int n) {
  // A little-endian number in 32-bit limbs: 10^n, or 2^bits / 10^-n.
  std::uint32_t limb[16] = {};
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
    bits = 4 * -n + 70;  // the quotient keeps at least 70 bits
    limb[bits / 32] = std::uint32_t{1} << (bits % 32);
    for (int i = 0; i < -n; ++i) {
      std::uint64_t rest = 0;
      for (int k = 15; k >= 0; --k) {
        rest = (rest << 32) | limb[k];
        limb[k] = static_cast<std::uint32_t>(rest / 10);
        rest %= 10;
      }
      sticky |= rest != 0;
    }
  }
  int top = 511;
  while (((limb[top / 32] >> (top % 32)) & 1) == 0) --top;
  auto bit = [&](int i) { return i >= 0 && ((limb[i / 32] >> (i % 32)) & 1) != 0; };
  std::uint64_t m = 0;
  for (int i = top; i > top - 64; --i) m = (m << 1) | (bit(i) ? 1 : 0);
  const bool half = bit(top - 64);
  for (int i = top - 65; i >= 0; --i) sticky |= bit(i);
  int exponent = top - 63 - bits;
  if (half && (sticky || (m & 1) != 0)) {
    if (++m == 0) {
      m = kTopBit;
      ++exponent;
    }
  }
  return {m, exponent};
}

// A check of the big integer against the compiler's own reading of a
// decimal literal, scaled into [2^63, 2^64) by exact doublings or halvings.
constexpr bool PowerIs(int n, long double literal) {
  int exponent = 0;
  while (literal >= 0x1p64L) {
    literal /= 2;
    ++exponent;
  }
  while (literal < 0x1p63L) {
    literal *= 2;
    --exponent;
  }
  const Power p = PowerOfTen(n);
  return p.significand == static_cast<std::uint64_t>(literal) && p.exponent == exponent;
}
static_assert(PowerOfTen(0).significand == kTopBit && PowerOfTen(0).exponent == -63);
static_assert(PowerOfTen(-1).significand == 0xCCCCCCCCCCCCCCCDull &&
              PowerOfTen(-1).exponent == -67);
static_assert(PowerOfTen(14).significand == 100000000000000ull << 17);
static_assert(PowerIs(-61, 1e-61L) && PowerIs(-47, 1e-47L) && PowerIs(-30, 1e-30L) &&
              PowerIs(-5, 1e-5L) && PowerIs(-2, 1e-2L) && PowerIs(1, 1e1L) && PowerIs(27, 1e27L) &&
              PowerIs(28, 1e28L) && PowerIs(45, 1e45L) && PowerIs(61, 1e61L) && PowerIs(75, 1e75L));

// The direct path covers binary exponents up to this far from zero, so
// decimal exponents, and scaling steps, up to kMaxSteps.
constexpr int kMaxBinary = 200;
constexpr int kMaxSteps = 61;

// For each binary exponent b the two decimal exponents x in [2^b, 2^(b+1))
// can have, the power 10^(14 - E) for each, and the significand from which
// on x reaches the higher one. All of it is picked by b alone, so it is
// loaded while x is still being unpacked. One entry per half cache line.
struct alignas(32) ByBinary {
  std::uint64_t threshold;  // x >= 10^(E0 + 1) about when its significand is this or more
  std::uint64_t scale[2];   // 10^(14 - E) rounded to 64 bits, for E0 and E0 + 1
  // x 10^(14 - E) = (significand >> preShift) * scale * 2^-74: the
  // significand's low 11 bits are zero, so the shift drops nothing and the
  // binary point of the product sits at one place for every b.
  std::uint8_t preShift[2];
  std::int8_t exponent;    // E0
  std::uint8_t margin[2];  // |E| + 3 for E0 and E0 + 1: argument (c) in RealToText.cpp
};

static_assert(sizeof(ByBinary) == 32);

struct DirectTables {
  ByBinary binary[2 * kMaxBinary + 1];
};

constexpr DirectTables BuildDirectTables() {
  // Every power the entries need, 10^-kMaxSteps to 10^(14 + kMaxSteps), once.
  constexpr int kLowest = -kMaxSteps;
  Power powers[14 + 2 * kMaxSteps + 1] = {};
  for (int n = kLowest; n <= 14 + kMaxSteps; ++n) powers[n - kLowest] = PowerOfTen(n);
  DirectTables tables{};
  for (int b = -kMaxBinary; b <= kMaxBinary; ++b) {
    ByBinary& t = tables.binary[b + kMaxBinary];
    const int low = (b * 78913) >> 18;  // floor(b log10 2): 10^low <= 2^b
    const Power next = powers[low + 1 - kLowest];
    t.threshold = next.exponent + 63 == b ? next.significand : ~std::uint64_t{0};
    t.exponent = static_cast<std::int8_t>(low);
    for (int c = 0; c < 2; ++c) {
      t.margin[c] = static_cast<std::uint8_t>((low + c < 0 ? -(low + c) : low + c) + 3);
      const Power p = powers[14 - (low + c) - kLowest];
      t.scale[c] = p.significand;
      const int h = -1 - b - p.exponent;  // the product's binary point at 64 + h
      t.preShift[c] = static_cast<std::uint8_t>(h - 10);
    }
  }
  return tables;
}
inline constexpr DirectTables kDirect = BuildDirectTables();

constexpr bool PreShiftsDropNothing() {
  for (const ByBinary& t : kDirect.binary) {
    if (t.preShift[0] > 11 || t.preShift[1] > 11) return false;
  }
  return true;
}
static_assert(PreShiftsDropNothing());
// A few entries worked out by hand: [1, 2) stays in one decade, [8, 16)
// reaches ten at 0xA000... * 2^-60, 2^-200 is about 6.2e-61.
static_assert(kDirect.binary[kMaxBinary].threshold == ~std::uint64_t{0} &&
              kDirect.binary[kMaxBinary].scale[0] == 100000000000000ull << 17 &&
              kDirect.binary[kMaxBinary].exponent == 0);
static_assert(kDirect.binary[kMaxBinary + 3].threshold == kTenSignificand &&
              kDirect.binary[kMaxBinary + 3].scale[1] == PowerOfTen(13).significand);
static_assert(kDirect.binary[0].exponent == -61);

}  // namespace rigport
