// The I/O floor of a conversion run: one process that reads its input file
// whole, as rigport does, and writes a given number of bytes to an output file
// in 1 MiB blocks, as rigport's output buffer does. No parsing, no formatting,
// buffers from rigport's block allocator, and linked like rigport, so that
// the floor does no work rigport is spared.
//
//   IoFloor INPUT OUTPUT BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Blocks.hpp"

constexpr std::size_t kBlock = std::size_t{1} << 20;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: IoFloor INPUT OUTPUT BYTES\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) return 1;
  // Buffers from rigport's own block allocator, so the floor reads and
  // writes memory exactly as cheap as rigport's. Never destroyed: the floor
  // may end with its blocks still out.
  rigport::BlockPool& pool = *new rigport::BlockPool;
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  char* data = static_cast<char*>(pool.Obtain(capacity));
  if (data == nullptr) return 1;
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(in, data + used, capacity - used);
    if (n < 0) return 1;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used == capacity) {
      char* grown = static_cast<char*>(pool.Obtain(capacity * 2));
      if (grown == nullptr) return 1;
      std::memcpy(grown, data, used);
      pool.GiveBack(data);
      data = grown;
      capacity *= 2;
    }
  }
  ::close(in);
  // Touch what was read, so the read cannot be skipped.
  unsigned sum = 0;
  for (std::size_t i = 0; i < used; i += 4096) sum += static_cast<unsigned char>(data[i]);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  char* block = static_cast<char*>(pool.Obtain(kBlock));
  if (block == nullptr) return 1;
  std::memset(block, '0' + sum % 10, kBlock);
  pool.GiveBack(data);
  unsigned long long left = std::strtoull(argv[3], nullptr, 10);
  while (left > 0) {
    const std::size_t size = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    const ssize_t n = ::write(out, block, size);
    if (n <= 0) return 1;
    left -= static_cast<unsigned long long>(n);
  }
  return ::close(out) == 0 ? 0 : 1;
}
