// rigkit batch end to end: the working folders it makes, outputs the same
// as rigport's by hand, the folder layouts people have, names that tell
// same-named animations apart, refused files among good ones, and what it
// refuses before writing anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "BatchTestSupport.hpp"
#include "kit/files/KitText.hpp"

namespace rigport::test {
namespace {

namespace fs = std::filesystem;

Tree HeroTree() {
  return {
      {"hero/meshes/hero.smd", Lf(Model(kHero, 0))}, {"hero/anims/run.smd", Lf(Anim(kHero, 3))},
      {"hero/anims/scale.smd", Lf(Anim(kHero, 2))},  // scale.txt is taken
      {"props/box.smd", CrLf(Model(kBox, 7))},       {"props/anims/idle.smd", Lf(Anim(kBox, 2))},
      {"props/more/idle.smd", CrLf(Anim(kBox, 4))},  // two animations named idle
  };
}

TEST(KitBatch, ConvertsATreeIntoAWorkingFolderPerModelAsByHand) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), HeroTree());
  const Tree before = ReadTree(dir.PathOf("src"));
  BatchOptions options = Options(dir);
  options.scale = "2.54";
  options.fixSwitch = true;
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadTree(dir.PathOf("src")), before);
  const std::vector<std::string> layout = {
      "hero/meshes/hero/cache.dat", "hero/meshes/hero/hero.txt",
      "hero/meshes/hero/run.txt",   "hero/meshes/hero/scale-anims.txt",
      "hero/meshes/hero/scale.txt", "props/box/box.txt",
      "props/box/cache.dat",        "props/box/idle-anims.txt",
      "props/box/idle-more.txt",    "props/box/scale.txt",
  };
  EXPECT_EQ(Names(ReadOutputs(dir.PathOf("out"))), layout);
  EXPECT_EQ(dir.Read("out/props/box/scale.txt"), "2.54\r\n1\r\n");
  ExpectSameAsByHand(
      dir.PathOf("src"), dir.PathOf("out/hero/meshes/hero"), "hero/meshes/hero.smd", "hero.txt",
      {{"hero/anims/run.smd", "run.txt"}, {"hero/anims/scale.smd", "scale-anims.txt"}},
      "2.54\r\n1\r\n");
  ExpectSameAsByHand(
      dir.PathOf("src"), dir.PathOf("out/props/box"), "props/box.smd", "box.txt",
      {{"props/anims/idle.smd", "idle-anims.txt"}, {"props/more/idle.smd", "idle-more.txt"}},
      "2.54\r\n1\r\n");
  // One line per finished run off a terminal, then the summary, which names
  // every text that is not <stem>.txt and why.
  EXPECT_NE(run.err.find("[1/6] "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[6/6] "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("converted (6):\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("renamed (3):\n"
                         "  hero/anims/scale.smd -> hero/meshes/hero/scale-anims.txt: "
                         "\"scale.txt\" is the scale file\n"
                         "  props/anims/idle.smd -> props/box/idle-anims.txt: 2 animations of "
                         "this model are named \"idle\"\n"
                         "  props/more/idle.smd -> props/box/idle-more.txt: 2 animations of "
                         "this model are named \"idle\"\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("rigkit batch: 2 models, 4 animations; 6 of 6 runs converted, 0 refused, "
                         "0 not converted, 0 unmatched, 0 unreadable, 0 warnings; "),
            std::string::npos)
      << run.err;

  // Again, on one job, as on a terminal: nothing to do, the same files.
  const Tree first = ReadTree(dir.PathOf("out"));
  options.jobs = 1;
  options.terminal = true;
  const BatchRun again = Batch(options);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadTree(dir.PathOf("out")), first);
  EXPECT_EQ(again.err.find(": up to date\n"), std::string::npos);  // no line per run
  EXPECT_NE(again.err.find("\r[6/6] "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("0 of 6 runs converted, 6 up to date, 0 refused"), std::string::npos)
      << again.err;
}

// A tree per layout people keep, each converted as by hand.
TEST(KitBatch, PairsTheLayoutsPeopleHave) {
  const std::vector<std::string> kOther = {"root", "gun"};
  struct Layout {
    const char* what;
    Tree tree;
    const char* model;
    std::string directory;
    std::vector<std::pair<std::string, std::string>> animations;
  };
  const std::vector<Layout> layouts = {
      {"a decompiler's: X_reference.smd beside X_anims/",
       {{"X_reference.smd", Lf(Model(kHero, 0))},
        {"X_anims/idle.smd", Lf(Anim(kHero, 2))},
        {"X_anims/run.smd", Lf(Anim(kHero, 3))},
        {"Y_reference.smd", Lf(Model(kOther, 2))},
        {"Y_anims/fire.smd", Lf(Anim(kOther, 2))}},
       "X_reference.smd",
       "X_reference",
       {{"X_anims/idle.smd", "idle.txt"}, {"X_anims/run.smd", "run.txt"}}},
      {"a mod's: M.smd with anims/ in SRC itself",
       {{"M.smd", CrLf(Model(kHero, 1))},
        {"anims/a.smd", Lf(Anim(kHero, 2))},
        {"anims/b.smd", Lf(Anim(kHero, 1))}},
       "M.smd",
       "M",
       {{"anims/a.smd", "a.txt"}, {"anims/b.smd", "b.txt"}}},
      {"a single model's folder",
       {{"M.smd", Lf(Model(kHero, 1))}, {"idle.smd", Lf(Anim(kHero, 2))}},
       "M.smd",
       "M",
       {{"idle.smd", "idle.txt"}}},
  };
  for (const Layout& layout : layouts) {
    TempDir dir;
    WriteTree(dir.PathOf("src"), layout.tree);
    const BatchRun run = Batch(Options(dir));
    EXPECT_EQ(run.status, 0) << layout.what << ": " << run.err;
    EXPECT_EQ(run.err.find("unmatched ("), std::string::npos) << layout.what << ": " << run.err;
    ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/" + layout.directory), layout.model,
                       layout.directory + ".txt", layout.animations, "1\r\n0\r\n");
  }
}

TEST(KitBatch, SameNamedAnimationsFromSiblingFoldersAreNamedByTheirFolders) {
  TempDir dir;
  const std::vector<std::string> kLd = {"Bip01", "Bip01 Spine"};
  WriteTree(dir.PathOf("src"), {{"models/ld.smd", Lf(Model(kLd, 0))},
                                {"animations/hd/dead.smd", Lf(Anim(kLd, 2))},
                                {"animations/ld/dead.smd", Lf(Anim(kLd, 3))}});
  BatchOptions options = Options(dir);
  options.jsonReport = "-";
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectSameAsByHand(
      dir.PathOf("src"), dir.PathOf("out/models/ld"), "models/ld.smd", "ld.txt",
      {{"animations/hd/dead.smd", "dead-hd.txt"}, {"animations/ld/dead.smd", "dead-ld.txt"}},
      "1\r\n0\r\n");
  const nlohmann::json report = nlohmann::json::parse(run.out);
  const nlohmann::json& animations = report["models"][0]["animations"];
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0]["output"], "models/ld/dead-hd.txt");
  EXPECT_EQ(animations[0]["renamed"], "2 animations of this model are named \"dead\"");
  EXPECT_EQ(animations[1]["output"], "models/ld/dead-ld.txt");
  EXPECT_TRUE(report["models"][0]["renamed"].is_null());
  EXPECT_EQ(report["summary"]["renamed"], 2);
}

TEST(KitBatch, AnAnimationOfNoModelsNodesIsUnmatchedAndTheReportSaysSo) {
  TempDir dir;
  Tree tree = HeroTree();
  tree["stray/walk.smd"] = Lf(Anim(kHero, 2));                     // pairs across SRC
  tree["hero/anims/wave.smd"] = Lf(Anim({"pelvis", "spine"}, 2));  // a node short
  WriteTree(dir.PathOf("src"), tree);
  BatchOptions options = Options(dir);
  options.jsonReport = "-";
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("unmatched (1):\n"
                         "  hero/anims/wave.smd: nearest model hero/meshes/hero.smd: 3 nodes in "
                         "the model, 2 in the animation; node 2 is \"head\" (parent 1) in the "
                         "model, no node in the animation\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(dir.PathOf("out/hero/meshes/hero/walk.txt")));
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["exitStatus"], 1);
  EXPECT_EQ(report["summary"]["converted"], 7);
  EXPECT_EQ(report["summary"]["unmatched"], 1);
  ASSERT_EQ(report["unmatched"].size(), 1u);
  const nlohmann::json& wave = report["unmatched"][0];
  EXPECT_EQ(wave["file"], "hero/anims/wave.smd");
  EXPECT_EQ(wave["nearest"]["file"], "hero/meshes/hero.smd");
  EXPECT_EQ(wave["nearest"]["distance"], 1);
  EXPECT_EQ(wave["difference"]["node"], 2);
  EXPECT_EQ(wave["difference"]["model"]["name"], "head");
  EXPECT_TRUE(wave["difference"]["animation"].is_null());
  ASSERT_EQ(report["models"].size(), 2u);
  EXPECT_EQ(report["models"][0]["file"], "hero/meshes/hero.smd");
  EXPECT_EQ(report["models"][0]["directory"], "hero/meshes/hero");
  EXPECT_EQ(report["models"][0]["animations"].size(), 3u);
}

TEST(KitBatch, ARefusedModelStopsOnlyItselfAndItsAnimations) {
  TempDir dir;
  std::vector<std::string> cut = Model(kHero, 3);
  cut.resize(cut.size() - 3);  // the file ends inside the triangles
  WriteTree(dir.PathOf("src"), {{"a/a.smd", Lf(Model(kHero, 0))},
                                {"b/b.smd", Lf(cut)},
                                {"b/walk.smd", Lf(Anim(kHero, 2))},
                                {"c/c.smd", Lf(Model(kBox, 1))}});
  BatchOptions options = Options(dir);
  options.jsonReport = dir.PathOf("report.json");
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(dir.Exists("out/a/a/a.txt"));
  EXPECT_TRUE(dir.Exists("out/c/c/c.txt"));
  // A refused model leaves nothing: its cache.dat would mislead a run by hand.
  EXPECT_FALSE(dir.Exists("out/b"));
  const std::size_t refused =
      run.err.find("refused (1):\n  b/b.smd -> b/b/b.txt: RunError #100 at ");
  ASSERT_NE(refused, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": rigport: b/b.smd: ", refused), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not converted (1):\n  b/walk.smd -> b/b/walk.txt: its model b/b.smd was "
                         "not converted\n"),
            std::string::npos)
      << run.err;
  const nlohmann::json report = nlohmann::json::parse(dir.Read("report.json"));
  const nlohmann::json& b = report["models"][1];
  EXPECT_EQ(b["status"], "refused");
  EXPECT_EQ(b["stop"]["number"], 100);
  EXPECT_EQ(b["animations"][0]["status"], "not converted");
  EXPECT_EQ(report["models"][0]["status"], "converted");
  EXPECT_EQ(report["models"][2]["status"], "converted");
}

TEST(KitBatch, AMemoryBudgetBelowEveryFileRunsEachAloneToTheSameFiles) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), HeroTree());
  ASSERT_EQ(Batch(Options(dir)).status, 0);
  BatchOptions tight = Options(dir);
  tight.output = dir.PathOf("tight");
  tight.memoryBudget = 1;
  tight.jobs = 8;
  const BatchRun run = Batch(tight);
  EXPECT_EQ(run.status, 0) << run.err;
  Tree one = ReadOutputs(dir.PathOf("tight"));
  EXPECT_EQ(one, ReadOutputs(dir.PathOf("out")));
  EXPECT_EQ(one.size(), 10u);
}

TEST(KitBatch, StrictConvertsTheFilesAsTheyAre) {
  TempDir dir;
  WriteTree(dir.PathOf("src"),
            {{"m/ok.smd", CrLf(Model(kBox, 0))}, {"m/lf.smd", Lf(Model(kBox, 5))}});
  BatchOptions options = Options(dir);
  options.strict = true;
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 1);
  // rigport reads LF-only lines as one: no line "nodes".
  EXPECT_NE(run.err.find("  m/lf.smd -> m/lf/lf.txt: RunError #100 at "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("rigport: m/lf.smd: line 1: "), std::string::npos) << run.err;
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/m/ok"), "m/ok.smd", "ok.txt", {},
                     "1\r\n0\r\n", true);
}

TEST(KitBatch, TakesEveryScaleRigportReadsAndRefusesWhatItReadsAsZero) {
  struct Case {
    std::string scale;
    const char* refusal;  // nullptr: taken
  };
  const std::vector<Case> cases = {
      {"2.54", nullptr},   {"2,5", nullptr},
      {"-2", nullptr},     {".5", nullptr},
      {"0.0254", nullptr}, {"0", "as 0"},
      {"-0.0", "as 0"},    {"1e3", "as 0"},
      {"", "as 0"},        {"big", "as 0"},
      {"-.", "as 0"},      {"1\r0", "line end"},
      {"1\n", "line end"}, {std::string(40, '9'), "no finite number"},
  };
  for (const Case& c : cases) {
    const std::string refusal = ScaleRefusal(c.scale);
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, "") << c.scale;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.scale << ": " << refusal;
    }
  }
  // 2,5 goes into scale.txt as given, and rigport reads it as 2.5.
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", CrLf(Model(kBox, 0))}});
  BatchOptions options = Options(dir);
  options.scale = "2,5";
  EXPECT_EQ(Batch(options).status, 0);
  EXPECT_EQ(dir.Read("out/m/m/scale.txt"), "2,5\r\n0\r\n");
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/m/m"), "m/m.smd", "m.txt", {},
                     "2,5\r\n0\r\n");
  TempDir hand;
  hand.Write("scale.txt", "2.5\r\n0\r\n");
  ASSERT_EQ(RunRigport(hand, {"r", dir.PathOf("src/m/m.smd"), "m.txt"}).exitStatus, 0);
  EXPECT_EQ(dir.Read("out/m/m/m.txt"), hand.Read("m.txt"));
}

TEST(KitBatch, RefusesBeforeWritingAnything) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/a.smd", Lf(Model(kBox, 0))}});
  dir.Write("file", "x");
  ASSERT_EQ(::mkfifo(dir.PathOf("fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(dir.PathOf("src"), dir.PathOf("srclink"));
  const std::vector<std::string> before = Entries(dir.Path());
  struct Case {
    const char* what;
    std::function<void(BatchOptions&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"OUT is SRC", [&](BatchOptions& o) { o.output = dir.PathOf("src"); }, "lies in SRC"},
      {"OUT in SRC", [&](BatchOptions& o) { o.output = dir.PathOf("src/m/out"); }, "lies in SRC"},
      {"OUT in SRC through a link", [&](BatchOptions& o) { o.output = dir.PathOf("srclink/o"); },
       "lies in SRC"},
      {"OUT in SRC by ..", [&](BatchOptions& o) { o.output = dir.PathOf("out/../srclink/m/../x"); },
       "lies in SRC"},
      {"OUT a file", [&](BatchOptions& o) { o.output = dir.PathOf("file"); }, "is no folder"},
      {"the report in SRC", [&](BatchOptions& o) { o.jsonReport = dir.PathOf("src/r.json"); },
       "lies in SRC"},
      {"the report in SRC through a link",
       [&](BatchOptions& o) { o.jsonReport = dir.PathOf("srclink/m/r.json"); }, "lies in SRC"},
      {"the report in a working folder",
       [&](BatchOptions& o) { o.jsonReport = dir.PathOf("out/m/a/cache.dat"); },
       "lies in the working folder OUT/m/a"},
      {"the report is the manifest",
       [&](BatchOptions& o) { o.jsonReport = dir.PathOf("out/.rigkit-batch"); },
       "is rigkit batch's manifest"},
      {"the report a FIFO", [&](BatchOptions& o) { o.jsonReport = dir.PathOf("fifo"); },
       "it is a FIFO"},
      {"the report a folder", [&](BatchOptions& o) { o.jsonReport = dir.PathOf("src/m"); },
       "Is a directory"},
      {"SRC missing", [&](BatchOptions& o) { o.source = dir.PathOf("none"); }, "cannot read"},
      {"SRC a file", [&](BatchOptions& o) { o.source = dir.PathOf("file"); }, "cannot read"},
      {"no rigport", [&](BatchOptions& o) { o.rigport = dir.PathOf("file"); },
       "is no executable file"},
      {"scale read as 0", [](BatchOptions& o) { o.scale = "1e3"; }, "rigport reads it as 0"},
  };
  for (const Case& c : cases) {
    BatchOptions options = Options(dir);
    c.change(options);
    const BatchRun run = Batch(options);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(Entries(dir.Path()), before) << c.what;
  }
  // The program: a wrong command line is 2 too.
  EXPECT_EQ(RunRigkit(dir, {"batch", "src"}).exitStatus, 2);
  EXPECT_EQ(RunRigkit(dir, {"batch", "src", "out", "--jobs", "0"}).exitStatus, 2);
  EXPECT_EQ(RunRigkit(dir, {"batch", "src", "out", "--scale", "0"}).exitStatus, 2);
  EXPECT_EQ(Entries(dir.Path()), before);
}

TEST(KitBatch, RefusesAnOutputAnotherBatchIsWritingInto) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/a.smd", Lf(Model(kBox, 0))}});
  fs::create_directory(dir.PathOf("out"));
  const int fd = ::open(dir.PathOf("out").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const RunResult run = RunRigkit(dir, {"batch", "src", "out"});  // another process
  ::close(fd);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_NE(run.err.find("another rigkit batch is writing into"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(dir.PathOf("out")));
  EXPECT_EQ(RunRigkit(dir, {"batch", "src", "out"}).exitStatus, 0);
}

TEST(KitBatch, FolderLinksAreNotFollowedAndFileLinksAreRead) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}});
  dir.Write("elsewhere.smd", Lf(Anim(kBox, 2)));
  fs::create_directory_symlink(dir.PathOf("src"), dir.PathOf("src/m/loop"));
  fs::create_directory_symlink(dir.PathOf("src/m"), dir.PathOf("src/folder.smd"));
  fs::create_symlink(dir.PathOf("elsewhere.smd"), dir.PathOf("src/m/walk.smd"));
  const BatchRun run = Batch(Options(dir));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      Names(ReadOutputs(dir.PathOf("out"))),
      (std::vector<std::string>{"m/m/cache.dat", "m/m/m.txt", "m/m/scale.txt", "m/m/walk.txt"}));
  // A link to nothing is named, and fails the run.
  fs::create_symlink(dir.PathOf("gone.smd"), dir.PathOf("src/m/gone.smd"));
  const BatchRun dangling = Batch(Options(dir));
  EXPECT_EQ(dangling.status, 1);
  EXPECT_NE(dangling.err.find("unreadable (1):\n  m/gone.smd: it is a link to nothing\n"),
            std::string::npos)
      << dangling.err;
}

TEST(KitBatch, WritesThroughNoLinkIntoSrc) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"a/a.smd", Lf(Model(kBox, 0))},
                                {"b/b.smd", Lf(Model(kBox, 4))},
                                {"b/walk.smd", Lf(Anim(kBox, 2))},
                                {"c/c.smd", Lf(Model(kHero, 1))},
                                {"keep.txt", "mine"}});
  const std::vector<std::string> entries = Entries(dir.PathOf("src"));
  const Tree before = ReadTree(dir.PathOf("src"));
  TempDir elsewhere;
  // out/a is a link into SRC, out/c one out of OUT; out/b/b/walk.txt a link
  // to a file in SRC.
  fs::create_directories(dir.PathOf("out/b/b"));
  fs::create_directory_symlink(dir.PathOf("src/a"), dir.PathOf("out/a"));
  fs::create_directory_symlink(elsewhere.Path(), dir.PathOf("out/c"));
  fs::create_symlink(dir.PathOf("src/keep.txt"), dir.PathOf("out/b/b/walk.txt"));
  const BatchRun run = Batch(Options(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadTree(dir.PathOf("src")), before);
  EXPECT_EQ(Entries(dir.PathOf("src")), entries);
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  EXPECT_NE(run.err.find("  a/a.smd -> a/a/a.txt: rigkit: the folder \"" + dir.PathOf("out/a/a") +
                         "\" lies in SRC through a link"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("  c/c.smd -> c/c/c.txt: rigkit: the folder \"" + dir.PathOf("out/c/c") +
                         "\" lies outside OUT through a link"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("  b/walk.smd -> b/b/walk.txt: rigkit: \"" +
                         dir.PathOf("out/b/b/walk.txt") + "\" is a symbolic link"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(dir.Exists("out/b/b/b.txt"));
}

TEST(KitBatch, AFolderNameTakenTwiceAndAnEmptySource) {
  TempDir dir;
  // body.SMD sorts first and owns out/m/body; body.smd is refused, named.
  WriteTree(dir.PathOf("src"), {{"m/body.SMD", Lf(Model(kBox, 0))},
                                {"m/body.smd", Lf(Model(kBox, 9))},
                                {"m/walk.smd", Lf(Anim(kBox, 2))}});
  const BatchRun run = Batch(Options(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Names(ReadOutputs(dir.PathOf("out"))),
            (std::vector<std::string>{"m/body/body.txt", "m/body/cache.dat", "m/body/scale.txt",
                                      "m/body/walk.txt"}));
  EXPECT_NE(run.err.find("  m/body.smd -> m/body/body.txt: rigkit: its working folder is that of "
                         "m/body.SMD; rename one of them\n"),
            std::string::npos)
      << run.err;
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/m/body"), "m/body.SMD", "body.txt",
                     {{"m/walk.smd", "walk.txt"}}, "1\r\n0\r\n");

  TempDir empty;
  fs::create_directory(empty.PathOf("src"));
  const BatchRun none = Batch(Options(empty));
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.err.find("rigkit batch: 0 models, 0 animations; 0 of 0 runs converted"),
            std::string::npos)
      << none.err;
}

// Standard error's lines sorted, without the time taken and the progress
// lines' counts: runs end in no fixed order.
std::vector<std::string> SummaryLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < err.size()) {
    const std::size_t end = std::min(err.find('\n', begin), err.size());
    std::string line = err.substr(begin, end - begin);
    const std::size_t took = line.rfind("; ");
    if (line.rfind("rigkit batch: ", 0) == 0 && took != std::string::npos) line.resize(took);
    if (line.rfind("[", 0) == 0) line.erase(0, line.find("] ") + 2);
    lines.push_back(std::move(line));
    begin = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// SRC converted by the library and by the rigport program, each into an OUT
// of its own: the same files, the same summary and the same report, but for
// the report's "rigport" (null for the library) and "output".
void ExpectTheLibraryAsTheProgram(BatchOptions options, const TempDir& dir) {
  options.jsonReport = "-";
  options.output = dir.PathOf("by-library");
  const BatchRun library = Batch(options);
  options.output = dir.PathOf("by-program");
  options.rigport = RIGPORT_BINARY;
  const BatchRun program = Batch(options);
  EXPECT_EQ(library.status, program.status) << library.err;
  EXPECT_EQ(ReadOutputs(dir.PathOf("by-library")), ReadOutputs(dir.PathOf("by-program")));
  EXPECT_EQ(SummaryLines(library.err), SummaryLines(program.err));
  nlohmann::json byLibrary = nlohmann::json::parse(library.out);
  nlohmann::json byProgram = nlohmann::json::parse(program.out);
  EXPECT_TRUE(byLibrary["rigport"].is_null());
  EXPECT_EQ(byProgram["rigport"], RIGPORT_BINARY);
  for (nlohmann::json* report : {&byLibrary, &byProgram}) {
    report->erase("rigport");
    report->erase("output");
  }
  EXPECT_EQ(byLibrary, byProgram);
}

TEST(KitBatch, TheLibraryConvertsAsTheRigportProgram) {
  TempDir dir;
  Tree tree = HeroTree();
  std::vector<std::string> cut = Model(kHero, 3);
  cut.resize(cut.size() - 3);  // refused, with its animation
  tree["cut/cut.smd"] = Lf(cut);
  tree["cut/walk.smd"] = Lf(Anim(kHero, 2));
  tree["hero/anims/wave.smd"] = Lf(Anim({"pelvis", "spine"}, 2));  // unmatched
  WriteTree(dir.PathOf("src"), tree);
  BatchOptions options = Options(dir);
  options.scale = "2.54";
  options.fixSwitch = true;
  ExpectTheLibraryAsTheProgram(options, dir);
  options.strict = true;  // the LF files refused by rigport's reader
  TempDir strict;
  ExpectTheLibraryAsTheProgram(options, strict);
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

std::map<std::string, std::uint64_t> HashTree(const std::string& root) {
  std::map<std::string, std::uint64_t> hashes;
  for (const auto& [path, bytes] : ReadTree(root)) hashes[path] = Fnv1a(bytes);
  return hashes;
}

// The whole corpus through the program: the copy untouched, every working
// folder as rigport makes it by hand, and the animation made for another
// skeleton reported; a second run finds everything up to date.
TEST(KitBatch, TheCorpusAsByHand) {
  const std::string corpus = SharedDir("corpus");
  if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  TempDir dir;
  fs::copy(corpus, dir.PathOf("src"), fs::copy_options::recursive);
  const auto hashes = HashTree(dir.PathOf("src"));
  const RunResult run = RunRigkit(dir, {"batch", "src", "out", "--json", "report.json"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(HashTree(dir.PathOf("src")), hashes);

  const nlohmann::json report = nlohmann::json::parse(dir.Read("report.json"));
  bool attackUnmatched = false;
  for (const nlohmann::json& u : report["unmatched"]) {
    if (u["file"] != "kbat/anims/attack.smd") continue;
    attackUnmatched = true;
    EXPECT_EQ(u["nearest"]["file"], "kbat/bate.smd");
    EXPECT_EQ(u["difference"]["node"], 2);
    EXPECT_EQ(u["difference"]["model"]["name"], "vcabone_idle");
  }
  EXPECT_TRUE(attackUnmatched);
  EXPECT_NE(run.err.find("  kbat/anims/attack.smd: nearest model kbat/bate.smd: 3 nodes in the "
                         "model, 2 in the animation; node 2 is \"vcabone_idle\" (parent -1) in "
                         "the model, no node in the animation\n"),
            std::string::npos)
      << run.err;

  bool loader = false;
  std::size_t compared = 0;
  for (const nlohmann::json& model : report["models"]) {
    if (model["status"] != "converted") continue;
    std::vector<std::pair<std::string, std::string>> animations;
    for (const nlohmann::json& anim : model["animations"]) {
      const std::string output = anim["output"];
      animations.emplace_back(anim["file"], output.substr(output.rfind('/') + 1));
    }
    const std::string output = model["output"];
    const std::string directory = model["directory"];
    loader |=
        directory == "hl-unified-sdk-assets/loader/meshes/body" &&
        animations == std::vector<std::pair<std::string, std::string>>{
                          {"hl-unified-sdk-assets/loader/animations/rampwalk.smd", "rampwalk.txt"}};
    ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/" + directory), model["file"],
                       output.substr(output.rfind('/') + 1), animations, "1\r\n0\r\n");
    ++compared;
  }
  EXPECT_TRUE(loader);
  EXPECT_GE(compared, 20u);
  // The library as the program, file by file and line by line.
  BatchOptions options;
  options.source = dir.PathOf("src");
  ExpectTheLibraryAsTheProgram(options, dir);

  const auto outputs = HashTree(dir.PathOf("out"));
  const RunResult again = RunRigkit(dir, {"batch", "src", "out", "--json", "again.json"});
  EXPECT_EQ(again.exitStatus, 1) << again.err;
  EXPECT_EQ(HashTree(dir.PathOf("out")), outputs);
  const nlohmann::json second = nlohmann::json::parse(dir.Read("again.json"));
  EXPECT_EQ(second["summary"]["converted"], 0);
  EXPECT_EQ(second["summary"]["upToDate"], report["summary"]["converted"]);
}

// A path that is not UTF-8 cannot be a JSON string as it is: each path field
// of the report gets <field>_bytes beside it with its bytes, as check's file
// names do; a path that is UTF-8 gets none.
TEST(KitBatch, TheReportGivesEveryPathThatIsNotUtf8AsItsBytes) {
  TempDir dir;
  const std::string src = "src\xff", out = "out\xfe", folder = "m\xff";
  const Tree tree = {{folder + "/m\xff.smd", Lf(Model(kBox, 0))},
                     {folder + "/a\xfe.smd", Lf(Anim(kBox, 2))},
                     {folder + "/gone\xfb.smd", Lf(Anim(kBox, 2))},
                     {folder + "/w\xfd.smd", Lf(Anim(kHero, 2))},  // no model has its nodes
                     {"ok/ok.smd", CrLf(Model(kBox, 3))}};
  WriteTree(dir.PathOf(src), tree);
  // A copy: batch names the program it runs by its resolved path.
  fs::copy_file(RIGPORT_BINARY, dir.PathOf("rigport\xfa"));
  BatchOptions options = Options(dir);
  options.source = dir.PathOf(src);
  options.output = dir.PathOf(out);
  options.rigport = dir.PathOf("rigport\xfa");
  options.jsonReport = "-";
  ASSERT_EQ(Batch(options).status, 1);
  // The rerun: one output's source gone, a file that cannot be read.
  fs::remove(dir.PathOf(src + "/" + folder + "/gone\xfb.smd"));
  ASSERT_EQ(::mkfifo(dir.PathOf(src + "/" + folder + "/f\xfc.smd").c_str(), 0600), 0);
  const BatchRun run = Batch(options);
  EXPECT_EQ(run.status, 1) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.out;
  const struct {
    const char* object;  // a JSON pointer
    const char* field;
    std::string bytes;  // empty: UTF-8, no <field>_bytes
  } cases[] = {
      {"", "source", dir.PathOf(src)},
      {"", "output", dir.PathOf(out)},
      {"", "rigport", dir.PathOf("rigport\xfa")},
      {"/models/0", "file", folder + "/m\xff.smd"},
      {"/models/0", "output", folder + "/m\xff/m\xff.txt"},
      {"/models/0", "directory", folder + "/m\xff"},
      {"/models/0/animations/0", "file", folder + "/a\xfe.smd"},
      {"/models/0/animations/0", "output", folder + "/m\xff/a\xfe.txt"},
      {"/models/1", "file", ""},
      {"/models/1", "output", ""},
      {"/models/1", "directory", ""},
      {"/unmatched/0", "file", folder + "/w\xfd.smd"},
      {"/unmatched/0/nearest", "file", folder + "/m\xff.smd"},
      {"/unreadable/0", "file", folder + "/f\xfc.smd"},
  };
  for (const auto& c : cases) {
    const nlohmann::json& object = report.at(nlohmann::json::json_pointer(c.object));
    const std::string where = std::string(c.object) + "/" + c.field;
    ASSERT_TRUE(object.contains(c.field)) << where;
    if (c.bytes.empty()) {
      EXPECT_FALSE(object.contains(std::string(c.field) + "_bytes")) << where;
    } else {
      EXPECT_EQ(object.value(std::string(c.field) + "_bytes", ""), HexBytes(c.bytes)) << where;
      EXPECT_NE(std::string(object[c.field]).find("\xef\xbf\xbd"), std::string::npos) << where;
    }
  }
  EXPECT_EQ(report["models"][1]["file"], "ok/ok.smd");
  // The list of removed outputs: its bytes name by name.
  ASSERT_EQ(report["removed"].size(), 1u) << run.err;
  EXPECT_EQ(report["removed_bytes"],
            nlohmann::json::array({HexBytes(folder + "/m\xff/gone\xfb.txt")}));
}

}  // namespace
}  // namespace rigport::test
