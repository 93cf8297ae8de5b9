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
// little more memory than its largest stage. The pool is not locked: one
// thread per process uses it.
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

// A block of at least size bytes, not cleared; nullptr when memory runs out.
// Size 0 gives a valid block too.
void* ObtainBlock(std::size_t size);
// The same, every byte zero.
void* ObtainClearedBlock(std::size_t size);
// Gives a block back for reuse; nullptr is ignored.
void GiveBackBlock(void* block);
// The bytes a block was obtained with.
std::size_t BlockSize(const void* block);

}  // namespace rigport
