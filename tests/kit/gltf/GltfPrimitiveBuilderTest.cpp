// The vertices of a primitive: equal corners welded in the order of first
// use under any key, and corners crafted to collide under a fixed hash spread
// over the slots under a drawn one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "kit/gltf/GltfPrimitiveBuilder.hpp"

namespace rigport::test {
namespace {

GltfCorner Corner(float x, float y, float z, std::uint32_t node = 0) {
  GltfCorner c{{x, y, z}, {0, 0, 1}, {0.25f, 0.75f}, {{node, 1.0f}}};
  return c;
}

TEST(GltfPrimitiveBuilder, WeldsEqualCornersInFirstUseOrderUnderEveryKey) {
  // Equal but for one bit of one value each: -0 and 0, the node, a weight.
  std::vector<GltfCorner> corners = {Corner(1, 2, 3), Corner(-0.0f, 0, 0), Corner(0, 0, 0),
                                     Corner(1, 2, 3), Corner(1, 2, 3, 1),  Corner(0, 0, 0)};
  corners.push_back(Corner(1, 2, 3));
  corners.back().links = {{0, 0.5f}, {1, 0.5f}};
  corners.push_back(Corner(-0.0f, 0, 0));
  corners.push_back(corners[6]);
  const std::vector<std::uint32_t> want = {0, 1, 2, 0, 3, 2, 4, 1, 4};
  for (const std::uint64_t seed : {0ull, 1ull, 0x243F6A8885A308D3ull}) {
    GltfPrimitiveBuilder builder(7, 3, ExpandCornerHashKey(seed));
    for (std::size_t k = 0; k < corners.size(); ++k) {
      builder.Add(corners[k]);
      if (k % 3 == 2) builder.EndTriangle();
    }
    const GltfPrimitive prim = builder.Finish();
    EXPECT_EQ(prim.indices, want) << seed;
    EXPECT_EQ(prim.vertexCount, 5u);
    EXPECT_EQ(prim.weightSets, 1u);
    EXPECT_EQ(prim.joints[4 * 3], 1u);  // the corner bound to node 1
    EXPECT_EQ(prim.weights[4 * 4 + 1], 0.5f);
  }
}

// A vertex of more than four links widens every vertex to two sets, those
// before it moved with their places past their links zero; a corner equal to
// an earlier one is still found after that; and the bounds are those of the
// vertices' positions, taken in their order (so +0 before -0 stays +0).
TEST(GltfPrimitiveBuilder, WidensTheWeightSetsForAVertexOfManyLinks) {
  const GltfCorner one = Corner(0.0f, 2, -1, 3);
  const GltfCorner many = [] {
    GltfCorner c = Corner(-0.0f, -4, 5);
    c.links = {{1, 0.25f}, {2, 0.25f}, {3, 0.125f}, {4, 0.125f}, {5, 0.125f}, {6, 0.125f}};
    return c;
  }();
  const GltfCorner two = [] {
    GltfCorner c = Corner(7, 1, 0.5f);
    c.links = {{8, 0.75f}, {9, 0.25f}};
    return c;
  }();
  GltfPrimitiveBuilder builder(0, 2, ExpandCornerHashKey(5));
  for (const GltfCorner* c : {&one, &two, &many, &one, &many, &two}) builder.Add(*c);
  builder.EndTriangle();
  builder.EndTriangle();
  const GltfPrimitive prim = builder.Finish();
  EXPECT_EQ(prim.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}));
  ASSERT_EQ(prim.vertexCount, 3u);
  EXPECT_EQ(prim.weightSets, 2u);
  const auto plain = [](const auto& table) { return std::vector(table.begin(), table.end()); };
  EXPECT_EQ(plain(prim.joints), (std::vector<std::uint16_t>{3, 0, 0, 0, 0, 0, 0, 0,  //
                                                            8, 9, 0, 0, 0, 0, 0, 0,  //
                                                            1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(plain(prim.weights),
            (std::vector<float>{1,     0,     0,      0,      0,      0,      0, 0,  //
                                0.75f, 0.25f, 0,      0,      0,      0,      0, 0,
                                0.25f, 0.25f, 0.125f, 0.125f, 0.125f, 0.125f, 0, 0}));
  EXPECT_EQ(plain(prim.positions), (std::vector<float>{0, 2, -1, 7, 1, 0.5f, -0.0f, -4, 5}));
  EXPECT_EQ(std::signbit(prim.min[0]), false);
  EXPECT_EQ(prim.min[0], 0.0f);
  EXPECT_EQ(prim.max[0], 7.0f);
  EXPECT_EQ(prim.min[1], -4.0f);
  EXPECT_EQ(prim.max[1], 2.0f);
  EXPECT_EQ(prim.min[2], -1.0f);
  EXPECT_EQ(prim.max[2], 5.0f);
}

// The hash the builder used before it was keyed: a fixed start, each value's
// bits mixed in by xor, an odd multiplier and a shift.
std::uint64_t FixedHash(const GltfCorner& c) {
  const auto mix = [](std::uint64_t h, std::uint32_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  const auto bits = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  std::uint64_t h = 0x243F6A8885A308D3ull;
  for (float f : c.position) h = mix(h, bits(f));
  for (float f : c.normal) h = mix(h, bits(f));
  for (float f : c.texcoord) h = mix(h, bits(f));
  for (const auto& link : c.links) h = mix(mix(h, link.first), bits(link.second));
  return h;
}

TEST(GltfPrimitiveBuilder, CornersCraftedToCollideSpreadUnderTheDrawnKey) {
  // 1024 distinct corners (342 triangles' worth, a table of 4096 slots) that
  // all start their probe in slot 0 under the fixed hash: found by trying
  // integer positions, about 4096 tries a corner.
  constexpr std::uint64_t kSlots = 4096;
  std::vector<GltfCorner> crafted;
  for (std::uint32_t i = 0; crafted.size() < 1024; ++i) {
    const GltfCorner c = Corner(static_cast<float>(i % 4096), static_cast<float>(i / 4096), 0);
    if ((FixedHash(c) & (kSlots - 1)) == 0) crafted.push_back(c);
  }
  for (const std::uint64_t seed : {1ull, 0xD1B54A32D192ED03ull}) {
    const CornerHashKey key = ExpandCornerHashKey(seed);
    std::set<std::uint64_t> slots;
    for (const GltfCorner& c : crafted) slots.insert(HashCorner(c, key) & (kSlots - 1));
    // Random slots would give about 910 distinct ones of 1024.
    EXPECT_GT(slots.size(), 800u) << seed;
  }
}

}  // namespace
}  // namespace rigport::test
