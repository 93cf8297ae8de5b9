// The I/O floor of a conversion run: one process that reads its input file
// whole, as rigport does, and writes a given number of bytes to an output file
// in 1 MiB blocks, as rigport's output buffer does. No parsing, no formatting,
// no buffer cleared before use, and linked like rigport, so that the floor
// does no work rigport is spared.
//
//   IoFloor INPUT OUTPUT BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: IoFloor INPUT OUTPUT BYTES\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0) return 1;
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  char* data = static_cast<char*>(std::malloc(capacity));
  if (data == nullptr) return 1;
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(in, data + used, capacity - used);
    if (n < 0) return 1;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used == capacity) {
      capacity *= 2;
      data = static_cast<char*>(std::realloc(data, capacity));
      if (data == nullptr) return 1;
    }
  }
  ::close(in);
  // Touch what was read, so the read cannot be skipped.
  unsigned sum = 0;
  for (std::size_t i = 0; i < used; i += 4096) sum += static_cast<unsigned char>(data[i]);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  std::vector<char> block(std::size_t{1} << 20, static_cast<char>('0' + sum % 10));
  std::free(data);
  unsigned long long left = std::strtoull(argv[3], nullptr, 10);
  while (left > 0) {
    const std::size_t size = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    const ssize_t n = ::write(out, block.data(), size);
    if (n <= 0) return 1;
    left -= static_cast<unsigned long long>(n);
  }
  return ::close(out) == 0 ? 0 : 1;
}
