// Number text: reals to 15 significant digits by a fixed extended-precision
// procedure (RealToTextReference.cpp states it step by step), in plain
// decimal notation, no exponent, no trailing zeros; integers in decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rigport {

// A text is at most 255 characters; callers give a buffer of this many bytes.
inline constexpr std::size_t kNumberTextCapacity = 256;

// Writes the text of value into out and returns its length (at most 255).
// Infinite values give "inf" or "-inf", not-a-number "nan".
std::size_t RealToText(long double value, char* out);
// The same for a value already rounded to a double, the procedure's first
// step; the exporters' products of two floats are exact doubles.
std::size_t RealToText(double value, char* out);
std::string RealToText(long double value);

std::size_t IntegerToText(std::int32_t value, char* out);
std::string IntegerToText(std::int32_t value);
// IntegerToText of a count or index below 10^8, by four-digit groups; the
// stores reach 8 bytes past out.
std::size_t CountToText(std::uint32_t value, char* out);

}  // namespace rigport
