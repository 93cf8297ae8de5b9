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

// The common shape only, plain digits with at most one point and no more than
// 19 digits in all: true with the nearest float, false when the text needs
// ReadNearestFloat (another shape, or a rare case near a float midpoint).
bool ReadPlainFloatFast(std::string_view text, float& value);
// The same for the word that starts at p and ends at the first blank byte
// (0 to 32) or at end: the end of the word, or nullptr when it needs
// ReadNearestFloat.
const char* ReadPlainFloatFastAt(const char* p, const char* end, float& value);

// The float nearest to value · scale (the exact product, rounded once), for
// scaled positions; false when that is beyond the float range.
bool ScaleToNearestFloat(float value, double scale, float& out);

}  // namespace rigport
