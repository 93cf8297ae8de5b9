#include "kit/smd/NearestFloat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace rigport {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

const char* ReadPlainFloatFastAt(const char* p, const char* end, float& value) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // More than 19 digits may wrap w, but such a text is refused below.
  std::uint64_t w = 0;
  const char* q = p;
  while (q < end && static_cast<unsigned>(*q - '0') < 10) {
    w = 10 * w + static_cast<std::uint64_t>(*q - '0');
    ++q;
  }
  std::ptrdiff_t digits = q - p;
  std::ptrdiff_t fraction = 0;
  if (q < end && (*q == '.' || *q == ',')) {
    const char* first = ++q;
    while (q < end && static_cast<unsigned>(*q - '0') < 10) {
      w = 10 * w + static_cast<std::uint64_t>(*q - '0');
      ++q;
    }
    fraction = q - first;
    digits += fraction;
  }
  if (q<end&& static_cast<unsigned char>(*q)> 32) return nullptr;
  if (digits == 0 || digits > 19 || w >= (std::uint64_t{1} << 53) || fraction > 22) return nullptr;
  return NearestOfDigits(w, static_cast<std::size_t>(fraction), negative, value) ? q : nullptr;
}

bool ReadPlainFloatFast(std::string_view text, float& value) {
  const char* end = text.data() + text.size();
  return ReadPlainFloatFastAt(text.data(), end, value) == end;
}

NumberRead ReadNearestFloat(std::string_view text, float& value) {
  if (ReadPlainFloatFast(text, value)) return NumberRead::Ok;
  // The shape first: from_chars alone would take "nan", "inf" and hex-less
  // forms we do not want, and refuses a leading '+' and the comma point.
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  std::size_t digits = 0;
  std::size_t comma = std::string_view::npos;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++digits;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
      if (c == ',') comma = i;
    } else {
      break;
    }
  }
  if (digits == 0) return NumberRead::NotANumber;
  if (i < n) {
    if (text[i] != 'e' && text[i] != 'E') return NumberRead::NotANumber;
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0 || i < n) return NumberRead::NotANumber;
  }
  // from_chars reads from the first digit or point (a '-' it takes itself,
  // a '+' it does not; the sign is put back below) and wants a '.' point.
  const char* first = text.data() + start;
  const char* last = text.data() + n;
  char local[128];
  std::string copy;
  if (comma != std::string_view::npos) {
    const std::size_t length = n - start;
    char* buffer = local;
    if (length > sizeof local) {
      copy.assign(first, length);
      buffer = copy.data();
    } else {
      std::memcpy(buffer, first, length);
    }
    buffer[comma - start] = '.';
    first = buffer;
    last = buffer + length;
  }
  float magnitude = 0;
  const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (result.ptr != last) return NumberRead::NotANumber;
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range either way: beyond the largest float, or below the least
    // subnormal's half. Which one the digits tell, read as a double.
    double wide = 0;
    const auto again = std::from_chars(first, last, wide, std::chars_format::general);
    if (again.ec == std::errc() && std::fabs(wide) < 1) {
      magnitude = 0;
    } else if (again.ec == std::errc::result_out_of_range) {
      // Beyond the double range too: tell by the exponent's sign.
      const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
      if (e != last && e + 1 != last && e[1] == '-') {
        magnitude = 0;
      } else {
        return NumberRead::TooLarge;
      }
    } else {
      return NumberRead::TooLarge;
    }
  } else if (result.ec != std::errc()) {
    return NumberRead::NotANumber;
  }
  if (!std::isfinite(magnitude)) return NumberRead::TooLarge;
  value = negative ? -magnitude : magnitude;
  return NumberRead::Ok;
}

bool ScaleToNearestFloat(float value, double scale, float& out) {
  // The product in double and its exact error: the float nearest to their sum
  // is the double's rounding but where the double lies exactly halfway
  // between two floats, where the error's sign decides.
  const double product = static_cast<double>(value) * scale;
  if (!std::isfinite(product)) return false;
  const double error = std::fma(static_cast<double>(value), scale, -product);
  float rounded = static_cast<float>(product);
  if (error != 0 && static_cast<double>(rounded) != product) {
    const float other = std::nextafter(rounded, static_cast<double>(rounded) < product
                                                    ? std::numeric_limits<float>::infinity()
                                                    : -std::numeric_limits<float>::infinity());
    const double below = std::fabs(product - static_cast<double>(rounded));
    const double beyond = std::fabs(static_cast<double>(other) - product);
    if (below == beyond) {
      // The exact product lies past the midpoint toward the error's side.
      const bool up = error > 0;
      const bool otherIsUp = other > rounded;
      if (up == otherIsUp) rounded = other;
    }
  }
  if (!std::isfinite(rounded)) return false;
  out = rounded;
  return true;
}

}  // namespace rigport
