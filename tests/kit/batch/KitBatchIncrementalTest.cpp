// A second rigkit batch into the same OUT: only what changed is converted
// again, the outputs of sources that are gone are removed (batch's own
// files only), and the tree is the one a fresh run makes; a manifest that
// cannot be trusted is not used, and then no file in OUT is removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <rigport/rigport.hpp>
#include <set>

#include "BatchTestSupport.hpp"
#include "kit/batch/BatchManifest.hpp"
#include "kit/batch/ContentHash.hpp"

namespace rigport::test {
namespace {

namespace fs = std::filesystem;

Tree ThreeModels() {
  return {{"a/a.smd", Lf(Model(kHero, 0))},        {"a/anims/walk.smd", Lf(Anim(kHero, 3))},
          {"a/anims/run.smd", Lf(Anim(kHero, 2))}, {"b/b.smd", CrLf(Model(kBox, 4))},
          {"b/open.smd", Lf(Anim(kBox, 2))},       {"c/c.smd", Lf(Model(kBox, 9))}};
}

// The statuses of a run by model directory: "converted", "up to date", ...
std::map<std::string, std::string> Statuses(const BatchRun& run) {
  std::map<std::string, std::string> statuses;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  for (const nlohmann::json& model : report["models"]) {
    std::string status = model["status"];
    for (const nlohmann::json& anim : model["animations"]) {
      if (anim["status"] != model["status"]) status += ", " + std::string(anim["status"]);
    }
    statuses[model["directory"]] = status;
  }
  return statuses;
}

BatchRun Json(BatchOptions options) {
  options.jsonReport = std::string("-");  // moved in: GCC 12's -Wrestrict misreads the copy
  return Batch(options);
}

// What a fresh run into an empty OUT makes of the same SRC and options.
Tree Fresh(BatchOptions options) {
  TempDir fresh;
  options.output = fresh.PathOf("out");
  options.jsonReport.clear();
  Batch(options);
  return ReadTree(fresh.PathOf("out"));
}

TEST(KitBatchIncremental, ASecondRunConvertsOnlyWhatChanged) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), ThreeModels());
  const BatchOptions options = Options(dir);
  ASSERT_EQ(Batch(options).status, 0);
  const Tree first = ReadTree(dir.PathOf("out"));
  ASSERT_TRUE(first.count(".rigkit-batch"));

  const BatchRun same = Json(options);
  EXPECT_EQ(same.status, 0) << same.err;
  using Statuses_ = std::map<std::string, std::string>;
  EXPECT_EQ(Statuses(same),
            (Statuses_{{"a/a", "up to date"}, {"b/b", "up to date"}, {"c/c", "up to date"}}));
  EXPECT_EQ(ReadTree(dir.PathOf("out")), first);

  struct Step {
    const char* what;
    std::function<void()> change;
    Statuses_ expected;
  };
  const std::vector<Step> steps = {
      {"an animation edited: its model's unit again",
       [&] { dir.Write("src/a/anims/run.smd", Lf(Anim(kHero, 4))); },
       {{"a/a", "converted"}, {"b/b", "up to date"}, {"c/c", "up to date"}}},
      {"the same bytes written again: nothing",
       [&] { dir.Write("src/b/b.smd", CrLf(Model(kBox, 4))); },
       {{"a/a", "up to date"}, {"b/b", "up to date"}, {"c/c", "up to date"}}},
      {"a model edited",
       [&] { dir.Write("src/c/c.smd", Lf(Model(kBox, 8))); },
       {{"a/a", "up to date"}, {"b/b", "up to date"}, {"c/c", "converted"}}},
      {"an output changed by hand",
       [&] { dir.Write("out/b/b/open.txt", "mine"); },
       {{"a/a", "up to date"}, {"b/b", "converted"}, {"c/c", "up to date"}}},
      {"an output removed by hand",
       [&] { fs::remove(dir.PathOf("out/c/c/cache.dat")); },
       {{"a/a", "up to date"}, {"b/b", "up to date"}, {"c/c", "converted"}}},
      {"the pairing changed: an animation moves to a nearer model",
       [&] { dir.Write("src/a/anims/hero2.smd", Lf(Model(kHero, 6))); },
       {{"a/a", "converted"},
        {"a/anims/hero2", "converted"},
        {"b/b", "up to date"},
        {"c/c", "up to date"}}},
  };
  for (const Step& step : steps) {
    step.change();
    const BatchRun run = Json(options);
    EXPECT_EQ(run.status, 0) << step.what << ": " << run.err;
    EXPECT_EQ(Statuses(run), step.expected) << step.what;
    EXPECT_EQ(ReadTree(dir.PathOf("out")), Fresh(options)) << step.what;
  }
  // a's animations went to hero2: a/a holds its own text alone now.
  EXPECT_EQ(Names(ReadTree(dir.PathOf("out/a/a"))),
            (std::vector<std::string>{"a.txt", "cache.dat", "scale.txt"}));
}

TEST(KitBatchIncremental, SettingsForceAndAnotherRigportOrLibraryConvertEverything) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), ThreeModels());
  BatchOptions options = Options(dir);
  ASSERT_EQ(Batch(options).status, 0);
  const std::map<std::string, std::string> all = {
      {"a/a", "converted"}, {"b/b", "converted"}, {"c/c", "converted"}};
  BatchOptions force = options;
  force.force = true;
  EXPECT_EQ(Statuses(Json(force)), all);
  BatchOptions scale = options;
  scale.scale = "2";
  const BatchRun scaled = Json(scale);
  EXPECT_EQ(Statuses(scaled), all);
  EXPECT_NE(scaled.err.find("note: every model is converted again: the settings"),
            std::string::npos)
      << scaled.err;
  EXPECT_EQ(ReadTree(dir.PathOf("out")), Fresh(scale));
  // Another rigport program (a copy of the same is another file).
  fs::copy_file(RIGPORT_BINARY, dir.PathOf("rigport"));
  scale.rigport = dir.PathOf("rigport");
  EXPECT_EQ(Statuses(Json(scale)), all);
  const std::map<std::string, std::string> upToDate = {
      {"a/a", "up to date"}, {"b/b", "up to date"}, {"c/c", "up to date"}};
  EXPECT_EQ(Statuses(Json(scale)), upToDate);
  // Back to the library: it is no program the manifest knows.
  scale.rigport.clear();
  EXPECT_EQ(Statuses(Json(scale)), all);
  EXPECT_EQ(Statuses(Json(scale)), upToDate);
  // The library is told by its version: another one converts everything.
  Manifest last;
  std::string why;
  ASSERT_TRUE(ParseManifest(dir.Read("out/.rigkit-batch"), last, why)) << why;
  EXPECT_EQ(last.settings.rigportPath, "");
  EXPECT_EQ(last.settings.rigportVersion, "rigport " + std::string(Version()));
  last.settings.rigportVersion = "rigport 0.9";
  dir.Write("out/.rigkit-batch", ManifestText(last));
  EXPECT_EQ(Statuses(Json(scale)), all);
  EXPECT_EQ(ReadTree(dir.PathOf("out")), Fresh(scale));
}

TEST(KitBatchIncremental, OutputsOfSourcesThatAreGoneAreRemovedButNoUsersFile) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), ThreeModels());
  const BatchOptions options = Options(dir);
  ASSERT_EQ(Batch(options).status, 0);
  dir.Write("out/c/c/notes.txt", "mine");  // the user's, in a working folder
  dir.Write("out/c/c/c.txt", "edited");    // batch's, changed by the user
  fs::remove_all(dir.PathOf("src/b"));
  fs::remove_all(dir.PathOf("src/c"));
  fs::remove(dir.PathOf("src/a/anims/run.smd"));
  const BatchRun run = Json(options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Names(ReadOutputs(dir.PathOf("out"))),
            (std::vector<std::string>{"a/a/a.txt", "a/a/cache.dat", "a/a/scale.txt", "a/a/walk.txt",
                                      "c/c/c.txt", "c/c/notes.txt"}));
  EXPECT_EQ(dir.Read("out/c/c/c.txt"), "edited");
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["removed"],
            (nlohmann::json{"a/a/run.txt", "b/b/scale.txt", "b/b/cache.dat", "b/b/b.txt",
                            "b/b/open.txt", "c/c/scale.txt", "c/c/cache.dat"}));
  EXPECT_NE(run.err.find("removed, no source gives them now (7):\n  a/a/run.txt\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(dir.Exists("out/b"));  // emptied, so removed
  // What is left of the user's is theirs; the rest as a fresh run.
  fs::remove(dir.PathOf("out/c/c/notes.txt"));
  fs::remove(dir.PathOf("out/c/c/c.txt"));
  EXPECT_EQ(ReadTree(dir.PathOf("out")), Fresh(options));
}

TEST(KitBatchIncremental, ARefusedModelsOldOutputsGo) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), ThreeModels());
  const BatchOptions options = Options(dir);
  ASSERT_EQ(Batch(options).status, 0);
  std::vector<std::string> cut = Model(kBox, 4);
  cut.resize(cut.size() - 3);
  dir.Write("src/b/b.smd", Lf(cut));
  const BatchRun run = Json(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Statuses(run)["b/b"], "refused, not converted");
  EXPECT_FALSE(dir.Exists("out/b"));  // no cache.dat of a model that is not converted
  EXPECT_EQ(ReadTree(dir.PathOf("out")), Fresh(options));
}

TEST(KitBatchIncremental, AManifestThatCannotBeTrustedIsNotUsed) {
  TempDir dir;
  WriteTree(dir.PathOf("src"), ThreeModels());
  const BatchOptions options = Options(dir);
  ASSERT_EQ(Batch(options).status, 0);
  const std::string manifest = dir.Read("out/.rigkit-batch");
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = manifest;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // A manifest rewritten with its checksum made again: only another version.
  Manifest other;
  std::string why;
  ASSERT_TRUE(ParseManifest(manifest, other, why)) << why;
  other.settings.rigkit = "0.9";
  struct Case {
    const char* what;
    std::string text;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"cut short", manifest.substr(0, manifest.size() / 2), "it is damaged"},
      {"a hash edited", edited("\"hash\":\"", "\"hash\":\"0"), "checksum does not match"},
      {"a file's size edited", edited("\"size\":", "\"size\":1"), "checksum does not match"},
      {"no JSON at all", "\x01\x02", "it is damaged"},
      {"another rigkit", ManifestText(other), "rigkit 0.9 wrote it"},
  };
  for (const Case& c : cases) {
    dir.Write("out/.rigkit-batch", c.text);
    dir.Write("out/a/a/a.txt", "stale");  // a trusted manifest would keep this
    const BatchRun run = Json(options);
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(Statuses(run), (std::map<std::string, std::string>{
                                 {"a/a", "converted"}, {"b/b", "converted"}, {"c/c", "converted"}}))
        << c.what;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(dir.Read("out/.rigkit-batch"), manifest) << c.what;
    EXPECT_EQ(ReadTree(dir.PathOf("out")), Fresh(options)) << c.what;
  }
}

// With no manifest to go by (an OUT from before there was one, or one that
// is not used), batch cannot tell which files in OUT it wrote: it removes
// none, and says once how many files no source of this run gives. The
// report and the manifest are no such files.
TEST(KitBatchIncremental, WithoutAManifestFilesNoSourceGivesAreKeptAndCountedOnce) {
  const std::string notOurs = " not from this run's sources";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;  // between the first run and the second
    std::string note;                            // empty: none said
    std::vector<std::string> kept;               // files that must still be there
  };
  const auto cut = [](const TempDir& dir) {
    dir.Write("out/.rigkit-batch", dir.Read("out/.rigkit-batch").substr(0, 40));
  };
  const std::vector<Case> cases = {
      {"no manifest, an animation gone",
       [](const TempDir& dir) {
         fs::remove(dir.PathOf("out/.rigkit-batch"));
         fs::remove(dir.PathOf("src/a/anims/run.smd"));
       },
       "1 file in OUT is" + notOurs + " (\"a/a/run.txt\")",
       {"out/a/a/run.txt"}},
      {"no manifest, nothing gone",
       [](const TempDir& dir) { fs::remove(dir.PathOf("out/.rigkit-batch")); },
       "",
       {}},
      {"a damaged manifest, a model gone and a user's file",
       [&](const TempDir& dir) {
         cut(dir);
         fs::remove_all(dir.PathOf("src/c"));
         dir.Write("out/notes.txt", "mine");
       },
       "4 files in OUT are" + notOurs + " (the first: \"c/c/c.txt\")",
       {"out/c/c/c.txt", "out/c/c/cache.dat", "out/c/c/scale.txt", "out/notes.txt"}},
      {"the manifest kept, an animation gone",
       [](const TempDir& dir) { fs::remove(dir.PathOf("src/a/anims/run.smd")); },
       "",
       {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteTree(dir.PathOf("src"), ThreeModels());
    BatchOptions options = Options(dir);
    options.jsonReport = dir.PathOf("out/report.json");
    ASSERT_EQ(Batch(options).status, 0) << c.what;
    c.change(dir);
    const BatchRun second = Batch(options);
    EXPECT_EQ(second.status, 0) << c.what << ": " << second.err;
    const std::size_t at = second.err.find(notOurs);
    if (c.note.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.what << ": " << second.err;
    } else {
      EXPECT_NE(second.err.find("rigkit batch: note: " + c.note + "; "), std::string::npos)
          << c.what << ": " << second.err;
      EXPECT_EQ(second.err.find(notOurs, at + 1), std::string::npos) << c.what;  // once
      const nlohmann::json report = nlohmann::json::parse(dir.Read("out/report.json"));
      ASSERT_FALSE(report["notes"].empty()) << c.what;
      EXPECT_EQ(report["notes"].back().get<std::string>().rfind(c.note, 0), 0u) << c.what;
    }
    for (const std::string& file : c.kept) EXPECT_TRUE(dir.Exists(file)) << c.what << ": " << file;
    // The manifest written now, the next run says nothing more of it.
    const BatchRun third = Batch(options);
    EXPECT_EQ(third.status, 0) << c.what;
    EXPECT_EQ(third.err.find(notOurs), std::string::npos) << c.what << ": " << third.err;
    for (const std::string& file : c.kept) EXPECT_TRUE(dir.Exists(file)) << c.what << ": " << file;
  }
}

TEST(KitBatchIncremental, TheManifestKeepsAnyFileName) {
  Manifest manifest;
  manifest.settings.rigkit = "1";
  manifest.settings.scale = "2,5";
  ManifestSource source;
  source.path = "a\n%b\xff.smd";
  source.kind = SmdKind::Model;
  source.nodes.present = true;
  source.nodes.nodes = {{"\x01name\"%", 255}, {"\xc3\xa9", 0}};
  manifest.sources.push_back(source);
  ManifestUnit unit;
  unit.directory = "a\n%b\xff";
  unit.model = {source.path, 5, 0xfedcba9876543210ull, "x\t.txt", {"rigport: warning: \x1b"}};
  unit.files = {{"x\t.txt", 5, 7}};
  manifest.units.push_back(unit);
  const std::string text = ManifestText(manifest);
  Manifest back;
  std::string why;
  ASSERT_TRUE(ParseManifest(text, back, why)) << why;
  EXPECT_EQ(ManifestText(back), text);
  EXPECT_EQ(back.sources[0].path, source.path);
  EXPECT_EQ(back.sources[0].nodes.nodes, source.nodes.nodes);
  EXPECT_EQ(back.units[0].model, unit.model);
  EXPECT_EQ(back.units[0].files[0].hash, 7u);
}

TEST(KitBatchIncremental, TheContentHashSeesEveryChange) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += static_cast<char>(i * 37);
  // Piece by piece as all at once, across every cut of a text of stripes.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ContentHasher hasher;
    hasher.Update(std::string_view(text).substr(0, cut));
    hasher.Update(std::string_view(text).substr(cut));
    EXPECT_EQ(hasher.Finish(), HashBytes(text)) << cut;
  }
  // Any one bit changed, and any length (zero bytes added included), gives
  // another hash.
  std::set<std::uint64_t> seen;
  for (std::size_t bit = 0; bit < text.size() * 8; ++bit) {
    std::string changed = text;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    seen.insert(HashBytes(changed));
  }
  for (std::size_t size = 0; size <= 100; ++size) seen.insert(HashBytes(std::string(size, '\0')));
  seen.insert(HashBytes(text));
  EXPECT_EQ(seen.size(), text.size() * 8 + 101 + 1);
  std::uint64_t hash = 0;
  EXPECT_TRUE(ReadHashText("00000000000000ff", hash));
  EXPECT_EQ(hash, 255u);
  EXPECT_FALSE(ReadHashText("00000000000000FF", hash));
}

}  // namespace
}  // namespace rigport::test
