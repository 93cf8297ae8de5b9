// One glTF primitive's vertices from the corners of its triangles, each
// vertex unique by the bits of every value written for it.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "kit/gltf/GltfScene.hpp"

namespace rigport {

// One corner of a triangle as it will be written.
struct GltfCorner {
  float position[3];
  float normal[3];
  float texcoord[2];
  // Node, weight; heaviest first. Nodes are below 65536, as glTF's joints
  // (the export refuses more nodes).
  std::vector<std::pair<std::uint32_t, float>> links;
};

// The key of the corner hash, from random bits drawn per export: a file
// crafted so that its corners collide under one key cannot know the next, so
// no input makes the search for equal corners quadratic. The vertices come
// out in the order of first use under every key.
struct CornerHashKey {
  std::uint64_t k[5];
};
CornerHashKey ExpandCornerHashKey(std::uint64_t seed);
std::uint64_t HashCorner(const GltfCorner& c, const CornerHashKey& key);

// One primitive's vertices, unique by the bits of every value written for them.
class GltfPrimitiveBuilder {
 public:
  // Room for the corners of `triangles` triangles, the most it can take.
  GltfPrimitiveBuilder(std::uint32_t material, std::uint32_t triangles, const CornerHashKey& key);

  // One corner of the current triangle: its vertex found or added.
  void Add(const GltfCorner& corner);
  void EndTriangle() { ++prim_.triangleCount; }
  // The primitive, with its joints, weights and bounds; the builder is spent.
  GltfPrimitive Finish();

 private:
  bool Equal(std::uint32_t v, const GltfCorner& c) const;
  std::uint32_t Append(const GltfCorner& c, std::uint64_t hash);
  void WidenWeightSets(std::size_t links);
  void Grow();

  CornerHashKey key_;
  GltfPrimitive prim_;                // joints and weights written as they come, in weightSets sets
  std::size_t corners_;               // the most vertices it can take
  std::vector<std::uint32_t> slots_;  // vertex + 1, 0 for an empty slot
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> linkCounts_;
  std::size_t perVertex_ = 4;      // 4 * prim_.weightSets
  std::array<float, 6> bounds_{};  // the positions' min x, y, z and max x, y, z
};

}  // namespace rigport
