// RealToText, the fast path. It gives the text of the reference procedure
// (RealToTextReference.cpp, steps 1 to 8) for every value, by one of three
// routes for steps 3 to 5:
//
//   direct     one multiplication by a power from a table
//              (RealToTextDirect.hpp, RealToTextTables.hpp), for binary
//              exponents within 200 of zero, when the product is safe;
//   by steps   the steps emulated on integers (RealToTextSteps.hpp), for the
//              rest within 600 of zero, which holds every float and every
//              product of two floats;
//   reference  the procedure itself, for far exponents, infinity and
//              not-a-number, and a step 4 sum of exactly ten;
//
// and steps 6 to 8 by RealToTextWrite.hpp after the first two. Measured with
// callgrind's call counts on the benchmark's generated largest inputs, scale
// 2.54: 549 of the 525,810 numbers of a mode r run left the direct path, 610
// of the 393,211 of a mode s run, and none reached the reference.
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
// (c) Direct. The k = |E| scaling steps each round to 64 bits, a relative
//     error of at most 2^-64 each, so the scaled x_k is within
//     (1 + 2^-64)^k - 1 < 1.000001 k 2^-64 of x 10^-E relative;
//     x 10^(14 - E) < 2^50, so x_k 10^14 is within 1.000001 k 2^-14 of it.
//     Adding the rounding term rounds once more, by half an ulp of a value
//     below 10, at most 2^-61, 2^-14 in digit units; the term times 10^14 is
//     within 2^-62 of 1/2; the table power is within 2^-64 relative, 2^-14 in
//     digit units. So (x_k + r) 10^14 lies within (k + 2.01) 2^-14 of y + 1/2,
//     y the product formed. When y + 1/2 is at least (k + 3) 2^-14 (the
//     table's margin) from every whole number, both have the same integer
//     part and (x_k + r) 10^14 is more than 2^-16 from a whole number, where
//     the digit steps give exactly that integer part, by (b). When that
//     integer part lies in [10^14 + 1, 10^15 - 2], x 10^-E lies well inside
//     (1, 10), so E is the reference's: step 3 ends after exactly k steps and
//     the sum of step 4 stays below ten. (The table's threshold only picks
//     which of the two exponents for b to try; a wrong pick puts the digits
//     outside that range.)
//
// (d) Steps 6 to 8. Both fast routes hand over d1 from 1 to 9 (the direct
//     route's digits lie in [10^14 + 1, 10^15 - 2]; a first digit of ten goes
//     to the reference), so step 6 keeps d1 and the text depends on the
//     digits, E and the sign alone, as in the reference. Within 600 of zero,
//     |E| <= 181 and every text is shorter than 255 characters, so the
//     reference's cut at 255 never acts there.
#include "text/RealToText.hpp"

#include <bit>
#include <cfloat>
#include <cstdint>

#include "text/RealToTextDirect.hpp"
#include "text/RealToTextReference.hpp"
#include "text/RealToTextSteps.hpp"
#include "text/RealToTextTables.hpp"
#include "text/RealToTextWrite.hpp"

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

// Everything the direct path leaves: zero, far exponents (subnormals and
// beyond, inf and nan, whose long runs of zeros need the length cut), the
// steps where one product cannot be trusted. Kept apart so that the direct
// path needs few registers.
[[gnu::noinline]] std::size_t RealToTextOffTheDirectPath(double value, char* out) {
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

std::size_t RealToText(double value, char* out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  const std::uint64_t m = (bits << 11) | kTopBit;  // the 53 bits as an extended significand
  std::uint64_t digits;
  int exponent;
  if (binary < -kMaxBinary || binary > kMaxBinary || !DigitsDirect(m, binary, digits, exponent)) {
    return RealToTextOffTheDirectPath(value, out);
  }
  return WriteDigits((bits >> 63) != 0, digits, exponent, out);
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
