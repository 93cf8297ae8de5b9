#include "model/Records.hpp"

#include <cstdint>
#include <string>

#include "base/Blocks.hpp"
#include "base/RunError.hpp"

namespace rigport {
namespace {

// Tables are cleared when obtained, so a slot a reader never fills reads as
// zeros; a table that a read then fills whole or not at all is not.
template <typename T>
void Obtain(T*& table, std::size_t count, bool cleared) {
  table = nullptr;
  if (count == 0) return;
  const std::size_t bytes = count * sizeof(T);
  void* block = count > SIZE_MAX / sizeof(T) ? nullptr
                : cleared                    ? ObtainClearedBlock(bytes)
                                             : ObtainBlock(bytes);
  if (block == nullptr) {
    Fail(kErrorNoMemory, site::kAllocate,
         "out of memory for a table of " + std::to_string(count * sizeof(T)) + " bytes");
  }
  table = static_cast<T*>(block);
}

template <typename T>
void GiveBack(T*& table) {
  GiveBackBlock(table);
  table = nullptr;
}

}  // namespace

void ModelRecord::Allocate(bool cleared) {
  Release();
  Obtain(parents, nodeCount, cleared);
  Obtain(vertices, vertexCount, cleared);
  Obtain(triangles, triangleCount, cleared);
  Obtain(rotations, nodeCount, cleared);
  Obtain(positions, nodeCount, cleared);
}

void ModelRecord::Release() {
  GiveBack(parents);
  GiveBack(vertices);
  GiveBack(triangles);
  GiveBack(rotations);
  GiveBack(positions);
}

void PoseTable::Allocate(bool cleared) {
  Release();
  Obtain(rotations, entryCount, cleared);
  Obtain(positions, entryCount, cleared);
}

void PoseTable::Release() {
  GiveBack(rotations);
  GiveBack(positions);
}

}  // namespace rigport
