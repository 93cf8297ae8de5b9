// ParseReal's integer accumulator against the rule it shortcuts: after every
// digit the accumulator is rounded to float. Long digit strings cross 2^24,
// where that rounding starts to act, and produce ties; the shared vectors
// then pin whole results.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ReferenceRules.hpp"
#include "support/TestSupport.hpp"
#include "text/Numbers.hpp"

namespace rigport::test {
namespace {

// The digit loop by the plain rule; digit strings here stay below 10^19,
// where it is exact.
float AccumulateAsStated(const std::string& digits) {
  float result = 0.0f;
  EXPECT_TRUE(ReferenceParseReal(digits, 0.0f, result))
      << "too many digits for the rule: " << digits;
  return result;
}

TEST(ParseRealFast, IntegerAccumulatorRoundsLikeFloatAfterEveryDigit) {
  std::mt19937_64 random(77);
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    // 1 to 19 digits: the value stays below 2^64, where the stated rule is exact.
    const int length = 1 + static_cast<int>(random() % 19);
    std::string digits;
    for (int k = 0; k < length; ++k) {
      // Runs of 9s and 0s, then 5s, reach ties and carries more often than chance.
      const unsigned pick = static_cast<unsigned>(random() % 13);
      digits +=
          static_cast<char>(pick < 10 ? '0' + pick : (pick == 10 ? '9' : (pick == 11 ? '0' : '5')));
    }
    const float expected = AccumulateAsStated(digits);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(ParseReal(digits, -1.0f)),
              std::bit_cast<std::uint32_t>(expected))
        << digits;
    ++checked;
  }
  // Every integer around 2^24 and 2^25, where rounding starts: 16777217 is a
  // tie that goes to even, 16777219 one that goes up.
  for (std::uint64_t v = (1u << 24) - 50; v < (1u << 25) + 50;
       v += (v < (1u << 24) + 50 ? 1 : 4099)) {
    const std::string digits = std::to_string(v);
    EXPECT_EQ(ParseReal(digits, -1.0f), AccumulateAsStated(digits)) << digits;
  }
  EXPECT_EQ(ParseReal("16777217", 0.0f), 16777216.0f);
  EXPECT_EQ(ParseReal("16777219", 0.0f), 16777220.0f);
  EXPECT_EQ(ParseReal("867.841235", 0.0f), 867.8411865234375f);
  EXPECT_EQ(checked, 200000);
}

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

TEST(ParseRealFast, SharedVectors) {
  const std::string dir = SharedDir("vectors");
  if (dir.empty()) GTEST_SKIP() << "shared vectors not found";
  std::ifstream in(dir + "/parse_real.tsv");
  ASSERT_TRUE(in) << "cannot read parse_real.tsv";
  std::string line;
  std::size_t rows = 0;
  std::size_t wrong = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string text = Unhex(line.substr(0, tab));
    const std::uint32_t expected =
        static_cast<std::uint32_t>(std::stoul(line.substr(tab + 1), nullptr, 16));
    ++rows;
    const std::uint32_t got = std::bit_cast<std::uint32_t>(ParseReal(text, 0.0f));
    if (got != expected && ++wrong <= 5) ADD_FAILURE() << line << " gave " << std::hex << got;
  }
  EXPECT_GT(rows, 1000u);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace rigport::test
