// rigkit batch end to end: the working directories it makes, outputs the
// same as rigport's by hand, refused files among good ones, what it refuses
// before writing anything, and nothing ever written under SRC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KitTestSupport.hpp"
#include "kit/KitBatch.hpp"

namespace rigport::test {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

std::vector<std::string> NodeLines(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < names.size(); ++i) {
    lines.push_back(std::to_string(i) + " \"" + names[i] + "\" " +
                    std::to_string(static_cast<int>(i) - 1));
  }
  return lines;
}

// A model of a chain of nodes and a few triangles; offset moves its corners.
std::vector<std::string> Model(const std::vector<std::string>& names, int offset) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (const std::string& line : NodeLines(names)) lines.push_back(line);
  lines.insert(lines.end(), {"end", "skeleton", "time 0"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    lines.push_back(std::to_string(i) + " 0 " + std::to_string(i) + ".5 1 0 0 0.25");
  }
  lines.insert(lines.end(), {"end", "triangles"});
  for (int t = 0; t < 4; ++t) {
    lines.push_back(t % 2 ? "skin" : "cloth");
    for (int c = 0; c < 3; ++c) {
      const int v = offset + t * 3 + c;
      lines.push_back(std::to_string(c % names.size()) + " " + std::to_string(v) + " " +
                      std::to_string(v % 5) + ".125 -" + std::to_string(c) + " 0 0 1 0.5 " +
                      std::to_string(c) + ".5");
    }
  }
  lines.push_back("end");
  return lines;
}

std::vector<std::string> Anim(const std::vector<std::string>& names, int frames) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (const std::string& line : NodeLines(names)) lines.push_back(line);
  lines.insert(lines.end(), {"end", "skeleton"});
  for (int f = 0; f < frames; ++f) {
    lines.push_back("  time " + std::to_string(f));  // indented, as decompilers write it
    for (std::size_t i = 0; i < names.size(); ++i) {
      lines.push_back(std::to_string(i) + "\t" + std::to_string(f) + " 1.5e-02 " +
                      std::to_string(i) + " 0 0.5 0");
    }
  }
  lines.push_back("end");
  return lines;
}

const std::vector<std::string> kHero = {"pelvis", "spine", "head"};
const std::vector<std::string> kBox = {"lid"};

void WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    const fs::path file = fs::path(root) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
}

// Every file under root (links not followed), by relative path, with its bytes.
Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    tree[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path().string());
  }
  return tree;
}

std::vector<std::string> Names(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : tree) names.push_back(entry.first);
  return names;
}

struct Output {
  int status;
  std::string out;
  std::string err;
};

Output Batch(BatchOptions options) {
  if (options.rigport.empty()) options.rigport = RIGPORT_BINARY;
  if (options.jobs == 0) options.jobs = 4;
  std::ostringstream out, err;
  const int status = RunBatch(options, out, err);
  return {status, out.str(), err.str()};
}

BatchOptions Options(const TempDir& dir) {
  BatchOptions options;
  options.source = dir.PathOf("src");
  options.output = dir.PathOf("out");
  return options;
}

// One model's working directory as rigkit fix, rigport r and rigport s make
// it by hand in a fresh directory with the same scale.txt.
void ExpectSameAsByHand(const std::string& srcRoot, const std::string& workDir,
                        const std::string& model, const std::string& modelText,
                        const std::vector<std::pair<std::string, std::string>>& animations,
                        const std::string& scaleText, bool strict = false) {
  TempDir hand;
  hand.Write("scale.txt", scaleText);
  const auto input = [&](const std::string& source) {
    if (strict) return srcRoot + "/" + source;
    EXPECT_EQ(RunRigkit(hand, {"fix", "-q", srcRoot + "/" + source, "in.smd"}).exitStatus, 0)
        << source;
    return hand.PathOf("in.smd");
  };
  ASSERT_EQ(RunRigport(hand, {"r", input(model), modelText}).exitStatus, 0) << model;
  for (const auto& [anim, name] : animations) {
    ASSERT_EQ(RunRigport(hand, {"s", input(anim), name}).exitStatus, 0) << anim;
  }
  if (!strict) fs::remove(hand.PathOf("in.smd"));
  const Tree expected = ReadTree(hand.Path());
  const Tree actual = ReadTree(workDir);
  EXPECT_EQ(Names(actual), Names(expected)) << workDir;
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(actual.count(name) && actual.at(name) == bytes) << workDir << "/" << name;
  }
}

Tree HeroTree() {
  return {
      {"hero/meshes/hero.smd", Lf(Model(kHero, 0))}, {"hero/anims/run.smd", Lf(Anim(kHero, 3))},
      {"hero/anims/scale.smd", Lf(Anim(kHero, 2))},  // scale.txt is taken
      {"props/box.smd", CrLf(Model(kBox, 7))},       {"props/anims/idle.smd", Lf(Anim(kBox, 2))},
      {"props/more/idle.smd", CrLf(Anim(kBox, 4))},  // idle.txt is taken
  };
}

TEST(KitBatch, ConvertsATreeIntoAWorkingDirectoryPerModelAsByHand) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), HeroTree());
  const Tree before = ReadTree(dir.PathOf("src"));
  BatchOptions options = Options(dir);
  options.scale = "2.54";
  options.fixSwitch = true;
  const Output run = Batch(options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadTree(dir.PathOf("src")), before);
  const std::vector<std::string> layout = {
      "hero/meshes/hero/cache.dat", "hero/meshes/hero/hero.txt",
      "hero/meshes/hero/run.txt",   "hero/meshes/hero/scale-anims.txt",
      "hero/meshes/hero/scale.txt", "props/box/box.txt",
      "props/box/cache.dat",        "props/box/idle-more.txt",
      "props/box/idle.txt",         "props/box/scale.txt",
  };
  EXPECT_EQ(Names(ReadTree(dir.PathOf("out"))), layout);
  EXPECT_EQ(dir.Read("out/props/box/scale.txt"), "2.54\r\n1\r\n");
  ExpectSameAsByHand(
      dir.PathOf("src"), dir.PathOf("out/hero/meshes/hero"), "hero/meshes/hero.smd", "hero.txt",
      {{"hero/anims/run.smd", "run.txt"}, {"hero/anims/scale.smd", "scale-anims.txt"}},
      "2.54\r\n1\r\n");
  ExpectSameAsByHand(
      dir.PathOf("src"), dir.PathOf("out/props/box"), "props/box.smd", "box.txt",
      {{"props/anims/idle.smd", "idle.txt"}, {"props/more/idle.smd", "idle-more.txt"}},
      "2.54\r\n1\r\n");
  // One line per finished run off a terminal, then the summary.
  EXPECT_NE(run.err.find("[1/6] "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[6/6] "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("converted (6):\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  hero/anims/scale.smd -> hero/meshes/hero/scale-anims.txt\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("rigkit batch: 2 models, 4 animations; 6 of 6 runs converted, 0 refused, "
                         "0 not converted, 0 unmatched, 0 unreadable, 0 warnings; "),
            std::string::npos)
      << run.err;

  // Again into the same OUT, on one job, as on a terminal: the same files.
  const Tree first = ReadTree(dir.PathOf("out"));
  options.jobs = 1;
  options.terminal = true;
  const Output again = Batch(options);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(ReadTree(dir.PathOf("out")), first);
  EXPECT_EQ(again.err.find(": converted\n"), std::string::npos);  // no line per run
  EXPECT_NE(again.err.find("\r[6/6] "), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("left\x1b[K"), std::string::npos) << again.err;
}

TEST(KitBatch, AStrayAnimationIsUnmatchedAndTheReportSaysSo) {
  TempDir dir;
  Tree tree = HeroTree();
  tree["stray/walk.smd"] = Lf(Anim(kHero, 2));                     // no model shares a folder
  tree["hero/anims/wave.smd"] = Lf(Anim({"pelvis", "spine"}, 2));  // a node short
  WriteTree(dir.PathOf("src"), tree);
  BatchOptions options = Options(dir);
  options.jsonReport = "-";
  const Output run = Batch(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("unmatched (2):\n"
                         "  hero/anims/wave.smd: nearest model hero/meshes/hero.smd: 3 nodes in "
                         "the model, 2 in the animation; node 2 is \"head\" (parent 1) in the "
                         "model, no node in the animation\n"
                         "  stray/walk.smd: it has the nodes of hero/meshes/hero.smd, which "
                         "shares no folder with it\n"),
            std::string::npos)
      << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["exitStatus"], 1);
  EXPECT_EQ(report["summary"]["converted"], 6);
  EXPECT_EQ(report["summary"]["unmatched"], 2);
  ASSERT_EQ(report["unmatched"].size(), 2u);
  const nlohmann::json& wave = report["unmatched"][0];
  EXPECT_EQ(wave["file"], "hero/anims/wave.smd");
  EXPECT_EQ(wave["nearest"]["file"], "hero/meshes/hero.smd");
  EXPECT_EQ(wave["difference"]["node"], 2);
  EXPECT_EQ(wave["difference"]["model"]["name"], "head");
  EXPECT_TRUE(wave["difference"]["animation"].is_null());
  EXPECT_EQ(report["unmatched"][1]["sameNodesElsewhere"], nullptr);
  EXPECT_EQ(report["unmatched"][1]["nearest"]["sharesFolder"], false);
  ASSERT_EQ(report["models"].size(), 2u);
  EXPECT_EQ(report["models"][0]["file"], "hero/meshes/hero.smd");
  EXPECT_EQ(report["models"][0]["directory"], "hero/meshes/hero");
  EXPECT_EQ(report["models"][0]["animations"].size(), 2u);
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
  const Output run = Batch(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(dir.Exists("out/a/a/a.txt"));
  EXPECT_TRUE(dir.Exists("out/c/c/c.txt"));
  // A refused run leaves no output; its cache.dat would mislead a run by hand.
  EXPECT_EQ(Names(ReadTree(dir.PathOf("out/b/b"))), std::vector<std::string>{"scale.txt"});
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

TEST(KitBatch, StrictConvertsTheFilesAsTheyAre) {
  TempDir dir;
  WriteTree(dir.PathOf("src"),
            {{"m/ok.smd", CrLf(Model(kBox, 0))}, {"m/lf.smd", Lf(Model(kBox, 5))}});
  BatchOptions options = Options(dir);
  options.strict = true;
  const Output run = Batch(options);
  EXPECT_EQ(run.status, 1);
  // rigport reads LF-only lines as one: no line "nodes".
  EXPECT_NE(run.err.find("  m/lf.smd -> m/lf/lf.txt: RunError #100 at "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("rigport: m/lf.smd: line 1: "), std::string::npos) << run.err;
  ExpectSameAsByHand(dir.PathOf("src"), dir.PathOf("out/m/ok"), "m/ok.smd", "ok.txt", {},
                     "1\r\n0\r\n", true);
}

TEST(KitBatch, RefusesBeforeWritingAnything) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/a.smd", Lf(Model(kBox, 0))}});
  dir.Write("file", "x");
  fs::create_directory_symlink(dir.PathOf("src"), dir.PathOf("srclink"));
  const Tree before = ReadTree(dir.Path());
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
      {"OUT a file", [&](BatchOptions& o) { o.output = dir.PathOf("file"); }, "is no folder"},
      {"the report in SRC", [&](BatchOptions& o) { o.jsonReport = dir.PathOf("src/r.json"); },
       "lies in SRC"},
      {"SRC missing", [&](BatchOptions& o) { o.source = dir.PathOf("none"); }, "cannot read"},
      {"SRC a file", [&](BatchOptions& o) { o.source = dir.PathOf("file"); }, "cannot read"},
      {"no rigport", [&](BatchOptions& o) { o.rigport = dir.PathOf("file"); },
       "is no executable file"},
      {"scale with an exponent", [](BatchOptions& o) { o.scale = "1e3"; }, "no plain decimal"},
      {"scale with a comma", [](BatchOptions& o) { o.scale = "2,5"; }, "no plain decimal"},
      {"scale empty", [](BatchOptions& o) { o.scale = ""; }, "no plain decimal"},
      {"scale a word", [](BatchOptions& o) { o.scale = "big"; }, "no plain decimal"},
      {"scale a point", [](BatchOptions& o) { o.scale = "-."; }, "no plain decimal"},
      {"scale past a float", [](BatchOptions& o) { o.scale = std::string(40, '9'); },
       "no plain decimal"},
  };
  for (const Case& c : cases) {
    BatchOptions options = Options(dir);
    c.change(options);
    const Output run = Batch(options);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(ReadTree(dir.Path()), before) << c.what;
    EXPECT_FALSE(dir.Exists("out")) << c.what;
  }
  EXPECT_TRUE(IsPlainScale("0.0254"));
  EXPECT_TRUE(IsPlainScale("-2"));
  EXPECT_TRUE(IsPlainScale(".5"));
  // The program: a wrong command line is 2 too.
  EXPECT_EQ(RunRigkit(dir, {"batch", "src"}).exitStatus, 2);
  EXPECT_EQ(RunRigkit(dir, {"batch", "src", "out", "--jobs", "0"}).exitStatus, 2);
  EXPECT_FALSE(dir.Exists("out"));
}

TEST(KitBatch, FolderLinksAreNotFollowedAndFileLinksAreRead) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), {{"m/m.smd", Lf(Model(kBox, 0))}});
  dir.Write("elsewhere.smd", Lf(Anim(kBox, 2)));
  fs::create_directory_symlink(dir.PathOf("src"), dir.PathOf("src/m/loop"));
  fs::create_symlink(dir.PathOf("elsewhere.smd"), dir.PathOf("src/m/walk.smd"));
  const Output run = Batch(Options(dir));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      Names(ReadTree(dir.PathOf("out"))),
      (std::vector<std::string>{"m/m/cache.dat", "m/m/m.txt", "m/m/scale.txt", "m/m/walk.txt"}));
  // A link to nothing is named, and fails the run.
  fs::create_symlink(dir.PathOf("gone.smd"), dir.PathOf("src/m/gone.smd"));
  const Output dangling = Batch(Options(dir));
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
                                {"keep.txt", "mine"}});
  const auto everything = [&] {  // folders too
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.PathOf("src"))) {
      entries.push_back(entry.path().string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  const std::vector<std::string> entries = everything();
  const Tree before = ReadTree(dir.PathOf("src"));
  // out/a is a link into SRC; out/b/b/walk.txt a link to a file in SRC.
  fs::create_directories(dir.PathOf("out/b/b"));
  fs::create_directory_symlink(dir.PathOf("src/a"), dir.PathOf("out/a"));
  fs::create_symlink(dir.PathOf("src/keep.txt"), dir.PathOf("out/b/b/walk.txt"));
  const Output run = Batch(Options(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadTree(dir.PathOf("src")), before);
  EXPECT_EQ(everything(), entries);
  EXPECT_NE(run.err.find("  a/a.smd -> a/a/a.txt: rigkit: the folder \"" + dir.PathOf("out/a/a") +
                         "\" lies in SRC through a link"),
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
  const Output run = Batch(Options(dir));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Names(ReadTree(dir.PathOf("out"))),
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
  const Output none = Batch(Options(empty));
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.err.find("rigkit batch: 0 models, 0 animations; 0 of 0 runs converted"),
            std::string::npos)
      << none.err;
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
// directory as rigport makes it by hand, and the animation made for another
// skeleton reported.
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
}

}  // namespace
}  // namespace rigport::test
