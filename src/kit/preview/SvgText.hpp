// The SVG text of rigkit preview: numbers in tenths of a pixel, text fit for
// XML, and the elements every picture is made of.
#pragma once

#include <emmintrin.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace rigport {

// value rounded to an integer, halfway cases away from zero: std::llround's
// result, without its call for the magnitudes a picture holds. Below 2^52,
// v + (1/2 - 2^-54) toward v's sign, truncated: a tie n - 1/2 sums to
// n - 2^-54, which rounds to n (to even at n = 1, nearest above, where the
// spacing below n is 2^-52 or more), anything above it to n or more (its
// spacing is 2^-53 or more), and anything below n + 1/2 stays below n + 1.
inline constexpr double kHalfBelow = 0.5 - 0x1p-54;
// From 2^52 on, value is an integer, which the sum leaves as it is. A sum
// past the int64 range, or NaN, truncates to the least int64 (cvttsd2si's
// answer), and llround says what that is, as it does for the least int64.
inline std::int64_t RoundHalfAway(double value) {
  const std::int64_t whole = _mm_cvttsd_si64(_mm_set_sd(value + std::copysign(kHalfBelow, value)));
  if (whole == std::numeric_limits<std::int64_t>::min()) return std::llround(value);
  return whole;
}

// The most bytes WriteSvgTenths writes: a sign, 19 digits, a point and a digit.
inline constexpr std::size_t kSvgTenthsMax = 22;

// The text of 0 to 1999.9 pixels by tenths, every coordinate of a page:
// each entry the whole part's four digits (zeros in front), the point and
// the tenth, then how many of the zeros a number of its own leaves out and
// the text's length with them.
inline constexpr std::uint32_t kSvgTenthsTable = 20000;
struct SvgTenthsText {
  char text[6];
  std::uint8_t skip;
  std::uint8_t length;
};
inline constexpr auto kSvgTenthsTexts = [] {
  struct Table {
    SvgTenthsText entry[kSvgTenthsTable];
    SvgTenthsText end;  // what the last entry's eight-byte copy reads past it
  } table{};
  for (std::uint32_t v = 0; v < kSvgTenthsTable; ++v) {
    SvgTenthsText& e = table.entry[v];
    const std::uint32_t whole = v / 10;
    e.text[0] = static_cast<char>('0' + whole / 1000);
    e.text[1] = static_cast<char>('0' + whole / 100 % 10);
    e.text[2] = static_cast<char>('0' + whole / 10 % 10);
    e.text[3] = static_cast<char>('0' + whole % 10);
    e.text[4] = '.';
    e.text[5] = static_cast<char>('0' + v % 10);
    e.skip = static_cast<std::uint8_t>(whole < 10 ? 3 : whole < 100 ? 2 : whole < 1000 ? 1 : 0);
    e.length = static_cast<std::uint8_t>(v % 10 != 0 ? 6 : 4);
  }
  return table;
}();

// Tenths of a pixel as SVG number text at p ("12", "12.5", "-0.5"); returns
// the end of the text, and may write bytes after it (kSvgTenthsMax in all).
// Integers, not floating point, so no locale and no rounding. (The least
// int64 is never a coordinate: panels start past 0.)
inline char* WriteSvgTenths(char* p, std::int64_t tenths) {
  auto v = static_cast<std::uint64_t>(tenths);
  // The usual coordinate: the table's text, eight bytes copied at once from
  // the table's bytes, which run on past the entry.
  const auto fromTable = [](char* at, std::uint64_t small) {
    const SvgTenthsText& e = kSvgTenthsTexts.entry[small];
    const char* const table = reinterpret_cast<const char*>(&kSvgTenthsTexts);
    std::memcpy(at, table + small * sizeof e + e.skip, 8);
    return at + e.length - e.skip;
  };
  if (v < kSvgTenthsTable) return fromTable(p, v);  // and not negative
  if (tenths < 0) {
    *p++ = '-';
    v = 0 - v;
    if (v < kSvgTenthsTable) return fromTable(p, v);
  }
  p = std::to_chars(p, p + 20, v / 10).ptr;
  const auto tenth = static_cast<char>(v % 10);
  if (tenth != 0) {
    p[0] = '.';
    p[1] = static_cast<char>('0' + tenth);
    p += 2;
  }
  return p;
}

// Two lower-case hexadecimal digits at p; returns p + 2.
inline char* WriteHexByte(char* p, unsigned value) {
  static constexpr auto kPairs = [] {
    std::array<char, 512> pairs{};
    constexpr char kHex[] = "0123456789abcdef";
    for (unsigned b = 0; b < 256; ++b) {
      pairs[2 * b] = kHex[b >> 4];
      pairs[2 * b + 1] = kHex[b & 15];
    }
    return pairs;
  }();
  std::memcpy(p, &kPairs[2 * (value & 255)], 2);
  return p + 2;
}

// WriteSvgTenths' text appended.
void AddSvgTenths(std::string& out, std::int64_t tenths);

// A number rounded to tenths, as AddSvgTenths writes them.
void AddSvgNumber(std::string& out, double value);

// Text for an XML element or attribute: markup characters escaped, bytes
// that are no allowed UTF-8 character written "?", at most maxCharacters
// characters (then "...").
std::string XmlText(std::string_view text, std::size_t maxCharacters = 200);

// A <text> element; text is XmlText already, extra more attributes.
void AddSvgText(std::string& out, double x, double y, double size, std::string_view text,
                std::string_view extra = "");

// A square frame: a <rect> with no fill.
void AddSvgFrame(std::string& out, double x, double y, double size, const char* stroke,
                 double width);

// Two lower-case hexadecimal digits.
void AddHexByte(std::string& out, int value);

// The document's start: the declaration, the <svg> element and a white page.
void BeginSvg(std::string& out, double height);

}  // namespace rigport
