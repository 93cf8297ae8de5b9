// Numbers of an SMD file read as the float nearest to their decimal value
// (correctly rounded, ties to even), for outputs that should hold what the
// file says. rigport itself reads them otherwise (digit by digit in a float);
// this is for rigkit's exports only.
#pragma once

#include <string_view>

namespace rigport {

enum class NumberRead : unsigned char {
  Ok,
  NotANumber,  // no decimal number: letters, two points, "nan", "inf", an empty word
  TooLarge,    // beyond the float range once rounded
};

// Decimal text: an optional sign, digits with at most one point ("." or ","),
// at least one digit, and an optional exponent ("e" or "E", an optional sign,
// digits). Values too small for a float round to zero of the text's sign.
NumberRead ReadNearestFloat(std::string_view text, float& value);

// The float nearest to value · scale (the exact product, rounded once), for
// scaled positions; false when that is beyond the float range.
bool ScaleToNearestFloat(float value, double scale, float& out);

}  // namespace rigport
