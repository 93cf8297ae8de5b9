// The text rules written out plainly, digit by digit and byte by byte, for
// the fuzz targets and the tests to hold the fast code against.
#pragma once

#include <cmath>
#include <string_view>
#include <vector>

#include "text/Lines.hpp"

namespace rigport {

// ParseReal step by step, the accumulator rounded to float after every digit.
// Returns false where a long double cannot form accumulator * 10 + digit exactly.
inline bool ReferenceParseReal(std::string_view text, float fallback, float& result) {
  if (text.empty()) {
    result = 0.0f;
    return true;
  }
  text = Trim(text);
  float accumulator = 0.0f;
  std::size_t point = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      const long double scaled = static_cast<long double>(accumulator) * 10.0L;
      // Below 2^64 the sum is a whole number of at most 64 bits: exact.
      if (scaled >= 0x1p64L - 9) return false;
      accumulator = static_cast<float>(scaled + (c - '0'));
    } else if ((c == '.' || c == ',') && point == 0) {
      point = i + 1;
    } else if ((c == '+' || c == '-') && i == 0) {
    } else if (c == ' ' && point == 0) {
    } else {
      result = fallback;
      return true;
    }
  }
  if (point != 0 && text.size() > point) {
    const long double k = static_cast<long double>(text.size() - point);
    accumulator =
        static_cast<float>(static_cast<long double>(accumulator) * std::exp(-k * std::log(10.0L)));
  }
  if (!text.empty() && text[0] == '-') accumulator = -accumulator;
  result = accumulator;
  return true;
}

// The fields of FieldAt by their definition, for any delimiter set.
inline std::vector<std::string_view> ReferenceFields(std::string_view text,
                                                     std::string_view delimiters) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool inField = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool delimiter = i == text.size() || delimiters.find(text[i]) != std::string_view::npos;
    if (!delimiter && !inField) {
      start = i;
      inField = true;
    } else if (delimiter && inField) {
      fields.push_back(text.substr(start, i - start));
      inField = false;
    }
  }
  return fields;
}

}  // namespace rigport
