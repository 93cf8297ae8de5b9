// rigkit batch against hostile names and careless use: nothing written
// outside OUT or in SRC, no two models in one folder, files that are no
// regular files, paths past the system's limit, stops by signal, a killed
// run's litter, full disks and closed pipes, a rigport that writes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "BatchTestSupport.hpp"

namespace rigport::test {
namespace {

namespace fs = std::filesystem;

// Every name under root that is one of rigkit's temporaries.
std::vector<std::string> Litter(const std::string& root) {
  std::vector<std::string> litter;
  for (const std::string& entry : Entries(root)) {
    if (entry.find(".rigkit-") != std::string::npos &&
        entry.find(".rigkit-batch") == std::string::npos) {
      litter.push_back(entry);
    }
  }
  return litter;
}

// A model of many triangles, for texts larger than a file-size limit.
std::string LargeModel(int triangles) {
  std::vector<std::string> lines = Model(kBox, 0);
  lines.pop_back();  // "end"
  for (int t = 0; t < triangles; ++t) {
    lines.push_back("skin");
    for (int c = 0; c < 3; ++c) {
      lines.push_back("0 " + std::to_string(t) + ".5 " + std::to_string(c) + " 2 0 0 1 0.5 0.5");
    }
  }
  lines.push_back("end");
  return CrLf(lines);
}

TEST(KitBatchSafety, NamesOfDotsStayInOutAndApart) {
  TempDir dir;
  std::vector<std::string> cut = Model(kBox, 3);
  cut.resize(cut.size() - 3);  // refused: rigport stops in the triangles
  WriteTree(dir.PathOf("src"), {{"..smd", Lf(Model(kHero, 0))},
                                {"...smd", Lf(cut)},
                                {"sub/...smd", Lf(Model(kHero, 5))},
                                {"notes.smd", Lf(Anim(kHero, 2))}});
  // A user's files beside OUT and above it, under batch's names.
  fs::create_directories(dir.PathOf("work/out"));
  for (const std::string& place : {std::string("work"), std::string()}) {
    for (const char* name : {"notes.txt", "cache.dat", "scale.txt", "..txt"}) {
      dir.Write((place.empty() ? "" : place + "/") + name, std::string("mine: ") + name);
    }
  }
  // Everything but what is in OUT, with its bytes.
  const auto outside = [&] {
    std::vector<std::string> entries;
    for (const std::string& entry : Entries(dir.Path())) {
      if (entry.rfind("work/out/", 0) == 0) continue;
      entries.push_back(entry +
                        (fs::is_regular_file(dir.PathOf(entry)) ? ": " + dir.Read(entry) : ""));
    }
    return entries;
  };
  const std::vector<std::string> before = outside();
  BatchOptions options = Options(dir);
  options.output = dir.PathOf("work/out");
  options.jsonReport = "-";
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 1) << run.err;  // the cut model
  EXPECT_EQ(outside(), before);
  // Each model in a folder of its own, the animation converted after each
  // model of its nodes (the same as by hand proves which cache.dat it met).
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("work/out/_."), "..smd", "..txt",
                     {{"notes.smd", "notes.txt"}}, "1\r\n0\r\n");
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("work/out/sub/_.."), "sub/...smd", "...txt",
                     {{"notes.smd", "notes.txt"}}, "1\r\n0\r\n");
  EXPECT_FALSE(dir.Exists("work/out/_.."));  // refused: nothing left
  EXPECT_NE(run.err.find("renamed (3):\n  ...smd -> _../...txt: a name in OUT cannot be \"..\"\n"
                         "  ..smd -> _./..txt: a name in OUT cannot be \".\"\n"),
            std::string::npos)
      << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["models"][1]["directory"], "_.");
  EXPECT_EQ(report["models"][1]["renamed"], "a name in OUT cannot be \".\"");
}

TEST(KitBatchSafety, TwoNamesOfOneFolderInOutGoToOneModelOnly) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"a/m.smd", Lf(Model(kBox, 0))}, {"b/m.smd", Lf(Model(kBox, 6))}});
  fs::create_directories(dir.PathOf("out/a"));
  fs::create_directory_symlink("a", dir.PathOf("out/b"));  // the user's own link in OUT
  BatchOptions options = Options(dir);
  options.jsonReport = "-";
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 1);
  const nlohmann::json report = nlohmann::json::parse(run.out);
  std::vector<std::string> statuses;
  for (const nlohmann::json& model : report["models"]) statuses.push_back(model["status"]);
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"converted", "refused"})) << run.err;
  EXPECT_NE(run.err.find("under another name; rename one of them"), std::string::npos) << run.err;
  const bool aWon = report["models"][0]["status"] == "converted";
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/a/m"), aWon ? "a/m.smd" : "b/m.smd",
                     "m.txt", {}, "1\r\n0\r\n");
}

TEST(KitBatchSafety, FilesThatAreNoRegularFilesAreNamedNotRead) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}});
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;  // makes src/NAME
    const char* reason;
  };
  const bool devices = MakeCharDevice(dir, "null", 3);  // private nodes, never /dev's
  const auto link = [&](const std::string& target) {
    return [&, target](const std::string& name) {
      return ::symlink(dir.PathOf(target).c_str(), dir.PathOf("src/" + name).c_str()) == 0;
    };
  };
  const std::vector<Case> cases = {
      {"m/fifo.smd",
       [&](const std::string& name) {
         return ::mkfifo(dir.PathOf("src/" + name).c_str(), 0600) == 0;
       },
       "it is a FIFO"},
      {"m/socket.smd",
       [&](const std::string& name) {
         MakeSocket(dir, "src/" + name);
         return true;
       },
       "it is a socket"},
      {"m/link-to-fifo.smd", link("src/m/fifo.smd"), "it is a FIFO"},
      {"m/device.smd",
       [&](const std::string& name) { return MakeCharDevice(dir, "src/" + name, 5); },
       "it is a character device"},
      {"m/link-to-device.smd",
       [&](const std::string& name) { return devices && link("null")(name); },
       "it is a character device"},
  };
  std::vector<const Case*> made;
  for (const Case& c : cases) {
    if (c.make(c.name)) made.push_back(&c);
  }
  ASSERT_GE(made.size(), 3u);  // devices need root; the rest always
  BatchOptions options = Options(dir);
  options.jsonReport = "-";
  const BatchRun run = Batch(options);  // a FIFO read would never end
  EXPECT_EQ(run.status, 1);
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["unreadable"].size(), made.size()) << run.err;
  for (const Case* c : made) {
    bool named = false;
    for (const nlohmann::json& u : report["unreadable"]) {
      named |=
          u["file"] == c->name && std::string(u["message"]).find(c->reason) != std::string::npos;
    }
    EXPECT_TRUE(named) << c->name << ": " << run.err;
  }
  EXPECT_TRUE(dir.Exists("out/m/m/m.txt"));
}

TEST(KitBatchSafety, AReportToADeviceIsWrittenThroughIt) {
  TempDir dir;
  if (!MakeCharDevice(dir, "null", 3) || !MakeCharDevice(dir, "full", 7)) {
    GTEST_SKIP() << "making device nodes needs root";
  }
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}});
  BatchOptions options = Options(dir);
  options.jsonReport = dir.PathOf("null");
  EXPECT_EQ(Batch(options).status, 0);
  struct stat st;
  ASSERT_EQ(::lstat(dir.PathOf("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // never replaced by a file
  options.jsonReport = dir.PathOf("full");
  const BatchRun full = Batch(options);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  ASSERT_EQ(::lstat(dir.PathOf("full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Folders made and removed by descriptor: their paths are past PATH_MAX.
void MakeDeepFolder(int fd, const std::vector<std::string>& names, const std::string& file,
                    const std::string& bytes) {
  int at = ::dup(fd);
  for (const std::string& name : names) {
    ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
    const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = next;
  }
  const int out = ::openat(at, file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(out);
  ::close(at);
}

void RemoveByDescriptor(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  std::vector<std::string> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      entries.emplace_back(entry->d_name);
    }
  }
  for (const std::string& entry : entries) RemoveByDescriptor(::dirfd(dir), entry.c_str());
  ::closedir(dir);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

TEST(KitBatchSafety, FilesDeeperThanPathMaxAreNamedNotRead) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"top.smd", Lf(Model(kBox, 0))}});
  const std::vector<std::string> names(30, std::string(150, 'd'));  // 4530 bytes below SRC
  const int src = ::open(dir.PathOf("src").c_str(), O_RDONLY | O_DIRECTORY);
  MakeDeepFolder(src, names, "deep.smd", Lf(Model(kBox, 2)));
  BatchOptions options = Options(dir);
  options.jsonReport = "-";
  const BatchRun run = Batch(options);
  RemoveByDescriptor(src, names[0].c_str());
  ::close(src);
  EXPECT_EQ(run.status, 1) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["unreadable"].size(), 1u) << run.err;
  const std::string file = report["unreadable"][0]["file"];
  EXPECT_EQ(file.substr(file.size() - 9), "/deep.smd");
  EXPECT_NE(std::string(report["unreadable"][0]["message"]).find("PATH_MAX"), std::string::npos);
  EXPECT_TRUE(dir.Exists("out/top/top.txt"));
}

TEST(KitBatchSafety, ManyJobsStartNoMoreThreadsThanThereIsWork) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}, {"m/w.smd", Lf(Anim(kBox, 2))}});
  const RunResult run = RunRigkit(dir, {"batch", "src", "out", "--jobs", "100000", "--json", "-"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_LE(report["jobs"], 2);
  EXPECT_NE(run.err.find("rigkit batch: 1 model, 1 animation; 2 of 2 runs converted"),
            std::string::npos);
}

TEST(KitBatchSafety, ARigportThatWritesNothingConvertsNothing) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}, {"m/w.smd", Lf(Anim(kBox, 2))}});
  struct Case {
    const char* what;
    std::string script;
    const char* missing;
  };
  const std::vector<Case> cases = {
      {"nothing at all", "#!/bin/sh\nexit 0\n", "m/m/m.txt"},
      {"a text but no cache.dat", "#!/bin/sh\necho text > \"$3\"\n", "cache.dat"},
  };
  for (const Case& c : cases) {
    dir.Write("fake", c.script);
    fs::permissions(dir.PathOf("fake"), fs::perms::owner_all);
    BatchOptions options = Options(dir);
    options.rigport = dir.PathOf("fake");
    const BatchRun run = Batch(options);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("rigport ended with status 0 but wrote no regular file \"" +
                           std::string(c.missing) + "\""),
              std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("0 of 2 runs converted, 1 refused, 1 not converted"), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_FALSE(dir.Exists("out/m")) << c.what;
  }
}

TEST(KitBatchSafety, AFileSizeLimitIsAWriteFailureWithTheFileNamed) {
  struct Case {
    const char* what;
    std::vector<std::string> rigport;  // the options that name it
    std::vector<std::string> named;    // in the summary
    bool lfConverts;                   // its fixed copy is never a file
  };
  const std::vector<Case> cases = {
      // rigport's own stop for its text, named below OUT; rigkit's for the
      // fixed copy.
      {"a rigport program",
       {"--rigport", RIGPORT_BINARY},
       {"  big/big.smd -> big/big/big.txt: RunError #305 at ", "\"big/big/big.txt\"",
        "  lf/lf.smd -> lf/lf/lf.txt: rigkit: cannot write \"the fixed copy of lf/lf.smd\": File "
        "too large"},
       false},
      // rigkit writes the text the library made, and names it below OUT.
      {"the library",
       {},
       {"  big/big.smd -> big/big/big.txt: rigkit: cannot write \"big/big/big.txt\": File too "
        "large\n"},
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteTree(dir.PathOf("src"), {{"big/big.smd", LargeModel(1000)},  // its text passes it
                                  {"lf/lf.smd", Lf(Model(kBox, 0)) + std::string(70000, '\n')},
                                  {"ok/ok.smd", CrLf(Model(kBox, 1))}});
    RunOptions limited;
    limited.fileSizeLimit = 60000;
    std::vector<std::string> args = {"batch", "src", "out"};
    args.insert(args.end(), c.rigport.begin(), c.rigport.end());
    const RunResult run = RunProgram(RIGKIT_BINARY, dir, args, limited);
    EXPECT_EQ(run.exitStatus, 1) << c.what << ": " << run.err;
    for (const std::string& named : c.named) {
      EXPECT_NE(run.err.find(named), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_TRUE(dir.Exists("out/ok/ok/ok.txt")) << c.what;
    EXPECT_FALSE(dir.Exists("out/big")) << c.what;
    EXPECT_EQ(dir.Exists("out/lf/lf/lf.txt"), c.lfConverts) << c.what;
    EXPECT_EQ(Litter(dir.Path()), std::vector<std::string>{}) << c.what;
    // The report past the limit: named, and no temporary left.
    RunOptions tiny;
    tiny.fileSizeLimit = 1000;
    args.insert(args.end(), {"--json", dir.PathOf("r.json")});
    const RunResult report = RunProgram(RIGKIT_BINARY, dir, args, tiny);
    EXPECT_EQ(report.exitStatus, 1) << c.what;
    EXPECT_NE(report.err.find("cannot write \"" + dir.PathOf("r.json") + "\": File too large"),
              std::string::npos)
        << c.what << ": " << report.err;
    EXPECT_FALSE(dir.Exists("r.json")) << c.what;
    EXPECT_EQ(Litter(dir.Path()), std::vector<std::string>{}) << c.what;
  }
}

TEST(KitBatchSafety, AClosedPipeIsAFailureNotASilentEnd) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}});
  const std::string rigkit = RIGKIT_BINARY;
  struct Case {
    const char* what;
    std::string redirect;
  };
  // The reader of the pipe is gone before rigkit writes; the status is kept.
  const std::vector<Case> cases = {
      {"standard output, --json -", "--json - 2>/dev/null"},
      {"standard error", "2>&1 >/dev/null"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.PathOf("out"));
    const std::string script = "( sleep 0.2; \"" + rigkit + "\" batch src out --rigport \"" +
                               RIGPORT_BINARY + "\" " + c.redirect + "; echo $? > status ) | true";
    const RunResult run = RunProgram("/bin/sh", dir, {"-c", script}, RunOptions{});
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(dir.Read("status"), "1\n") << c.what;
    EXPECT_TRUE(dir.Exists("out/m/m/m.txt")) << c.what;  // the work was done
  }
}

// rigkit batch started in the background, with a rigport that writes part
// of its text and waits in the folders named slow.
class Background {
 public:
  Background(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = dir.PathOf("batch.out");
    const std::string err = dir.PathOf("batch.err");
    std::vector<std::string> strings = {RIGKIT_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::chdir(dir.Path().c_str()) != 0) ::_exit(127);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::alarm(60);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  // The exit status, or -1 after a signal or 20 seconds.
  int Wait() {
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    return -1;
  }
  void Signal(int signal) { ::kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
};

// The fake rigport's pid, once it waits.
pid_t Waiting(const TempDir& dir) {
  return static_cast<pid_t>(std::stol(dir.Read("waiting")));
}

// Whether the process is gone, within a few seconds.
bool Ends(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A tree whose slow/ model the fake rigport never finishes, and a rigport
// that does so: it writes part of its text, says it is waiting, and sleeps.
void WriteSlowTree(const TempDir& dir) {
  WriteTree(dir.PathOf("src"), {{"quick/q.smd", LargeModel(50)},
                                {"quick/walk.smd", Lf(Anim(kBox, 3))},
                                {"slow/s.smd", Lf(Model(kHero, 0))},
                                {"slow/run.smd", Lf(Anim(kHero, 2))}});
  dir.Write("fake",
            "#!/bin/sh\ncase \"$PWD\" in */slow/*)\n  printf partial > \"$3\"\n"
            "  printf partial > cache.dat\n  echo $$ > \"" +
                dir.PathOf("waiting.pid") + "\"\n  mv \"" + dir.PathOf("waiting.pid") + "\" \"" +
                dir.PathOf("waiting") + "\"\n  exec sleep 30;;\nesac\nexec \"" + RIGPORT_BINARY +
                "\" \"$@\"\n");
  fs::permissions(dir.PathOf("fake"), fs::perms::owner_all);
}

// Every output the report calls converted is as by hand; nothing else of
// the run is in OUT, and no temporary anywhere.
void ExpectOnlyFinishedOutputs(const TempDir& dir, const nlohmann::json& report) {
  Tree expected;
  for (const nlohmann::json& model : report["models"]) {
    if (model["status"] != "converted") continue;
    std::vector<std::pair<std::string, std::string>> animations;
    for (const nlohmann::json& anim : model["animations"]) {
      if (anim["status"] != "converted") continue;
      const std::string output = anim["output"];
      animations.emplace_back(anim["file"], output.substr(output.rfind('/') + 1));
    }
    const std::string output = model["output"];
    const std::string directory = model["directory"];
    ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/" + directory), model["file"],
                       output.substr(output.rfind('/') + 1), animations, "1\r\n0\r\n");
    for (const auto& [name, bytes] : ReadTree(dir.PathOf("out/" + directory))) {
      expected[directory + "/" + name] = bytes;
    }
  }
  EXPECT_EQ(ReadOutputs(dir.PathOf("out")), expected);
  EXPECT_EQ(Litter(dir.Path()), std::vector<std::string>{});
}

TEST(KitBatchSafety, AStopSignalEndsTheRunWithAReportAndNoUnfinishedOutput) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    WriteSlowTree(dir);
    Background batch(dir, {"batch", "src", "out", "--rigport", dir.PathOf("fake"), "--json",
                           "report.json", "--jobs", "2"});
    ASSERT_TRUE(WaitFor(dir.PathOf("waiting"))) << signal;
    batch.Signal(signal);
    EXPECT_EQ(batch.Wait(), 128 + signal) << dir.Read("batch.err");
    const std::string err = dir.Read("batch.err");
    EXPECT_NE(err.find("rigkit batch: interrupted by SIG"), std::string::npos) << err;
    const nlohmann::json report = nlohmann::json::parse(dir.Read("report.json"));
    EXPECT_EQ(report["interrupted"]["signal"], signal);
    EXPECT_EQ(report["exitStatus"], 128 + signal);
    EXPECT_FALSE(dir.Exists("out/slow/s/s.txt"));
    EXPECT_FALSE(dir.Exists("out/slow/s/cache.dat"));
    ExpectOnlyFinishedOutputs(dir, report);
    EXPECT_TRUE(Ends(Waiting(dir)));  // the child ended with the run
  }
}

// Far more work for the library than the moment a signal takes, on one job:
// each model converts as soon as it is read, its outputs kept in
// temporaries until all 600 files are read.
Tree ManyModels() {
  Tree tree;
  for (int m = 0; m < 300; ++m) {
    std::string folder = "m";  // by appends, which GCC 12's -Wrestrict does not misread
    folder += std::to_string(m);
    tree[folder + "/m.smd"] = LargeModel(300);
    tree[folder + "/walk.smd"] = Lf(Anim(kBox, 20));
  }
  return tree;
}

// The library converts in this process, so a stop has no child to end: the
// file under way finishes in memory and none of its unit's outputs is kept.
TEST(KitBatchSafety, AStopSignalEndsTheLibrarysWorkWithNoUnfinishedOutput) {
  for (const int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    WriteTree(dir.PathOf("src"), ManyModels());
    Background batch(dir, {"batch", "src", "out", "--json", "report.json", "--jobs", "1"});
    ASSERT_TRUE(WaitFor(dir.PathOf("out/m0/m"))) << signal;  // its model converts first
    batch.Signal(signal);
    EXPECT_EQ(batch.Wait(), 128 + signal) << dir.Read("batch.err");
    const nlohmann::json report = nlohmann::json::parse(dir.Read("report.json"));
    EXPECT_EQ(report["interrupted"]["signal"], signal);
    EXPECT_TRUE(report["rigport"].is_null());
    ExpectOnlyFinishedOutputs(dir, report);
  }
}

TEST(KitBatchSafety, ARerunRemovesTheLitterOfAKilledRun) {
  TempDir dir;
  WriteSlowTree(dir);
  Background batch(dir, {"batch", "src", "out", "--rigport", dir.PathOf("fake"), "--jobs", "1"});
  ASSERT_TRUE(WaitFor(dir.PathOf("waiting")));
  batch.Signal(SIGKILL);
  batch.Wait();
  ::kill(Waiting(dir), SIGKILL);                    // a killed rigkit ends no child
  EXPECT_FALSE(Litter(dir.PathOf("out")).empty());  // a killed run cleans nothing
  EXPECT_FALSE(dir.Exists("out/slow/s/s.txt"));     // but nothing half done has a final name
  const BatchRun rerun = Batch(Options(dir));
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(Litter(dir.Path()), std::vector<std::string>{});
  TempDir fresh;
  WriteSlowTree(fresh);
  BatchOptions options = Options(fresh);
  options.source = dir.PathOf("src");
  ASSERT_EQ(Batch(options).status, 0);
  EXPECT_EQ(ReadTree(dir.PathOf("out")), ReadTree(fresh.PathOf("out")));
}

TEST(KitBatchSafety, ARerunRemovesTheTemporariesOfAKilledLibraryRun) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), ManyModels());
  Background batch(dir, {"batch", "src", "out", "--jobs", "1"});
  bool kept = false;  // a model's outputs in their temporaries
  for (int i = 0; i < 2000 && !kept; ++i) {
    kept = fs::exists(dir.PathOf("out")) && !Litter(dir.PathOf("out")).empty();
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  batch.Signal(SIGKILL);
  batch.Wait();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(dir.Exists("out/m0/m/m.txt"));  // nothing half done has a final name
  const BatchRun rerun = Batch(Options(dir));
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(Litter(dir.Path()), std::vector<std::string>{});
  TempDir fresh;
  BatchOptions options = Options(fresh);
  options.source = dir.PathOf("src");
  ASSERT_EQ(Batch(options).status, 0);
  EXPECT_EQ(ReadTree(dir.PathOf("out")), ReadTree(fresh.PathOf("out")));
}

TEST(KitBatchSafety, OutInSrcThroughABindMountIsRefused) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}});
  fs::create_directories(dir.PathOf("alias"));
  if (::mount(dir.PathOf("src").c_str(), dir.PathOf("alias").c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    GTEST_SKIP() << "a bind mount needs root: " << std::strerror(errno);
  }
  const std::vector<std::string> before = Entries(dir.PathOf("src"));
  BatchOptions options = Options(dir);
  options.output = dir.PathOf("alias/out");
  const BatchRun out = Batch(options);
  options = Options(dir);
  options.jsonReport = dir.PathOf("alias/m/report.json");
  const BatchRun report = Batch(options);
  const std::vector<std::string> after = Entries(dir.PathOf("src"));
  ::umount2(dir.PathOf("alias").c_str(), MNT_DETACH);
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.err.find("lies in SRC"), std::string::npos) << out.err;
  EXPECT_EQ(report.status, 2);
  EXPECT_NE(report.err.find("lies in SRC"), std::string::npos) << report.err;
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace rigport::test
