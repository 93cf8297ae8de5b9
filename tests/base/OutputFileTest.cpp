// The run's output file through the container, its read-back and the text
// that replaces it: the same bytes and the same stops as three separate
// opens by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Blocks.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

TEST(OutputFile, ContainerReadBackThenReplacedByAShorterText) {
  // An earlier run's file shorter and longer than the container (written
  // over in place, so its bytes lie past the container's end), with a
  // container read back in one read and one past the first buffer.
  for (const std::size_t earlier : {std::size_t{5000}, std::size_t{300000}}) {
    for (const std::size_t size : {std::size_t{1000}, std::size_t{100000}}) {
      SCOPED_TRACE("earlier " + std::to_string(earlier) + ", container " + std::to_string(size));
      BlockPool pool;
      TempDir dir;
      dir.Write("out.txt", PatternBytes(earlier));
      OutputFile file(pool, dir.PathOf("out.txt"));
      file.Create(1, true);
      // The last bytes still buffered at the read-back.
      const std::string container = PatternBytes(size) + "tail";
      file.Write(container.substr(0, size * 4 / 5));
      file.Write(container.substr(size * 4 / 5));
      {
        BinaryInput back(file, 2, 3);
        std::string read(container.size(), '\0');
        back.ReadExact(read.data(), read.size(), "the container");
        EXPECT_EQ(read, container);
        char more = 0;
        try {
          back.ReadExact(&more, 1, "one byte more");
          ADD_FAILURE() << "read past the container";
        } catch (const RunError& error) {
          EXPECT_EQ(error.Number(), kErrorShortRead);
        }
        back.Close();
      }
      file.Create(4);
      file.Write("text\r\n");
      file.Close();
      EXPECT_EQ(dir.Read("out.txt"), "text\r\n");  // no byte of the container left
    }
  }
}

// An earlier run's longer file is written over, not truncated at the open:
// at a close and at every stop it must hold only what this run wrote.
TEST(OutputFile, AnEarlierLongerFileKeepsOnlyTheBytesWritten) {
  const std::string container = PatternBytes(70000);  // past the one-read read-back
  struct Case {
    const char* name;
    bool keepForReading;
    bool text;          // Create() again after the container and its read-back
    bool close;         // Close(), else an error stop unwinds past the file
    const char* bytes;  // written last (after the container when keepForReading)
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"closed", false, false, true, "abc", "abc"},
      {"a stop after a write", false, false, false, "abc", "abc"},
      {"a stop after the container's read-back", true, false, false, "", container},
      {"a stop before the text", true, true, false, "", ""},
      {"a stop in the text", true, true, false, "text", "text"},
      {"the text closed", true, true, true, "text\r\n", "text\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockPool pool;
    TempDir dir;
    dir.Write("out.txt", PatternBytes(200000));
    try {
      OutputFile file(pool, dir.PathOf("out.txt"));
      file.Create(1, c.keepForReading);
      if (c.keepForReading) {
        file.Write(container);
        BinaryInput back(file, 2, 3);
        std::string read(container.size(), '\0');
        back.ReadExact(read.data(), read.size(), "the container");
        ASSERT_EQ(read, container);
        back.Close();
      }
      if (c.text) file.Create(4);
      file.Write(c.bytes);
      if (c.close) {
        file.Close();
      } else {
        Fail(kErrorRange, 5, "a stop in the middle");
      }
    } catch (const RunError& error) {
      EXPECT_FALSE(c.close) << error.Detail();
    }
    EXPECT_EQ(dir.Read("out.txt"), c.expected);
  }
}

// A file not kept for reading (cache.dat, which later runs read) is emptied
// at the open: what a run killed while writing it leaves (the bytes flushed
// so far, seen before any close or stop) holds nothing of an earlier run's.
TEST(OutputFile, AFileNotReadBackHoldsNoEarlierBytesWhileItIsWritten) {
  BlockPool pool;
  TempDir dir;
  dir.Write("cache.dat", PatternBytes(200000));
  OutputFile file(pool, dir.PathOf("cache.dat"));
  file.Create(1);
  file.Write("skeleton\r\n");
  file.Flush();
  EXPECT_EQ(dir.Read("cache.dat"), "skeleton\r\n");
  file.Close();
  EXPECT_EQ(dir.Read("cache.dat"), "skeleton\r\n");
}

TEST(OutputFile, DevicesAndUnreadableFilesAreReadBackByName) {
  BlockPool pool;
  // /dev/null takes the container and reads back empty, as a fresh open for
  // reading would: a short read, not the bytes written.
  OutputFile device(pool, "/dev/null");
  device.Create(1, true);
  device.Write("container");
  BinaryInput fromDevice(device, 2, 3);
  char byte = 0;
  try {
    fromDevice.ReadExact(&byte, 1, "the container header");
    ADD_FAILURE() << "/dev/null read back a byte";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Number(), kErrorShortRead);
  }

  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  TempDir dir;
  dir.Write("out.txt", "old");
  ASSERT_EQ(::chmod(dir.PathOf("out.txt").c_str(), 0200), 0);
  OutputFile file(pool, dir.PathOf("out.txt"));
  file.Create(1, true);  // writable: the container is written
  file.Write("container");
  try {
    BinaryInput back(file, 2, 3);
    ADD_FAILURE() << "a file without read permission was read back";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Number(), kErrorAccessDenied);
  }
  ASSERT_EQ(::chmod(dir.PathOf("out.txt").c_str(), 0600), 0);
  EXPECT_EQ(dir.Read("out.txt"), "container");
}

// Held in memory, the output's string holds at each step what the file
// would: nothing before Create(), the container for the read-back, then
// the text that replaces it, and what was written when an error stop
// unwinds past it.
TEST(OutputFile, InMemoryTheBytesAreWhatTheFileWouldHold) {
  std::string bytes = "from an earlier run";
  { OutputFile untouched(bytes, "OUTPUT"); }
  EXPECT_EQ(bytes, "");
  const std::string container = PatternBytes(300000);
  {
    OutputFile out(bytes, "OUTPUT");
    out.Create(1, true);
    out.Write(container.substr(0, 1000));
    out.Write(container.substr(1000));
    BinaryInput back(out, 2, 3);
    std::string read(container.size(), '\0');
    back.ReadExact(read.data(), read.size(), "the container");
    EXPECT_EQ(read, container);
    char more = 0;
    try {
      back.ReadExact(&more, 1, "one byte more");
      ADD_FAILURE() << "read past the container";
    } catch (const RunError& error) {
      EXPECT_EQ(error.Number(), kErrorShortRead);
      EXPECT_NE(error.Detail().find("OUTPUT"), std::string::npos) << error.Detail();
    }
    out.Create(4);
    out.Write("text\r\n");
    out.Close();
  }
  EXPECT_EQ(bytes, "text\r\n");
  try {
    OutputFile out(bytes, "OUTPUT");
    out.Create(4);
    std::memcpy(out.Reserve(6), "partly", 6);
    out.Commit(6);
    Fail(kErrorRange, 5, "a stop in the middle");
  } catch (const RunError&) {
  }
  EXPECT_EQ(bytes, "partly");
}

}  // namespace
}  // namespace rigport::test
