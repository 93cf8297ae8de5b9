#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ReferenceRules.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

TEST(ParseReal, DecimalTextToFloatBits) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string text;
    float value;
  };
  const std::vector<Case> cases = {
      {"1.5", 1.5f},
      {"-0.25", -0.25f},
      {"+3", 3.0f},
      {"1,5", 1.5f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"-.5", -0.5f},
      {"1 000.5", 1000.5f},
      {"- 5", -5.0f},
      {"\t-1.5\t", -1.5f},
      {"  42  ", 42.0f},
      {"-", -0.0f},
      {"+", 0.0f},
      {".", 0.0f},
      {"-0", -0.0f},
      {"0.000", 0.0f},
      // The accumulator is rounded to float after every digit: 86784123 becomes
      // 86784120 and 867841205 becomes 867841216 before the scaling.
      {"867.841235", std::bit_cast<float>(0x4458F5D6u)},
      {"86784123", 86784120.0f},
      {"867841235", 867841216.0f},
      // Long digit strings: the accumulator passes 2^64, and where marked the
      // last added digit decides a float tie that the extended sum cannot hold.
      {"12345678901234567890", std::bit_cast<float>(0x5F2B54ABu)},
      {"18446744073709551617", std::bit_cast<float>(0x5F800000u)},
      {"98765432109876543210987", std::bit_cast<float>(0x65A750B0u)},
      {"99999999999999999999999999", std::bit_cast<float>(0x6AA56FA7u)},
      {"24990951454752772040560865", std::bit_cast<float>(0x69A56054u)},        // tie
      {"707029313758584719540613589525", std::bit_cast<float>(0x710EC890u)},    // tie
      {"-326126520642792877574476216827", -std::bit_cast<float>(0x7083B8B3u)},  // tie
      // Rounded step by step, 3.4028236e38 still lands on the largest float.
      {"340282360000000000000000000000000000000", std::bit_cast<float>(0x7F7FFFFFu)},
      {"9999999999999999999999999999999999999999", inf},
      {"-9999999999999999999999999999999999999999", -inf},
      {"1" + std::string(60, '0') + ".5", inf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(ParseReal(c.text, 0.0f)), Bits(c.value))
        << '"' << c.text << "\" gave " << ParseReal(c.text, 0.0f) << ", expected " << c.value;
  }
  // The worked example: not the float nearest to the decimal value.
  EXPECT_EQ(static_cast<double>(ParseReal("867.841235", 0.0f)), 867.8411865234375);
}

// The digit loop by the plain rule; digit strings here stay below 10^19,
// where it is exact.
float AccumulateAsStated(const std::string& digits) {
  float result = 0.0f;
  EXPECT_TRUE(ReferenceParseReal(digits, 0.0f, result))
      << "too many digits for the rule: " << digits;
  return result;
}

// The integer accumulator against the rule it shortcuts: after every digit
// the accumulator is rounded to float. Long digit strings cross 2^24, where
// that rounding starts to act, and produce ties.
TEST(ParseReal, IntegerAccumulatorRoundsLikeFloatAfterEveryDigit) {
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

TEST(ParseReal, InvalidTextGivesTheFallbackUnchanged) {
  const std::vector<std::string> invalid = {"1.0 5",
                                            "1.2.3",
                                            "1,2.3",
                                            "5-",
                                            "--1",
                                            "+-1",
                                            "1e-005",
                                            "1.5e3",
                                            "1E3",
                                            "1\t5",
                                            "abc",
                                            "x",
                                            "1x",
                                            "-x",
                                            "-1.2.3",
                                            "0x10",
                                            "1. 5",
                                            "\xB1"
                                            "1"};
  for (const float fallback : {0.0f, 7.25f, -3.0f}) {
    for (const std::string& text : invalid) {
      const ParsedReal parsed = ParseRealChecked(text, fallback);
      EXPECT_FALSE(parsed.valid) << '"' << text << '"';
      EXPECT_EQ(Bits(parsed.value), Bits(fallback)) << '"' << text << "\" fallback " << fallback;
      EXPECT_EQ(Bits(ParseReal(text, fallback)), Bits(fallback)) << '"' << text << '"';
    }
  }
}

TEST(ParseReal, EmptyOrBlankTextIsZeroWhateverTheFallback) {
  for (const std::string text : {"", "   ", "\t\r\n"}) {
    const ParsedReal parsed = ParseRealChecked(text, 7.25f);
    EXPECT_TRUE(parsed.valid) << '"' << text << '"';
    EXPECT_EQ(Bits(parsed.value), Bits(0.0f)) << '"' << text << '"';
  }
  EXPECT_TRUE(ParseRealChecked("-1.5", 7.25f).valid);
  EXPECT_EQ(ParseReal("-1.5", 7.25f), -1.5f);
}

TEST(ParseInteger, DecimalHexadecimalBinaryAndInvalidText) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  const std::vector<Case> cases = {
      {"-1", -1},
      {"  7", 7},
      {"\t7", 7},
      {" \t -7", -7},
      {"+7", 7},
      {"0", 0},
      {"007", 7},
      {"7 ", 0},
      {"\n7", 0},
      {"1.0", 0},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"+", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"--5", 0},
      {"$1F", 31},
      {"$ff", 255},
      {"$aB", 171},
      {"-$10", -16},
      {"$0000000000000000000000000001", 1},
      {"$0", 0},
      {"$000", 0},
      {"$", 0},
      {"$g", 0},
      {"$-1", 0},
      {"$FFFFFFFF", -1},
      {"$100000000", 0},
      {"$123456789", 0x23456789},
      {"%101", 5},
      {"%", 0},
      {"%2", 0},
      {"%0A", 0},
      {"-%11", -3},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483647", -2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", 0},
      {"99999999999", 0},
      {"-0", 0},
      {"A", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace rigport
