// Exact decimal text: comparisons by value and exponents written out.
#include <gtest/gtest.h>

#include "kit/smd/DecimalText.hpp"

namespace rigport::test {
namespace {

TEST(DecimalText, TakesApartOnlyDecimalNumbers) {
  DecimalText parts;
  // The sign is held apart from the digits and the exponent is read as a number, so +003 gives 3,
  // while the fraction keeps its trailing zero.
  ASSERT_TRUE(ParseDecimalText("-12.50e+003", parts));
  EXPECT_EQ(parts.sign, '-');
  EXPECT_EQ(parts.whole, "12");
  EXPECT_EQ(parts.fraction, "50");
  EXPECT_TRUE(parts.hasExponent);
  EXPECT_EQ(parts.exponent, 3);
  // Digits on one side of the point are enough, and a comma counts as the point.
  for (const char* text : {"1", ".5", "5.", "1,5", "+0", "1e5", "1E-5", "00.0e0"}) {
    EXPECT_TRUE(ParseDecimalText(text, parts)) << text;
  }
  // The whole text must be used up: 1.5e-05x fails on its last character alone.
  for (const char* text : {"", "-", ".", "e5", "1e", "1e+", "1.2.3", "1e5.0", "1 2", "--1", "0x1",
                           "nan", "1.5e-05x"}) {
    EXPECT_FALSE(ParseDecimalText(text, parts)) << text;
  }
  EXPECT_TRUE(IsExponentNumber("1.5e-05"));
  EXPECT_FALSE(IsExponentNumber("1.5"));
  // The letter alone is not enough; the text must have digits too.
  EXPECT_FALSE(IsExponentNumber("e"));
}

TEST(DecimalText, ComparesByExactValue) {
  struct Case {
    const char* a;
    const char* b;
    // Exactly -1, 0 or 1, as it is checked by equality and negated for the swapped pair.
    int order;
  };
  const Case cases[] = {
      {"1", "1.000", 0},
      {"0.5", "5e-1", 0},
      {"-0", "0.0e9", 0},
      {"150", "1.5E2", 0},
      {"0012", "12", 0},
      {"0.1", "0.10000000000000000001", -1},  // beyond any float's precision
      {"0.30000000000000004", "0.3", 1},
      {"-1", "0", -1},
      {"-2", "-10", 1},
      {"9.99", "10", -1},
      {"1e-100", "0", 1},
      {"-1e-100", "-0", -1},
      {"123456789", "123456790", -1},
  };
  for (const Case& c : cases) {
    DecimalText a, b;
    ASSERT_TRUE(ParseDecimalText(c.a, a) && ParseDecimalText(c.b, b)) << c.a << " " << c.b;
    EXPECT_EQ(CompareDecimalValues(a, b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareDecimalValues(b, a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(DecimalText, WritesExponentsInPlainDigits) {
  struct Case {
    const char* text;
    const char* plain;
  };
  // The point moves by the exponent: 12.345e-1 goes one place left to 1.2345, and 1.50e1 one place
  // right to 15.0, whose written zero stays. When no fraction digits are left the point goes too,
  // as in -2.50E+2 to -250.
  const Case cases[] = {
      {"1.5e-05", "0.000015"},
      {"-2.50E+2", "-250"},
      {"1e3", "1000"},
      {"1.e5", "100000"},
      {".5e1", "5"},
      {".5e0", "0.5"},
      {"5e-1", "0.5"},
      {"+1.25e1", "+12.5"},
      {"0e0", "0"},
      {"-0.0e0", "-0.0"},
      {"000e1", "0"},
      {"00.5e-1", "0.05"},
      {"1.50e1", "15.0"},
      {"1,5e1", "15"},
      {"12.345e-1", "1.2345"},
      {"1e-005", "0.00001"},
      {"9.87654321e+02", "987.654321"},
  };
  for (const Case& c : cases) {
    DecimalText parts;
    ASSERT_TRUE(ParseDecimalText(c.text, parts)) << c.text;
    std::string out;
    ASSERT_TRUE(WritePlainDigits(parts, 255, out)) << c.text;
    EXPECT_EQ(out, c.plain) << c.text;
    // Reading the result back shows that the rewrite kept the exact value.
    DecimalText written;
    ASSERT_TRUE(ParseDecimalText(out, written));
    EXPECT_EQ(CompareDecimalValues(parts, written), 0) << c.text;
  }
}

TEST(DecimalText, KeepsTheExponentWhenThePlainDigitsWouldNotFit) {
  DecimalText parts;
  // A refused write must leave this as it was; 1e-300 would take 302 characters, "0." and 300
  // decimals.
  std::string out = "untouched";
  ASSERT_TRUE(ParseDecimalText("1e-300", parts));
  EXPECT_FALSE(WritePlainDigits(parts, 255, out));
  EXPECT_EQ(out, "untouched");
  ASSERT_TRUE(ParseDecimalText("1e253", parts));  // 254 digits fit, 255 too
  // A 1 and 253 zeros just meet a limit of 254, so the limit is inclusive.
  EXPECT_TRUE(WritePlainDigits(parts, 254, out));
  EXPECT_EQ(out.size(), 254u);
  EXPECT_FALSE(WritePlainDigits(parts, 253, out));
  ASSERT_TRUE(ParseDecimalText("1e999999999999", parts));  // clamped, never written
  EXPECT_FALSE(WritePlainDigits(parts, 255, out));
  ASSERT_TRUE(ParseDecimalText("1.5", parts));
  EXPECT_FALSE(WritePlainDigits(parts, 255, out));  // no exponent: nothing to write
}

}  // namespace
}  // namespace rigport::test
