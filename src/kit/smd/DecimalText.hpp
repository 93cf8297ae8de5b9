// Decimal numbers as text, exactly: values are compared and exponents written
// out by moving digits, never through a float, so nothing is rounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// A decimal number's text taken apart: an optional sign, digits with at
// most one point ("." or ","), and an optional exponent ("e" or "E", an
// optional sign, digits). At least one digit comes before the exponent.
struct DecimalText {
  char sign = 0;              // '+', '-' or 0
  std::string_view whole;     // digits before the point
  char point = 0;             // '.', ',' or 0
  std::string_view fraction;  // digits after the point
  bool hasExponent = false;
  std::int64_t exponent = 0;  // clamped to +-kExponentLimit
};

// Exponents beyond this are held as this; no line can write such a number out.
inline constexpr std::int64_t kExponentLimit = 1000000;

// True when text is a decimal number in the form above; fills parts.
bool ParseDecimalText(std::string_view text, DecimalText& parts);

// True when text is a decimal number written with an exponent.
bool IsExponentNumber(std::string_view text);

// The exact comparison of two decimal numbers' values: -1, 0 or 1. Zero
// equals negative zero. Both texts must satisfy ParseDecimalText.
int CompareDecimalValues(const DecimalText& a, const DecimalText& b);

// True when the number's value is zero.
bool IsZeroValue(const DecimalText& parts);

// The same value in plain digits: the sign and point character as written,
// the digits of the text with the point moved by the exponent, zeros added
// where the point moves past them and leading zeros of the whole part
// dropped (one kept before a point). "1.5e-05" gives "0.000015",
// "-2.50E+2" gives "-250", "1e3" gives "1000". Returns false, leaving out
// alone, when the text has no exponent or the result would be longer than
// maxLength characters.
bool WritePlainDigits(const DecimalText& parts, std::size_t maxLength, std::string& out);

}  // namespace rigport
