// The scaled numbers of pose and vertex lines are the exact extended product
// of the stored float and the scale, though the exporters form it as a double.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/Files.hpp"
#include "modelexport/PoseText.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"
#include "text/RealToText.hpp"

namespace rigport::test {
namespace {

std::string ExtendedText(float value, float scale) {
  return RealToText(static_cast<long double>(value) * static_cast<long double>(scale));
}

TEST(PoseText, ScaledNumbersAreTheExactExtendedProducts) {
  std::vector<std::pair<float, float>> pairs = {
      {FLT_MAX, FLT_MAX},            // beyond float range, inside double's
      {FLT_TRUE_MIN, FLT_TRUE_MIN},  // 2^-298, far below float range
      {FLT_TRUE_MIN, 0.0254f},
      {FLT_MIN, -FLT_MAX},
      {0.1f, 10.0f},
      {-0.0f, 2.54f},
      {3.0f, std::bit_cast<float>(0x7F800000u)},  // times infinity
      {0.0f, std::bit_cast<float>(0x7F800000u)},  // zero times infinity: nan
  };
  std::mt19937 random(20261222);
  for (int i = 0; i < 2000; ++i) {
    const auto any = [&] {
      float f;
      do {
        f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
      } while (f != f);
      return f;
    };
    pairs.emplace_back(any(), any());
  }
  TempDir dir;
  std::string expected;
  std::size_t cut = 0;
  std::size_t longLines = 0;
  {
    OutputFile file(QuietContext().blocks, dir.PathOf("lines.txt"), 0);
    std::uint32_t node = 0;
    for (const auto& [value, scale] : pairs) {
      PutPoseLine(file, cut, node, Vector3{value, -value, scale}, Vector3{scale, value, -scale},
                  scale);
      const std::string text = IntegerToText(static_cast<std::int32_t>(node)) + ' ' +
                               ExtendedText(value, scale) + ' ' + ExtendedText(-value, scale) +
                               ' ' + ExtendedText(scale, scale) + ' ' + RealToText(scale) + ' ' +
                               RealToText(value) + ' ' + RealToText(-scale);
      longLines += text.size() > 255;
      expected += text.substr(0, 255) + "\r\n";
      node = (node * 7 + 1) % 100000;  // every digit count a node number can have
    }
    file.Close();
  }
  EXPECT_GT(longLines, 0u);  // far exponents make lines past 255 characters, which are cut
  EXPECT_EQ(cut, longLines);
  EXPECT_EQ(dir.Read("lines.txt"), expected);
}

}  // namespace
}  // namespace rigport::test
