/*
 * Obtains and gives back the tables behind the model and pose records. Each Allocate first
 * releases what the record holds, notes the pool, then sizes one table per pointer from the
 * record's counts, so the counts must be set beforehand. Release hands the tables back through the
 * noted pool and nulls the pointers, which lets it run again, or on a record that never had
 * tables.
 */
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
void Obtain(BlockPool& blocks, T*& table, std::size_t count, bool cleared) {
  table = nullptr;
  if (count == 0) return;
  const std::size_t bytes = count * sizeof(T);
  // The division catches a count whose byte size would wrap, which could otherwise yield a block
  // too small for the table; such a count ends as out of memory.
  void* block = count > SIZE_MAX / sizeof(T) ? nullptr
                : cleared                    ? blocks.ObtainCleared(bytes)
                                             : blocks.Obtain(bytes);
  if (block == nullptr) {
    Fail(kErrorNoMemory, site::kAllocate,
         "out of memory for a table of " + std::to_string(count * sizeof(T)) + " bytes");
  }
  table = static_cast<T*>(block);
}

template <typename T>
void GiveBack(BlockPool* blocks, T*& table) {
  if (table != nullptr) blocks->GiveBack(table);
  table = nullptr;
}

}  // namespace

void ModelRecord::Allocate(BlockPool& blocks, bool cleared) {
  // Must come before blocks_ changes: the old tables go back to the pool they were obtained from.
  Release();
  blocks_ = &blocks;
  Obtain(blocks, parents, nodeCount, cleared);
  Obtain(blocks, vertices, vertexCount, cleared);
  Obtain(blocks, triangles, triangleCount, cleared);
  Obtain(blocks, rotations, nodeCount, cleared);
  Obtain(blocks, positions, nodeCount, cleared);
}

void ModelRecord::Release() {
  GiveBack(blocks_, parents);
  GiveBack(blocks_, vertices);
  GiveBack(blocks_, triangles);
  GiveBack(blocks_, rotations);
  GiveBack(blocks_, positions);
}

void PoseTable::Allocate(BlockPool& blocks, bool cleared) {
  Release();
  blocks_ = &blocks;
  Obtain(blocks, rotations, entryCount, cleared);
  Obtain(blocks, positions, entryCount, cleared);
}

void PoseTable::Release() {
  GiveBack(blocks_, rotations);
  GiveBack(blocks_, positions);
}

}  // namespace rigport
