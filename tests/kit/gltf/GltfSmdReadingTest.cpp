// export's one-pass reading of a data line: the same words and values
// wherever the line lies, with or without the 16 bytes around it that the
// six-decimal reading needs, and the same values as the word-by-word reading.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kit/gltf/GltfSmdReading.hpp"
#include "kit/smd/NearestFloat.hpp"

namespace rigport::test {
namespace {

// A vertex line read in one pass gives the same words and values wherever it
// lies, with or without 16 readable bytes around it, and the same values as
// the word-by-word reading.
TEST(GltfSmdReading, DataLinesReadAlikeWithAndWithoutTheBytesAroundThem) {
  const std::string lines[] = {
      "0 -12.345678 0.500000 999.999999 0.000000 -1.000000 0.000000 0.250000 0,750000",
      "3  1.5 -2 +0.125000  7.000000 0.1 1e0 0.5 0.5",
      "12 1.000000 2.000000 3.000000 0.000000 0.000000 1.000000 0.000000 1.000000 1 12 1.0",
      "1 1.000000 2.000000",
      // Six-decimal fields are read two at a time: pairs broken by a tab, two
      // spaces, a field of another shape, and the edges of the digits' range.
      "5 1.000000\t2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000",
      "5 1.000000 2.000000  3.000000 4.000000 5.000000 6.000000 7.000000 8.000000",
      "5 1.000000 2.5 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000",
      "5 -999.999999 -0.000000 16.777217 16.783981 0.000001 -0.000001 123.456789 1.000000",
      // First words of 16 bytes and more, and of bytes past 127.
      "0123456789abcdef 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.0",
      "0123456789abcdefg 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.0",
      "n\xC3\xA9ud 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000",
      "\xC3\xA9 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000"};
  for (const std::string& line : lines) {
    const std::string middle = std::string(40, ' ') + "\n" + line + "\r\n" + std::string(40, ' ');
    const std::string_view inMiddle(middle.data() + 41, line.size());
    std::string_view firstAlone, firstInMiddle;
    float alone[8] = {}, inside[8] = {};
    bool moreAlone = false, moreInside = false;
    const bool readAlone = ScanPlainFields(line, line, firstAlone, alone, 8, moreAlone);
    const bool readInside = ScanPlainFields(inMiddle, middle, firstInMiddle, inside, 8, moreInside);
    ASSERT_EQ(readAlone, readInside) << line;
    if (!readAlone) continue;
    EXPECT_EQ(firstAlone, firstInMiddle) << line;
    EXPECT_EQ(moreAlone, moreInside) << line;
    std::string_view words[16];
    ASSERT_GE(SplitWords(line, words, 16), 9u) << line;
    EXPECT_EQ(firstInMiddle, words[0]) << line;
    for (int k = 0; k < 8; ++k) {
      float expected = 0;
      ASSERT_EQ(ReadNearestFloat(words[1 + k], expected), NumberRead::Ok) << line;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(alone[k]), std::bit_cast<std::uint32_t>(expected))
          << line << " field " << k + 1;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(inside[k]), std::bit_cast<std::uint32_t>(expected))
          << line << " field " << k + 1;
    }
  }
}

// Six-decimal fields, read two at a time in one vector step, give the
// nearest float of their text as the word-by-word reading does: random
// fields of every length and sign, and texts within 5e-7 of a midpoint
// between two floats, where the nearest float hangs on the last digit.
TEST(GltfSmdReading, SixDecimalPairsReadAsTheNearestFloat) {
  std::mt19937_64 random(24);
  std::vector<std::string> fields = {"0.000000",    "-0.000000", "999.999999",
                                     "-999.999999", "0.000001",  "-0,500000"};
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t r = random();
    const std::uint64_t whole = (r >> 8) % (r % 3 == 0 ? 10 : r % 3 == 1 ? 100 : 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", (r >> 4) % 2 ? "-" : "",
                  static_cast<unsigned long long>(whole),
                  static_cast<unsigned long long>((r >> 20) % 1000000));
    fields.push_back(text);
    // The midpoint above a float of [2^-10, 1024), to six decimals (from
    // 1000 on, four digits before the point: read one field at a time).
    const float f = std::ldexp(static_cast<float>((r >> 30) % (1u << 23) + (1u << 23)),
                               static_cast<int>((r >> 56) % 20) - 33);
    const double midpoint =
        (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2 * f))) / 2;
    std::snprintf(text, sizeof text, "%.6f", midpoint);
    fields.push_back(text);
  }
  std::size_t sixDecimal = 0;  // fields of the shape read in pairs
  for (std::size_t at = 0; at + 8 <= fields.size(); at += 8) {
    std::string line = "7";
    for (std::size_t k = 0; k < 8; ++k) line += " " + fields[at + k];
    const std::string buffer = std::string(16, ' ') + "\n" + line + "\r\n" + std::string(16, ' ');
    std::string_view first;
    float values[8];
    bool more = true;
    ASSERT_TRUE(ScanPlainFields(std::string_view(buffer).substr(17, line.size()), buffer, first,
                                values, 8, more))
        << line;
    EXPECT_EQ(first, "7");
    EXPECT_FALSE(more);
    for (std::size_t k = 0; k < 8; ++k) {
      float expected = 0;
      ASSERT_EQ(ReadNearestFloat(fields[at + k], expected), NumberRead::Ok) << fields[at + k];
      EXPECT_EQ(std::bit_cast<std::uint32_t>(values[k]), std::bit_cast<std::uint32_t>(expected))
          << fields[at + k];
      sixDecimal += fields[at + k].size() >= 8 && fields[at + k].size() <= 11;
    }
  }
  EXPECT_GT(sixDecimal, 5000u);
}

}  // namespace
}  // namespace rigport::test
