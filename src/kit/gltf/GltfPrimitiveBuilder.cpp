#include "kit/gltf/GltfPrimitiveBuilder.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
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

// n floats copied by one memcpy of a size known here, which the compiler
// makes a few moves, without the checks a loop of stores that might overlap
// its sources would take.
template <std::size_t n>
void Store(const float (&from)[n], float* to) {
  std::memcpy(to, from, sizeof from);
}

// The corner's eight values as four words of two, each the first value's
// bits low and the second's high: the position and normal then texcoord
// lie in one run of 32 bytes.
static_assert(offsetof(GltfCorner, position) == 0 && offsetof(GltfCorner, normal) == 12 &&
              offsetof(GltfCorner, texcoord) == 24 && std::endian::native == std::endian::little);
void ValueWords(const GltfCorner& c, std::uint64_t (&words)[4]) {
  std::memcpy(words, &c, sizeof words);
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
  std::uint64_t w[4];
  ValueWords(c, w);
  std::uint64_t h = Fold(w[0] ^ k[0], w[1] ^ k[1]) ^ Fold(w[2] ^ k[2], w[3] ^ k[3]);
  for (const auto& link : c.links) {
    h = Fold(h ^ k[4], (link.first | std::uint64_t{Bits(link.second)} << 32) ^ k[0]);
  }
  return h;
}

GltfPrimitiveBuilder::GltfPrimitiveBuilder(std::uint32_t material, std::uint32_t triangles,
                                           const CornerHashKey& key)
    : key_(key), corners_(3 * static_cast<std::size_t>(triangles)) {
  prim_.material = material;
  // The vertex tables at their largest (unset: VertexTable), cut to the
  // vertices at the end: a vertex's values are then stores, not a growing
  // table's checks each.
  prim_.positions.resize(3 * corners_);
  prim_.normals.resize(3 * corners_);
  prim_.texcoords.resize(2 * corners_);
  prim_.joints.resize(perVertex_ * corners_);
  prim_.weights.resize(perVertex_ * corners_);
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
  const std::size_t n = prim_.vertexCount;
  prim_.positions.resize(3 * n);
  prim_.normals.resize(3 * n);
  prim_.texcoords.resize(2 * n);
  prim_.joints.resize(perVertex_ * n);
  prim_.weights.resize(perVertex_ * n);
  std::copy_n(bounds_.begin(), 3, prim_.min);
  std::copy_n(bounds_.begin() + 3, 3, prim_.max);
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
  const std::size_t v = prim_.vertexCount;
  const std::size_t links = c.links.size();
  if (links > perVertex_) WidenWeightSets(links);
  // The bounds from the first vertex on, in the order of the vertices.
  const float x = c.position[0], y = c.position[1], z = c.position[2];
  if (v == 0) {
    bounds_ = {x, y, z, x, y, z};
  } else {
    bounds_ = {std::min(bounds_[0], x), std::min(bounds_[1], y), std::min(bounds_[2], z),
               std::max(bounds_[3], x), std::max(bounds_[4], y), std::max(bounds_[5], z)};
  }
  Store(c.position, prim_.positions.data() + 3 * v);
  Store(c.normal, prim_.normals.data() + 3 * v);
  Store(c.texcoord, prim_.texcoords.data() + 2 * v);
  // The places past the links zero.
  std::uint16_t* const joints = prim_.joints.data() + perVertex_ * v;
  float* const weights = prim_.weights.data() + perVertex_ * v;
  if (links == 1 && perVertex_ == 4) {  // a vertex bound to one node: most of them
    const std::uint16_t joint[4] = {static_cast<std::uint16_t>(c.links[0].first), 0, 0, 0};
    const float weight[4] = {c.links[0].second, 0, 0, 0};
    std::memcpy(joints, joint, sizeof joint);
    std::memcpy(weights, weight, sizeof weight);
  } else {
    for (std::size_t k = 0; k < perVertex_; ++k) {
      joints[k] = k < links ? static_cast<std::uint16_t>(c.links[k].first) : 0;
      weights[k] = k < links ? c.links[k].second : 0;
    }
  }
  linkCounts_.push_back(static_cast<std::uint32_t>(links));
  hashes_.push_back(hash);
  return prim_.vertexCount++;
}

// Room for `links` links a vertex: the vertices so far moved to the wider
// sets, their new places zero.
void GltfPrimitiveBuilder::WidenWeightSets(std::size_t links) {
  const std::size_t wider = 4 * ((links + 3) / 4);
  VertexTable<std::uint16_t> joints(wider * corners_, 0);
  VertexTable<float> weights(wider * corners_, 0);
  for (std::size_t v = 0; v < prim_.vertexCount; ++v) {
    std::copy_n(prim_.joints.data() + perVertex_ * v, perVertex_, joints.data() + wider * v);
    std::copy_n(prim_.weights.data() + perVertex_ * v, perVertex_, weights.data() + wider * v);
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
