// The SVG's number text and rounding against their plain definitions, and
// the far-to-near order of the faces, equal depths in file order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/preview/PreviewFaces.hpp"
#include "kit/preview/SvgText.hpp"

namespace rigport::test {
namespace {

// Tenths as text by their definition: the sign, the whole part, and a point
// and the tenth unless it is 0.
std::string TenthsByDefinition(std::int64_t tenths) {
  const bool negative = tenths < 0;
  const std::uint64_t v =
      negative ? 0 - static_cast<std::uint64_t>(tenths) : static_cast<std::uint64_t>(tenths);
  // Built by appends, which GCC 12's -Wrestrict does not misread.
  std::string text = negative ? "-" : "";
  text += std::to_string(v / 10);
  if (v % 10 != 0) {
    text += '.';
    text += static_cast<char>('0' + v % 10);
  }
  return text;
}

TEST(SvgText, TenthsAreWrittenAsTheirDecimalText) {
  std::vector<std::int64_t> values;
  for (std::int64_t v = -21000; v <= 21000; ++v) values.push_back(v);
  for (std::int64_t p = 10; p < std::numeric_limits<std::int64_t>::max() / 10; p *= 10) {
    for (std::int64_t d : {-1, 0, 1}) {
      values.push_back(p + d);
      values.push_back(-p - d);
    }
  }
  values.push_back(std::numeric_limits<std::int64_t>::max());
  values.push_back(std::numeric_limits<std::int64_t>::min() + 1);
  for (const std::int64_t v : values) {
    char text[kSvgTenthsMax + 4];
    const char* const end = WriteSvgTenths(text, v);
    ASSERT_LE(static_cast<std::size_t>(end - text), kSvgTenthsMax) << v;
    ASSERT_EQ(std::string(text, static_cast<std::size_t>(end - text)), TenthsByDefinition(v)) << v;
  }
  std::string out = "x";
  AddSvgTenths(out, -5);
  AddSvgNumber(out, 12.25);  // 122.5 tenths, away from zero: 12.3
  AddSvgNumber(out, -0.04);
  AddHexByte(out, 0xa7);
  EXPECT_EQ(out, "x-0.512.30a7");
}

TEST(SvgText, RoundingIsLlroundsHalfAwayFromZero) {
  std::vector<double> values = {
      0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
      4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1e18, -1e18,
      // Past the int64 range: llround's own answer.
      0x1p63, -0x1p63, 0x1p63 - 1024, 1e300, -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1e5, 1e5);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::round(spread(random) * 2) / 2;  // many exact halves
    values.push_back(v);
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(std::nextafter(v, -1e300));
  }
  // Ties and their neighbours in every binade up to 2^52, where the spacing
  // grows past the half.
  for (int e = 0; e <= 52; ++e) {
    for (const double k : {0.0, 1.0, 2.0, 3.0}) {
      const double tie = std::ldexp(1.0, e) + k + 0.5;
      for (const double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300), tie - 0.5,
                             std::nextafter(tie - 0.5, 0.0)}) {
        values.push_back(v);
        values.push_back(-v);
      }
    }
  }
  for (const double v : values) ASSERT_EQ(RoundHalfAway(v), std::llround(v)) << v;
}

// Faces made by hand: each view draws them, with depth `depth[t]` in view 0
// and a corner x of t, so that the path's first number names the face.
std::vector<std::int64_t> DrawnOrder(const std::vector<double>& depths) {
  std::vector<PreviewFace> faces(depths.size());
  for (std::size_t t = 0; t < faces.size(); ++t) {
    PreviewFace& face = faces[t];
    for (int v = 0; v < 3; ++v) {
      face.drawn[v] = v == 0;
      face.depth[v] = depths[t];
      for (int j = 0; j < 3; ++j) {
        face.x[v][j] = static_cast<std::int64_t>(10 * t);
        face.y[v][j] = 0;
        face.shade[v][j] = 0;
      }
    }
  }
  std::string svg;
  AddFaces(svg, faces, PreviewView::Front);
  std::vector<std::int64_t> order;
  const std::int64_t left = RoundHalfAway(PreviewPanelLeft(0) * 10);
  for (std::size_t at = svg.find("d=\"M"); at != std::string::npos;
       at = svg.find("d=\"M", at + 1)) {
    order.push_back((std::stoll(svg.substr(at + 4)) * 10 - left) / 10);
  }
  return order;
}

TEST(SvgText, FacesAreDrawnFarToNearWithEqualDepthsInFileOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(DrawnOrder({2, 0.0, -0.0, -1, 2, -inf, inf, 1e-300, -1e-300}),
            (std::vector<std::int64_t>{5, 3, 8, 1, 2, 7, 0, 4, 6}));
  // Many faces over few depths and over depths that differ only in their
  // low bits: the order std::stable_sort gives.
  std::mt19937_64 random(11);
  // (The last: depths that differ around the 36th bit of their keys, where
  // the radix sort hands over to the comparison.)
  for (int round = 0; round < 3; ++round) {
    std::vector<double> depths(3000);
    for (double& d : depths) {
      d = round == 0   ? static_cast<double>(random() % 7) - 3
          : round == 1 ? 1.0 + static_cast<double>(random() % 5000) * 0x1p-52
                       : 1.0 + static_cast<double>(random() % 64) * 0x1p-24 +
                             static_cast<double>(random() % 3) * 0x1p-40;
      if (random() % 5 == 0) d = -d;
    }
    std::vector<std::int64_t> expected(depths.size());
    for (std::size_t t = 0; t < depths.size(); ++t) expected[t] = static_cast<std::int64_t>(t);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::int64_t a, std::int64_t b) { return depths[a] < depths[b]; });
    EXPECT_EQ(DrawnOrder(depths), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace rigport::test
