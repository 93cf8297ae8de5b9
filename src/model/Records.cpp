#include "model/Records.hpp"

#include <cstdint>
#include <string>

#include "base/Blocks.hpp"
#include "base/RunError.hpp"

namespace rigport {
namespace {

// Tables are cleared when obtained, so a slot a reader never fills reads as zeros.
template <typename T>
void Obtain(T*& table, std::size_t count) {
  table = nullptr;
  if (count == 0) return;
  void* block = count <= SIZE_MAX / sizeof(T) ? ObtainClearedBlock(count * sizeof(T)) : nullptr;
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

void ModelRecord::Allocate() {
  Release();
  Obtain(parents, nodeCount);
  Obtain(vertices, vertexCount);
  Obtain(triangles, triangleCount);
  Obtain(rotations, nodeCount);
  Obtain(positions, nodeCount);
}

void ModelRecord::Release() {
  GiveBack(parents);
  GiveBack(vertices);
  GiveBack(triangles);
  GiveBack(rotations);
  GiveBack(positions);
}

void PoseTable::Allocate() {
  Release();
  Obtain(rotations, entryCount);
  Obtain(positions, entryCount);
}

void PoseTable::Release() {
  GiveBack(rotations);
  GiveBack(positions);
}

}  // namespace rigport
