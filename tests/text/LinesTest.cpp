/*
 * Checks how bytes become lines and how a line becomes fields. ReadLine ends a line at CR, drops
 * one LF right after it and keeps at most 255 characters; LineIs, Trim, FieldAt and SplitFields
 * work on text that is already a single line. Tables pin down the edge cases, and random texts
 * compare the field scans with ReferenceFields and with each other. The generators have fixed
 * seeds, so a failing round fails again on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ReferenceRules.hpp"
#include "support/TestContext.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

// Every line ReadLine returns until it reports the end, then checks that the
// end is sticky: further reads keep giving false and the empty line.
std::vector<std::string> AllLines(const std::string& bytes) {
  TextFile file = TextFileFromBytes(test::QuietContext().blocks, "test", bytes);
  // Holds copies of the lines, because file is gone by the time the caller compares them.
  std::vector<std::string> lines;
  std::string_view line;
  while (ReadLine(file, line)) lines.emplace_back(line);
  for (int i = 0; i < 3; ++i) {
    // A leftover value makes sure that ReadLine itself empties the view at the end of the file.
    line = "stale";
    EXPECT_FALSE(ReadLine(file, line));
    EXPECT_TRUE(line.empty());
  }
  return lines;
}

TEST(ReadLine, SplitsAtCrAndCrLfOnly) {
  const std::string longText(300, 'a');
  std::string lfOnly;
  // Forty of these lines make 310 bytes without a CR, enough for the 255-character cut to show.
  for (int i = 0; i < 40; ++i) lfOnly += "line " + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A CR at the very end closes the last line and does not start an empty one. In "a\r\r\nb" the
  // first CR ends "a", and the second one, with its LF, ends an empty line.
  const std::vector<Case> cases = {
      {"long line cut, rest up to CR dropped",
       longText + "\r\nnext\r\n",
       {std::string(255, 'a'), "next"}},
      {"255 characters are kept whole",
       std::string(255, 'b') + "\r\nc",
       {std::string(255, 'b'), "c"}},
      {"CR LF at the end of the file", "a\r\nb\r\n", {"a", "b"}},
      {"last line without CR", "a\r\nlast", {"a", "last"}},
      {"CR-only line ends", "a\rb\rc\r", {"a", "b", "c"}},
      {"LF after a CR LF belongs to the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"CR CR LF is an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"empty lines inside the file are lines", "\r\n\r\nx", {"", "", "x"}},
      {"LF-only file is one line of its first 255 characters", lfOnly, {lfOnly.substr(0, 255)}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllLines(c.bytes), c.lines) << c.what;
  }
}

TEST(ReadLine, FindsTheLineEndAtEveryOffset) {
  // Line ends fall at every position of a 16-byte scan step, and the file
  // may end anywhere after them.
  std::mt19937 random(1222);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    std::vector<std::string> expected;
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      // At most 39 characters, so the 255-character cut never comes into play and the lines are
      // expected back whole.
      std::string line(random() % 40, 'x');
      // LF is among the characters because inside a line it is ordinary data.
      for (char& c : line) c = "ab\n 1"[random() % 5];
      if (!line.empty() && line[0] == '\n') line[0] = 'a';  // after a lone CR it would end it
      expected.push_back(line);
      bytes += line;
      bytes += random() % 2 ? "\r\n" : "\r";
    }
    if (random() % 2) {
      // At least one character, since an empty rest after the last CR would not be returned as a
      // line.
      expected.emplace_back(1 + random() % 20, 'z');  // a last line without CR
      bytes += expected.back();
    }
    ASSERT_EQ(AllLines(bytes), expected) << bytes;
  }
}

TEST(ReadLine, CountsLinesRead) {
  TextFile file = TextFileFromBytes(test::QuietContext().blocks, "test", "a\r\nb\r\n");
  std::string_view line;
  ReadLine(file, line);
  ReadLine(file, line);
  ReadLine(file, line);  // at the end: not a line
  // The third call finds the end of the file and must leave the count at 2.
  EXPECT_EQ(file.lineNumber, 2u);
}

// LineIs neither trims nor folds case, and a longer line does not match by its beginning. "end\r"
// fails as well, so the CR has to be gone before the comparison.
TEST(LineIs, WholeLineSameBytes) {
  struct Case {
    std::string line;
    const char* keyword;
    bool match;
  };
  const std::vector<Case> cases = {
      {"time 0", "time 0", true},   {"time 0 ", "time 0", false}, {"time  0", "time 0", false},
      {"time 01", "time 0", false}, {"time", "time 0", false},    {"nodes", "nodes", true},
      {"Nodes", "nodes", false},    {"\tnodes", "nodes", false},  {"nodes ", "nodes", false},
      {"end\r", "end", false},      {"", "end", false},           {"triangles", "triangles", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineIs(c.line, c.keyword), c.match) << '"' << c.line << "\" vs " << c.keyword;
  }
}

TEST(Trim, BytesUpTo32AreBlankOthersAreNot) {
  // The counter is an int so that it can reach 256 and end the loop. Bytes from 128 up are
  // negative where char is signed, yet must not be taken as blanks.
  for (int c = 0; c < 256; ++c) {
    const std::string b(1, static_cast<char>(c));
    // The byte stands twice in front, once inside and once at the end. When it is blank, the outer
    // ones go and the inner one stays.
    const std::string text = b + b + "x" + b + "y" + b;
    const std::string expected = c <= 32 ? "x" + b + "y" : text;
    EXPECT_EQ(Trim(text), expected) << "byte " << c;
  }
  EXPECT_EQ(Trim(" \t\r\n "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\t1.5  2 \r"), "1.5  2");
}

// Fields count from 1, and a run of delimiters is a single gap, so field 3 of "a|b||c|" is "c".
// Number 0 and numbers past the last field give the empty view. With the quote as delimiter, a
// node line splits into its index, name and parent, with the blanks around them kept.
TEST(FieldAt, RunsOfNonDelimiters) {
  const std::string quoted = "3 \"bone one\" -1";
  struct Case {
    std::string text;
    char delimiter;
    std::size_t n;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"  0 1.5   -2 ", ' ', 1, "0"},
      {"  0 1.5   -2 ", ' ', 2, "1.5"},
      {"  0 1.5   -2 ", ' ', 3, "-2"},
      {"  0 1.5   -2 ", ' ', 4, ""},
      {"  0 1.5   -2 ", ' ', 0, ""},
      {quoted, '"', 1, "3 "},
      {quoted, '"', 2, "bone one"},
      {quoted, '"', 3, " -1"},
      {quoted, '"', 4, ""},
      {"\"\"\"x", '"', 1, "x"},
      {"1.0\t2.0 3", ' ', 1, "1.0\t2.0"},
      {"1.0\t2.0 3", ' ', 2, "3"},
      {"", ' ', 1, ""},
      {"", ' ', 2, ""},
      {"   ", ' ', 1, ""},
      {"a|b||c|", '|', 3, "c"},
      {"a|b||c|", '|', 4, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldAt(c.text, c.delimiter, c.n), c.field)
        << '"' << c.text << "\" delimiter '" << c.delimiter << "' n=" << c.n;
  }
  EXPECT_EQ(FieldAt(quoted, '"', 3), " -1");
}

// Random lines mixing the three delimiters, tabs and field lengths around
// the eight-byte word, against the field rule written out plainly.
TEST(FieldAt, AndSplitFieldsFollowThePlainRuleOnRandomLines) {
  std::mt19937_64 random(99);
  // The blank is listed three times to make runs of delimiters common. The braces add no
  // terminating zero, so sizeof is exactly the number of choices.
  const char alphabet[] = {' ', ' ', ' ', 'a', '1', '-', '.', '\t', '|', '"'};
  std::string_view fields[12];
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths from 0 to 39 cover the empty line and lines spanning several words.
    const int length = static_cast<int>(random() % 40);
    for (int k = 0; k < length; ++k) text += alphabet[random() % sizeof alphabet];
    for (char delimiter : {' ', '|', '"'}) {
      const std::vector<std::string_view> plain =
          ReferenceFields(text, std::string_view(&delimiter, 1));
      // The array is reused from round to round, so SplitFields has to empty the entries beyond
      // the last field or older views would show up below.
      SplitFields(text, delimiter, fields, 12);
      for (std::size_t n = 0; n <= 12; ++n) {
        // The rule list counts from 0 and FieldAt from 1, hence n - 1; anything outside the list
        // is expected to be empty.
        const std::string_view expected =
            n >= 1 && n <= plain.size() ? plain[n - 1] : std::string_view();
        ASSERT_EQ(FieldAt(text, delimiter, n), expected) << '"' << text << "\" field " << n;
        if (n > 0) {
          ASSERT_EQ(fields[n - 1], expected) << '"' << text << "\" field " << n;
          // A view into the text itself, not a copy.
          if (!expected.empty()) {
            ASSERT_EQ(fields[n - 1].data(), expected.data());
          }
        }
      }
    }
  }
  // Fields that end exactly at, before and after an eight-byte boundary.
  SplitFields("12345678 123456789 1234567", ' ', fields, 4);
  // Fields of eight, nine and seven characters, and then an entry with no field left for it.
  EXPECT_EQ(fields[0], "12345678");
  EXPECT_EQ(fields[1], "123456789");
  EXPECT_EQ(fields[2], "1234567");
  EXPECT_EQ(fields[3], "");
}

// Here the two scans are compared only with each other, using varying field counts.
TEST(SplitFields, AgreesWithFieldAtOnRandomText) {
  std::mt19937 random(20240611);
  const char alphabet[] = {' ', ' ', ' ', '"', '|', '\t', 'a', '1', '.', '-'};
  std::string_view fields[12];
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    // Picks from the first five entries, which must therefore remain the delimiters: the blank
    // three times, the quote and the bar once each.
    const char delimiter = alphabet[random() % 5];
    // From 0 to 11, so it stays within the array and includes a call that asks for no fields.
    const std::size_t count = random() % 12;
    SplitFields(text, delimiter, fields, count);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(fields[i], FieldAt(text, delimiter, i + 1))
          << '"' << text << "\" delimiter '" << delimiter << "' field " << i + 1;
    }
  }
}

}  // namespace
}  // namespace rigport
