// NearestRigportNumber against its reference, text for text, on the floats
// where the search changes course: powers of ten and of two, the ends of the
// float range, the widths the integer work changes at, the numbers import
// writes most, and a seeded random set over every pattern. Every float, or
// every one import writes, is tools/RigportNumberCheck's (bench/README.md).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kit/import/RigportNumberText.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// value and the `around` floats on either side of it, both signs.
void AddAround(std::vector<float>& out, float value, int around) {
  float below = value, above = value;
  for (int i = 0; i <= around; ++i) {
    for (const float f : {below, above}) {
      if (std::isfinite(f)) {
        out.push_back(f);
        out.push_back(-f);
      }
    }
    below = std::nextafter(below, 0.0f);
    above = std::nextafter(above, HUGE_VALF);
  }
}

std::vector<float> EdgeFloats() {
  std::vector<float> out = {0.0f, -0.0f, std::bit_cast<float>(0x40D8CCCCu), 1e-12f, 1e15f};
  for (int k = -45; k <= 38; ++k) AddAround(out, std::pow(10.0f, static_cast<float>(k)), 3);
  for (int e = -149; e <= 127; ++e) AddAround(out, std::ldexp(1.0f, e), 2);
  AddAround(out, FLT_MAX, 3);
  AddAround(out, FLT_MIN, 3);
  AddAround(out, std::bit_cast<float>(1u), 3);
  for (int i = 1; i <= 1000; ++i) {
    out.push_back(static_cast<float>(i));
    out.push_back(static_cast<float>(i) / 1000.0f);
  }
  return out;
}

// A seeded random set: bit patterns over the whole range, and the sizes of
// positions, normals, texture coordinates and weights.
std::vector<float> RandomFloats() {
  std::mt19937 random(20261225);
  std::vector<float> out;
  std::uniform_int_distribution<std::uint32_t> pattern;
  while (out.size() < 20000) {
    const float f = std::bit_cast<float>(pattern(random));
    if (std::isfinite(f)) out.push_back(f);
  }
  for (const float range : {1.0f, 1000.0f}) {
    std::uniform_real_distribution<float> uniform(-range, range);
    for (int i = 0; i < 10000; ++i) out.push_back(uniform(random));
  }
  return out;
}

TEST(RigportNumberText, EveryTextIsTheReferencesAndReadsBack) {
  for (const auto& [name, floats] :
       {std::pair{"edges", EdgeFloats()}, {"random", RandomFloats()}}) {
    std::size_t differ = 0;
    for (const float value : floats) {
      const RigportNumber fast = NearestRigportNumber(value);
      const RigportNumber reference = NearestRigportNumberReference(value);
      if (Bits(fast.value) != Bits(reference.value) || fast.text != reference.text) {
        if (++differ <= 10) {
          ADD_FAILURE() << name << " 0x" << std::hex << Bits(value) << ": \"" << fast.text
                        << "\", reference \"" << reference.text << "\"";
        }
        continue;
      }
      EXPECT_EQ(Bits(ParseReal(fast.text, 0.0f)), Bits(fast.value)) << fast.text;
      EXPECT_EQ(fast.text.find_first_not_of("-0123456789."), std::string::npos) << fast.text;
    }
    EXPECT_EQ(differ, 0u) << name << ": of " << floats.size();
  }
}

// The float no text gives that the documents name, and the zeros.
TEST(RigportNumberText, AFloatNoTextGivesMovesToItsNeighbour) {
  const float unreadable = std::bit_cast<float>(0x40D8CCCCu);  // 6.77499962
  const RigportNumber n = NearestRigportNumber(unreadable);
  EXPECT_NE(Bits(n.value), Bits(unreadable));
  EXPECT_EQ(std::abs(static_cast<std::int64_t>(Bits(n.value)) - 0x40D8CCCC), 1);
  EXPECT_EQ(NearestRigportNumber(0.0f).text, "0");
  EXPECT_EQ(NearestRigportNumber(-0.0f).text, "-0");
  EXPECT_EQ(NearestRigportNumber(0.5f).text, "0.5");
  EXPECT_EQ(NearestRigportNumber(-2.25f).text, "-2.25");
}

}  // namespace
}  // namespace rigport
