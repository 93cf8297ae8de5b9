#include <array>

#include "kit/check/CheckRun.hpp"
#include "kit/smd/DecimalText.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

// Byte classes for ScanDataFields, one look-up a byte: a blank ends a word, a
// point or comma is counted, anything but a digit makes the word no plain
// number.
enum : std::uint8_t { kDigit = 0, kPointByte = 1, kOtherByte = 2, kBlankByte = 4 };
constexpr std::array<std::uint8_t, 256> ByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0; c < 256; ++c) {
    classes[c] = c <= 32                ? kBlankByte
                 : c == '.' || c == ',' ? kPointByte
                 : c >= '0' && c <= '9' ? kDigit
                                        : kOtherByte;
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClass = ByteClasses();

}  // namespace

FieldScan ScanDataFields(std::string_view text, std::string_view* words, std::size_t max) {
  FieldScan scan;
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end && kByteClass[*p] == kBlankByte) ++p;
  while (p < end) {
    const auto* const start = p;
    if (*p == '-' || *p == '+') ++p;
    unsigned points = 0;
    unsigned classes = 0;
    for (; p < end; ++p) {
      const unsigned c = kByteClass[*p];
      if (c == kBlankByte) break;
      points += c & kPointByte;
      classes |= c;
    }
    if (scan.count < max) {
      words[scan.count] =
          text.substr(static_cast<std::size_t>(start - begin), static_cast<std::size_t>(p - start));
      if ((classes & kOtherByte) == 0 && points <= 1 && scan.count < 32) {
        scan.plain |= std::uint32_t{1} << scan.count;
      }
    }
    ++scan.count;
    bool gapTab = false;
    for (; p < end && kByteClass[*p] == kBlankByte; ++p) gapTab |= *p != ' ';
    scan.tabbed |= gapTab && p < end;
  }
  return scan;
}

void CheckNumber(CheckRun& run, std::string_view word, std::uint32_t line) {
  if (ParseRealChecked(word, 0.0f).valid) return;
  DecimalText parts;
  if (ParseDecimalText(word, parts) && parts.hasExponent) {
    if (IsZeroValue(parts)) {
      run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Note, line, [&] {
        return "rigport reads no exponents: it reads " + ShownText(word) +
               " as 0, its value (rigkit fix writes it in plain digits)";
      });
    } else {
      run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Warning, line, [&] {
        return "rigport reads no exponents: it reads " + ShownText(word) +
               " as 0 (rigkit fix writes it in plain digits)";
      });
    }
    return;
  }
  run.findings.Add(ProblemCode::NumberReadAsZero, Severity::Warning, line, [&] {
    return "rigport reads " + ShownText(word) + " as 0: it is no plain decimal number";
  });
}

void CheckTabs(CheckRun& run, bool tabbed, std::uint32_t line) {
  if (!tabbed) return;
  run.findings.Add(ProblemCode::TabSeparated, Severity::Warning, line, [] {
    return std::string(
        "fields separated by a tab: rigport splits at spaces only, reads the "
        "fields around it as one number, 0, and the later ones out of place "
        "(rigkit fix writes spaces)");
  });
}

}  // namespace rigport
