// RealToText's fast path, inline where lines of numbers are written
// (RealToText.cpp says why it agrees with the reference): one table entry,
// five multiplications, the digit texts by table, a few stores. What it
// leaves goes to the out-of-line rest.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/RealToTextSteps.hpp"
#include "text/RealToTextTables.hpp"
#include "text/RealToTextWrite.hpp"

namespace rigport {

// The rest, out of line (RealToText.cpp), q being out one byte on for a
// negative value: the steps or the reference; the fast path's digits when
// the last three are zeros.
[[gnu::noinline]] std::size_t RealToTextPastTheSign(double value, char* q);
[[gnu::noinline]] std::size_t WriteDigitGroups(double value, std::uint64_t head, std::uint64_t tail,
                                               int placement, char* q);

inline void StoreWord8(char* at, std::uint64_t word) {
  std::memcpy(at, &word, 8);
}

inline std::size_t RealToTextFast(double value, char* out) {
  // The tables through a pointer the compiler cannot see through, so that
  // the group factors stay memory operands instead of taking registers.
  const FastTables* t = &kFast;
  __asm__("" : "+r"(t));
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // Step 8's sign first, so that only the place after it stays live; the
  // buffer holds 256 bytes, so the stores below may reach past the text.
  const std::size_t negative = bits >> 63;
  out[0] = '-';
  char* const q = out + negative;
  const std::uint64_t binade = (bits << 1) >> 53;  // the exponent field, without the sign
  const std::uint64_t m = (bits << 11) | kTopBit;  // the 53 bits as an extended significand
  const std::uint64_t entry = 2 * binade + 1 - (m < t->threshold[binade]);
  // Steps 3 and 4: x 10^-E plus the rounding term, in units of 2^-59.
  const std::uint64_t w =
      static_cast<std::uint64_t>((static_cast<U128>(m) * t->scale[entry]) >> 64) + kTermInW;
  // Step 5: the digits in groups, d1 to d4, d5 to d8, d9 to d12, d13 to d15,
  // each group's text as soon as it is known. A first digit of 0 also comes
  // from a scale of 0: zero, far exponents, infinity and not-a-number.
  U128 p = static_cast<U128>(w) * t->groupFactor[0];
  const std::uint64_t a = static_cast<std::uint64_t>(p >> 64);
  if (a < 1000) return RealToTextPastTheSign(value, q);
  std::uint64_t head = t->four[a];
  p = static_cast<U128>(static_cast<std::uint64_t>(p)) * t->groupFactor[1];
  head |= std::uint64_t{t->four[static_cast<std::uint64_t>(p >> 64)]} << 32;
  __asm__("" : "+r"(head));  // joined now: one register less while the rest is worked out
  p = static_cast<U128>(static_cast<std::uint64_t>(p)) * t->groupFactor[2];
  std::uint64_t tail = t->four[static_cast<std::uint64_t>(p >> 64)];
  p = static_cast<U128>(static_cast<std::uint64_t>(p)) * t->groupFactor[3];
  tail |= std::uint64_t{t->three[static_cast<std::uint64_t>(p >> 64)]} << 32;
  const std::uint64_t rest = static_cast<std::uint64_t>(p) + t->margin[entry];
  if (rest < t->twiceMargin[entry]) return RealToTextPastTheSign(value, q);
  const std::int64_t placement = t->placement[entry];
  // Step 6: the length with the point, 12 + the digits d13 to d15 keep + 1,
  // in the last byte of their text, which is written past the end of the text.
  const std::uint64_t length = tail >> 56;
  if (length == 0) return WriteDigitGroups(value, head, tail, static_cast<int>(placement), q);
  // Step 7. n is at least 13, so for 0 <= E <= 6 the point, after digit
  // k = E + 1, always has digits after it: the digits, then those after the
  // point once more one place on, then the point. For E < 0: "0.", -E - 1
  // zeros, the digits.
  if (placement > 0) {
    const std::uint64_t k = static_cast<std::uint64_t>(placement);
    StoreWord8(q, head);
    StoreWord8(q + k + 1, head >> (8 * k));
    StoreWord8(q + 9, tail);
    q[k] = '.';
    return negative + length;
  }
  const std::uint64_t zeros = static_cast<std::uint64_t>(-placement);  // one more than written
  StoreWord8(q, kZeroPoint);
  StoreWord8(q + 8, kZeros);
  StoreWord8(q + 1 + zeros, head);
  StoreWord8(q + 9 + zeros, tail);
  return negative + zeros + length;
}

// CountToText (RealToText.hpp), inline where lines are written: the high
// group of four digits without its leading zeros, then the low one whole.
inline std::size_t CountToTextFast(std::uint32_t value, char* out) {
  const std::uint32_t high = value >= 10000 ? value / 10000 : value;
  const unsigned digits = 1 + (high >= 10) + (high >= 100) + (high >= 1000);
  const std::uint32_t text = kFast.four[high] >> (8 * (4 - digits));
  std::memcpy(out, &text, 4);
  if (value < 10000) return digits;
  std::memcpy(out + digits, &kFast.four[value - high * 10000], 4);
  return digits + 4;
}

}  // namespace rigport
