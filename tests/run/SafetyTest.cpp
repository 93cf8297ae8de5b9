// A hostile working directory: files that are one another under other
// names, pipes and devices, limits, a closed standard output, a second run
// at the same time. Nothing is lost and nothing hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run/RunFixtures.hpp"
#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

// An animation of one node and `frames` frames.
std::string Animation(int frames) {
  // Each frame adds two lines with the same pose, so Animation(2) gives five opening lines, four
  // frame lines and the closing "end", ten in all.
  std::vector<std::string> lines = {"version 1", "nodes", "0 \"root\" -1", "end", "skeleton"};
  for (int f = 0; f < frames; ++f) {
    lines.push_back("time " + std::to_string(f));
    lines.push_back("0 1.5 2.5 3.5 0.25 0.5 0.75");
  }
  lines.push_back("end");
  return CrLf(lines);
}

// The target is stored as given and need not exist, which is how the cases below make dangling
// links. A relative target is resolved from the folder that holds the link.
void Link(const TempDir& dir, const std::string& target, const std::string& name) {
  ASSERT_EQ(::symlink(target.c_str(), dir.PathOf(name).c_str()), 0) << name;
}

// Every case: the files as set up, the run, and what must hold afterwards.
struct SameFileCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get the
  // directory as their argument.
  void (*setUp)(const TempDir&);
  std::vector<std::string> args;
  std::vector<std::string> named;  // the two names the error line must give
};

// Each case makes two of the run's files (input, output, cache.dat, scale.txt) one and the same,
// by name, path, symbolic link or hard link. The run must stop with number 5, name both on
// standard error and leave the listing and the contents as they were.
TEST(Safety, AWrittenFileThatIsAReadOrAnotherWrittenOneIsRefusedBeforeAnythingOpens) {
  const std::vector<SameFileCase> cases = {
      {"the input is cache.dat",
       [](const TempDir& d) { d.Write("cache.dat", kOneTriangleModel); },
       {"r", "cache.dat", "out.txt"},
       {"cache.dat", "input"}},
      {"the input links to cache.dat",
       [](const TempDir& d) {
         d.Write("cache.dat", kOneTriangleModel);
         Link(d, "cache.dat", "in.smd");
       },
       {"r", "in.smd", "out.txt"},
       {"cache.dat", "in.smd"}},
      {"cache.dat links to the input",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         Link(d, "in.smd", "cache.dat");
       },
       {"r", "in.smd", "out.txt"},
       {"cache.dat", "in.smd"}},
      {"cache.dat links to scale.txt",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         // The loop has already written scale.txt, so this link leads to an existing file. Writing
         // cache.dat through it would overwrite the scale the run reads.
         Link(d, "scale.txt", "cache.dat");
       },
       {"r", "in.smd", "out.txt"},
       {"cache.dat", "scale.txt"}},
      {"OUTPUT is a dangling link to cache.dat",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         // No cache.dat exists yet, so there is no file to compare with. The clash shows only when
         // the link is followed to the name it would create.
         Link(d, "cache.dat", "out.txt");
       },
       {"r", "in.smd", "out.txt"},
       {"out.txt", "cache.dat"}},
      {"cache.dat is a dangling link to OUTPUT",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         Link(d, "out.txt", "cache.dat");
       },
       {"r", "in.smd", "out.txt"},
       {"out.txt", "cache.dat"}},
      {"OUTPUT is a dangling link, through a folder link, to cache.dat in mode s",
       [](const TempDir& d) {
         d.Write("in.smd", Animation(2));
         // The link "here" leads back to this folder, so out.txt goes through here/cache.dat to
         // cache.dat. Comparing the link text with the plain name would not find the match.
         Link(d, ".", "here");
         Link(d, "here/cache.dat", "out.txt");
       },
       {"s", "in.smd", "out.txt"},
       {"out.txt", "cache.dat"}},
      {"OUTPUT is a hard link to the input",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         // A hard link has no target to follow: both names are equal entries for one file, so
         // paths alone cannot show that they are the same.
         ASSERT_EQ(::link(d.PathOf("in.smd").c_str(), d.PathOf("out.txt").c_str()), 0);
       },
       {"o", "in.smd", "out.txt"},
       {"out.txt", "in.smd"}},
      {"OUTPUT is scale.txt by a path through a subfolder",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         // On POSIX systems "sub/.." resolves only if sub exists, so without this folder the path
         // would not lead to scale.txt.
         ASSERT_EQ(::mkdir(d.PathOf("sub").c_str(), 0755), 0);
       },
       {"r", "in.smd", "sub/../scale.txt"},
       {"sub/../scale.txt", "scale.txt"}},
  };
  for (const SameFileCase& c : cases) {
    TempDir dir;
    // This must come before setUp, since some cases count on an existing scale.txt.
    dir.Write("scale.txt", kPlainScale);
    c.setUp(dir);
    const std::vector<std::string> before = dir.List();
    std::vector<std::string> contents;
    for (const std::string& name : before) {
      struct stat st;
      // The call follows links, so a link to a regular file is recorded with the contents of its
      // target. Dangling links and folders get the placeholder text instead.
      contents.push_back(::stat(dir.PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode)
                             ? dir.Read(name)
                             : std::string("(not a file)"));
    }
    const RunResult run = RunRigport(dir, c.args);
    EXPECT_TRUE(IsStopLine(run.out, 5)) << c.what << ": " << run.out;
    EXPECT_EQ(run.exitStatus, 4) << c.what;
    for (const std::string& name : c.named) {
      EXPECT_NE(run.err.find(name), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_EQ(dir.List(), before) << c.what;
    for (std::size_t i = 0; i < before.size(); ++i) {
      struct stat st;
      // If the run had created the target of a dangling link, the check would now see a regular
      // file and compare its bytes with the placeholder, which fails. A file that vanished is
      // caught by the listing above.
      if (::stat(dir.PathOf(before[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(dir.Read(before[i]), contents[i]) << c.what << ": " << before[i];
      }
    }
  }
}

// The counterpart of the test before: links as such are allowed, as long as they do not make two
// of the run's files one. The output is written through the dangling link, which creates
// elsewhere.txt.
TEST(Safety, ALinkToAnotherFileIsNoSameFile) {
  TempDir dir;
  dir.Write("scale.txt", kPlainScale);
  dir.Write("model.smd", kOneTriangleModel);
  Link(dir, "model.smd", "in.smd");
  Link(dir, "elsewhere.txt", "out.txt");  // dangling, but not to a file the run uses
  const RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(dir.Read("elsewhere.txt").substr(0, 7), "verts\r\n");
  EXPECT_EQ(dir.Read("model.smd"), kOneTriangleModel);
}

// Mode 0600 lets the owner read and write, so permissions are no reason for the run to fail on the
// pipe.
void MakeFifo(const TempDir& dir, const std::string& name) {
  ASSERT_EQ(::mkfifo(dir.PathOf(name).c_str(), 0600), 0);
}

void MakeSocket(const TempDir& dir, const std::string& name) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  // The zeroed address supplies the null after the path, because std::string::copy does not write
  // one.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.PathOf(name);
  // Strictly less, so that at least one zero byte remains behind the path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  // Binding is what creates the socket file. Nothing listens on it, as the tests need only its
  // file type.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);  // the socket file stays
}

// One run on an unusual kind of file. With exit status 0 the number is not looked at, and standard
// output must be empty.
struct KindCase {
  const char* what;
  void (*setUp)(const TempDir&);
  std::vector<std::string> args;
  int exitStatus;
  int number;  // of the stop line, when the run stops
};

// The same kinds are tried as input, scale.txt, cache.dat and output. Not everything other than a
// regular file is refused: /dev/null is accepted as output and the run succeeds, while /dev/full
// fails only when written, with 305 instead of 5.
TEST(Safety, PipesSocketsAndEndlessDevicesAreRefusedAtOnce) {
  const std::vector<KindCase> cases = {
      {"a FIFO as input",
       [](const TempDir& d) { MakeFifo(d, "in.smd"); },
       {"r", "in.smd", "o"},
       4,
       5},
      {"a FIFO as input, mode s",
       [](const TempDir& d) { MakeFifo(d, "in.smd"); },
       {"s", "in.smd", "o"},
       4,
       5},
      {"/dev/zero as input", [](const TempDir&) {}, {"r", "/dev/zero", "o"}, 4, 5},
      {"a FIFO as scale.txt",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         MakeFifo(d, "scale.txt");
       },
       {"r", "in.smd", "o"},
       4,
       5},
      {"a FIFO as cache.dat to read",
       [](const TempDir& d) {
         d.Write("in.smd", Animation(1));
         d.Write("scale.txt", kPlainScale);
         // Mode s reads cache.dat, while the next case has mode r write it, so both directions are
         // covered.
         MakeFifo(d, "cache.dat");
       },
       {"s", "in.smd", "o"},
       4,
       5},
      {"a FIFO as cache.dat to write",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         d.Write("scale.txt", kPlainScale);
         MakeFifo(d, "cache.dat");
       },
       {"r", "in.smd", "o"},
       4,
       5},
      {"a FIFO with no reader as OUTPUT",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         // Opening a FIFO for writing normally waits until a reader opens it, and no reader comes
         // here. The time limit below turns such a wait into a failure.
         MakeFifo(d, "o");
       },
       {"o", "in.smd", "o"},
       4,
       5},
      {"a socket as OUTPUT",
       [](const TempDir& d) {
         d.Write("in.smd", kOneTriangleModel);
         MakeSocket(d, "o");
       },
       {"o", "in.smd", "o"},
       4,
       5},
      {"a socket as input",
       [](const TempDir& d) { MakeSocket(d, "in.smd"); },
       {"o", "in.smd", "o"},
       4,
       5},
      {"/dev/null as OUTPUT of mode o",
       [](const TempDir& d) { d.Write("in.smd", kOneTriangleModel); },
       {"o", "in.smd", "/dev/null"},
       0,
       0},
      {"/dev/full as OUTPUT",
       [](const TempDir& d) { d.Write("in.smd", kOneTriangleModel); },
       {"o", "in.smd", "/dev/full"},
       4,
       305},
  };
  for (const KindCase& c : cases) {
    TempDir dir;
    c.setUp(dir);
    RunOptions options;
    options.timeoutSeconds = 10;  // a blocked open or read would hang forever
    const RunResult run = RunRigport(dir, c.args, options);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what << ": " << run.err;
    if (c.exitStatus == 4) {
      EXPECT_TRUE(IsStopLine(run.out, c.number)) << c.what << ": " << run.out;
      // Number 305 for /dev/full is a failed write, not a refusal of the file's kind, so it is
      // left out of this message check.
      if (c.number == 5) {
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos)
            << c.what << ": " << run.err;
      }
    } else {
      EXPECT_EQ(run.out, "") << c.what;
    }
  }
}

TEST(Safety, AFifoOutputWithAReaderIsRefusedBeforeAByteReachesIt) {
  TempDir dir;
  dir.Write("in.smd", kOneTriangleModel);
  MakeFifo(dir, "o");
  // Without O_NONBLOCK this open would itself wait for a writer. With the reader in place a
  // writer's open would succeed at once, so only a check of the file's kind can keep bytes out of
  // the pipe.
  const int reader = ::open(dir.PathOf("o").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunOptions options;
  options.timeoutSeconds = 10;
  const RunResult run = RunRigport(dir, {"o", "in.smd", "o"}, options);
  EXPECT_TRUE(IsStopLine(run.out, 5)) << run.out;
  char byte;
  // The result is 0 when no writer has the pipe open and -1 on an error; 1 would mean that a byte
  // had arrived.
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into the pipe
  ::close(reader);
}

TEST(Safety, AFileSizeLimitAndAClosedStandardOutputEndInTheErrorStop) {
  TempDir dir;
  dir.Write("in.smd", kOneTriangleModel);
  dir.Write("scale.txt", kPlainScale);
  RunOptions limited;
  // By the size formula in ReferenceCorpusTest.cpp, three corners and one triangle take 275 + 3 *
  // 25 + 31 = 381 bytes.
  limited.fileSizeLimit = 100;  // the container alone is larger
  const RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"}, limited);
  EXPECT_TRUE(IsStopLine(run.out, 305)) << run.out;
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_NE(run.err.find("cannot write \"out.txt\""), std::string::npos) << run.err;

  RunOptions closed;
  closed.closeStdout = true;
  dir.Write("scale.txt", CrLf({"1", "1"}));  // so that "fixed" has to be written
  const RunResult noStdout = RunRigport(dir, {"r", "in.smd", "out.txt"}, closed);
  EXPECT_EQ(noStdout.exitStatus, 4);
  EXPECT_NE(noStdout.err.find("cannot write standard output"), std::string::npos) << noStdout.err;
}

// A "fixed" line on standard output promises that its frame is in the file. The test cuts the
// output at three sizes and compares the number of such lines with the "frame" lines that arrived.
TEST(Safety, NoFixedLineIsPrintedForAFrameWhoseTextFailedToReachTheFile) {
  TempDir dir;
  dir.Write("model.smd", kOneTriangleModel);
  dir.Write("anim.smd", Animation(1000));
  dir.Write("scale.txt", CrLf({"1", "1"}));
  // The model run leaves the cache.dat that the mode s runs below read.
  ASSERT_EQ(RunRigport(dir, {"r", "model.smd", "model.txt"}).exitStatus, 0);
  // The container takes 24017 bytes, the text about 38 a frame: these limits
  // stop the run inside the frames of the text.
  for (long long limit : {25000LL, 30011LL, 36000LL}) {
    // Each limit has to lie above the 24017 bytes of the container and below the roughly 38000
    // bytes of text for 1000 frames, or the run would stop too early or not at all.
    RunOptions options;
    options.fileSizeLimit = limit;
    const RunResult run = RunRigport(dir, {"s", "anim.smd", "anim.txt"}, options);
    ASSERT_EQ(run.exitStatus, 4) << limit;
    const std::string text = dir.Read("anim.txt");
    // The file is filled to the last permitted byte, so its final frame may be cut off in the
    // middle.
    ASSERT_EQ(text.size(), static_cast<std::size_t>(limit));
    std::size_t fixed = 0;
    for (std::size_t at = run.out.find("fixed\r\n"); at != std::string::npos;
         at = run.out.find("fixed\r\n", at + 1)) {
      ++fixed;
    }
    std::size_t frames = 0;
    // The line ends on both sides make this match whole lines only. Going on from at + 1 still
    // finds a neighbour that shares a CR LF with the last match.
    for (std::size_t at = text.find("\r\nframe\r\n"); at != std::string::npos;
         at = text.find("\r\nframe\r\n", at + 1)) {
      ++frames;
    }
    // The copy of cache.dat holds one "frame" line of its own; every other
    // one that reached the file is a frame told "fixed", and no more.
    EXPECT_GT(fixed, 0u) << limit;
    // With 600 "fixed" lines, for example, the file must hold 601 "frame" lines.
    EXPECT_EQ(fixed + 1, frames) << limit;
    EXPECT_NE(run.out.find("RunError #305"), std::string::npos) << limit;
  }
}

TEST(Safety, RunsInOneDirectoryWaitForEachOtherAndModeOWaitsForNone) {
  TempDir dir;
  dir.Write("in.smd", kOneTriangleModel);
  dir.Write("scale.txt", kPlainScale);
  // The lock is taken on the directory itself, so no lock file appears in it. O_CLOEXEC keeps the
  // descriptor from being inherited by the programs the test starts.
  const int held = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Mode o takes no lock: it ends while the lock is held.
  EXPECT_EQ(RunRigport(dir, {"o", "in.smd", "model.bin"}, 10).exitStatus, 0);

  RunResult waiting;
  // The run needs its own thread, since it cannot end until this one releases the lock.
  std::thread run([&] { waiting = RunRigport(dir, {"r", "in.smd", "out.txt"}, 20); });
  // The pause gives the run time to start and reach the lock. On a slow machine the checks below
  // may prove less, but they do not fail for that reason.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(dir.Exists("out.txt")) << "mode r went on while another run held the directory";
  EXPECT_FALSE(dir.Exists("cache.dat"));
  // The lock must go before the join, which waits for a run that is itself waiting for the lock.
  ASSERT_EQ(::flock(held, LOCK_UN), 0);
  run.join();
  ::close(held);
  // Reading the result is free of a race only after the join.
  EXPECT_EQ(waiting.exitStatus, 0) << waiting.err;
  EXPECT_EQ(dir.Read("out.txt").substr(0, 7), "verts\r\n");
}

TEST(Safety, ConcurrentModelRunsLeaveOneWholeCacheDat) {
  TempDir dir;
  dir.Write("scale.txt", kPlainScale);
  // Two models whose skeleton texts differ in every node line.
  auto model = [](int nodes, const char* parent) {
    // Builds a model without triangles: node 0 is the root and every other node has the given
    // parent. Different node counts and parents make a mixture of the two skeleton texts
    // recognizable.
    std::vector<std::string> lines = {"version 1", "nodes"};
    for (int n = 0; n < nodes; ++n) {
      lines.push_back(std::to_string(n) + " \"n\" " + (n == 0 ? "-1" : parent));
    }
    lines.insert(lines.end(), {"end", "skeleton", "time 0"});
    for (int n = 0; n < nodes; ++n) lines.push_back(std::to_string(n) + " 1 2 3 0 0 0");
    lines.insert(lines.end(), {"end", "triangles", "end"});
    return CrLf(lines);
  };
  dir.Write("a.smd", model(200, "0"));
  dir.Write("b.smd", model(150, "1"));
  // Each model first runs alone, which gives the two complete texts that count as correct later.
  ASSERT_EQ(RunRigport(dir, {"r", "a.smd", "a.txt"}).exitStatus, 0);
  const std::string cacheA = dir.Read("cache.dat");
  ASSERT_EQ(RunRigport(dir, {"r", "b.smd", "b.txt"}).exitStatus, 0);
  const std::string cacheB = dir.Read("cache.dat");
  for (int pair = 0; pair < 10; ++pair) {
    RunResult a, b;
    std::thread first([&] { a = RunRigport(dir, {"r", "a.smd", "a.txt"}); });
    std::thread second([&] { b = RunRigport(dir, {"r", "b.smd", "b.txt"}); });
    // Both threads are joined before the first ASSERT, because leaving the test with a joinable
    // thread would end the whole process.
    first.join();
    second.join();
    ASSERT_EQ(a.exitStatus, 0);
    ASSERT_EQ(b.exitStatus, 0);
    const std::string cache = dir.Read("cache.dat");
    // Either run may finish last, so both texts are accepted, but not the start of one followed by
    // the rest of the other.
    EXPECT_TRUE(cache == cacheA || cache == cacheB) << "pair " << pair << " mixed cache.dat";
  }
}

TEST(Safety, ControlCharactersInFileNamesAreEscapedOnStandardError) {
  TempDir dir;
  const RunResult run = RunRigport(dir, {"r", "two\nlines\t\x7f.smd", "out.txt"});
  EXPECT_TRUE(IsStopLine(run.out, 2)) << run.out;
  // The whole text is compared. The line end and the tab become two-character escapes and the byte
  // 0x7F becomes \x7F with an upper-case F, so the message stays on one line.
  EXPECT_EQ(run.err,
            "rigport: cannot open \"two\\nlines\\t\\x7F.smd\": No such file or directory\n");
}

}  // namespace
}  // namespace rigport::test
