// Large memory blocks: whole input files, tables and output buffers.
//
// A run touches a few megabytes once each, so first-touch page faults and
// the kernel's clearing of fresh pages cost as much as the parsing. Large
// blocks are placed in one range of address space backed in 2 MiB pages
// where the kernel offers them (one fault per 2 MiB instead of per 4 KiB),
// each at the lowest address where it fits: a block given back serves the
// next request it can hold, whatever its size, so the stages of a run (the
// input, the reader's tables, the container read back, the output
// buffers) reuse the pages the first of them faulted in, and a run uses
// little more memory than its largest stage.
//
// A pool belongs to whoever runs the stages (a Session, the program) and is
// not locked: one thread uses it at a time. Its pages stay until it goes, so
// the next run of its owner finds them faulted in.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define RIGPORT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIGPORT_ADDRESS_SANITIZER 1
#endif
#endif

namespace rigport {

// Under AddressSanitizer every block comes from malloc, so that overruns of
// large tables are caught too.
#ifdef RIGPORT_ADDRESS_SANITIZER
inline constexpr bool kBlocksAreMapped = false;
#else
inline constexpr bool kBlocksAreMapped = true;
#endif

class BlockPool {
 public:
  BlockPool() = default;
  ~BlockPool();  // every block must have been given back
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block of at least size bytes, not cleared; nullptr when memory runs
  // out. Size 0 gives a valid block too.
  void* Obtain(std::size_t size);
  // The same, every byte zero.
  void* ObtainCleared(std::size_t size);
  // Gives a block back for reuse; nullptr is ignored.
  void GiveBack(void* block);
  // The bytes a block was obtained with.
  std::size_t Size(const void* block) const;

 private:
  static constexpr int kMaxBlocks = 64;

  struct Placed {
    std::size_t offset;
    std::size_t length;  // whole pages
    std::size_t size;    // bytes asked for
  };

  void* ObtainBlock(std::size_t size, bool cleared);
  char* Place(std::size_t size, std::size_t& clear);
  bool Reserve();
  int Find(const void* block) const;

  char* base_ = nullptr;
  bool refused_ = false;
  std::size_t written_ = 0;         // bytes from base_ on that some block has held
  Placed blocks_[kMaxBlocks] = {};  // by offset
  int count_ = 0;
};

}  // namespace rigport
