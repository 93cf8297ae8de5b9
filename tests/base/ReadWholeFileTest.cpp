// ReadWholeFile: exact bytes, one block for a regular file, growth for a
// source of unknown size, and nothing but regular files as text input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "base/Blocks.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

TEST(ReadWholeFile, RegularFileInOneBlockOfItsOwnSize) {
  BlockPool pool;
  TempDir dir;
  const std::string bytes = PatternBytes(3 * 1024 * 1024 + 17);
  dir.Write("big.smd", bytes);
  const FileBytes read = ReadWholeFile(pool, dir.PathOf("big.smd"), 0);
  EXPECT_EQ(read.view(), bytes);
  // The reader is called twice per input file; a buffer grown to twice the
  // file just to see its end doubles the memory touched.
  EXPECT_LT(read.capacity(), bytes.size() + 4096);
  dir.Write("empty.smd", "");
  const FileBytes empty = ReadWholeFile(pool, dir.PathOf("empty.smd"), 0);
  EXPECT_EQ(empty.view(), "");
  EXPECT_NE(empty.data(), nullptr);  // memchr and memcpy take it as it is
}

TEST(ReadWholeFile, SourceOfUnknownSizeIsReadToItsEnd) {
  BlockPool pool;
  TempDir dir;
  const std::string path = dir.PathOf("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Several times the first block; the larger one grows into mapped blocks.
  for (std::size_t size : {std::size_t{200 * 1024 + 5}, std::size_t{3 * 1024 * 1024 + 7}}) {
    const std::string bytes = PatternBytes(size);
    std::thread writer([&] {
      std::ofstream out(path, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const FileBytes read = ReadWholeDescriptor(pool, fd, path, 0);
    writer.join();
    EXPECT_EQ(read.view(), bytes) << size;
  }
}

TEST(ReadWholeFile, OnlyRegularFilesAreReadAndNothingBlocks) {
  BlockPool pool;
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.PathOf("fifo").c_str(), 0600),
            0);  // no writer: a blocking open would hang
  ASSERT_EQ(::mkdir(dir.PathOf("folder").c_str(), 0700), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.PathOf("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {dir.PathOf("fifo"), "not a regular file"}, {socketPath, "not a regular file"},
      {"/dev/zero", "not a regular file"},        {"/dev/null", "not a regular file"},
      {dir.PathOf("folder"), "Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      ReadWholeFile(pool, c.path, 0);
      ADD_FAILURE() << c.path << " was read";
    } catch (const RunError& error) {
      EXPECT_NE(error.Detail().find(c.says), std::string::npos) << error.Detail();
      EXPECT_EQ(error.Number(), kErrorAccessDenied) << c.path;
    }
  }
  ::close(sock);
}

}  // namespace
}  // namespace rigport::test
