// The search of RigportNumberTextReference.cpp, step for step and in the
// same order, so its texts are the reference's (tools/RigportNumberCheck.cpp
// compares them): the powers of ten from a table, integer work in 64 bits
// wherever the values fit, digits in a buffer, and rigport's parser asked
// only about texts whose digits its rounding changes.
#include "kit/import/RigportNumberText.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>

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

bool Fits63(Wide v) {
  return (v >> 63) == 0;
}

int BitWidth(Wide v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
}

// v rounded to 24 significant bits, nearest-even: step 3's rounding.
Wide Round24(Wide v) {
  if (Fits63(v)) return RoundToFloatPrecision(static_cast<std::uint64_t>(v));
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

Wide Tenth(Wide v) {
  return Fits63(v) ? static_cast<std::uint64_t>(v) / 10 : v / 10;
}

int DigitCount(Wide v) {
  int count = 1;
  for (; !Fits63(v); v /= 10) ++count;
  for (auto small = static_cast<std::uint64_t>(v); small >= 10; small /= 10) ++count;
  return count;
}

// ideal (at least 0.5, below 2^128) truncated to an integer.
Wide Truncated(long double ideal) {
  return ideal < 0x1p63L ? static_cast<std::uint64_t>(ideal) : static_cast<Wide>(ideal);
}

// The `count` decimal digits of v (zeros in front), or false when it has more.
bool WriteDigits(Wide v, int count, char* out) {
  if (DigitCount(v) > count) return false;
  for (int i = count - 1; i >= 0; --i) {
    const Wide next = Tenth(v);
    out[i] = static_cast<char>('0' + static_cast<int>(v - next * 10));
    v = next;
  }
  return true;
}

// Digits, `count` of them into out, that step 3 accumulates to exactly
// `target`, or false. Below 2^24 every step is exact, so they are target's
// own digits; above, the accumulator before the last digit d is one of the
// few 24-bit values y with Round24(10 y + d) = target. The first digits
// found in this order are the reference's.
class DigitSearch {
 public:
  bool Find(Wide target, int count, char* out) {
    if (target < kExact) return WriteDigits(target, count, out);
    if (count <= 1) return false;
    const auto key = std::make_pair(
        static_cast<std::uint64_t>(target >> 64) ^ static_cast<std::uint64_t>(target), count);
    if (!failed_.empty() && failed_.count(key) != 0) return false;
    for (int d = 0; d <= 9; ++d) {
      if (target < static_cast<Wide>(d)) break;
      const Wide guess = Round24(Tenth(target - static_cast<Wide>(d)));
      const Wide step = Spacing(guess);
      for (int k = -2; k <= 2; ++k) {
        if (k < 0 && guess < step * static_cast<Wide>(-k)) continue;
        const Wide y =
            k < 0 ? guess - step * static_cast<Wide>(-k) : guess + step * static_cast<Wide>(k);
        if (Round24(y) != y || Round24(10 * y + static_cast<Wide>(d)) != target) continue;
        if (Find(y, count - 1, out)) {
          out[count - 1] = static_cast<char>('0' + d);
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

// The longest text: a sign, the 39 digits of a float's whole part or the
// decimals of the smallest (kMostDecimals), a point.
constexpr int kMostDigits = 17;
constexpr int kMostDecimals = kMostDigits + 44;
constexpr int kLongest = 2 + kMostDecimals + 2;

struct Text {
  char bytes[kLongest];
  int size = 0;
  std::string_view View() const { return {bytes, static_cast<std::size_t>(size)}; }
};

// The text of `count` digits with a point before the last `decimals` of
// them and the leading zeros of the whole part dropped (one kept before a
// point).
void WithPoint(bool negative, const char* digits, int count, int decimals, Text& out) {
  int whole = 0;
  while (whole < count - decimals && digits[whole] == '0') ++whole;
  out.size = 0;
  if (negative) out.bytes[out.size++] = '-';
  if (whole == count - decimals) out.bytes[out.size++] = '0';
  for (int i = whole; i < count - decimals; ++i) out.bytes[out.size++] = digits[i];
  if (decimals > 0) {
    out.bytes[out.size++] = '.';
    for (int i = count - decimals; i < count; ++i) out.bytes[out.size++] = digits[i];
  }
}

// 10^k as powl gives it, for every k the search tries.
struct PowersOfTen {
  long double value[kMostDecimals + 1];
  PowersOfTen() {
    for (int k = 0; k <= kMostDecimals; ++k) value[k] = std::pow(10.0L, k);
  }
};

// The shortest text rigport reads as exactly magnitude (positive, finite),
// of at most kMostDigits significant digits; false when there is none.
bool ShortestText(float magnitude, bool negative, Text& text) {
  static const PowersOfTen kPowers;
  const int leading = static_cast<int>(std::floor(std::log10(static_cast<double>(magnitude))));
  // Fewest decimals first: with the whole part fixed, every decimal is one
  // character more, so the first that works gives the shortest text.
  const int first = std::max(0, -leading - 1);
  // Past kMostDigits significant digits a text only grows; a whole number
  // of more digits than that still gets a few decimals to choose from.
  const int last = std::max(3, kMostDigits - leading - 1);
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  for (int decimals = first; decimals <= last; ++decimals) {
    const long double ideal = static_cast<long double>(magnitude) * kPowers.value[decimals];
    if (ideal < 0.5L) continue;
    // Past the float range no accumulator gets back under it.
    if (ideal >= 0x1p128L) break;
    // Accumulators are 24-bit integers: the few around the ideal one.
    const Wide centre = ideal < static_cast<long double>(kExact)
                            ? static_cast<Wide>(std::llround(ideal))
                            : Round24(Truncated(ideal));
    Text best;
    Wide bestAccumulator = 0;
    long double bestDistance = 0;
    const Wide step = Spacing(centre);
    for (int k = -2; k <= 2; ++k) {
      if (k < 0 && centre <= step * static_cast<Wide>(-k)) continue;
      const Wide a =
          k < 0 ? centre - step * static_cast<Wide>(-k) : centre + step * static_cast<Wide>(k);
      if (Round24(a) != a) continue;
      const auto accumulated = static_cast<float>(a);
      const float scaled = decimals == 0
                               ? accumulated
                               : ScaleByPowerOfTen(accumulated, static_cast<std::size_t>(decimals));
      if (std::bit_cast<std::uint32_t>(scaled) != bits) continue;
      const int count = std::max(DigitCount(a), decimals + 1);
      char digits[kLongest];
      DigitSearch search;
      if (!search.Find(a, count, digits)) continue;
      Text candidate;
      WithPoint(negative, digits, count, decimals, candidate);
      const long double distance = std::fabs(static_cast<long double>(a) - ideal);
      if (best.size == 0 || candidate.size < best.size ||
          (candidate.size == best.size && distance < bestDistance)) {
        best = candidate;
        bestAccumulator = a;
        bestDistance = distance;
      }
    }
    if (best.size == 0) continue;
    // Below 2^24 step 3 takes the digits to the accumulator exactly and
    // step 4 is the scaling just checked, so the parser would agree; past
    // it the parser has the last word.
    if (bestAccumulator >= kExact) {
      const ParsedReal parsed = ParseRealChecked(best.View(), 0.0f);
      const float expected = negative ? -magnitude : magnitude;
      if (!parsed.valid ||
          std::bit_cast<std::uint32_t>(parsed.value) != std::bit_cast<std::uint32_t>(expected)) {
        continue;
      }
    }
    text = best;
    return true;
  }
  return false;
}

}  // namespace

RigportNumber NearestRigportNumber(float value) {
  if (value == 0) return {value, std::signbit(value) ? "-0" : "0"};
  const bool negative = std::signbit(value);
  const float magnitude = std::fabs(value);
  Text text;
  if (ShortestText(magnitude, negative, text)) return {value, std::string(text.View())};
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
      if (ShortestText(candidate, negative, text)) {
        return {negative ? -candidate : candidate, std::string(text.View())};
      }
    }
  }
}

}  // namespace rigport
