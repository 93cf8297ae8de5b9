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
    : key_(key) {
  prim_.material = material;
  const std::size_t corners = 3 * static_cast<std::size_t>(triangles);
  prim_.positions.reserve(3 * corners);
  prim_.normals.reserve(3 * corners);
  prim_.texcoords.reserve(2 * corners);
  prim_.indices.reserve(corners);
  hashes_.reserve(corners);
  linkStart_.reserve(corners + 1);
  linkNodes_.reserve(corners);
  linkWeights_.reserve(corners);
  std::size_t slots = 64;
  while (slots < 2 * corners + 2) slots *= 2;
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
  prim_.weightSets = (maxLinks_ + 3) / 4;
  const std::size_t perVertex = 4 * static_cast<std::size_t>(prim_.weightSets);
  prim_.joints.assign(perVertex * prim_.vertexCount, 0);
  prim_.weights.assign(perVertex * prim_.vertexCount, 0);
  for (std::uint32_t v = 0; v < prim_.vertexCount; ++v) {
    for (std::uint32_t k = linkStart_[v]; k < linkStart_[v + 1]; ++k) {
      const std::size_t at = perVertex * v + (k - linkStart_[v]);
      prim_.joints[at] = static_cast<std::uint16_t>(linkNodes_[k]);
      prim_.weights[at] = linkWeights_[k];
    }
  }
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
  const std::uint32_t first = linkStart_[v];
  if (linkStart_[v + 1] - first != c.links.size()) return false;
  for (std::size_t k = 0; k < c.links.size(); ++k) {
    if (linkNodes_[first + k] != c.links[k].first) return false;
    if (Bits(linkWeights_[first + k]) != Bits(c.links[k].second)) return false;
  }
  return true;
}

std::uint32_t GltfPrimitiveBuilder::Append(const GltfCorner& c, std::uint64_t hash) {
  for (float f : c.position) prim_.positions.push_back(f);
  for (float f : c.normal) prim_.normals.push_back(f);
  for (float f : c.texcoord) prim_.texcoords.push_back(f);
  for (const auto& link : c.links) {
    linkNodes_.push_back(link.first);
    linkWeights_.push_back(link.second);
  }
  linkStart_.push_back(static_cast<std::uint32_t>(linkNodes_.size()));
  hashes_.push_back(hash);
  maxLinks_ = std::max<std::uint32_t>(maxLinks_, static_cast<std::uint32_t>(c.links.size()));
  return prim_.vertexCount++;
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
