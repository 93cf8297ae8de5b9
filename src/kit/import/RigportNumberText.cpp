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

// The same two in 64 bits, for values below 2^63.
std::uint64_t Round24(std::uint64_t v) {
  return RoundToFloatPrecision(v);
}
std::uint64_t Spacing(std::uint64_t v) {
  return v < kExact ? 1 : std::uint64_t{1} << (std::bit_width(v) - 24);
}

int DigitCount(std::uint64_t v) {
  int count = 1;
  for (; v >= 10; v /= 10) ++count;
  return count;
}
int DigitCount(Wide v) {
  int count = 0;
  for (; !Fits63(v); v /= 10) ++count;
  return count + DigitCount(static_cast<std::uint64_t>(v));
}

// The `count` decimal digits of v (zeros in front), or false when it has more.
bool WriteDigits(std::uint64_t v, int count, char* out) {
  if (DigitCount(v) > count) return false;
  for (int i = count - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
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
    return target < (Wide{1} << 62) ? FindIn(static_cast<std::uint64_t>(target), count, out)
                                    : FindIn(target, count, out);
  }

 private:
  // In 64 bits while 10 times the target fits them, else in 128.
  template <typename Integer>
  bool FindIn(Integer target, int count, char* out) {
    if (target < kExact) return WriteDigits(static_cast<std::uint64_t>(target), count, out);
    if (count <= 1) return false;
    const auto key = std::make_pair(
        static_cast<std::uint64_t>(Wide{target} >> 64) ^ static_cast<std::uint64_t>(target), count);
    if (!failed_.empty() && failed_.count(key) != 0) return false;
    for (int d = 0; d <= 9; ++d) {
      if (target < static_cast<Integer>(d)) break;
      const Integer guess = Round24(static_cast<Integer>((target - static_cast<Integer>(d)) / 10));
      const Integer step = Spacing(guess);
      for (int k = -2; k <= 2; ++k) {
        if (k < 0 && guess < step * static_cast<Integer>(-k)) continue;
        const Integer y = k < 0 ? guess - step * static_cast<Integer>(-k)
                                : guess + step * static_cast<Integer>(k);
        if (Round24(y) != y || Round24(10 * y + static_cast<Integer>(d)) != target) continue;
        if (Find(y, count - 1, out)) {
          out[count - 1] = static_cast<char>('0' + d);
          return true;
        }
      }
    }
    failed_[key] = true;
    return false;
  }

  std::map<std::pair<std::uint64_t, int>, bool> failed_;
};

// More significant digits than this are never needed where a text exists
// at all (every 17th float); they only lengthen lines. With the smallest
// float's 45 leading zeros it sets the most decimals tried, and the longest
// text: a sign, those decimals and a digit before them, a point.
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

// The accumulator chosen so far for one number of decimals: its text and
// how far it lies from the ideal one.
struct Choice {
  Text text;
  Wide accumulator = 0;
  long double distance = 0;
};

// Step 4 on the accumulator a.
template <typename Integer>
float Scaled(Integer a, int decimals) {
  const auto accumulated = static_cast<float>(a);
  return decimals == 0 ? accumulated
                       : ScaleByPowerOfTen(accumulated, static_cast<std::size_t>(decimals));
}

// Of the accumulators around centre that step 4 takes to magnitude and that
// digits lead to, the one of the shortest text, the nearest of those.
template <typename Integer>
void ChooseAccumulator(Integer centre, long double ideal, int decimals, float magnitude,
                       bool negative, Choice& best) {
  const Integer step = Spacing(centre);
  // Step 4 keeps the order of accumulators (24-bit, so exact as floats), so
  // none on the far side of the centre from magnitude reaches it.
  const float atCentre = Scaled(centre, decimals);
  const int from = atCentre < magnitude ? 1 : -2;
  const int to = atCentre > magnitude ? -1 : 2;
  for (int k = from; k <= to; ++k) {
    if (k < 0 && centre <= step * static_cast<Integer>(-k)) continue;
    const Integer a =
        k < 0 ? centre - step * static_cast<Integer>(-k) : centre + step * static_cast<Integer>(k);
    if (Round24(a) != a) continue;
    const float scaled = k == 0 ? atCentre : Scaled(a, decimals);
    if (std::bit_cast<std::uint32_t>(scaled) != std::bit_cast<std::uint32_t>(magnitude)) continue;
    const int count = std::max(DigitCount(a), decimals + 1);
    char digits[kLongest];
    DigitSearch search;
    if (!search.Find(a, count, digits)) continue;
    Text candidate;
    WithPoint(negative, digits, count, decimals, candidate);
    const long double distance = std::fabs(static_cast<long double>(a) - ideal);
    if (best.text.size == 0 || candidate.size < best.text.size ||
        (candidate.size == best.text.size && distance < best.distance)) {
      best = {candidate, a, distance};
    }
  }
}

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
  const long double halfStep =
      (static_cast<long double>(std::nextafter(magnitude, HUGE_VALF)) - magnitude) / 2;
  for (int decimals = first; decimals <= last; ++decimals) {
    const long double ideal = static_cast<long double>(magnitude) * kPowers.value[decimals];
    if (ideal < 0.5L) continue;
    // Past the float range no accumulator gets back under it.
    if (ideal >= 0x1p128L) break;
    // Accumulators are 24-bit integers: the few around the ideal one (below
    // 2^24 the nearest, half away from 0; the subtraction is exact).
    Choice best;
    if (ideal < static_cast<long double>(kExact)) {
      const auto whole = static_cast<std::uint64_t>(ideal);
      const bool up = ideal - static_cast<long double>(whole) >= 0.5L;
      const std::uint64_t centre = whole + (up ? 1 : 0);
      // Step 4 reaches magnitude only from within half its float step of
      // it, times 10^decimals: the accumulators are whole numbers, and when
      // even the nearest lies farther (with room for both powers of ten,
      // which are within 2^-50 of 10^+-decimals) none of them does.
      const long double reach = halfStep * kPowers.value[decimals] * (1 + 0x1p-30L) + 0x1p-23L;
      if (std::fabs(static_cast<long double>(centre) - ideal) > reach) continue;
      ChooseAccumulator(centre, ideal, decimals, magnitude, negative, best);
    } else if (ideal < 0x1p62L) {
      ChooseAccumulator(Round24(static_cast<std::uint64_t>(ideal)), ideal, decimals, magnitude,
                        negative, best);
    } else {
      ChooseAccumulator(Round24(static_cast<Wide>(ideal)), ideal, decimals, magnitude, negative,
                        best);
    }
    if (best.text.size == 0) continue;
    // Below 2^24 step 3 takes the digits to the accumulator exactly and
    // step 4 is the scaling just checked, so the parser would agree; past
    // it the parser has the last word.
    if (best.accumulator >= kExact) {
      const ParsedReal parsed = ParseRealChecked(best.text.View(), 0.0f);
      const float expected = negative ? -magnitude : magnitude;
      if (!parsed.valid ||
          std::bit_cast<std::uint32_t>(parsed.value) != std::bit_cast<std::uint32_t>(expected)) {
        continue;
      }
    }
    text = best.text;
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
