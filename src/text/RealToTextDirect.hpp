// Steps 3 to 5 in one multiplication: x 10^(14 - E) from the table's power,
// plus one half for step 4's term, truncated, gives the 15 digits, unless
// the product lies too near a whole number or the digits too near a power
// of ten for that to be sure. Argument (c) at the top of RealToText.cpp says
// why the margin suffices.
#pragma once

#include <cstdint>

#include "text/RealToTextSteps.hpp"
#include "text/RealToTextTables.hpp"

namespace rigport {

// The 15 digits and E of x = m * 2^(binary - 63), |binary| <= kMaxBinary;
// false when the product cannot be trusted.
inline bool DigitsDirect(std::uint64_t m, int binary, std::uint64_t& digitsOut, int& exponentOut) {
  const ByBinary& t = kDirect.binary[binary + kMaxBinary];
  const bool upper = m >= t.threshold;
  const std::uint64_t scale = upper ? t.scale[1] : t.scale[0];
  const unsigned preShift = upper ? t.preShift[1] : t.preShift[0];
  const int exponent = t.exponent + static_cast<int>(upper);
  const U128 product = static_cast<U128>(m >> preShift) * scale;
  // y = product * 2^-74, below 2^50; y + 1/2 adds 2^9 to the high word.
  const std::uint64_t high = static_cast<std::uint64_t>(product >> 64) + (std::uint64_t{1} << 9);
  const std::uint64_t low = static_cast<std::uint64_t>(product);
  const std::uint64_t digits = high >> 10;
  const std::uint64_t roundedFraction = (high << 54) | (low >> 10);  // of y + 1/2
  const std::uint64_t margin = std::uint64_t{upper ? t.margin[1] : t.margin[0]} << 50;
  const bool nearWhole = roundedFraction + margin < 2 * margin;
  const bool outside = digits - (kSmallestDigits + 1) > 9 * kSmallestDigits - 3;
  digitsOut = digits;
  exponentOut = exponent;
  return !(nearWhole | outside);
}

}  // namespace rigport
