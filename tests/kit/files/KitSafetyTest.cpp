// rigkit's file rule as the user meets it, command by command, through the
// built program: inputs that are no regular file, outputs of every kind,
// a full or closed standard output, a stop signal in the middle of a write,
// and file names that hold control bytes. Device nodes are made with mknod
// in the test's own folder, never the system's /dev.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "kit/KitTestSupport.hpp"

namespace rigport::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kModel = {
    "version 1", "nodes",  "0 \"root\" -1",     "1 \"arm\" 0",       "end",
    "skeleton",  "time 0", "0 0 0 0 0 0 0",     "1 1 0 0 0 0 0",     "end",
    "triangles", "skin",   "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1",
    "end"};

mode_t KindOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool NoTemporaryLeft(const TempDir& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    if (entry.path().filename().string().find(".rigkit-") != std::string::npos) return false;
  }
  return true;
}

RunResult Rigkit(const TempDir& dir, const std::vector<std::string>& args,
                 RunOptions options = {}) {
  options.timeoutSeconds = 20;  // a wait on a FIFO would end here, as a failure
  return RunProgram(RIGKIT_BINARY, dir, args, options);
}

// rigkit with its standard output sent to the file `out` in dir (a device).
RunResult RigkitWithStdoutTo(const TempDir& dir, const std::string& out,
                             const std::vector<std::string>& args) {
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > " + out, RIGKIT_BINARY};
  shell.insert(shell.end(), args.begin(), args.end());
  RunOptions options;
  options.timeoutSeconds = 20;
  return RunProgram("/bin/sh", dir, shell, options);
}

// The input kinds rigkit never reads; the device ones only when this user
// can make device nodes.
std::vector<std::string> MakeNonRegularInputs(const TempDir& dir) {
  std::vector<std::string> names = {"fifo.smd", "socket.smd"};
  EXPECT_EQ(::mkfifo(dir.PathOf("fifo.smd").c_str(), 0600), 0);
  MakeSocket(dir, "socket.smd");
  if (MakeCharDevice(dir, "zero.smd", 5)) names.push_back("zero.smd");
  return names;
}

TEST(KitFileRule, EveryCommandRefusesAnInputThatIsNoRegularFileAtOnce) {
  TempDir dir;
  dir.Write("model.smd", Lf(kModel));
  const std::vector<std::string> inputs = MakeNonRegularInputs(dir);
  const std::vector<std::string> before = dir.List();
  struct Case {
    std::vector<std::string> args;  // X stands for the input
    int status;
  };
  const Case cases[] = {
      {{"check", "X"}, 2},
      {{"check", "--json", "X"}, 2},
      {{"info", "X"}, 2},
      {{"match", "X", "model.smd"}, 2},
      {{"match", "model.smd", "X"}, 2},
      {{"preview", "X", "-o", "out.svg"}, 2},
      {{"fix", "X", "out.smd"}, 2},
      {{"export", "X", "-o", "out.glb"}, 2},
      {{"export", "model.smd", "X", "-o", "out.glb"}, 2},
  };
  for (const std::string& input : inputs) {
    for (const Case& c : cases) {
      std::vector<std::string> args = c.args;
      std::replace(args.begin(), args.end(), std::string("X"), input);
      const auto start = std::chrono::steady_clock::now();
      const RunResult run = Rigkit(dir, args);
      const std::string what = args[0] + " " + input;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << what;
      EXPECT_EQ(run.exitStatus, c.status) << what << ": " << run.err;
      EXPECT_EQ(LineCount(run.err), 1u) << what << ": " << run.err;
      EXPECT_NE(run.err.find("cannot read \"" + input + "\": "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("rigkit reads regular files only"), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("matches"), std::string::npos) << what;
      EXPECT_EQ(dir.List(), before) << what << " wrote something";
    }
  }
}

TEST(KitFileRule, ExportNeverWaitsOnATextureThatIsNoRegularFile) {
  TempDir dir;
  dir.Write("model.smd", Lf(kModel));
  ASSERT_EQ(::mkfifo(dir.PathOf("skin.png").c_str(), 0600), 0);
  const RunResult run = Rigkit(dir, {"export", "model.smd", "-o", "out.glb"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("no texture for 1 material"), std::string::npos) << run.err;
  EXPECT_TRUE(dir.Exists("out.glb"));
}

// The outputs of fix, preview and export, by the name OUT they are given.
struct OutputCommand {
  const char* what;
  std::vector<std::string> args;  // OUT stands for the output
  const char* suffix;             // the output's name ends so
};

const std::vector<OutputCommand>& OutputCommands() {
  static const std::vector<OutputCommand> commands = {
      {"fix", {"fix", "model.smd", "OUT"}, ".smd"},
      {"preview", {"preview", "model.smd", "-o", "OUT"}, ".svg"},
      {"export .glb", {"export", "model.smd", "-o", "OUT"}, ".glb"},
  };
  return commands;
}

std::vector<std::string> WithOutput(const OutputCommand& command, const std::string& out) {
  std::vector<std::string> args = command.args;
  std::replace(args.begin(), args.end(), std::string("OUT"), out);
  return args;
}

TEST(KitFileRule, DevicesAreWrittenDirectlyAndStayDevices) {
  for (const OutputCommand& command : OutputCommands()) {
    TempDir dir;
    dir.Write("model.smd", CrLf(kModel));
    const std::string null = std::string("null") + command.suffix;
    const std::string full = std::string("full") + command.suffix;
    if (!MakeCharDevice(dir, null, 3) || !MakeCharDevice(dir, full, 7)) {
      GTEST_SKIP() << "no device nodes can be made here (not root)";
    }
    const RunResult toNull = Rigkit(dir, WithOutput(command, null));
    EXPECT_EQ(toNull.exitStatus, 0) << command.what << ": " << toNull.err;
    const RunResult toFull = Rigkit(dir, WithOutput(command, full));
    EXPECT_EQ(toFull.exitStatus, 2) << command.what << ": " << toFull.err;
    EXPECT_NE(toFull.err.find("cannot write \"" + full + "\": " + std::strerror(ENOSPC)),
              std::string::npos)
        << command.what << ": " << toFull.err;
    EXPECT_EQ(KindOf(dir.PathOf(null)), static_cast<mode_t>(S_IFCHR)) << command.what;
    EXPECT_EQ(KindOf(dir.PathOf(full)), static_cast<mode_t>(S_IFCHR)) << command.what;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{full, "model.smd", null})) << command.what;
  }
}

TEST(KitFileRule, FifosAndSocketsAreRefusedAndLinksLeadToTheFileReplaced) {
  for (const OutputCommand& command : OutputCommands()) {
    TempDir dir;
    dir.Write("model.smd", CrLf(kModel));
    const std::string fifo = std::string("fifo") + command.suffix;
    const std::string socket = std::string("socket") + command.suffix;
    ASSERT_EQ(::mkfifo(dir.PathOf(fifo).c_str(), 0600), 0);
    MakeSocket(dir, socket);
    for (const std::string& out : {fifo, socket}) {
      const RunResult run = Rigkit(dir, WithOutput(command, out));
      EXPECT_EQ(run.exitStatus, 2) << command.what << " " << out << ": " << run.err;
      EXPECT_EQ(LineCount(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find("cannot write \"" + out + "\": it is a "), std::string::npos)
          << run.err;
    }
    EXPECT_EQ(KindOf(dir.PathOf(fifo)), static_cast<mode_t>(S_IFIFO)) << command.what;
    EXPECT_EQ(KindOf(dir.PathOf(socket)), static_cast<mode_t>(S_IFSOCK)) << command.what;

    // A link is followed: its target gets the output, the link stays.
    fs::create_directories(dir.PathOf("sub"));
    const std::string target = std::string("sub/target") + command.suffix;
    const std::string link = std::string("link") + command.suffix;
    dir.Write(target, "old");
    fs::create_symlink(target, dir.PathOf(link));
    const RunResult run = Rigkit(dir, WithOutput(command, link));
    EXPECT_EQ(run.exitStatus, 0) << command.what << ": " << run.err;
    EXPECT_EQ(KindOf(dir.PathOf(link)), static_cast<mode_t>(S_IFLNK)) << command.what;
    EXPECT_NE(dir.Read(target), "old") << command.what;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{fifo, link, "model.smd", socket, "sub"}));
    EXPECT_TRUE(NoTemporaryLeft(dir)) << command.what;
  }
}

TEST(KitFileRule, AWriteThatFailsKeepsTheOldFileAndNamesTheReason) {
  for (const OutputCommand& command : OutputCommands()) {
    TempDir dir;
    dir.Write("model.smd", CrLf(kModel));
    const std::string out = std::string("out") + command.suffix;
    dir.Write(out, "old");
    RunOptions options;
    options.fileSizeLimit = 160;  // every output here is longer, the message is not
    const RunResult run = Rigkit(dir, WithOutput(command, out), options);
    EXPECT_EQ(run.exitStatus, 2) << command.what << ": " << run.err;
    EXPECT_NE(run.err.find("cannot write \"" + out + "\": " + std::strerror(EFBIG)),
              std::string::npos)
        << command.what << ": " << run.err;
    EXPECT_EQ(dir.Read(out), "old") << command.what;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"model.smd", out})) << command.what;
  }
}

TEST(KitFileRule, AGltfAndItsBinAppearTogetherOrNotAtAll) {
  TempDir dir;
  dir.Write("model.smd", CrLf(kModel));
  // The .bin cannot be written: the .gltf is not written either.
  ASSERT_EQ(::mkfifo(dir.PathOf("a.bin").c_str(), 0600), 0);
  RunResult run = Rigkit(dir, {"export", "model.smd", "-o", "a.gltf"});
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_NE(run.err.find("cannot write \"a.bin\": it is a FIFO"), std::string::npos) << run.err;
  EXPECT_FALSE(dir.Exists("a.gltf"));
  // Past the file-size limit: the old pair stays as it was.
  dir.Write("b.gltf", "old json");
  dir.Write("b.bin", "old bin");
  RunOptions options;
  options.fileSizeLimit = 1000;  // the .bin (292 bytes) is within it, the .gltf (3 KB) is not
  run = Rigkit(dir, {"export", "model.smd", "-o", "b.gltf"}, options);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
  EXPECT_EQ(dir.Read("b.gltf"), "old json");
  EXPECT_EQ(dir.Read("b.bin"), "old bin");
  EXPECT_TRUE(NoTemporaryLeft(dir));
  run = Rigkit(dir, {"export", "model.smd", "-o", "b.gltf"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(dir.Read("b.bin"), "old bin");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.bin", "b.bin", "b.gltf", "model.smd"}));
}

// An LF model of about `megabytes` MB: kModel's triangle repeated.
std::string LargeLfModel(std::size_t megabytes) {
  std::string text = Lf({kModel.begin(), kModel.begin() + 12});
  const std::string triangle =
      Lf({"0 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0 0",
          "1 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 1 0",
          "1 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 0 1", "skin"});
  text.reserve(megabytes << 20);
  while (text.size() < (megabytes << 20)) text += triangle;
  return text + "0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n";
}

// A stop signal while the output is being written: the temporary goes, the
// old OUT stays, the status is 128 + the signal. The signal is sent when the
// temporary appears (inotify), so the write is under way.
TEST(KitFileRule, AStopSignalDuringTheWriteLeavesTheOldOutputAndNoTemporary) {
  TempDir dir;
  dir.Write("big.smd", LargeLfModel(48));
  dir.Write("out.smd", "old");
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    ::alarm(60);
    ::execl(RIGKIT_BINARY, RIGKIT_BINARY, "fix", "--quiet", "big.smd", "out.smd",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool signalled = false;
  alignas(inotify_event) char events[4096];
  while (!signalled) {
    pollfd wait{watch, POLLIN, 0};
    if (::poll(&wait, 1, 30000) <= 0) break;
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::strstr(event->name, ".rigkit-") != nullptr) {
        ::kill(child, SIGINT);
        signalled = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(signalled) << "no temporary appeared";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_EQ(dir.Read("out.smd"), "old");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.smd", "out.smd"}));
}

// Every command that prints data, with standard output full or closed: the
// command's error status and the reason on standard error.
TEST(KitFileRule, AFullOrClosedStandardOutputIsAnError) {
  TempDir dir;
  dir.Write("model.smd", Lf(kModel));  // LF: check and info have things to say
  const bool devices = MakeCharDevice(dir, "full", 7);
  const std::vector<std::vector<std::string>> commands = {{"check", "model.smd"},
                                                          {"check", "--json", "model.smd"},
                                                          {"info", "model.smd"},
                                                          {"info", "--json", "model.smd"},
                                                          {"match", "model.smd", "model.smd"},
                                                          {"preview", "model.smd"},
                                                          {"fix", "model.smd", "fixed.smd"}};
  for (const auto& args : commands) {
    const std::string what = args[0] + (args[1] == "--json" ? " --json" : "");
    RunOptions closed;
    closed.closeStdout = true;
    const RunResult run = Rigkit(dir, args, closed);
    EXPECT_EQ(run.exitStatus, 2) << what << ": " << run.err;
    EXPECT_NE(run.err.find("rigkit " + args[0] +
                           ": cannot write standard output: " + std::strerror(EBADF)),
              std::string::npos)
        << what << ": " << run.err;
    if (!devices) continue;
    const RunResult full = RigkitWithStdoutTo(dir, "full", args);
    EXPECT_EQ(full.exitStatus, 2) << what << ": " << full.err;
    EXPECT_NE(full.err.find("rigkit " + args[0] +
                            ": cannot write standard output: " + std::strerror(ENOSPC)),
              std::string::npos)
        << what << ": " << full.err;
  }
  if (!devices) GTEST_SKIP() << "no device nodes can be made here: the full device untried";
}

// A name with ESC, a newline, a tab, DEL and a byte that is not UTF-8.
const std::string kName = "m\x1b[31m\n\t\x7f\xff.smd";
const std::string kShown = "m\\x1B[31m\\n\\t\\x7F\xff.smd";

// No control byte but the line ends.
bool Printable(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && c != '\n') || byte == 127;
  });
}

TEST(KitFileRule, NamesWithControlBytesAreShownEscapedAndJsonNamesThemExactly) {
  TempDir dir;
  dir.Write(kName, Lf(kModel));
  const std::string out = "o\x1b]0;x\x07.smd";
  const std::string outShown = "o\\x1B]0;x\\x07.smd";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // in standard output and error together
  };
  const std::vector<Case> cases = {
      {{"check", kName}, {kShown + ":1: error: ", kShown + ": model, 1 error"}},
      {{"info", kName}, {kShown + "\n", "rigport refuses it as it is"}},
      {{"fix", kName, out}, {kShown + ":1: line ends made CR LF"}},
      {{"fix", out, out}, {"\"" + outShown + "\" is the input file"}},
      {{"preview", kName, "-o", "p.svg"}, {"rigport refuses \"" + kShown + "\" as it is stored"}},
      {{"match", kName, kName}, {kShown + ": matches " + kShown + " (2 nodes)"}},
      {{"export", kName, kName, "-o", "e.glb"}, {"animation \"m\\x1B[31m\\n\\t\\x7F"}},
      {{"check", "gone" + kName}, {"cannot read \"gone" + kShown + "\": "}},
      {{"info", "gone" + kName}, {"cannot read \"gone" + kShown + "\": "}},
  };
  for (const Case& c : cases) {
    const RunResult run = Rigkit(dir, c.args);
    const std::string what = c.args[0] + " " + c.args[1];
    EXPECT_TRUE(Printable(run.out)) << what << ": " << run.out;
    EXPECT_TRUE(Printable(run.err)) << what << ": " << run.err;
    for (const std::string& shown : c.shown) {
      EXPECT_NE((run.out + run.err).find(shown), std::string::npos)
          << what << ": " << run.out << run.err;
    }
  }
  // JSON: valid (its strings escape every byte below 32; DEL is a
  // character of its own there), the name exact in file_bytes.
  for (const char* command : {"check", "info"}) {
    const RunResult run = Rigkit(dir, {command, "--json", kName});
    const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << command << ": " << run.out;
    EXPECT_EQ(run.out.find_first_of(std::string("\x1b\t\0", 3)), std::string::npos) << command;
    const nlohmann::json& file = document["files"][0];
    EXPECT_EQ(file["file"], "m\x1b[31m\n\t\x7f\xef\xbf\xbd.smd") << command;
    EXPECT_EQ(file["file_bytes"], "6d1b5b33316d0a097fff2e736d64") << command;
  }
  const RunResult plain = Rigkit(dir, {"check", "--json", out});
  const nlohmann::json document = nlohmann::json::parse(plain.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << plain.out;
  EXPECT_EQ(document["files"][0]["file"], out);  // UTF-8: exact, and no file_bytes
  EXPECT_FALSE(document["files"][0].contains("file_bytes"));
}

}  // namespace
}  // namespace rigport::test
