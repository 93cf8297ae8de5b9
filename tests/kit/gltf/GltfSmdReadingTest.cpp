// export's one-pass reading of a data line: the same words and values
// wherever the line lies, with or without the 16 bytes around it that the
// six-decimal reading needs, and the same values as the word-by-word reading.
#include <gtest/gtest.h>

#include <bit>
#include <string>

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
      "5 -999.999999 -0.000000 16.777217 16.783981 0.000001 -0.000001 123.456789 1.000000"};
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

}  // namespace
}  // namespace rigport::test
