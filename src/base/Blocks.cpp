#include "base/Blocks.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rigport {
namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;
constexpr std::size_t kPage = std::size_t{1} << 12;
// Smaller blocks come from malloc: a 2 MiB page cleared for a small file
// would cost more than the faults it saves.
constexpr std::size_t kMapFrom = kBlocksAreMapped ? std::size_t{1} << 19 : SIZE_MAX;
// Ahead of every malloc block. The caller's bytes start on a cache line:
// the kernel copies a file into a buffer that is not 64-byte aligned
// several times slower.
constexpr std::size_t kHeaderSize = 64;
// Address space only: nothing is backed until written, so the range can be
// far larger than any run needs.
constexpr std::size_t kRange = std::size_t{1} << 30;

struct Header {
  std::size_t size;  // bytes asked for
};
static_assert(sizeof(Header) <= kHeaderSize);

}  // namespace

// The large blocks are placed in one range of address space that is reserved
// once and backed by memory only where it is used. A block goes to the
// lowest place it fits, so a block given back serves the next request of any
// size it can hold, and memory once used serves again before fresh pages are
// taken: a run's stages (the input, the reader's tables, the container read
// back, the output buffers) then share the pages that the first of them
// faulted in. Places are listed here rather than described by a header in
// front of each block: writing a header would fault in, and clear, the
// first page of a table that is never written.
//
// A block of size bytes, page-aligned, or nullptr when the range holds no
// room; `clear` bytes from its start may hold old data (the rest has never
// been written and reads as zeros).
char* BlockPool::Place(std::size_t size, std::size_t& clear) {
  if (!Reserve()) return nullptr;
  const std::size_t length = (size + kPage - 1) & ~(kPage - 1);
  if (count_ == kMaxBlocks) return nullptr;
  // The first gap that holds it, in address order.
  std::size_t at = 0;
  int i = 0;
  for (; i < count_; ++i) {
    if (blocks_[i].offset - at >= length) break;
    at = blocks_[i].offset + blocks_[i].length;
  }
  if (i == count_ && kRange - at < length) return nullptr;
  for (int j = count_; j > i; --j) blocks_[j] = blocks_[j - 1];
  blocks_[i] = {at, length, size};
  ++count_;
  clear = at >= written_ ? 0 : written_ - at < size ? written_ - at : size;
  if (at + size > written_) written_ = at + size;
  return base_ + at;
}

// Reserves the range on first use, on a 2 MiB boundary, which the kernel
// needs before it backs it with 2 MiB pages; false when the system refuses
// (the blocks then come from malloc).
bool BlockPool::Reserve() {
  if (base_ != nullptr) return true;
  if (refused_) return false;
  void* raw = ::mmap(nullptr, kRange + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    refused_ = true;
    return false;
  }
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t head = start - at;
  if (head > 0) ::munmap(raw, head);
  ::munmap(reinterpret_cast<char*>(start) + kRange, kHugePage - head);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(start), kRange, MADV_HUGEPAGE);  // advice; may be ignored
#endif
  base_ = reinterpret_cast<char*>(start);
  return true;
}

int BlockPool::Find(const void* block) const {
  if (base_ == nullptr) return -1;
  const char* p = static_cast<const char*>(block);
  if (p < base_ || p >= base_ + kRange) return -1;
  const std::size_t offset = static_cast<std::size_t>(p - base_);
  for (int i = 0; i < count_; ++i) {
    if (blocks_[i].offset == offset) return i;
  }
  return -1;
}

BlockPool::~BlockPool() {
  if (base_ != nullptr) ::munmap(base_, kRange);
}

void* BlockPool::ObtainBlock(std::size_t size, bool cleared) {
  if (size > SIZE_MAX - kHeaderSize - kHugePage) return nullptr;
  const std::size_t total = size + kHeaderSize;
  if (total >= kMapFrom) {
    std::size_t clear = 0;
    if (char* block = Place(size, clear)) {
      if (cleared && clear > 0) std::memset(block, 0, clear);
      return block;
    }
  }
  char* base = static_cast<char*>(std::aligned_alloc(kHeaderSize, (total + 63) & ~std::size_t{63}));
  if (base == nullptr) return nullptr;
  if (cleared) std::memset(base + kHeaderSize, 0, size);
  reinterpret_cast<Header*>(base)->size = size;
  return base + kHeaderSize;
}

void* BlockPool::Obtain(std::size_t size) {
  return ObtainBlock(size, false);
}

void* BlockPool::ObtainCleared(std::size_t size) {
  return ObtainBlock(size, true);
}

void BlockPool::GiveBack(void* block) {
  if (block == nullptr) return;
  const int i = Find(block);
  if (i >= 0) {
    for (int j = i; j + 1 < count_; ++j) blocks_[j] = blocks_[j + 1];
    --count_;
    return;
  }
  std::free(static_cast<char*>(block) - kHeaderSize);
}

std::size_t BlockPool::Size(const void* block) const {
  const int i = Find(block);
  if (i >= 0) return blocks_[i].size;
  return reinterpret_cast<const Header*>(static_cast<const char*>(block) - kHeaderSize)->size;
}

}  // namespace rigport
