#include "run/Blocks.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rigport {
namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;
// Smaller blocks come from malloc: a 2 MiB page cleared for a small file
// would cost more than the faults it saves.
constexpr std::size_t kMapFrom = kBlocksAreMapped ? std::size_t{1} << 19 : SIZE_MAX;
// Ahead of every block. The caller's bytes start on a cache line: the
// kernel copies a file into a buffer that is not 64-byte aligned several
// times slower.
constexpr std::size_t kHeaderSize = 64;
constexpr int kKeptMax = 16;

struct Header {
  std::size_t mapped;  // bytes mapped from the header on; 0 for a malloc block
  std::size_t size;    // bytes asked for
};
static_assert(sizeof(Header) <= kHeaderSize);

struct Kept {
  char* base;
  std::size_t mapped;
};

std::mutex keptLock;
Kept kept[kKeptMax];
int keptCount = 0;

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

// The smallest kept block that holds mapped bytes, taken off the list. One
// more than twice as large is left for a larger request (the second pass
// over a file must not find its block taken by a table).
char* TakeKept(std::size_t mapped, std::size_t& keptSize) {
  std::lock_guard<std::mutex> guard(keptLock);
  int best = -1;
  for (int i = 0; i < keptCount; ++i) {
    const std::size_t size = kept[i].mapped;
    if (size >= mapped && size <= 2 * mapped && (best < 0 || size < kept[best].mapped)) best = i;
  }
  if (best < 0) return nullptr;
  char* base = kept[best].base;
  keptSize = kept[best].mapped;
  kept[best] = kept[--keptCount];
  return base;
}

void* Obtain(std::size_t size, bool cleared) {
  if (size > SIZE_MAX - kHeaderSize - kHugePage) return nullptr;
  const std::size_t total = size + kHeaderSize;
  char* base;
  if (total < kMapFrom) {
    base = static_cast<char*>(std::aligned_alloc(kHeaderSize, (total + 63) & ~std::size_t{63}));
    if (base == nullptr) return nullptr;
    if (cleared) std::memset(base + kHeaderSize, 0, size);
    *reinterpret_cast<Header*>(base) = {0, size};
  } else {
    std::size_t mapped = (total + kHugePage - 1) & ~(kHugePage - 1);
    base = TakeKept(mapped, mapped);
    if (base != nullptr) {
      if (cleared) std::memset(base + kHeaderSize, 0, size);
    } else {
      base = MapFresh(mapped);  // fresh pages read as zeros
      if (base == nullptr) return nullptr;
    }
    *reinterpret_cast<Header*>(base) = {mapped, size};
  }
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
  char* base = static_cast<char*>(block) - kHeaderSize;
  const std::size_t mapped = reinterpret_cast<Header*>(base)->mapped;
  if (mapped == 0) {
    std::free(base);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(keptLock);
    if (keptCount < kKeptMax) {
      kept[keptCount++] = {base, mapped};
      return;
    }
  }
  ::munmap(base, mapped);
}

std::size_t BlockSize(const void* block) {
  return reinterpret_cast<const Header*>(static_cast<const char*>(block) - kHeaderSize)->size;
}

}  // namespace rigport
