// rigkit's file rule: which inputs are read, how each kind of output is
// written, and that nothing is left behind when a write fails or a stop
// signal comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "kit/KitTestSupport.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitSignals.hpp"
#include "kit/files/OutputFiles.hpp"

namespace rigport {
namespace {

using test::TempDir;

// lstat looks at the link itself where stat would follow it, so a link that leads nowhere still
// counts. A missing path gives false.
bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Gives the file type bits alone, and 0 when the path cannot be looked at. A link reports S_IFLNK
// whatever it leads to, so a node swapped for a regular file shows up as a changed kind.
mode_t KindOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST(KitFiles, ReadsRegularFilesOnlyAndNeverWaits) {
  TempDir dir;
  dir.Write("a.smd", "nodes\r\n");
  // Nothing here opens the FIFO for writing, so a plain blocking open for reading would wait on
  // it.
  ASSERT_EQ(::mkfifo(dir.PathOf("fifo.smd").c_str(), 0600), 0);
  test::MakeSocket(dir, "socket.smd");
  ASSERT_EQ(::mkdir(dir.PathOf("folder.smd").c_str(), 0700), 0);
  // A relative link target is resolved from the link's own folder, so these links work whatever
  // the working directory is. This one must be refused for what it leads to, not for being a link.
  ASSERT_EQ(::symlink("fifo.smd", dir.PathOf("link-to-fifo.smd").c_str()), 0);
  ASSERT_EQ(::symlink("a.smd", dir.PathOf("link.smd").c_str()), 0);
  const bool devices = test::MakeCharDevice(dir, "zero.smd", 5);

  std::string bytes;
  std::string error;
  // Reading through a link to a regular file is allowed, and the CR LF must come back unchanged.
  EXPECT_TRUE(ReadWholeFileText(dir.PathOf("link.smd"), bytes, error)) << error;
  EXPECT_EQ(bytes, "nodes\r\n");

  struct Case {
    const char* name;
    const char* reason;
  };
  // The reasons for the folder and the missing file are the system's own error texts. The others
  // are worded by the reader.
  std::vector<Case> refused = {{"fifo.smd", "it is a FIFO"},
                               {"link-to-fifo.smd", "it is a FIFO"},
                               {"socket.smd", "it is a socket"},
                               {"folder.smd", "Is a directory"},
                               {"missing.smd", "No such file"}};
  if (devices) refused.push_back({"zero.smd", "it is a character device"});
  for (const Case& c : refused) {
    const auto start = std::chrono::steady_clock::now();
    // Cleared for each case, so that a reason left by the case before cannot satisfy the searches
    // below.
    error.clear();
    EXPECT_FALSE(ReadWholeFileText(dir.PathOf(c.name), bytes, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
  }
}

TEST(KitFiles, ReplacesRegularFilesAndLinkTargetsThroughATemporary) {
  TempDir dir;
  dir.Write("old.txt", "old");
  // Set with chmod because the umask can take bits away from a mode given at creation.
  ASSERT_EQ(::chmod(dir.PathOf("old.txt").c_str(), 0640), 0);
  ASSERT_EQ(::mkdir(dir.PathOf("sub").c_str(), 0700), 0);
  dir.Write("sub/target.txt", "target");
  ASSERT_EQ(::symlink("sub/target.txt", dir.PathOf("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("link.txt", dir.PathOf("chain.txt").c_str()), 0);
  // The folder sub exists but made.txt does not, so writing through this link has to create the
  // target.
  ASSERT_EQ(::symlink("sub/made.txt", dir.PathOf("dangling.txt").c_str()), 0);

  std::string error;
  ASSERT_TRUE(WriteFileReplacing(dir.PathOf("old.txt"), "new", error)) << error;
  EXPECT_EQ(dir.Read("old.txt"), "new");
  struct stat st;
  ASSERT_EQ(::stat(dir.PathOf("old.txt").c_str(), &st), 0);
  // A file renamed into place brings its own mode along, so 0640 survives only if it is carried
  // over to the new file.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its mode";

  ASSERT_TRUE(WriteFileReplacing(dir.PathOf("fresh.txt"), "fresh", error)) << error;
  EXPECT_EQ(dir.Read("fresh.txt"), "fresh");
  // Bytes in pieces, an empty one among them, replace the file as one.
  const std::string_view pieces[] = {"in ", "", "three", std::string_view("\0 pieces", 8)};
  ASSERT_TRUE(WriteFileReplacing(dir.PathOf("fresh.txt"), pieces, error)) << error;
  // The pieces are 3, 0, 5 and 8 bytes long, 16 together. The lengths are spelled out because a
  // plain C string would end at the NUL.
  EXPECT_EQ(dir.Read("fresh.txt"), std::string("in three\0 pieces", 16));

  // A link is followed: its target gets the bytes, the link stays a link.
  ASSERT_TRUE(WriteFileReplacing(dir.PathOf("chain.txt"), "through two links", error)) << error;
  EXPECT_TRUE(IsLink(dir.PathOf("chain.txt")));
  // The link in the middle of the chain is checked too, since following only one step would have
  // replaced it with a file.
  EXPECT_TRUE(IsLink(dir.PathOf("link.txt")));
  EXPECT_EQ(dir.Read("sub/target.txt"), "through two links");
  ASSERT_TRUE(WriteFileReplacing(dir.PathOf("dangling.txt"), "made", error)) << error;
  EXPECT_TRUE(IsLink(dir.PathOf("dangling.txt")));
  EXPECT_EQ(dir.Read("sub/made.txt"), "made");

  // The list covers the top folder only, which is why sub stands for the two files in it.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"chain.txt", "dangling.txt", "fresh.txt",
                                                  "link.txt", "old.txt", "sub"}));
}

TEST(KitFiles, WritesDevicesDirectlyAndRefusesOtherKinds) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.PathOf("fifo").c_str(), 0600), 0);
  test::MakeSocket(dir, "socket");
  ASSERT_EQ(::mkdir(dir.PathOf("folder").c_str(), 0700), 0);
  // The two links point at each other, so following them never reaches a file.
  ASSERT_EQ(::symlink("loop-b", dir.PathOf("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.PathOf("loop-b").c_str()), 0);
  std::string error;
  for (const char* name : {"fifo", "socket", "folder", "loop-a"}) {
    // Taken before the attempt and compared after it, because a refusal must also leave the node
    // itself in place.
    const mode_t kind = KindOf(dir.PathOf(name));
    error.clear();
    EXPECT_FALSE(WriteFileReplacing(dir.PathOf(name), "bytes", error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_EQ(KindOf(dir.PathOf(name)), kind) << name << " was replaced";
  }
  // Skipping returns from the test here, after the refusals above have already been checked.
  if (!test::MakeCharDevice(dir, "null", 3) || !test::MakeCharDevice(dir, "full", 7)) {
    GTEST_SKIP() << "no device nodes can be made here (not root)";
  }
  ASSERT_EQ(::symlink("null", dir.PathOf("to-null").c_str()), 0);
  EXPECT_TRUE(WriteFileReplacing(dir.PathOf("null"), "bytes", error)) << error;
  EXPECT_TRUE(WriteFileReplacing(dir.PathOf("to-null"), "bytes", error)) << error;
  EXPECT_FALSE(WriteFileReplacing(dir.PathOf("full"), "bytes", error));
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  const std::string_view pieces[] = {"", "by", "tes"};
  EXPECT_TRUE(WriteFileReplacing(dir.PathOf("to-null"), pieces, error)) << error;
  // The single write above left the same ENOSPC text in error. Without clearing it, the check on
  // the write in pieces could pass on the old message.
  error.clear();
  EXPECT_FALSE(WriteFileReplacing(dir.PathOf("full"), pieces, error));
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
  EXPECT_EQ(KindOf(dir.PathOf("null")), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(KindOf(dir.PathOf("full")), static_cast<mode_t>(S_IFCHR));
  EXPECT_TRUE(IsLink(dir.PathOf("to-null")));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"fifo", "folder", "full", "loop-a", "loop-b",
                                                  "null", "socket", "to-null"}))
      << "no temporary is left";
}

TEST(KitFiles, StagedOutputsAppearTogetherOrNotAtAll) {
  TempDir dir;
  dir.Write("keep.bin", "old bin");
  std::string error;
  {
    // The inner block ends the life of outputs before the folder is examined, so the checks after
    // it see what its destructor leaves.
    StagedOutputs outputs;
    ASSERT_TRUE(outputs.Add(dir.PathOf("a.gltf"), "json", error)) << error;
    ASSERT_TRUE(outputs.Add(dir.PathOf("keep.bin"), "new bin", error)) << error;
    // The same file under another name is refused.
    EXPECT_FALSE(outputs.Add(dir.Path() + "/./a.gltf", "again", error));
    EXPECT_NE(error.find("also"), std::string::npos) << error;
    // Not committed: nothing appears, nothing is replaced, no temporary stays.
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"keep.bin"});
  EXPECT_EQ(dir.Read("keep.bin"), "old bin");
  {
    StagedOutputs outputs;
    ASSERT_TRUE(outputs.Add(dir.PathOf("a.gltf"), "json", error)) << error;
    ASSERT_TRUE(outputs.Add(dir.PathOf("keep.bin"), "new bin", error)) << error;
    ASSERT_TRUE(outputs.Commit(error)) << error;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.gltf", "keep.bin"}));
  EXPECT_EQ(dir.Read("keep.bin"), "new bin");

  // A device that fails comes first, so the files are left as they were.
  if (!test::MakeCharDevice(dir, "full", 7)) GTEST_SKIP() << "no device nodes can be made here";
  {
    StagedOutputs outputs;
    // The file is added before the device on purpose: committing in the order of Add would have
    // replaced keep.bin before the device failed.
    ASSERT_TRUE(outputs.Add(dir.PathOf("keep.bin"), "newer bin", error)) << error;
    ASSERT_TRUE(outputs.Add(dir.PathOf("full"), "bytes", error)) << error;
    EXPECT_FALSE(outputs.Commit(error));
  }
  EXPECT_EQ(dir.Read("keep.bin"), "new bin");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.gltf", "full", "keep.bin"}));
}

TEST(KitFiles, AFullDiskOrFileSizeLimitLeavesTheOldFile) {
  TempDir dir;
  dir.Write("out.txt", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit and the ignored signal would otherwise stay with the whole test program. The child
  // leaves by _exit, so it runs no destructors and no further tests.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 16 bytes, so the 100 byte write cannot finish. With SIGXFSZ
    // ignored, passing the limit gives the error EFBIG instead of ending the process.
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool written = WriteFileReplacing(dir.PathOf("out.txt"), std::string(100, 'x'), error);
    ::_exit(!written && error.find(std::strerror(EFBIG)) != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit is an EFBIG error";
  EXPECT_EQ(dir.Read("out.txt"), "old");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.txt"});
}

// In a child process, so that the signal's end of the process is the child's.
TEST(KitSignals, AStopSignalRemovesTheTemporariesAndEndsWith128PlusIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallStopSignals();
      StagedOutputs outputs;
      std::string error;
      // Status 3 means that staging failed, and 4 below that the process outlived the signal.
      // Neither can be mistaken for 128 plus a signal number.
      if (!outputs.Add(dir.PathOf("out.txt"), "bytes", error)) ::_exit(3);
      ::kill(::getpid(), signal);
      ::pause();
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must exit by itself with that status, for instance 143 for SIGTERM, which is 15.
    // Being killed by the signal would fail here.
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_TRUE(dir.List().empty()) << "a temporary was left: " << dir.List().front();
  }
}

TEST(KitSignals, WithAHandlerTheRunGoesOnButNoFileGetsItsName) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallStopSignals();
    // The handler does nothing; having one set is what lets the process carry on after the signal.
    SetStopHandler([](int) {});
    StagedOutputs outputs;
    std::string error;
    if (!outputs.Add(dir.PathOf("staged.txt"), "bytes", error)) ::_exit(3);
    ::kill(::getpid(), SIGTERM);
    while (StopSignal() == 0) ::usleep(1000);
    // The order matters: the message from Commit is searched before the next write can overwrite
    // error. Both the staged file and a new one have to be refused.
    const bool refused = !outputs.Commit(error) && error.find("stopped") != std::string::npos &&
                         !WriteFileReplacing(dir.PathOf("later.txt"), "bytes", error);
    AllowFilesAfterStop();
    // The same call that was just refused must work once files are allowed again, although the
    // stop signal has already come.
    const bool report = WriteFileReplacing(dir.PathOf("report.json"), "{}", error);
    ::_exit(refused && report ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's _exit skips the destructor of outputs, so the staged temporary must already have
  // been removed by then.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"report.json"});
}

}  // namespace
}  // namespace rigport
