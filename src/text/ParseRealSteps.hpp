// The two arithmetic steps of ParseReal that every version of it shares:
// step 3's rounding of the accumulator to float, done on an integer, and
// step 4's power of ten.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "text/Lines.hpp"

namespace rigport {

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
inline const NegativePowersOfTen kNegativePowersOfTen;

// Step 4: the accumulator times 10^-decimals, rounded to float.
inline float ScaleByPowerOfTen(float value, std::size_t decimals) {
  return static_cast<float>(static_cast<long double>(value) * kNegativePowersOfTen.value[decimals]);
}

}  // namespace rigport
