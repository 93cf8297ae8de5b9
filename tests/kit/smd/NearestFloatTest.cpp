// The six-decimal reading of export's data lines against the C library's
// strtof (glibc rounds correctly), the shapes it must leave to the plain
// reading, and node numbers as rigport reads them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "kit/smd/NearestFloat.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "text/Numbers.hpp"

namespace rigport::test {
namespace {

// text in the middle of a buffer, 32 readable bytes on each side; after it
// the byte `after`.
struct Padded {
  std::string buffer;
  // Worked out from the buffer on each call, so it stays right when a Padded is copied.
  const char* Word() const { return buffer.data() + 32; }
  Padded(const std::string& text, char after) : buffer(32, 'x') {
    buffer += text;
    buffer += after;
    // Nines follow the end byte, so a reader that ran past it would take up more digits and give a
    // wrong value or end.
    buffer += std::string(32, '9');
  }
};

// Comparing bits tells -0.0 from 0.0, which == on floats does not.
std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

TEST(NearestFloat, SixDecimalFieldsAreTheNearestFloatToTheirText) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937_64 random(20261225);
  std::vector<std::string> texts = {"0.000000",  "-0.000000", "999.999999", "-999.999999",
                                    "1.000000",  "0,500000",  "16.777216",  "123.456789",
                                    "-0.000001", "000.000001"};
  for (int i = 0; i < 400000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    // One to three whole digits, the range this reading takes; 1000.000000 is among the refused
    // shapes below.
    const int whole = 1 + static_cast<int>(random() % 3);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
    text += random() % 8 ? '.' : ',';
    for (int d = 0; d < 6; ++d) text += static_cast<char>('0' + random() % 10);
    texts.push_back(text);
  }
  // The texts take these ends in turn, the eleventh starting again at the blank.
  const char ends[] = {' ', '\r', '\n', '\t', '\0'};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const Padded padded(text, ends[i % sizeof ends]);
    float ours = 0;
    const char* end = ReadSixDecimalNearestAt(padded.Word(), ours);
    // The returned pointer must stand on the end byte, just past the sixth decimal.
    ASSERT_EQ(end, padded.Word() + text.size()) << text;
    // In the C locale strtof stops at a comma, so it gets a copy with a point instead.
    std::string c = text;
    for (char& ch : c) {
      if (ch == ',') ch = '.';
    }
    ASSERT_EQ(Bits(ours), Bits(std::strtof(c.c_str(), nullptr))) << text;
  }
}

TEST(NearestFloat, OtherShapesAreLeftToThePlainReading) {
  // Near misses of the accepted shape: a plus sign, five or seven decimals, four whole digits or
  // none, or a following byte that does not end the word, such as the e of an exponent.
  const struct {
    const char* text;
    char after;
  } others[] = {{"+1.000000", ' '},   {"1.00000", ' '},   {"1.0000000", ' '},
                {"1000.000000", ' '}, {".000000", ' '},   {"1.000000", 'e'},
                {"1.000000", '\x80'}, {"1.0000a0", ' '},  {"--1.000000", ' '},
                {"1.000-00", ' '},    {"1e.000000", ' '}, {"1..000000", ' '},
                {"12", ' '},          {"-", ' '},         {"", ' '}};
  for (const auto& other : others) {
    const Padded padded(other.text, other.after);
    // A value no text here spells, so a refusal that had already written a partial result would
    // show.
    float value = 42;
    EXPECT_EQ(ReadSixDecimalNearestAt(padded.Word(), value), nullptr) << other.text;
    EXPECT_EQ(value, 42) << other.text;
  }
}

TEST(NearestFloat, NodeNumbersAreReadAsRigportReadsThem) {
  // No results are written out here: ParseIntegerChecked is the rule, and the value must agree
  // even for words that are not valid.
  for (const char* word : {"0", "7", "007", "255", "999", "1000", "65535", "-1", "+3", "$1F",
                           "%101", "1a", "a", "", " 5", "5 ", "-0", "99999999999"}) {
    const IntegerWord ours = ReadIntegerWord(word);
    const ParsedInteger rules = ParseIntegerChecked(word);
    EXPECT_EQ(ours.value, rules.value) << '"' << word << '"';
    EXPECT_EQ(ours.valid, rules.valid) << '"' << word << '"';
  }
}

}  // namespace
}  // namespace rigport::test
