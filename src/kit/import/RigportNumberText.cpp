#include "kit/import/RigportNumberText.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "text/Numbers.hpp"

namespace rigport {
namespace {

std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// mantissa · 10^-decimals as plain text (decimals may be negative: zeros
// follow the digits).
std::string PlainText(bool negative, std::uint64_t mantissa, int decimals) {
  std::string digits = std::to_string(mantissa);
  std::string out = negative ? "-" : "";
  if (decimals <= 0) {
    out += digits;
    if (mantissa != 0) out.append(static_cast<std::size_t>(-decimals), '0');
    return out;
  }
  const auto k = static_cast<std::size_t>(decimals);
  if (digits.size() <= k) {
    out += "0.";
    out.append(k - digits.size(), '0');
    out += digits;
  } else {
    out += digits.substr(0, digits.size() - k);
    out += '.';
    out += digits.substr(digits.size() - k);
  }
  return out;
}

}  // namespace

std::string RigportNumberText(float value) {
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const bool negative = std::signbit(value);
  const long double magnitude = std::fabs(static_cast<long double>(value));
  // The decimal exponent of the leading digit; an estimate off by one only
  // shifts which digit count finds the text first.
  const int leading = static_cast<int>(std::floor(std::log10(magnitude)));
  // Digit counts in turn, fewest first: with the leading digit's place fixed
  // every text of n significant digits has the same length, and one more
  // digit is one more character. 9 digits name every float nearest-rounded;
  // rigport's rounding after every digit can need a few more.
  for (int digits = 1; digits <= 17; ++digits) {
    const int decimals = digits - 1 - leading;
    const long double scaled = magnitude * std::pow(10.0L, static_cast<long double>(decimals));
    const long double base = std::floor(scaled);
    std::string best;
    long double bestDistance = 0;
    for (int step = -2; step <= 3; ++step) {
      const long double candidate = base + step;
      if (candidate < 1) continue;
      const auto mantissa = static_cast<std::uint64_t>(candidate);
      std::string text = PlainText(negative, mantissa, decimals);
      const ParsedReal parsed = ParseRealChecked(text, 0.0f);
      if (!parsed.valid || Bits(parsed.value) != Bits(value)) continue;
      const long double distance = std::fabs(candidate - scaled);
      // Of equally long texts the one nearest the value (a zero digit at
      // the end would make it longer than needed: a shorter one came first).
      if (best.empty() || distance < bestDistance ||
          (distance == bestDistance && text.size() < best.size())) {
        best = std::move(text);
        bestDistance = distance;
      }
    }
    if (!best.empty()) return best;
  }
  // Not reached for any float (tools check it), but never a wrong number:
  // the widest search, around the nearest text of 17 digits.
  const int decimals = 16 - leading;
  const long double scaled = magnitude * std::pow(10.0L, static_cast<long double>(decimals));
  for (long double delta = 0; delta < 1e6L; ++delta) {
    for (const long double candidate : {std::floor(scaled) - delta, std::floor(scaled) + 1 + delta}) {
      if (candidate < 1) continue;
      std::string text = PlainText(negative, static_cast<std::uint64_t>(candidate), decimals);
      const ParsedReal parsed = ParseRealChecked(text, 0.0f);
      if (parsed.valid && Bits(parsed.value) == Bits(value)) return text;
    }
  }
  return {};
}

}  // namespace rigport
