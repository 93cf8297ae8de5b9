// The fast RealToText against the step-by-step reference: a seeded random
// slice of the full comparison that tools/RealToTextCheck.cpp runs by hand,
// the edge classes, and the shared vectors through both implementations.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.hpp"
#include "text/RealToText.hpp"
#include "text/RealToTextReference.hpp"

namespace rigport::test {
namespace {

std::string Reference(long double value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, RealToTextReference(value, buffer));
}

// Counts disagreements and keeps the first few for the failure message.
class Comparison {
 public:
  void Check(long double value) {
    ++checked_;
    const std::string fast = RealToText(value);
    const std::string reference = Reference(value);
    if (fast != reference && ++failures_ <= 10) {
      char hex[64];
      std::snprintf(hex, sizeof hex, "%La", value);
      report_ += std::string(hex) + ": fast \"" + fast + "\", reference \"" + reference + "\"\n";
    }
  }
  void Expect() const {
    EXPECT_GT(checked_, 0u);
    EXPECT_EQ(failures_, 0u) << report_;
  }

 private:
  std::size_t checked_ = 0;
  std::size_t failures_ = 0;
  std::string report_;
};

float FloatOf(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

TEST(RealToTextFast, MatchesTheReferenceOnRandomFloatsAndProducts) {
  std::mt19937_64 random(0x5EED);
  Comparison comparison;
  const float factors[] = {1.0f, 2.54f, 0.0254f, 0.01f, 100.0f, 39.3701f, 0.3048f, -1.0f, 0.0f};
  for (int i = 0; i < 80000; ++i) {
    const float f = FloatOf(static_cast<std::uint32_t>(random()));
    if (std::isfinite(f)) comparison.Check(f);
  }
  for (int i = 0; i < 80000; ++i) {
    // A six-decimal coordinate times a unit factor, or any two floats.
    const long double k =
        static_cast<long double>(static_cast<std::int64_t>(random() % 2000000001ull) - 1000000000);
    const float a = static_cast<float>(k / 1000000.0L);
    const float b = factors[random() % std::size(factors)];
    comparison.Check(static_cast<long double>(a) * b);
    const float c = FloatOf(static_cast<std::uint32_t>(random()));
    const float d = FloatOf(static_cast<std::uint32_t>(random()));
    if (std::isfinite(c) && std::isfinite(d)) comparison.Check(static_cast<long double>(c) * d);
  }
  for (int i = 0; i < 40000; ++i) {
    // Any double, including the far exponents the fast path hands back.
    comparison.Check(std::bit_cast<double>(random()));
  }
  comparison.Expect();
}

TEST(RealToTextFast, MatchesTheReferenceOnEdgeClasses) {
  Comparison comparison;
  // Every float from 2048 to 4096 with the lowest significand bit set is an
  // exact half at the 16th digit; take every 64th, and its neighbours.
  for (std::uint32_t bits = std::bit_cast<std::uint32_t>(2048.0f) | 1;
       bits < std::bit_cast<std::uint32_t>(4096.0f); bits += 128) {
    for (int d = -1; d <= 1; ++d) comparison.Check(FloatOf(bits + static_cast<std::uint32_t>(d)));
  }
  // Powers of ten as floats and as doubles, with neighbours, both signs.
  for (int k = -330; k <= 310; ++k) {
    const double p = std::pow(10.0, k);
    const float f = static_cast<float>(p);
    for (long double v :
         {static_cast<long double>(p), static_cast<long double>(std::nextafter(p, 0.0)),
          static_cast<long double>(std::nextafter(p, INFINITY)), static_cast<long double>(f),
          static_cast<long double>(std::nextafter(f, 0.0f)),
          static_cast<long double>(std::nextafter(f, INFINITY))}) {
      comparison.Check(v);
      comparison.Check(-v);
    }
  }
  // All float subnormals in steps, the ends of the float range and their products.
  for (std::uint32_t bits = 1; bits < 0x00800000u; bits += 997) comparison.Check(FloatOf(bits));
  const float limits[] = {FLT_MAX, FLT_MIN, FLT_TRUE_MIN, std::nextafter(FLT_MAX, 0.0f), 1.0f};
  for (float a : limits) {
    for (float b : limits) comparison.Check(-static_cast<long double>(a) * b);
  }
  // Values where adding the rounding term comes within an ulp of ten.
  double v = static_cast<double>(9.999999999999995L);
  for (int j = 0; j < 64; ++j) v = std::nextafter(v, 0.0);
  for (int j = 0; j < 128; ++j, v = std::nextafter(v, INFINITY)) comparison.Check(v);
  comparison.Expect();
}

TEST(RealToTextFast, KnownTexts) {
  const float tenth = 0.1f;
  const struct {
    long double value;
    std::string text;
  } cases[] = {
      {0.0L, "0"},
      {-0.0L, "0"},
      {10.0L, "10"},
      {-2.25L, "-2.25"},
      {0.0625L, "0.0625"},
      {static_cast<long double>(tenth) * 10.0f, "1.00000001490116"},
      {1234.5678f, "1234.56774902344"},
      {-0.001f, "-0.00100000004749745"},
      {1e20f, "100000002004088000000"},
      {1000.000732421875L, "1000.00073242188"},
      {1000.000244140625L, "1000.00024414062"},
      {2102.039794921875L, "2102.03979492187"},
      {FLT_MAX, "340282346638529000000000000000000000000"},
      {FLT_TRUE_MIN, "0." + std::string(44, '0') + "140129846432482"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RealToText(c.value), c.text);
    EXPECT_EQ(Reference(c.value), c.text);
  }
}

// The plain-notation text of the digits d1 d2 ... dn times 10^(E - n + 1):
// the point after digit E + 1, or zeros before or after the digits.
std::string PlainText(const std::string& digits, int exponent) {
  const int n = static_cast<int>(digits.size());
  if (exponent < 0)
    return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  if (exponent >= n - 1)
    return digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
  return digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
         digits.substr(static_cast<std::size_t>(exponent + 1));
}

TEST(RealToTextFast, PlacesThePointForEveryExponentAndDigitCount) {
  // Every digit count with every exponent around the point placements: the
  // point inside the first or the second eight digits, right after the
  // last digit, zeros after the digits, "0." and zeros before them, and the
  // exponents past those where longer runs of zeros begin. A double nearest
  // a decimal of at most 15 digits gives back those digits.
  const std::string all = "987654321987654";  // no zero among them
  Comparison comparison;
  for (int n = 1; n <= 15; ++n) {
    const std::string digits = all.substr(0, static_cast<std::size_t>(n));
    for (int exponent = -24; exponent <= 24; ++exponent) {
      const std::string text = PlainText(digits, exponent);
      const double value = std::strtod(text.c_str(), nullptr);
      char buffer[kNumberTextCapacity];
      EXPECT_EQ(std::string(buffer, RealToText(value, buffer)), text);
      EXPECT_EQ(RealToText(-static_cast<long double>(value)), "-" + text);
      comparison.Check(value);
      comparison.Check(-value);
    }
  }
  comparison.Expect();
}

std::uint32_t Hex(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

TEST(RealToTextFast, SharedVectorsHoldForBothImplementations) {
  const std::string dir = SharedDir("vectors");
  if (dir.empty()) GTEST_SKIP() << "shared vectors not found";
  std::ifstream in(dir + "/real_to_text.tsv");
  ASSERT_TRUE(in) << "cannot read real_to_text.tsv";
  std::string line;
  std::size_t rows = 0;
  std::size_t wrongFast = 0;
  std::size_t wrongReference = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string a;
    std::string b;
    std::string text;
    std::getline(fields, a, '\t');
    std::getline(fields, b, '\t');
    std::getline(fields, text, '\t');
    long double value = FloatOf(Hex(a));
    if (b != "-") value *= FloatOf(Hex(b));
    ++rows;
    if (RealToText(value) != text && ++wrongFast <= 5) {
      ADD_FAILURE() << "fast: " << line << " gave " << RealToText(value);
    }
    if (Reference(value) != text && ++wrongReference <= 5) {
      ADD_FAILURE() << "reference: " << line << " gave " << Reference(value);
    }
  }
  EXPECT_GT(rows, 10000u);
  EXPECT_EQ(wrongFast, 0u);
  EXPECT_EQ(wrongReference, 0u);
}

}  // namespace
}  // namespace rigport::test
