// RealToText, the fast path. It gives the text of the reference procedure
// (RealToTextReference.cpp, steps 1 to 8) for every value, by one of three
// routes for steps 3 to 5:
//
//   fast       one multiplication by a power from a table, then the digits
//              in four groups by one multiplication each (RealToTextTables.hpp),
//              for binary exponents within 200 of zero, unless the digits
//              lie too near a whole number or a power of ten;
//   by steps   the steps emulated on integers (RealToTextSteps.hpp), for the
//              rest within 600 of zero, which holds every float and every
//              product of two floats;
//   reference  the procedure itself, for far exponents, infinity and
//              not-a-number, and a step 4 sum of exactly ten;
//
// and steps 6 to 8 by stores of the digit texts for the usual exponents, by
// RealToTextWrite.hpp for the others. Measured with callgrind's call counts
// on the benchmark's generated largest inputs, scale 2.54: about one number
// in six hundred leaves the fast route, none reaches the reference.
//
// Why the fast routes agree with the reference:
//
// (a) Step 1. The value is rounded to a double first. The double's 53 bits,
//     shifted up by 11 with the integer bit set, are exactly the extended
//     significand m of the value, x = m 2^(b - 63). Subnormals (b = -1023),
//     infinity and not-a-number (b = 1024) go to the reference; zero of
//     either sign is "0", as steps 3 and 5 to 8 make it.
//
// (b) By the steps. Every operation of steps 3 and 4 is emulated in the
//     reference's order with its rounding, nearest-even on 64 bits (why each
//     rounds exactly as the x87 unit does is said at it), so x and E come out
//     as the reference's. In step 5 the digit steps round their products at
//     most twice, by at most 2^-61 each, which moves x 10^14 by less than
//     2^-17: unless x 10^14 lies within 2^-16 of a whole number, its integer
//     part is the 15 digits. Otherwise they are followed one by one: every
//     step adds a trailing zero bit to the fraction, so from the third step on
//     no product has more than 64 significant bits and the last twelve digits
//     are the exact decimal expansion of the fraction left after two steps.
//
// (c) Fast. The table gives E and the scale s = 10^-E 2^(60 + b), rounded,
//     so w = floor(m s 2^-64) + T is x 10^-E 2^59 plus step 4's term (T, in
//     RealToTextTables.hpp, holds one half for the truncation). The four
//     multiplications by 32000, 10^4, 10^4 and 10^3 are exact: they split
//     u = w 10^14 2^-59 into its integer part, the digits A B C D of four
//     groups (A holds d1 to d4, and d1 is 0 when A is below 1000), and its
//     fraction, the low word left. The reference's x 10^14 after steps 3 and
//     4 is t = (x_k + r) 10^14, x_k within (1 + 2^-64)^k - 1 relative of
//     x 10^-E after its k = |E| scaling steps, the sum rounded by at most
//     2^-61. So |u - t| is below X 10^14 (0.5 / s + 1.000001 k 2^-64)
//     + 10^14 2^-59 + 10^14 2^-61, X the entry's largest x 10^-E: the
//     scale's rounding, the steps', the truncation with T's rounding (one
//     unit of 2^-59), step 4's. The entry's margin is that and 2^-16, with
//     room: when u's fraction keeps the margin from 0 and 1, t lies more
//     than 2^-16 from a whole number, and has u's integer part, which are
//     then the digit steps' 15 digits by (b). When they lie in
//     [10^14 + 1, 10^15 - 2], x 10^-E lies well inside (1, 10), so E is the
//     reference's: step 3 ends after exactly k steps and step 4's sum stays
//     below ten. A first digit of 0 is refused, digits of exactly 10^14 go
//     to the steps, and the threshold keeps x 10^-E 2^-48 below ten, so the
//     digits never pass 10^15 - 4 (and A stays below 10^4).
//
// (d) Steps 6 to 8. Both fast routes hand over d1 from 1 to 9 (a first
//     digit of ten goes to the reference), so step 6 keeps d1 and the text
//     depends on the digits, E and the sign alone, as in the reference.
//     Within 600 of zero, |E| <= 181 and every text is shorter than 255
//     characters, so the reference's cut at 255 never acts there.
#include "text/RealToText.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "text/RealToTextFast.hpp"
#include "text/RealToTextReference.hpp"
#include "text/RealToTextSteps.hpp"
#include "text/RealToTextTables.hpp"
#include "text/RealToTextWrite.hpp"

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

// Everything the fast path leaves: zero, far exponents (subnormals and
// beyond, inf and nan, whose long runs of zeros need the length cut), the
// digits one product cannot be trusted for. Kept apart so that the fast
// path needs few registers.
[[gnu::noinline]] std::size_t RealToTextOffTheFastPath(double value, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if ((bits << 1) == 0) {
    out[0] = '0';  // either sign
    return 1;
  }
  const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // This range holds every float and every product of two floats.
  if (binary < -600 || binary > 600) {
    return RealToTextReference(static_cast<long double>(value), out);
  }
  const std::uint64_t m = (bits << 11) | kTopBit;  // the 53 bits as an extended significand
  std::uint64_t digits;
  int exponent;
  if (!DigitsByTheSteps(Extended{m, binary}, digits, exponent)) {
    return RealToTextReference(static_cast<long double>(value), out);
  }
  return WriteDigits((bits >> 63) != 0, digits, exponent, out);
}

}  // namespace

// The fast path's digits when the last three are zeros (n may then be
// anything from 1 to 12), after the sign: q is out, one byte on for a
// negative value.
std::size_t WriteDigitGroups(double value, std::uint64_t head, std::uint64_t tail, int placement,
                             char* q) {
  char* const out = q - std::signbit(value);
  std::uint64_t digits = 0;
  for (int k = 0; k < 15; ++k) {
    const std::uint64_t byte = (k < 8 ? head >> (8 * k) : tail >> (8 * (k - 8))) & 0xFF;
    digits = digits * 10 + (byte - '0');
  }
  // Exactly 10^14: x 10^-E may lie just below one, see (c).
  if (digits == kSmallestDigits) return RealToTextOffTheFastPath(value, out);
  return WriteDigits(std::signbit(value), digits, placement > 0 ? placement - 1 : placement, out);
}

std::size_t RealToTextPastTheSign(double value, char* q) {
  return RealToTextOffTheFastPath(value, q - std::signbit(value));
}

std::size_t RealToText(double value, char* out) {
  return RealToTextFast(value, out);
}

std::size_t CountToText(std::uint32_t value, char* out) {
  return CountToTextFast(value, out);
}

std::size_t RealToText(long double value, char* out) {
  // Step 1: the value rounded to a double.
  return RealToText(static_cast<double>(value), out);
}

std::string RealToText(long double value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, RealToText(value, buffer));
}

}  // namespace rigport
