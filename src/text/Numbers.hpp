// The system's own number parsers. Neither reports bad text; each yields a
// defined value instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace rigport {

struct ParsedReal {
  float value;
  bool valid;  // false when the text was not a plain decimal number (fallback used)
};

// Decimal text to a 4-byte float, the accumulator rounded to float after every
// digit; the empty text gives 0, invalid text the fallback.
ParsedReal ParseRealChecked(std::string_view text, float fallback);
inline float ParseReal(std::string_view text, float fallback) {
  return ParseRealChecked(text, fallback).value;
}

// Integer text ("$" hexadecimal, "%" binary) to a 32-bit integer; invalid text gives 0.
std::int32_t ParseInteger(std::string_view text);

}  // namespace rigport
