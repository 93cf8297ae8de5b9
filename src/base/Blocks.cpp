#include "base/Blocks.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rigport {
namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;
// Smaller blocks come from malloc: a 2 MiB page cleared for a small file
// would cost more than the faults it saves.
constexpr std::size_t kMapFrom = kBlocksAreMapped ? std::size_t{1} << 19 : SIZE_MAX;
// Ahead of every malloc block. The caller's bytes start on a cache line:
// the kernel copies a file into a buffer that is not 64-byte aligned
// several times slower.
constexpr std::size_t kHeaderSize = 64;

struct Header {
  std::size_t size;  // bytes asked for
};
static_assert(sizeof(Header) <= kHeaderSize);

// Mapped blocks are listed here rather than described by a header in front
// of them: writing a header would fault in, and clear, the first 2 MiB page
// of a table that is never written. Kept blocks stay mapped for reuse.
struct Mapped {
  char* base;
  std::size_t mapped;
  std::size_t size;
  bool kept;
};
constexpr int kMappedMax = 64;

Mapped mappedBlocks[kMappedMax];
int mappedCount = 0;

// mapped bytes (a multiple of 2 MiB) starting on a 2 MiB boundary, which
// the kernel needs before it backs them with 2 MiB pages.
char* MapFresh(std::size_t mapped) {
  void* raw = ::mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t head = start - at;
  if (head > 0) ::munmap(raw, head);
  ::munmap(reinterpret_cast<char*>(start) + mapped, kHugePage - head);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(start), mapped, MADV_HUGEPAGE);  // advice; may be ignored
#endif
  return reinterpret_cast<char*>(start);
}

// A mapped block of at least mapped bytes: the smallest kept one, the
// earliest kept among equals (the tables written first are the ones whose
// pages are in memory), else a fresh one; nullptr when the list is full.
// A kept block more than twice as large is left for a larger request (the
// second pass over a file must not find its block taken by a table).
char* ObtainMapped(std::size_t mapped, std::size_t size, bool& fresh) {
  int best = -1;
  for (int i = 0; i < mappedCount; ++i) {
    const Mapped& block = mappedBlocks[i];
    if (block.kept && block.mapped >= mapped && block.mapped <= 2 * mapped &&
        (best < 0 || block.mapped < mappedBlocks[best].mapped)) {
      best = i;
    }
  }
  if (best >= 0) {
    mappedBlocks[best].kept = false;
    mappedBlocks[best].size = size;
    fresh = false;
    return mappedBlocks[best].base;
  }
  if (mappedCount == kMappedMax) return nullptr;
  char* base = MapFresh(mapped);
  if (base == nullptr) return nullptr;
  mappedBlocks[mappedCount++] = {base, mapped, size, false};
  fresh = true;
  return base;
}

Mapped* FindMapped(const void* block) {
  for (int i = 0; i < mappedCount; ++i) {
    if (mappedBlocks[i].base == block) return &mappedBlocks[i];
  }
  return nullptr;
}

void* Obtain(std::size_t size, bool cleared) {
  if (size > SIZE_MAX - kHeaderSize - kHugePage) return nullptr;
  const std::size_t total = size + kHeaderSize;
  if (total >= kMapFrom) {
    bool fresh = false;
    char* block = ObtainMapped((size + kHugePage - 1) & ~(kHugePage - 1), size, fresh);
    if (block != nullptr) {
      if (cleared && !fresh) std::memset(block, 0, size);  // fresh pages read as zeros
      return block;
    }
  }
  char* base = static_cast<char*>(std::aligned_alloc(kHeaderSize, (total + 63) & ~std::size_t{63}));
  if (base == nullptr) return nullptr;
  if (cleared) std::memset(base + kHeaderSize, 0, size);
  reinterpret_cast<Header*>(base)->size = size;
  return base + kHeaderSize;
}

}  // namespace

void* ObtainBlock(std::size_t size) {
  return Obtain(size, false);
}

void* ObtainClearedBlock(std::size_t size) {
  return Obtain(size, true);
}

void GiveBackBlock(void* block) {
  if (block == nullptr) return;
  if (Mapped* mapped = FindMapped(block)) {
    mapped->kept = true;
    return;
  }
  std::free(static_cast<char*>(block) - kHeaderSize);
}

std::size_t BlockSize(const void* block) {
  if (const Mapped* mapped = FindMapped(block)) return mapped->size;
  return reinterpret_cast<const Header*>(static_cast<const char*>(block) - kHeaderSize)->size;
}

}  // namespace rigport
