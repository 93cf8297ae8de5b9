// rigkit check and fix on the public corpus (../shared/corpus; skipped when
// it is absent): every file fixed converts with rigport, the promise and
// idempotence hold, check's errors agree with the rigport program, and the
// findings the corpus is known for come out where they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "KitReferenceRules.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/cli/KitCheck.hpp"
#include "kit/cli/KitFix.hpp"
#include "kit/rigport/RigportReport.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport::test {
namespace {

#define SKIP_WITHOUT_CORPUS()                                           \
  if (CorpusFiles().empty()) GTEST_SKIP() << "../shared/corpus absent"; \
  static_assert(true)

bool IsModel(const std::string& bytes) {
  return ReadSmdDocument(bytes).kind == SmdKind::Model;
}

// Runs rigport on input (a path) in dir: r for a model, s for an animation
// after r on `model` (a path), with scale.txt at 1 and 0.
RunResult Convert(const TempDir& dir, const std::string& input, bool model,
                  const std::string& modelForAnimation) {
  dir.Write("scale.txt", "1\r\n0\r\n");
  if (!model) {
    const RunResult first = RunProgram(RIGPORT_BINARY, dir, {"r", modelForAnimation, "model.txt"});
    EXPECT_EQ(first.exitStatus, 0) << modelForAnimation << first.out << first.err;
  }
  return RunProgram(RIGPORT_BINARY, dir, {model ? "r" : "s", input, "out.txt"});
}

int Fix(const std::string& in, const std::string& out, bool bind = false) {
  FixCommandOptions options;
  options.input = in;
  options.output = out;
  options.bindFromLinks = bind;
  options.quiet = true;
  std::ostringstream stdoutText, stderrText;
  return RunFix(options, stdoutText, stderrText);
}

std::string Describe(const CheckResult& result) {
  std::ostringstream out;
  for (const Problem& p : result.problems) {
    out << p.line << ' ' << SeverityName(p.severity) << ' ' << ProblemCodeName(p.code) << ": "
        << p.message << '\n';
  }
  return out.str();
}

const Problem* Find(const CheckResult& result, ProblemCode code) {
  for (const Problem& p : result.problems) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

TEST(KitCorpus, EveryFileConvertsWithRigportOnceFixed) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<std::string> files = CorpusFiles();
  EXPECT_EQ(files.size(), 35u);
  TempDir fixedDir;
  // The fixed model of each corpus folder, for the animations there.
  std::map<std::string, std::string> modelOf;
  std::vector<std::pair<std::string, bool>> fixedFiles;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string fixed = fixedDir.PathOf(std::to_string(i) + ".smd");
    ASSERT_EQ(Fix(CorpusPath(files[i]), fixed), 0) << files[i];
    const bool model = IsModel(ReadFileBytes(fixed));
    fixedFiles.emplace_back(fixed, model);
    const std::string folder = std::filesystem::path(files[i]).parent_path().string();
    if (model && !modelOf.count(folder)) modelOf[folder] = fixed;
  }
  int models = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [fixed, model] = fixedFiles[i];
    models += model;
    const std::string folder = std::filesystem::path(files[i]).parent_path().string();
    const std::string forAnimation = modelOf.count(folder)
                                         ? modelOf[folder]
                                         : std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd";
    TempDir run;
    const RunResult result = Convert(run, fixed, model, forAnimation);
    EXPECT_EQ(result.exitStatus, 0) << files[i] << ": " << result.out << result.err;
    EXPECT_EQ(result.out, "") << files[i];
    EXPECT_TRUE(run.Exists("out.txt")) << files[i];
  }
  EXPECT_EQ(models, 24);  // and 11 animations (SOURCES.md counts 23 and 12)
}

TEST(KitCorpus, FixLeavesTheFilesThatNeedNothingByteForByte) {
  SKIP_WITHOUT_CORPUS();
  for (const char* file :
       {"assimp/triangle.smd", "blender-source-tools/Cube_Armature_GoldSource/Cube.smd",
        "diemarthaha-stuff/curious.smd"}) {
    TempDir dir;
    FixCommandOptions options;
    options.input = CorpusPath(file);
    options.output = dir.PathOf("out.smd");
    std::ostringstream out, err;
    EXPECT_EQ(RunFix(options, out, err), 0) << file << err.str();
    EXPECT_EQ(dir.Read("out.smd"), ReadFileBytes(CorpusPath(file))) << file;
    EXPECT_EQ(out.str(), options.input + ": nothing to change; copied byte for byte\n");
    EXPECT_EQ(err.str(), "");
  }
}

TEST(KitCorpus, FixKeepsItsPromiseAndChangesNothingTheSecondTime) {
  SKIP_WITHOUT_CORPUS();
  std::size_t changed = 0;
  for (const std::string& file : CorpusFiles()) {
    const std::string bytes = ReadFileBytes(CorpusPath(file));
    for (const bool bind : {false, true}) {
      FixOptions options;
      options.bindFromLinks = bind;
      const FixResult fixed = FixSmd(ReadSmdDocument(bytes), options);
      EXPECT_EQ(fuzz::FixPromiseBroken(bytes, fixed.bytes, bind), "") << file << " bind " << bind;
      const FixResult again = FixSmd(ReadSmdDocument(fixed.bytes), options);
      EXPECT_FALSE(again.changed) << file << " bind " << bind;
      EXPECT_EQ(again.bytes, fixed.bytes) << file;
      if (!bind) changed += fixed.changed;
    }
  }
  EXPECT_EQ(changed, 29u);  // all but the six rigport converts as they are stored
}

// check's errors against the rigport program's exit status, as the files
// are stored; and rigport's readers over rigkit's lines against the same
// readers over the bytes wherever those lines stand for rigport's (line ends
// CR LF or CR), before and after fix.
TEST(KitCorpus, CheckFindsAnErrorExactlyWhereRigportStops) {
  SKIP_WITHOUT_CORPUS();
  std::size_t refused = 0;
  for (const std::string& file : CorpusFiles()) {
    const std::string bytes = ReadFileBytes(CorpusPath(file));
    const CheckResult result = CheckSmd(bytes, file);
    TempDir run;
    const RunResult rigport = Convert(run, CorpusPath(file), result.kind == SmdKind::Model,
                                      std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd");
    const bool stops = rigport.exitStatus == 4;
    EXPECT_TRUE(stops || rigport.exitStatus == 0) << file << rigport.out;
    EXPECT_EQ(result.CountOf(Severity::Error) > 0, stops) << file << '\n' << Describe(result);
    EXPECT_EQ(result.verdict.refused, stops) << file;
    refused += stops;
    // Every error is one of check's own findings: rigport's stop is never
    // left unexplained on a real file.
    EXPECT_EQ(Find(result, ProblemCode::Refused), nullptr) << file << '\n' << Describe(result);

    FixOptions options;
    const FixResult fixed = FixSmd(ReadSmdDocument(bytes), options);
    const SmdDocument fixedDoc = ReadSmdDocument(fixed.bytes);
    EXPECT_EQ(ReportRigport(fixedDoc, fixedDoc.kind).stop, ReadStop::None) << file;
    const CheckResult after = CheckSmd(fixed.bytes, file);
    EXPECT_EQ(after.CountOf(Severity::Error), 0u) << file << '\n' << Describe(after);
    const SmdDocument doc = ReadSmdDocument(bytes);
    if (doc.lineEnds.count[static_cast<int>(LineEnd::Lf)] == 0) {
      EXPECT_EQ(ReportRigport(doc, doc.kind).stop != ReadStop::None, stops) << file;
    }
  }
  EXPECT_EQ(refused, 29u);  // 6 of the 35 convert as they are stored
}

// The nodes rigport's mesh text binds: the number after each vertex's "1".
std::set<int> BoundNodes(const std::string& meshText) {
  std::istringstream in(meshText);
  std::string line;
  std::getline(in, line);  // verts
  std::getline(in, line);
  const int vertices = std::stoi(line);
  std::set<int> nodes;
  for (int v = 0; v < vertices; ++v) {
    std::getline(in, line);  // position
    std::getline(in, line);  // 1
    std::getline(in, line);  // node  1.0
    nodes.insert(std::stoi(line));
  }
  return nodes;
}

TEST(KitCorpus, BindFromLinksMakesRigportBindTheNodesOfTheHeaviestLinks) {
  SKIP_WITHOUT_CORPUS();
  const std::string file = CorpusPath("themicyshadow-models/rio_Futaba_arms.smd");
  const std::string bytes = ReadFileBytes(file);
  // The nodes the heaviest links name, by the plain rules.
  std::set<int> heaviest;
  const SmdDocument doc = ReadSmdDocument(bytes);
  for (const SmdTriangle& t : doc.triangles) {
    for (std::uint32_t v = 1; v <= 3; ++v) {
      const std::string_view node =
          fuzz::RefHeaviestLink(fuzz::RefWords(doc.Text(t.materialLine + v)));
      ASSERT_FALSE(node.empty());
      heaviest.insert(std::stoi(std::string(node)));
    }
  }
  TempDir dir;
  ASSERT_EQ(Fix(file, dir.PathOf("plain.smd")), 0);
  ASSERT_EQ(Fix(file, dir.PathOf("bound.smd"), true), 0);
  dir.Write("scale.txt", "1\r\n0\r\n");
  ASSERT_EQ(RunProgram(RIGPORT_BINARY, dir, {"r", "plain.smd", "plain.txt"}).exitStatus, 0);
  ASSERT_EQ(RunProgram(RIGPORT_BINARY, dir, {"r", "bound.smd", "bound.txt"}).exitStatus, 0);
  EXPECT_EQ(BoundNodes(dir.Read("plain.txt")), std::set<int>{0});
  EXPECT_EQ(BoundNodes(dir.Read("bound.txt")), heaviest);
  EXPECT_GT(heaviest.size(), 10u);
}

TEST(KitCorpus, CheckNamesWhatEachFileIsKnownFor) {
  SKIP_WITHOUT_CORPUS();
  const auto check = [](const char* file) {
    return CheckSmd(ReadFileBytes(CorpusPath(file)), file);
  };
  {
    // The spliced file: its triangles section holds node lines from line 11.
    const CheckResult r = check("cod-sorce/modern_warfare_3/mw3_deagle/deagle_mw2.smd");
    const Problem* shortLine = Find(r, ProblemCode::ShortVertexLine);
    ASSERT_NE(shortLine, nullptr) << Describe(r);
    EXPECT_EQ(shortLine->line, 11u);
    EXPECT_EQ(shortLine->severity, Severity::Warning);
    const Problem* second = Find(r, ProblemCode::SecondSection);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->count, 2u);  // a second skeleton and a second triangles section
  }
  {
    const CheckResult r = check("kbat/bate.smd");
    const Problem* numbering = Find(r, ProblemCode::NodeNumbering);
    ASSERT_NE(numbering, nullptr) << Describe(r);
    EXPECT_EQ(numbering->line, 5u);
    const Problem* frame = Find(r, ProblemCode::ShortFrame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->line, 11u);
    const Problem* links = Find(r, ProblemCode::WeightLinks);
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->count, 14976u);
  }
  {
    const CheckResult r = check("themicyshadow-models/rio_Futaba_arms.smd");
    const Problem* links = Find(r, ProblemCode::WeightLinks);
    ASSERT_NE(links, nullptr) << Describe(r);
    EXPECT_EQ(links->count, 21870u);
    EXPECT_EQ(r.CountOf(Severity::Error), 0u);
  }
  {
    const CheckResult r = check("assimp/holy_grailref.smd");  // stored with LF line ends
    ASSERT_FALSE(r.problems.empty());
    EXPECT_EQ(r.problems[0].line, 1u);
    EXPECT_EQ(r.problems[0].code, ProblemCode::LfLineEnds);
    EXPECT_EQ(r.problems[0].severity, Severity::Error);
  }
  {
    // Crowbar's indented "  time 0", behind a comment line.
    const CheckResult r =
        check("hammeraddons/item_healthcharger_hl2/health_charger001_reference.smd");
    const Problem* indented = Find(r, ProblemCode::KeywordIndented);
    ASSERT_NE(indented, nullptr) << Describe(r);
    EXPECT_EQ(indented->line, 9u);
    EXPECT_EQ(indented->severity, Severity::Error);
  }
}

TEST(KitCorpus, ACleanCrLfFilePrintsNothingAndJsonCoversEveryFile) {
  SKIP_WITHOUT_CORPUS();
  CheckOptions options;
  options.files = {CorpusPath("assimp/triangle.smd")};
  std::ostringstream out, err;
  EXPECT_EQ(RunCheck(options, out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");

  options.files.clear();
  for (const std::string& file : CorpusFiles()) options.files.push_back(CorpusPath(file));
  options.json = true;
  std::ostringstream json, jsonErr;
  EXPECT_EQ(RunCheck(options, json, jsonErr), 1);
  const nlohmann::json document = nlohmann::json::parse(json.str());
  ASSERT_EQ(document.size(), 1u);
  ASSERT_EQ(document["files"].size(), 35u);
  for (const auto& file : document["files"]) {
    ASSERT_EQ(file.size(), 3u);
    EXPECT_TRUE(file["file"].is_string());
    EXPECT_TRUE(file["kind"] == "model" || file["kind"] == "animation");
    for (const auto& problem : file["problems"]) {
      ASSERT_EQ(problem.size(), 4u);
      EXPECT_GE(problem["line"].get<int>(), 1);
      const std::string severity = problem["severity"];
      EXPECT_TRUE(severity == "error" || severity == "warning" || severity == "note");
      EXPECT_TRUE(problem["code"].is_string());
      EXPECT_TRUE(problem["message"].is_string());
    }
  }
  EXPECT_EQ(document["files"][0]["problems"].size(), 0u);  // assimp/WusonSMD.smd
}

}  // namespace
}  // namespace rigport::test
