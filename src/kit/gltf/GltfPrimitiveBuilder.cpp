#include "kit/gltf/GltfPrimitiveBuilder.hpp"

#include <algorithm>
#include <cstring>

namespace rigport {
namespace {

__extension__ typedef unsigned __int128 U128;

// The 128-bit product folded to 64 bits: every input bit reaches every
// output bit, and not linearly.
std::uint64_t Fold(std::uint64_t x, std::uint64_t y) {
  const U128 p = static_cast<U128>(x) * y;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

std::uint64_t Pair(float low, float high) {
  return Bits(low) | std::uint64_t{Bits(high)} << 32;
}

}  // namespace

CornerHashKey ExpandCornerHashKey(std::uint64_t seed) {
  CornerHashKey key{};
  for (std::uint64_t& k : key.k) {
    // splitmix64: distinct, well-spread words from one seed.
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    k = z ^ (z >> 31);
  }
  return key;
}

std::uint64_t HashCorner(const GltfCorner& c, const CornerHashKey& key) {
  const std::uint64_t* k = key.k;
  std::uint64_t h =
      Fold(Pair(c.position[0], c.position[1]) ^ k[0], Pair(c.position[2], c.normal[0]) ^ k[1]) ^
      Fold(Pair(c.normal[1], c.normal[2]) ^ k[2], Pair(c.texcoord[0], c.texcoord[1]) ^ k[3]);
  for (const auto& link : c.links) {
    h = Fold(h ^ k[4], (link.first | std::uint64_t{Bits(link.second)} << 32) ^ k[0]);
  }
  return h;
}

GltfPrimitiveBuilder::GltfPrimitiveBuilder(std::uint32_t material, std::uint32_t triangles,
                                           const CornerHashKey& key)
    : key_(key), corners_(3 * static_cast<std::size_t>(triangles)) {
  prim_.material = material;
  prim_.positions.reserve(3 * corners_);
  prim_.normals.reserve(3 * corners_);
  prim_.texcoords.reserve(2 * corners_);
  prim_.joints.reserve(perVertex_ * corners_);
  prim_.weights.reserve(perVertex_ * corners_);
  prim_.indices.reserve(corners_);
  hashes_.reserve(corners_);
  linkCounts_.reserve(corners_);
  std::size_t slots = 64;
  while (slots < 2 * corners_ + 2) slots *= 2;
  slots_.assign(slots, 0);
}

void GltfPrimitiveBuilder::Add(const GltfCorner& corner) {
  const std::uint64_t hash = HashCorner(corner, key_);
  if (2 * (prim_.vertexCount + 1) > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) {
      slots_[i] = prim_.vertexCount + 1;
      prim_.indices.push_back(Append(corner, hash));
      return;
    }
    if (hashes_[slot - 1] == hash && Equal(slot - 1, corner)) {
      prim_.indices.push_back(slot - 1);
      return;
    }
  }
}

GltfPrimitive GltfPrimitiveBuilder::Finish() {
  for (int k = 0; k < 3; ++k) {
    prim_.min[k] = prim_.positions[static_cast<std::size_t>(k)];
    prim_.max[k] = prim_.positions[static_cast<std::size_t>(k)];
  }
  for (std::uint32_t v = 0; v < prim_.vertexCount; ++v) {
    for (int k = 0; k < 3; ++k) {
      const float p = prim_.positions[3 * static_cast<std::size_t>(v) + k];
      prim_.min[k] = std::min(prim_.min[k], p);
      prim_.max[k] = std::max(prim_.max[k], p);
    }
  }
  return std::move(prim_);
}

bool GltfPrimitiveBuilder::Equal(std::uint32_t v, const GltfCorner& c) const {
  const std::size_t p = 3 * static_cast<std::size_t>(v);
  for (int k = 0; k < 3; ++k) {
    if (Bits(prim_.positions[p + k]) != Bits(c.position[k])) return false;
    if (Bits(prim_.normals[p + k]) != Bits(c.normal[k])) return false;
  }
  const std::size_t t = 2 * static_cast<std::size_t>(v);
  if (Bits(prim_.texcoords[t]) != Bits(c.texcoord[0])) return false;
  if (Bits(prim_.texcoords[t + 1]) != Bits(c.texcoord[1])) return false;
  if (linkCounts_[v] != c.links.size()) return false;
  const std::size_t at = perVertex_ * v;
  for (std::size_t k = 0; k < c.links.size(); ++k) {
    if (prim_.joints[at + k] != c.links[k].first) return false;
    if (Bits(prim_.weights[at + k]) != Bits(c.links[k].second)) return false;
  }
  return true;
}

std::uint32_t GltfPrimitiveBuilder::Append(const GltfCorner& c, std::uint64_t hash) {
  for (float f : c.position) prim_.positions.push_back(f);
  for (float f : c.normal) prim_.normals.push_back(f);
  for (float f : c.texcoord) prim_.texcoords.push_back(f);
  const std::size_t links = c.links.size();
  if (links > perVertex_) WidenWeightSets(links);
  for (std::size_t k = 0; k < perVertex_; ++k) {
    prim_.joints.push_back(k < links ? static_cast<std::uint16_t>(c.links[k].first) : 0);
    prim_.weights.push_back(k < links ? c.links[k].second : 0);
  }
  linkCounts_.push_back(static_cast<std::uint32_t>(links));
  hashes_.push_back(hash);
  return prim_.vertexCount++;
}

// Room for `links` links a vertex: the vertices so far moved to the wider
// sets, their new places zero.
void GltfPrimitiveBuilder::WidenWeightSets(std::size_t links) {
  const std::size_t wider = 4 * ((links + 3) / 4);
  std::vector<std::uint16_t> joints;
  std::vector<float> weights;
  joints.reserve(wider * corners_);
  weights.reserve(wider * corners_);
  for (std::size_t v = 0; v < prim_.vertexCount; ++v) {
    const std::size_t from = perVertex_ * v;
    joints.insert(joints.end(), prim_.joints.begin() + from,
                  prim_.joints.begin() + from + perVertex_);
    joints.resize(wider * (v + 1), 0);
    weights.insert(weights.end(), prim_.weights.begin() + from,
                   prim_.weights.begin() + from + perVertex_);
    weights.resize(wider * (v + 1), 0);
  }
  prim_.joints.swap(joints);
  prim_.weights.swap(weights);
  perVertex_ = wider;
  prim_.weightSets = static_cast<std::uint32_t>(wider / 4);
}

void GltfPrimitiveBuilder::Grow() {
  std::vector<std::uint32_t> slots(slots_.empty() ? 64 : 2 * slots_.size(), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t v = 0; v < prim_.vertexCount; ++v) {
    std::size_t i = hashes_[v] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = v + 1;
  }
  slots_.swap(slots);
}

}  // namespace rigport
