// NearestRigportNumber as first written: the search by its steps, each
// power of ten from powl, every candidate text checked by rigport's parser.
// RigportNumberText.cpp is the fast version; tools/RigportNumberCheck.cpp
// and tests/kit/import compare the two, text for text.
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

#include "kit/import/RigportNumberText.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealSteps.hpp"

namespace rigport {
namespace {

// rigport reads digits into an accumulator rounded to a float's 24 bits
// after every digit (text/ParseReal.cpp, step 3), then scales it by 10^-k
// for k digits after the point (step 4). So a text is found in two steps:
// the accumulator A that step 4 takes to the value, then digits that step 3
// takes to A. Accumulators past 2^63 need more than 64 bits here.
__extension__ typedef unsigned __int128 Wide;

constexpr Wide kExact = Wide{1} << 24;

int BitWidth(Wide v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
}

// v rounded to 24 significant bits, nearest-even: step 3's rounding.
Wide Round24(Wide v) {
  if (v < kExact) return v;
  const int shift = BitWidth(v) - 24;
  const Wide rest = v & ((Wide{1} << shift) - 1);
  const Wide half = Wide{1} << (shift - 1);
  Wide q = v >> shift;
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return q << shift;
}

// The spacing of 24-bit values at v (1 below 2^24).
Wide Spacing(Wide v) {
  return v < kExact ? 1 : Wide{1} << (BitWidth(v) - 24);
}

std::string Decimal(Wide v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return digits;
}

// Digits, `count` of them, that step 3 accumulates to exactly `target`, or
// false. Below 2^24 every step is exact, so they are target's own digits;
// above, the accumulator before the last digit d is one of the few 24-bit
// values y with Round24(10 y + d) = target.
class DigitSearch {
 public:
  bool Find(Wide target, int count, std::string& digits) {
    if (target < kExact) {
      digits = Decimal(target);
      if (static_cast<int>(digits.size()) > count) return false;
      digits.insert(0, static_cast<std::size_t>(count) - digits.size(), '0');
      return true;
    }
    if (count <= 1) return false;
    const auto key = std::make_pair(
        static_cast<std::uint64_t>(target >> 64) ^ static_cast<std::uint64_t>(target), count);
    if (failed_.count(key) != 0) return false;
    for (int d = 0; d <= 9; ++d) {
      if (target < static_cast<Wide>(d)) break;
      const Wide guess = Round24((target - static_cast<Wide>(d)) / 10);
      const Wide step = Spacing(guess);
      for (int k = -2; k <= 2; ++k) {
        const Wide y =
            k < 0 ? guess - step * static_cast<Wide>(-k) : guess + step * static_cast<Wide>(k);
        if (k < 0 && guess < step * static_cast<Wide>(-k)) continue;
        if (Round24(y) != y || Round24(10 * y + static_cast<Wide>(d)) != target) continue;
        std::string head;
        if (Find(y, count - 1, head)) {
          digits = head + static_cast<char>('0' + d);
          return true;
        }
      }
    }
    failed_[key] = true;
    return false;
  }

 private:
  std::map<std::pair<std::uint64_t, int>, bool> failed_;
};

// The text of digits with a point before the last `decimals` of them and the
// leading zeros of the whole part dropped (one kept before a point).
std::string WithPoint(bool negative, const std::string& digits, int decimals) {
  const auto k = static_cast<std::size_t>(decimals);
  std::string whole = digits.substr(0, digits.size() - k);
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  std::string out = negative ? "-" : "";
  out += whole;
  if (k > 0) {
    out += '.';
    out += digits.substr(digits.size() - k);
  }
  return out;
}

// The shortest text rigport reads as exactly magnitude (positive, finite),
// of at most maxDigits significant digits; false when there is none.
bool ShortestText(float magnitude, bool negative, int maxDigits, std::string& text) {
  const int leading = static_cast<int>(std::floor(std::log10(static_cast<double>(magnitude))));
  // Fewest decimals first: with the whole part fixed, every decimal is one
  // character more, so the first that works gives the shortest text.
  const int first = std::max(0, -leading - 1);
  // Past maxDigits significant digits a text only grows; a whole number of
  // more digits than that still gets a few decimals to choose from.
  const int last = std::max(3, maxDigits - leading - 1);
  for (int decimals = first; decimals <= last; ++decimals) {
    const long double ideal = static_cast<long double>(magnitude) * std::pow(10.0L, decimals);
    if (ideal < 0.5L) continue;
    // Past the float range no accumulator gets back under it.
    if (ideal >= 0x1p128L) break;
    // Accumulators are 24-bit integers: the few around the ideal one.
    const Wide centre = ideal < static_cast<long double>(kExact)
                            ? static_cast<Wide>(std::llround(ideal))
                            : Round24(static_cast<Wide>(ideal));
    std::string best;
    long double bestDistance = 0;
    const Wide step = Spacing(centre);
    for (int k = -2; k <= 2; ++k) {
      if (k < 0 && centre <= step * static_cast<Wide>(-k)) continue;
      const Wide a =
          k < 0 ? centre - step * static_cast<Wide>(-k) : centre + step * static_cast<Wide>(k);
      if (Round24(a) != a) continue;
      const float accumulated = static_cast<float>(a);
      const float scaled = decimals == 0
                               ? accumulated
                               : ScaleByPowerOfTen(accumulated, static_cast<std::size_t>(decimals));
      if (std::bit_cast<std::uint32_t>(scaled) != std::bit_cast<std::uint32_t>(magnitude)) continue;
      const int count = std::max(static_cast<int>(Decimal(a).size()), decimals + 1);
      std::string digits;
      DigitSearch search;
      if (!search.Find(a, count, digits)) continue;
      std::string candidate = WithPoint(negative, digits, decimals);
      const long double distance = std::fabs(static_cast<long double>(a) - ideal);
      if (best.empty() || candidate.size() < best.size() ||
          (candidate.size() == best.size() && distance < bestDistance)) {
        best = std::move(candidate);
        bestDistance = distance;
      }
    }
    if (best.empty()) continue;
    // The parser itself has the last word.
    const ParsedReal parsed = ParseRealChecked(best, 0.0f);
    const float expected = negative ? -magnitude : magnitude;
    if (!parsed.valid ||
        std::bit_cast<std::uint32_t>(parsed.value) != std::bit_cast<std::uint32_t>(expected)) {
      continue;
    }
    text = std::move(best);
    return true;
  }
  return false;
}

// More significant digits than this are never needed where a text exists
// at all (every 17th float); they only lengthen lines.
constexpr int kMostDigits = 17;

}  // namespace

RigportNumber NearestRigportNumberReference(float value) {
  if (value == 0) return {value, std::signbit(value) ? "-0" : "0"};
  const bool negative = std::signbit(value);
  const float magnitude = std::fabs(value);
  RigportNumber out{value, {}};
  if (ShortestText(magnitude, negative, kMostDigits, out.text)) return out;
  // The floats beside it, nearest first.
  float below = magnitude, above = magnitude;
  for (;;) {
    below = std::nextafter(below, 0.0f);
    above = std::nextafter(above, HUGE_VALF);
    const double down = static_cast<double>(magnitude) - below;
    const double up = static_cast<double>(above) - magnitude;
    const float first = up < down ? above : below;
    const float second = up < down ? below : above;
    for (const float candidate : {first, second}) {
      if (!std::isfinite(candidate)) continue;
      if (candidate == 0) return {negative ? -0.0f : 0.0f, negative ? "-0" : "0"};
      if (ShortestText(candidate, negative, kMostDigits, out.text)) {
        out.value = negative ? -candidate : candidate;
        return out;
      }
    }
  }
}

}  // namespace rigport
