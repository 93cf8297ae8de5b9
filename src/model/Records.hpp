// The model and pose records. Tables hold their elements in the packed
// little-endian form of the container files, so each is read or written as one block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rigport {

class BlockPool;

static_assert(std::endian::native == std::endian::little, "tables are stored little-endian");

struct Vector3 {
  float x, y, z;
};
static_assert(sizeof(Vector3) == 12);

struct [[gnu::packed]] VertexRecord {
  std::uint8_t bone;
  Vector3 position;
  Vector3 normal;
};
static_assert(sizeof(VertexRecord) == 25);

struct UvPair {
  float u, v;
};

struct [[gnu::packed]] TriangleRecord {
  std::uint8_t material;  // index into the material list; 255: same as the triangle before
  std::uint16_t corners[3];
  UvPair uv[3];
};
static_assert(sizeof(TriangleRecord) == 31);

inline constexpr std::uint8_t kNoParent = 255;
inline constexpr std::uint8_t kSameMaterial = 255;
inline constexpr std::size_t kMaterialListSize = 256;

struct ModelRecord {
  std::uint16_t nodeCount = 0;
  std::uint16_t vertexCount = 0;
  std::uint16_t triangleCount = 0;
  std::uint16_t materialCount = 0;
  std::uint8_t* parents = nullptr;
  VertexRecord* vertices = nullptr;
  TriangleRecord* triangles = nullptr;
  Vector3* rotations = nullptr;
  Vector3* positions = nullptr;
  // Length byte, then up to 255 characters: every material name followed by "|".
  std::uint8_t materialList[kMaterialListSize] = {};

  ModelRecord() = default;
  ModelRecord(const ModelRecord&) = delete;
  ModelRecord& operator=(const ModelRecord&) = delete;
  ~ModelRecord() { Release(); }

  // Obtains every table sized by the counts from blocks, which takes them
  // back at Release; a count of 0 leaves its tables null. The tables are
  // cleared unless a read that fills them whole asks for them (cleared =
  // false).
  void Allocate(BlockPool& blocks, bool cleared = true);
  // Gives every table back; counts and materialList stay. Safe to repeat.
  void Release();

 private:
  BlockPool* blocks_ = nullptr;
};

struct PoseTable {
  std::uint16_t nodeCount = 0;
  std::uint16_t entryCount = 0;
  std::uint16_t frameCount = 0;
  Vector3* rotations = nullptr;
  Vector3* positions = nullptr;

  PoseTable() = default;
  PoseTable(const PoseTable&) = delete;
  PoseTable& operator=(const PoseTable&) = delete;
  ~PoseTable() { Release(); }

  void Allocate(BlockPool& blocks, bool cleared = true);  // as ModelRecord's
  void Release();

 private:
  BlockPool* blocks_ = nullptr;
};

}  // namespace rigport
