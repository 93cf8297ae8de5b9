// rigkit check's scan of a data line's fields: the words, the tab between
// two of them, and which words are plain decimal numbers (a sign only first,
// at most one point or comma, digits otherwise). Lines of digits, points,
// minus signs and spaces take a path of their own; both must agree with the
// rule, wherever the line stands in its buffer and however long it is.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kit/check/CheckRun.hpp"

namespace rigport::test {
namespace {

struct Expected {
  std::size_t count = 0;
  bool tabbed = false;
  std::uint32_t plain = 0;
  std::vector<std::string> words;
};

// The rule, word by word.
Expected ByTheRule(const std::string& line, std::size_t max) {
  Expected e;
  std::size_t p = 0;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (p < line.size() && blank(line[p])) ++p;
  while (p < line.size()) {
    const std::size_t start = p;
    while (p < line.size() && !blank(line[p])) ++p;
    const std::string word = line.substr(start, p - start);
    std::size_t points = 0;
    bool digitsOnly = true;
    for (std::size_t k = 0; k < word.size(); ++k) {
      const char c = word[k];
      if (c == '.' || c == ',') {
        ++points;
      } else if ((c == '-' || c == '+') && k == 0) {
      } else if (c < '0' || c > '9') {
        digitsOnly = false;
      }
    }
    if (e.count < max) {
      e.words.push_back(word);
      if (digitsOnly && points <= 1 && e.count < 32) e.plain |= std::uint32_t{1} << e.count;
    }
    ++e.count;
    const std::size_t gap = p;
    while (p < line.size() && blank(line[p])) ++p;
    if (p < line.size() && line.substr(gap, p - gap).find_first_not_of(' ') != std::string::npos) {
      e.tabbed = true;
    }
  }
  return e;
}

// The line as line 0 of a document, followed in its buffer by `after`.
FieldScan Scan(const std::string& buffer, std::size_t length, std::string_view* words,
               std::size_t max, std::size_t all) {
  SmdDocument doc;
  doc.bytes = buffer;
  doc.lines.push_back(SmdLine{0, length, LineEnd::None, LineRole::Vertex, false});
  return ScanDataFields(doc, 0, words, max, all);
}

void ExpectAsTheRule(const std::string& line, const std::string& after, std::size_t all) {
  SCOPED_TRACE("line \"" + line + "\" followed by \"" + after + "\"");
  const std::string buffer = line + after;
  std::string_view words[32];
  const FieldScan scan = Scan(buffer, line.size(), words, 32, all);
  const Expected e = ByTheRule(line, 32);
  EXPECT_EQ(scan.count, e.count);
  EXPECT_EQ(scan.tabbed, e.tabbed);
  EXPECT_EQ(scan.plain, e.plain);
  // Every word is there when one is no plain number or there are `all`.
  const std::uint32_t every = e.words.size() >= 32 ? ~0u : (1u << e.words.size()) - 1;
  const std::size_t stored =
      e.count == 0 ? 0 : (e.plain != every || e.count >= all ? e.words.size() : 1);
  for (std::size_t k = 0; k < stored; ++k) EXPECT_EQ(words[k], e.words[k]) << "word " << k;
}

TEST(FieldScan, EachShapeAsTheRuleHasIt) {
  const std::vector<std::string> lines = {
      "",
      "   ",
      "0 1.5 -2.25 3 .5 5. - . -.",
      "7 1.2.3 4",          // two points: not plain, the next word is
      "7 1.2. 3.4 5",       // a word ending in its second point, the next one plain
      "7 1-2 --3 -4",       // a sign inside a word
      "7 +1 1,5 1,2.3",     // a plus, commas
      "7 1e5 0x10 abc",     // letters
      "  12 3.4  5\t6 7 ",  // a tab between two words
      "\t1 2\t",            // tabs before and after every word: no tab between two
      "1 2  \t 3",
      "3 \x80\xff 1.0",  // bytes from 128
  };
  for (const std::string& line : lines) {
    for (const char* after : {"", "\r\n9 9.9.9 \t", "0123456789012345678901234567890123456789"}) {
      ExpectAsTheRule(line, after, kLinkWords);
    }
  }
  ExpectAsTheRule("1 2 3 4 5 6 7 8 9 10 11", "", kLinkWords);
  ExpectAsTheRule("1 2 3 4 5 6 7 8 9 10 11", "", 100);
}

// Lines of every length up to rigport's 255 characters, of the usual bytes
// (so most take the path of their own) and now and then another, words
// crossing every 16 and 64 byte boundary, at the end of their buffer or not.
TEST(FieldScan, RandomLinesAsTheRuleHasThem) {
  std::mt19937 random(20261225);
  const std::string usual = "0123456789.-    ";
  const std::string rare = "+,\te\x80";
  for (int n = 0; n < 20000; ++n) {
    const std::size_t length = random() % 256;
    std::string line;
    for (std::size_t k = 0; k < length; ++k) {
      line += random() % 50 == 0 ? rare[random() % rare.size()] : usual[random() % usual.size()];
    }
    const std::string after = random() % 2 == 0 ? "" : "\r\n1 2.2.2 3\r\n";
    ExpectAsTheRule(line, after, random() % 2 == 0 ? kLinkWords : 1000);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace rigport::test
