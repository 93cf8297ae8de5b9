// The one-delimiter field scans (FieldAt's short path, SplitFields' word-wide
// search) against FieldAt's general path, which sees the same delimiter set
// written twice. Random lines mix delimiters, tabs and field lengths around
// the eight-byte word.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "text/Lines.hpp"

namespace rigport {
namespace {

TEST(FieldScanFast, OneDelimiterPathsAgreeWithTheGeneralPath) {
  std::mt19937_64 random(99);
  const char alphabet[] = {' ', ' ', ' ', 'a', '1', '-', '.', '\t', '|', '"'};
  std::string_view fields[12];
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int k = 0; k < length; ++k) text += alphabet[random() % sizeof alphabet];
    for (char delimiter : {' ', '|', '"'}) {
      const std::string one(1, delimiter);
      const std::string twice(2, delimiter);  // same set, general path
      SplitFields(text, delimiter, fields, 12);
      for (std::size_t n = 0; n <= 12; ++n) {
        const std::string_view expected = FieldAt(text, twice, n);
        ASSERT_EQ(FieldAt(text, one, n), expected) << '"' << text << "\" field " << n;
        if (n > 0) {
          ASSERT_EQ(fields[n - 1], expected) << '"' << text << "\" field " << n;
          // A view into the text itself, not a copy.
          if (!expected.empty()) {
            ASSERT_EQ(fields[n - 1].data(), expected.data());
          }
        }
      }
    }
  }
  // Fields that end exactly at, before and after an eight-byte boundary.
  SplitFields("12345678 123456789 1234567", ' ', fields, 4);
  EXPECT_EQ(fields[0], "12345678");
  EXPECT_EQ(fields[1], "123456789");
  EXPECT_EQ(fields[2], "1234567");
  EXPECT_EQ(fields[3], "");
}

}  // namespace
}  // namespace rigport
