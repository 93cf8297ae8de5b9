// The readers' one-scan line parser against the rules it replaces: the line
// trimmed, split at spaces, each field parsed by ParseReal written out here
// digit by digit as the rule states it. Lines sit inside larger buffers whose
// bytes around them are digits, so that reading past a field or a line would
// change a result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ReferenceRules.hpp"
#include "support/TestContext.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/ParseRealFast.hpp"

namespace rigport {
namespace {

// ParseReal with fallback 0 by the plain rule; the texts here have at most
// 19 digits, where it is exact.
float ParseRealAsStated(std::string_view text) {
  float result = 0.0f;
  EXPECT_TRUE(ReferenceParseReal(text, 0.0f, result)) << "too many digits for the rule: " << text;
  return result;
}

constexpr std::size_t kCount = 8;

// Checks ParseRealFields on `line` placed in `buffer` at `at`; returns false
// (after reporting) on the first difference.
bool AgreesAt(const std::string& buffer, std::size_t at, std::size_t length) {
  const std::string_view line(buffer.data() + at, length);
  const std::vector<std::string_view> fields = ReferenceFields(Trim(line), " ");
  float values[kCount + 1];
  values[kCount] = 12345.0f;  // must stay: only kCount values are written
  const std::string_view first = ParseRealFields(line, buffer, values, kCount);
  const std::string_view expectedFirst = fields.empty() ? std::string_view() : fields[0];
  if (first != expectedFirst || (!first.empty() && first.data() != expectedFirst.data())) {
    ADD_FAILURE() << "field 1 of \"" << line << "\" is \"" << first << '"';
    return false;
  }
  for (std::size_t k = 0; k < kCount; ++k) {
    const std::string_view field = k + 1 < fields.size() ? fields[k + 1] : std::string_view();
    const float expected = ParseRealAsStated(field);
    if (std::bit_cast<std::uint32_t>(values[k]) != std::bit_cast<std::uint32_t>(expected)) {
      ADD_FAILURE() << "field " << k + 2 << " \"" << field << "\" of \"" << line << "\" gave "
                    << values[k] << ", the rule " << expected;
      return false;
    }
  }
  if (values[kCount] != 12345.0f) {
    ADD_FAILURE() << "wrote past the values for \"" << line << '"';
    return false;
  }
  return true;
}

// The line with digits around it, in the middle of a buffer (the wide scan),
// and as a whole buffer of its own (the scan near the buffer's ends).
bool Agrees(const std::string& line) {
  const std::string pad(24, '7');
  std::string buffer = pad;
  buffer.append(line).append(pad);
  return AgreesAt(buffer, pad.size(), line.size()) && AgreesAt(line, 0, line.size());
}

TEST(ParseRealFields, EveryShortDigitStringWithEveryPointAndSign) {
  // Every string of 1 to 6 digits, with no point or a point in every place,
  // signed '-', '+' or not: eight fields to a line, field 1 a bone number.
  const char* const signs[] = {"", "-", "+"};
  const std::string pad(24, '5');
  std::string line = "0";
  std::size_t inLine = 0;
  std::size_t checked = 0;
  const auto flush = [&] {
    std::string buffer = pad;
    buffer.append(line).append(pad);
    const bool ok = AgreesAt(buffer, pad.size(), line.size());
    line.resize(1);
    inLine = 0;
    return ok;
  };
  for (int length = 1; length <= 6; ++length) {
    int limit = 1;
    for (int i = 0; i < length; ++i) limit *= 10;
    for (int number = 0; number < limit; ++number) {
      std::string digits = std::to_string(number);
      digits.insert(0, static_cast<std::size_t>(length) - digits.size(), '0');
      for (int point = -1; point <= length; ++point) {
        std::string body = digits;
        if (point >= 0)
          body.insert(static_cast<std::size_t>(point), 1, ((number + point) & 1) ? ',' : '.');
        const char* sign = signs[(number + point + length) % 3];
        line += ' ';
        line += sign;
        line += body;
        ++checked;
        if (++inLine == kCount && !flush()) return;
      }
    }
  }
  ASSERT_TRUE(inLine == 0 || flush());
  EXPECT_EQ(checked, 8765430u);  // the sum over n of 10^n * (n + 2)
}

TEST(ParseRealFields, AccumulatorRoundingAboveTwoToTwentyFour) {
  // Texts whose digits pass 2^24 and 10 * 2^24, where the accumulator's
  // rounding after every digit starts to act, with points in every place.
  std::vector<std::string> fields;
  for (std::uint64_t v : {16777216ull, 167772150ull, 167772160ull, 167772161ull, 999999999ull,
                          1677721600ull, 123456789012345ull, 999999999999999ull}) {
    for (std::uint64_t d = 0; d < 40; ++d) {
      const std::string digits = std::to_string(v + d);
      for (std::size_t point = 0; point <= digits.size(); point += 1 + d % 3) {
        std::string body = digits;
        body.insert(point, 1, '.');
        std::string field(d & 1 ? "-" : "");
        field += body;
        fields.push_back(field);
      }
      fields.push_back(digits);
    }
  }
  for (std::size_t i = 0; i < fields.size(); i += kCount) {
    std::string line = "3";
    for (std::size_t k = i; k < i + kCount && k < fields.size(); ++k) line += " " + fields[k];
    ASSERT_TRUE(Agrees(line));
  }
  EXPECT_GT(fields.size(), 1000u);
}

// A random field: mostly what exporters write, sometimes something the full
// rules must decide.
std::string RandomField(std::mt19937_64& random) {
  const auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  const unsigned pick = static_cast<unsigned>(random() % 20);
  const std::string sign = random() % 3 == 0 ? "-" : (random() % 8 == 0 ? "+" : "");
  switch (pick) {
    case 0:
      return "-0.000000";
    case 1:
      return sign + "." + digits(1 + static_cast<int>(random() % 8));
    case 2:
      return sign + digits(1 + static_cast<int>(random() % 8)) + ".";
    case 3:
      return sign;  // "-", "+" or nothing at all (a double space)
    case 4:         // up to 16 digits with a point anywhere
    {
      std::string body = digits(1 + static_cast<int>(random() % 16));
      body.insert(random() % (body.size() + 1), 1, random() % 2 ? '.' : ',');
      return sign + body;
    }
    case 5:  // something else: a tab, a letter, a second point, an inner sign
    {
      std::string body = digits(1 + static_cast<int>(random() % 6)) + "." + digits(6);
      const char odd[] = {'\t', 'e', 'E', '.', ',', '-', '+', 'x', '\x01', '\xB0'};
      body.insert(random() % (body.size() + 1), 1, odd[random() % sizeof odd]);
      return sign + body;
    }
    case 6:  // longer than the wide scan takes whole, at most 19 digits for the rule above
      return sign + digits(10 + static_cast<int>(random() % 4)) + "." + digits(6);
    default:  // six decimals, as exporters write them
      return sign + digits(1 + static_cast<int>(random() % 3)) + (random() % 16 ? "." : ",") +
             digits(6);
  }
}

TEST(ParseRealFields, RandomLinesOfExporterShapes) {
  std::mt19937_64 random(20261222);
  const char* const gaps[] = {" ", " ", " ", " ", "  ", "   ", "\t", " \t "};
  for (int i = 0; i < 100000; ++i) {
    std::string line;
    if (random() % 10 == 0) line += random() % 2 ? "  " : "\t";  // leading blanks
    line += std::to_string(random() % 300);
    const std::size_t fields = random() % 12;  // missing and extra fields too
    for (std::size_t k = 0; k < fields; ++k) {
      line += gaps[random() % sizeof gaps / sizeof gaps[0]];
      line += RandomField(random);
    }
    if (random() % 10 == 0) line += random() % 2 ? " " : " \t";  // trailing blanks
    ASSERT_TRUE(Agrees(line)) << "line " << i;
  }
}

TEST(ParseRealFields, LinesCutByReadLineAndFieldsAtTheBufferEnd) {
  // A vertex line of 300 characters is cut at 255 by ReadLine, in the middle
  // of a number whose digits go on in the buffer.
  std::string longLine = "7";
  while (longLine.size() < 300) longLine += " -12.345678";
  const std::string file = "triangles\r\n" + longLine + "\r\n0 1.5 2.5\r\nend\r\n";
  for (std::size_t cut = 250; cut <= 260; ++cut) {
    std::string shifted = file;
    shifted.insert(11, std::string(260 - cut, ' '));  // moves the cut within a number
    TextFile text = TextFileFromBytes(test::QuietContext().blocks, "cut.smd", shifted);
    std::string_view line;
    ASSERT_TRUE(ReadLine(text, line));
    ASSERT_TRUE(ReadLine(text, line));
    ASSERT_EQ(line.size(), kMaxLine);
    ASSERT_TRUE(AgreesAt(std::string(text.data.view()),
                         static_cast<std::size_t>(line.data() - text.data.data()), line.size()));
  }
  // The last field ends where the buffer ends, one to 30 bytes from its start.
  const std::string tail = "3 1.25 -0.5 ,75 +2. - 12345678.12345678 0.000001";
  for (std::size_t from = 0; from + 1 < tail.size(); ++from) {
    const std::string buffer = tail.substr(from);
    ASSERT_TRUE(AgreesAt(buffer, 0, buffer.size()));
    const std::string padded = std::string(20, '9') + buffer;
    ASSERT_TRUE(AgreesAt(padded, 20, buffer.size()));
  }
}

// ReadFieldsLine against ReadLine and ParseRealFields over the same file:
// every line of exporter shapes and of the shapes that leave its one-pass
// way (long lines, links after the fields, tabs, double spaces, blanks at
// either end, LF and CR line ends, the file's first and last lines).
TEST(ReadFieldsLine, ReadsEveryLineAsReadLineAndParseRealFields) {
  std::mt19937_64 random(20261224);
  std::string file;
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const unsigned kind = static_cast<unsigned>(random() % 16);
    if (kind == 0) line += random() % 2 ? " " : "\t";  // a blank first
    line += std::to_string(random() % 300);
    const std::size_t fields = kind == 1 ? random() % 12 : 8;  // missing and extra fields
    for (std::size_t k = 0; k < fields; ++k) {
      line += kind == 2 && random() % 4 == 0 ? "  " : " ";
      if (kind < 4) {
        line += RandomField(random);
      } else {  // as exporters write them: the lines the one pass takes
        std::string digits = std::to_string(random() % 1000000000 + 1000000000);
        digits.erase(0, 1 + random() % 3);  // 1 to 3 before the point
        digits.insert(digits.size() - 6, 1, '.');
        line += (random() % 2 ? "-" : "") + digits;
      }
    }
    if (kind == 3) line += random() % 2 ? " 2 7 0.5 9 0.5" : " \t";  // links, trailing blanks
    while (kind == 5 && line.size() < 300) line += " 1.000000";      // cut at 255
    if (kind == 6) line += "\n1.000000";                             // LF inside a line
    file += line;
    file += random() % 10 ? "\r\n" : "\r";
  }
  file += "7 1.500000 -2.000000";  // the last line, without CR
  constexpr std::size_t kFields = 8;
  TextFile fast = TextFileFromBytes(test::QuietContext().blocks, "f", file);
  TextFile plain = TextFileFromBytes(test::QuietContext().blocks, "f", file);
  std::size_t lines = 0;
  for (;; ++lines) {
    float values[kFields + 1];
    float expected[kFields];
    values[kFields] = 12345.0f;
    FieldsLine read;
    std::string_view line;
    const bool got = ReadFieldsLine(fast, values, kFields, read);
    ASSERT_EQ(got, ReadLine(plain, line)) << "line " << lines;
    if (!got) break;
    FieldsSeen seen;
    const std::string_view first = ParseRealFields(line, plain.data, expected, kFields, &seen);
    ASSERT_EQ(read.line, line) << "line " << lines;
    ASSERT_EQ(read.first, first) << line;
    ASSERT_EQ(read.first.data() - fast.data.data(), first.data() - plain.data.data()) << line;
    ASSERT_EQ(read.seen.found, seen.found) << line;
    ASSERT_EQ(read.seen.rest, seen.rest) << line;
    for (std::size_t k = 0; k < kFields; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(values[k]), std::bit_cast<std::uint32_t>(expected[k]))
          << "field " << k + 2 << " of \"" << line << '"';
    }
    ASSERT_EQ(values[kFields], 12345.0f) << line;
    ASSERT_EQ(fast.pos, plain.pos) << line;
    ASSERT_EQ(fast.lineNumber, plain.lineNumber) << line;
  }
  EXPECT_EQ(lines, 20001u);
}

TEST(ParseRealFields, MissingFieldsAndBlankLines) {
  float values[kCount];
  const std::string buffer = std::string(32, '1') + "   \t  " + std::string(32, '1');
  std::fill(values, values + kCount, 9.0f);
  EXPECT_EQ(ParseRealFields(std::string_view(buffer.data() + 32, 6), buffer, values, kCount), "");
  for (float v : values) EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0u);
  std::fill(values, values + kCount, 9.0f);
  EXPECT_EQ(ParseRealFields("", "", values, kCount), "");
  for (float v : values) EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0u);
  // The worked values, and a tab that joins two numbers into one field.
  const std::string line = "12 1.5 -0.25\t3 +3 .5 5. -";
  std::fill(values, values + kCount, 9.0f);
  EXPECT_EQ(ParseRealFields(line, line, values, kCount), "12");
  const float expected[kCount] = {1.5f, 0.0f, 3.0f, 0.5f, 5.0f, -0.0f, 0.0f, 0.0f};
  for (std::size_t k = 0; k < kCount; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[k]), std::bit_cast<std::uint32_t>(expected[k]))
        << "field " << k + 2;
  }
  EXPECT_TRUE(Agrees(line));
  EXPECT_TRUE(Agrees("0 867.841235 86784123 867841235 1.0 5 1.2.3 5- --1 1e-005"));
}

}  // namespace
}  // namespace rigport

namespace rigport {
namespace {

TEST(ParseIntegerField, AgreesWithParseIntegerAroundEightDigits) {
  // Every text of up to four characters over digits and the characters that
  // matter to ParseInteger, then random texts of up to eleven; each in the
  // middle of a buffer of digits and at its very end.
  const std::string alphabet = "0123456789 -+$%aF\t/:\x80";
  std::vector<std::string> texts;
  std::vector<std::string> layer = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& t : layer) {
      for (char c : alphabet) next.push_back(t + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    layer = std::move(next);
  }
  std::mt19937_64 random(8);
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    const int length = 1 + static_cast<int>(random() % 11);
    for (int k = 0; k < length; ++k) {
      t += random() % 8 ? static_cast<char>('0' + random() % 10)
                        : alphabet[random() % alphabet.size()];
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const std::int32_t expected = ParseInteger(t);
    const std::string padded = t + std::string(16, '9');
    ASSERT_EQ(ParseIntegerField(std::string_view(padded.data(), t.size()), padded), expected)
        << '"' << t << '"';
    ASSERT_EQ(ParseIntegerField(t, t), expected) << '"' << t << '"';
  }
  EXPECT_EQ(ParseIntegerField("12345678", "12345678 "), 12345678);
  EXPECT_EQ(ParseIntegerField("00000255", "00000255 "), 255);
  EXPECT_EQ(ParseIntegerField("", ""), 0);
}

}  // namespace
}  // namespace rigport
