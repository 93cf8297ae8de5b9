// ReadWholeFile: exact bytes, one block for a regular file, growth for a
// source of unknown size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include "base/Files.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

TEST(ReadWholeFile, RegularFileInOneBlockOfItsOwnSize) {
  TempDir dir;
  const std::string bytes = Pattern(3 * 1024 * 1024 + 17);
  dir.Write("big.smd", bytes);
  const FileBytes read = ReadWholeFile(dir.PathOf("big.smd"), 0);
  EXPECT_EQ(read.view(), bytes);
  // The reader is called twice per input file; a buffer grown to twice the
  // file just to see its end doubles the memory touched.
  EXPECT_LT(read.capacity(), bytes.size() + 4096);
  dir.Write("empty.smd", "");
  const FileBytes empty = ReadWholeFile(dir.PathOf("empty.smd"), 0);
  EXPECT_EQ(empty.view(), "");
  EXPECT_NE(empty.data(), nullptr);  // memchr and memcpy take it as it is
}

TEST(ReadWholeFile, SourceOfUnknownSizeIsReadToItsEnd) {
  TempDir dir;
  const std::string path = dir.PathOf("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Several times the first block; the larger one grows into mapped blocks.
  for (std::size_t size : {std::size_t{200 * 1024 + 5}, std::size_t{3 * 1024 * 1024 + 7}}) {
    const std::string bytes = Pattern(size);
    std::thread writer([&] {
      std::ofstream out(path, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    const FileBytes read = ReadWholeFile(path, 0);
    writer.join();
    EXPECT_EQ(read.view(), bytes) << size;
  }
}

}  // namespace
}  // namespace rigport::test
