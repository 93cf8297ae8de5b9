#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/Files.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"
#include "text/LineOutput.hpp"
#include "text/RealToText.hpp"
#include "text/RealToTextReference.hpp"

namespace rigport {
namespace {

float FromBits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}
// The exporters hand in the exact extended product of two stored floats.
long double Product(float a, float b) {
  return static_cast<long double>(a) * static_cast<long double>(b);
}

std::string ReferenceText(long double value) {
  char buffer[kNumberTextCapacity];
  return std::string(buffer, RealToTextReference(value, buffer));
}

TEST(RealToText, FifteenDigitsFromTheExtendedProcedure) {
  struct Case {
    const char* what;
    long double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"1", 1.0L, "1"},
      {"0.5", 0.5L, "0.5"},
      {"-2.25", -2.25L, "-2.25"},
      {"0", 0.0L, "0"},
      {"negative zero", -0.0L, "0"},
      {"10", 10.0L, "10"},
      {"100", 100.0L, "100"},
      {"12345", 12345.0L, "12345"},
      {"65535", 65535.0L, "65535"},
      {"0.0625", 0.0625L, "0.0625"},
      {"float 0.1", 0.1f, "0.100000001490116"},
      {"float 0.1 times float 10", Product(0.1f, 10.0f), "1.00000001490116"},
      {"float 1234.5678", 1234.5678f, "1234.56774902344"},
      {"float -0.001", -0.001f, "-0.00100000004749745"},
      {"float 1e-7", 1e-7f, "0.00000010000000116861"},
      {"float 123456789", 123456789.0f, "123456792"},
      {"float 1e20", 1e20f, "100000002004088000000"},
      {"largest float", std::numeric_limits<float>::max(),
       "340282346638529000000000000000000000000"},
      {"smallest positive float", FromBits(1), "0." + std::string(44, '0') + "140129846432482"},
      {"half at the 16th digit, up", 1000.000732421875L, "1000.00073242188"},
      {"half at the 16th digit, down", 1000.000244140625L, "1000.00024414062"},
      {"half at the 16th digit, down", 2102.039794921875L, "2102.03979492187"},
      {"exactly 10 after the rounding term", 9.999999999999999L, "10"},
      {"point after several digits", 123.25L, "123.25"},
      {"integer with trailing zeros", 1200.0L, "1200"},
      {"negative small", -0.0625L, "-0.0625"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RealToText(c.value), c.text) << c.what;
    EXPECT_EQ(ReferenceText(c.value), c.text) << c.what << " (reference)";
  }
  EXPECT_EQ(RealToText(std::numeric_limits<float>::max()).size(), 39u);
  EXPECT_EQ(RealToText(FromBits(1)).size(), 61u);
}

TEST(RealToText, InfinityAndNotANumberGiveWords) {
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(RealToText(inf), "inf");
  EXPECT_EQ(RealToText(-inf), "-inf");
  EXPECT_EQ(RealToText(std::numeric_limits<long double>::quiet_NaN()), "nan");
  EXPECT_EQ(ReferenceText(inf), "inf");
  EXPECT_EQ(ReferenceText(-inf), "-inf");
  EXPECT_EQ(ReferenceText(std::numeric_limits<long double>::quiet_NaN()), "nan");
}

// The fast path trusts one multiplication unless the value lies near a digit
// boundary, a power of ten or a rounding tie; these cases sit right on those
// edges, on both sides of the limit of the multiplication and in the step
// emulation beyond it.
TEST(RealToText, MatchesTheReferenceAtTheEdgesOfTheFastPath) {
  std::vector<long double> values;
  for (int k = -80; k <= 80; ++k) {
    for (const double start : {std::pow(10.0, k), 9.999999999999995 * std::pow(10.0, k - 1)}) {
      double v = start;
      for (int j = 0; j < 6; ++j) v = std::nextafter(v, 0.0);
      for (int j = 0; j < 12; ++j, v = std::nextafter(v, INFINITY)) values.push_back(v);
    }
  }
  // Exact halves at the 16th digit: floats from 2048 to 4096 with the lowest
  // bit set (every 997th of them), and these scaled by powers of two.
  for (std::uint32_t bits = std::bit_cast<std::uint32_t>(2048.0f) | 1; bits < 0x45800000u;
       bits += 2 * 997) {
    for (int shift : {-40, -7, 0, 9, 60, 250}) values.push_back(std::ldexp(FromBits(bits), shift));
  }
  // Binary exponents around the end of the multiplication's range.
  for (int e : {-202, -201, -200, -199, 199, 200, 201, 202}) {
    values.push_back(std::ldexp(1.2345678901234567, e));
    values.push_back(std::ldexp(1.9999999999999998, e));
  }
  // Extended values exactly halfway between two doubles and one unit to
  // either side: the rounding to a double happens on the bits. About one
  // double in forty has a neighbour with other digits, where the tie shows.
  std::mt19937_64 random(11);
  for (int i = 0; i < 4000; ++i) {
    const double d = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, i % 181 - 90);
    const long double half =
        (static_cast<long double>(d) + static_cast<long double>(std::nextafter(d, INFINITY))) / 2;
    values.push_back(half);
    values.push_back(std::nextafterl(half, 0.0L));
    values.push_back(std::nextafterl(half, INFINITY));
  }
  values.push_back(std::nextafterl(static_cast<long double>(DBL_MAX), INFINITY));
  for (const long double value : values) {
    ASSERT_EQ(RealToText(value), ReferenceText(value)) << static_cast<double>(value);
    ASSERT_EQ(RealToText(-value), ReferenceText(-value)) << static_cast<double>(-value);
  }
}

// Counts disagreements of the fast path with the reference and keeps the
// first few for the failure message.
class Comparison {
 public:
  void Check(long double value) {
    ++checked_;
    const std::string fast = RealToText(value);
    const std::string reference = ReferenceText(value);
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

// A seeded random slice of the full comparison that tools/RealToTextCheck.cpp
// runs (the CTest case behind RIGPORT_EXHAUSTIVE).
TEST(RealToText, MatchesTheReferenceOnRandomFloatsAndProducts) {
  std::mt19937_64 random(0x5EED);
  Comparison comparison;
  const float factors[] = {1.0f, 2.54f, 0.0254f, 0.01f, 100.0f, 39.3701f, 0.3048f, -1.0f, 0.0f};
  for (int i = 0; i < 80000; ++i) {
    const float f = FromBits(static_cast<std::uint32_t>(random()));
    if (std::isfinite(f)) comparison.Check(f);
  }
  for (int i = 0; i < 80000; ++i) {
    // A six-decimal coordinate times a unit factor, or any two floats.
    const long double k =
        static_cast<long double>(static_cast<std::int64_t>(random() % 2000000001ull) - 1000000000);
    const float a = static_cast<float>(k / 1000000.0L);
    const float b = factors[random() % std::size(factors)];
    comparison.Check(static_cast<long double>(a) * b);
    const float c = FromBits(static_cast<std::uint32_t>(random()));
    const float d = FromBits(static_cast<std::uint32_t>(random()));
    if (std::isfinite(c) && std::isfinite(d)) comparison.Check(static_cast<long double>(c) * d);
  }
  for (int i = 0; i < 40000; ++i) {
    // Any double, including the far exponents the fast path hands back.
    comparison.Check(std::bit_cast<double>(random()));
  }
  comparison.Expect();
}

TEST(RealToText, MatchesTheReferenceOnEdgeClasses) {
  Comparison comparison;
  // Every float from 2048 to 4096 with the lowest significand bit set is an
  // exact half at the 16th digit; take every 64th, and its neighbours.
  for (std::uint32_t bits = std::bit_cast<std::uint32_t>(2048.0f) | 1;
       bits < std::bit_cast<std::uint32_t>(4096.0f); bits += 128) {
    for (int d = -1; d <= 1; ++d) comparison.Check(FromBits(bits + static_cast<std::uint32_t>(d)));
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
  for (std::uint32_t bits = 1; bits < 0x00800000u; bits += 997) comparison.Check(FromBits(bits));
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

TEST(RealToText, PlacesThePointForEveryExponentAndDigitCount) {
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

// Floats from 4096 up to 10^15 have at most 15 significant digits, so their
// text reads back as exactly the same value.
TEST(RealToText, FloatsFrom4096To1e15ComeOutExactly) {
  std::mt19937 random(7);
  const std::uint32_t low = std::bit_cast<std::uint32_t>(4096.0f);
  const std::uint32_t high = std::bit_cast<std::uint32_t>(1e15f);
  std::uniform_int_distribution<std::uint32_t> pick(low, high);
  for (int i = 0; i < 200000; ++i) {
    const float value = FromBits(pick(random));
    if (value > 1e15f) continue;
    const std::string text = RealToText(value);
    ASSERT_EQ(std::strtold(text.c_str(), nullptr), static_cast<long double>(value))
        << text << " for bits " << std::hex << std::bit_cast<std::uint32_t>(value);
  }
}

TEST(IntegerToText, DecimalDigitsWithSign) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "0"},
      {-1, "-1"},
      {7, "7"},
      {10, "10"},
      {65535, "65535"},
      {65536, "65536"},
      {-10, "-10"},
      {2147483647, "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntegerToText(c.value), c.text) << c.value;
  // Every digit count, around every power of ten, against the library.
  std::vector<std::int64_t> values;
  for (std::int64_t v = -100000; v <= 100000; ++v) values.push_back(v);
  for (std::int64_t power = 10; power <= 1000000000; power *= 10) {
    for (std::int64_t d : {-1, 0, 1}) values.insert(values.end(), {power + d, -(power + d)});
  }
  for (std::int64_t v : values) {
    ASSERT_EQ(IntegerToText(static_cast<std::int32_t>(v)), std::to_string(v)) << v;
  }
}

TEST(IntegerToText, CountsByDigitGroupsAsIntegerToText) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t v = 0; v < 200000; ++v) values.push_back(v);
  for (std::uint32_t power = 10; power <= 10000000; power *= 10) {
    for (std::uint32_t d : {power - 1, power, power + 1}) values.push_back(d);
  }
  values.push_back(99999999);
  for (std::uint32_t v : values) {
    char buffer[16];
    const std::size_t n = CountToText(v, buffer);
    ASSERT_EQ(std::string(buffer, n), IntegerToText(static_cast<std::int32_t>(v))) << v;
  }
}

TEST(LineWriter, CutsAfter255CharactersAndStillEndsWithCrLf) {
  test::TempDir dir;
  const std::string path = dir.PathOf("out.txt");
  // About 100 characters each: "0." and 82 zeros before the digits.
  const float tiny = FromBits(1);
  const float smallNormal = std::numeric_limits<float>::min();
  std::vector<long double> values;
  for (int i = 0; i < 6; ++i) values.push_back(Product(tiny, smallNormal * (1.0f + i / 8.0f)));
  std::string full = IntegerToText(12);
  for (long double v : values) {
    full += ' ';
    full += RealToText(v);
  }
  ASSERT_GT(RealToText(values[0]).size(), 95u);
  ASSERT_GT(full.size(), 500u);

  std::size_t cut = 0;
  {
    OutputFile file(test::QuietContext().blocks, path, 0x1234);
    LineWriter writer(file);
    writer.Begin();
    writer.AddInteger(12);
    for (long double v : values) {
      writer.Add(' ');
      writer.AddReal(v);
    }
    writer.End();
    writer.WriteLine(std::string(255, 'x'));  // exactly full: not cut
    writer.Begin();
    writer.End();  // the empty line is its line end alone
    writer.Begin();
    writer.Add(std::string(250, 'y'));
    writer.Add("abcdefgh");
    writer.Add('z');
    writer.End();
    writer.WriteLine("after");
    cut = writer.CutLines();
    file.Close();
  }
  const std::string expected = full.substr(0, 255) + "\r\n" + std::string(255, 'x') + "\r\n" +
                               "\r\n" + std::string(250, 'y') + "abcde\r\n" + "after\r\n";
  EXPECT_EQ(test::ReadFileBytes(path), expected);
  EXPECT_EQ(cut, 2u);
}

}  // namespace
}  // namespace rigport
