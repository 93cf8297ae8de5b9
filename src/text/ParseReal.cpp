// ParseReal by its full rules, written as the steps go. Texts of the usual
// shape take the fast way first (ParseRealFast.hpp, which says why that
// gives the same result); everything else comes here.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"
#include "text/ParseRealSteps.hpp"

static_assert(LDBL_MANT_DIG == 64, "rigport needs the x87 80-bit extended long double");

namespace rigport {
namespace {

constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 63;
const long double kTwoTo64 = 18446744073709551616.0L;

// Step 3's accumulator * 10 + digit, formed exactly and rounded once to float.
float AccumulateDigit(float accumulator, int digit) {
  long double scaled = static_cast<long double>(accumulator) * 10.0L;  // exact: 28 bits
  long double sum;
  if (scaled >= kTwoTo64 && digit > 0) {
    // The digit is below the extended ulp here and would be lost; it only
    // decides a float tie, and any value just above `scaled` rounds the same.
    sum = std::nextafter(scaled, HUGE_VALL);
  } else {
    sum = scaled + static_cast<long double>(digit);
  }
  return static_cast<float>(sum);
}

}  // namespace

ParsedReal ParseRealChecked(std::string_view text, float fallback) {
  // Step 1: the empty text is 0, whatever the fallback.
  if (text.empty()) return {0.0f, true};
  // Step 2: the text trimmed. One of blanks only is 0, as the steps below
  // would make it.
  text = Trim(text);
  if (text.empty()) return {0.0f, true};
  float plain;
  if (ParsePlainDecimal(text, plain)) return {plain, true};
  const ParsedReal invalid{fallback, false};
  const std::size_t size = text.size();
  // The accumulator starts at 0, no point seen.
  std::size_t pointPosition = 0;  // 1-based; 0 while no point seen
  // While the accumulator is an integer below 2^63 it is held exactly as one;
  // converting to float then is the same single rounding.
  std::uint64_t exact = 0;
  bool useFloat = false;
  float accumulator = 0.0f;
  // Step 3: each character in turn.
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // A digit: accumulator * 10 + digit, rounded to float.
      const unsigned digit = static_cast<unsigned>(c - '0');
      if (!useFloat) {
        if (exact <= (kExactLimit - 10) / 10) {
          exact = RoundToFloatPrecision(exact * 10 + digit);
          continue;
        }
        useFloat = true;
        accumulator = static_cast<float>(exact);
      }
      accumulator = AccumulateDigit(accumulator, static_cast<int>(digit));
    } else if (c == '.' || c == ',') {
      // The first point records its position; a second one is invalid.
      if (pointPosition != 0) return invalid;
      pointPosition = i + 1;
    } else if (c == '+' || c == '-') {
      // A sign only as the first character.
      if (i != 0) return invalid;
    } else if (c == ' ') {
      // A space is passed over before the point, invalid after it.
      if (pointPosition != 0) return invalid;
    } else {
      // Anything else, exponent letters and tabs included, is invalid.
      return invalid;
    }
  }
  float result = useFloat ? accumulator : static_cast<float>(exact);
  // Step 4: k characters after the point, all digits by now; k > 0 scales
  // by 10^-k, rounded to float.
  if (pointPosition != 0) {
    const std::size_t k = size - pointPosition;
    if (k > 0) {
      result = ScaleByPowerOfTen(result, k);
    }
  }
  // Step 5: a minus first negates (the fallback went back unchanged above).
  if (!text.empty() && text[0] == '-') result = -result;
  return {result, true};
}

}  // namespace rigport
