// rigkit export on the public corpus (../shared/corpus; skipped when it is
// absent): every model but the spliced one gives a file the Khronos validator
// finds clean, whose positions are exactly the SMD's corners, correctly
// rounded, and which assimp reads back with the SMD's triangles and nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "GltfTestSupport.hpp"
#include "KitExportFuzzTarget.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport::test {
namespace {

using nlohmann::json;

// This is a macro because GTEST_SKIP returns from the function it stands in; in a helper function
// it would leave only the helper and the test would go on. The static_assert takes up the
// semicolon written after the macro's use.
#define SKIP_WITHOUT_CORPUS()                                           \
  if (CorpusFiles().empty()) GTEST_SKIP() << "../shared/corpus absent"; \
  static_assert(true)

// Paths relative to the corpus folder, spelled as CorpusFiles lists them, since the set-up
// compares them as strings to leave the spliced model out.
const char kSpliced[] = "cod-sorce/modern_warfare_3/mw3_deagle/deagle_mw2.smd";
const char kLoader[] = "hl-unified-sdk-assets/loader/meshes/body.smd";
const char kRampwalk[] = "hl-unified-sdk-assets/loader/animations/rampwalk.smd";

// A corpus file read as the export reads it: after the fix, in memory.
struct Fixed {
  std::string bytes;
  SmdDocument doc;
};
Fixed ReadFixed(const std::string& relative) {
  Fixed f;
  const std::string stored = ReadFileBytes(CorpusPath(relative));
  f.bytes = FixSmd(ReadSmdDocument(stored), FixOptions{}).bytes;
  // The document is read again from the fixed bytes, so its line numbers and texts belong to the
  // fixed file and not to the stored one. The bytes are kept beside it.
  f.doc = ReadSmdDocument(f.bytes);
  return f;
}

// A file counts as a model by what the reader finds in it, not by its name or folder, so
// animations drop out here.
std::vector<std::string> CorpusModels() {
  std::vector<std::string> models;
  for (const std::string& file : CorpusFiles()) {
    if (ReadSmdDocument(ReadFileBytes(CorpusPath(file))).kind == SmdKind::Model) {
      models.push_back(file);
    }
  }
  return models;
}

// Each model exported once into one folder, shared by the tests below.
class CorpusExports : public ::testing::Test {
 protected:
  // Outputs are named by a running number, 0.glb, 1.glb and so on, because models in different
  // folders may share a file name. A model that fails to export is reported and left out of the
  // map, so the other tests still run on the rest. Without a corpus the loop does nothing and the
  // map stays empty.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    outputs_ = new std::map<std::string, std::string>;
    int k = 0;
    for (const std::string& model : CorpusModels()) {
      if (model == kSpliced) continue;
      const std::string out = dir_->PathOf(std::to_string(k++) + ".glb");
      const ExportRun run = Export({CorpusPath(model)}, out);
      if (run.status == 0)
        (*outputs_)[model] = out;
      else
        ADD_FAILURE() << model << ": " << run.err;
    }
  }
  static void TearDownTestSuite() {
    delete outputs_;
    delete dir_;
  }
  // These are static because gtest makes a new fixture object for each test, while the exports are
  // to be made once for the whole suite.
  static TempDir* dir_;
  static std::map<std::string, std::string>* outputs_;
};
TempDir* CorpusExports::dir_ = nullptr;
std::map<std::string, std::string>* CorpusExports::outputs_ = nullptr;

TEST_F(CorpusExports, EveryModelButTheSplicedOneIsCleanForTheValidator) {
  SKIP_WITHOUT_CORPUS();
  EXPECT_EQ(CorpusModels().size(), 24u);
  EXPECT_EQ(outputs_->size(), 23u);
  const std::string missing = ValidatorMissing();
  for (const auto& [model, out] : *outputs_) {
    EXPECT_EQ(fuzz::CheckGlbStructure(ReadFileBytes(out)), "") << model;
    // Without the validator the loop still goes on, so the structure of every export is checked
    // before the test reports itself skipped at the end.
    if (!missing.empty()) continue;
    const ValidatorReport report = Validate(out);
    ASSERT_TRUE(report.ran) << report.whyNot;
    EXPECT_EQ(report.errors, 0) << model << ": " << report.json;
    EXPECT_EQ(report.warnings, 0) << model << ": " << report.json;
  }
  if (!missing.empty()) GTEST_SKIP() << missing << " (the structure checks ran)";
}

TEST_F(CorpusExports, TheLoaderWithItsWalkIsCleanAsGlbAndAsGltf) {
  SKIP_WITHOUT_CORPUS();
  for (const std::string name : {"loader.glb", "loader.gltf"}) {
    const std::string out = dir_->PathOf(name);
    const ExportRun run = Export({CorpusPath(kLoader), CorpusPath(kRampwalk)}, out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("animation \"rampwalk\": 501 frames"), std::string::npos) << run.err;
    // Only the .glb is read back here, as ReadGlb expects the binary container; the .gltf is
    // checked through the validator.
    if (name == "loader.glb") {
      const Glb glb = ReadGlb(out);
      EXPECT_EQ(fuzz::CheckGlbStructure(glb.bytes), "");
      ASSERT_EQ(glb.Json()["animations"].size(), 1u);
      // A translation and a rotation channel for each of the 76 nodes.
      EXPECT_EQ(glb.Json()["animations"][0]["channels"].size(), 2u * 76);
    }
    const ValidatorReport report = Validate(out);
    if (!report.ran) GTEST_SKIP() << report.whyNot;
    EXPECT_EQ(report.errors, 0) << name << ": " << report.json;
    EXPECT_EQ(report.warnings, 0) << name << ": " << report.json;
  }
}

// A folder of its own, not the shared one, lets the test show by an empty listing that a refused
// model leaves no output behind.
TEST(KitExportCorpus, TheSplicedModelIsRefusedAtItsFirstShortVertexLine) {
  SKIP_WITHOUT_CORPUS();
  TempDir dir;
  const ExportRun run = Export({CorpusPath(kSpliced)}, dir.PathOf("deagle.glb"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("deagle_mw2.smd:11: a vertex line needs 9 fields"), std::string::npos)
      << run.err;
  EXPECT_TRUE(dir.List().empty());
}

using Position = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// Comparing bits keeps -0 and 0 apart, which float equality would not, and gives the set a strict
// order for any value.
std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Both sides are sets, so corners welded into one vertex and vertices repeated across primitives
// do not matter. A set cannot show a lost or doubled triangle, so the triangles are counted
// separately.
TEST_F(CorpusExports, PositionsAreExactlyTheCornersEachCorrectlyRounded) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [model, out] : *outputs_) {
    const Fixed smd = ReadFixed(model);
    // The corners by the C library's own reading of their text.
    std::set<Position> corners;
    for (const SmdTriangle& triangle : smd.doc.triangles) {
      // A triangle's three vertex lines follow its material line. The first word of each is the
      // node number, so the position is words 1 to 3.
      for (std::uint32_t c = 1; c <= 3; ++c) {
        std::string_view words[4];
        ASSERT_GE(SplitWords(smd.doc.Text(triangle.materialLine + c), words, 4), 4u);
        std::uint32_t bits[3];
        for (int k = 0; k < 3; ++k)
          bits[k] = Bits(std::strtof(std::string(words[1 + k]).c_str(), nullptr));
        corners.insert({bits[0], bits[1], bits[2]});
      }
    }
    const Glb glb = ReadGlb(out);
    std::set<Position> written;
    std::size_t triangles = 0;
    for (const json& primitive : glb.Json()["meshes"][0]["primitives"]) {
      const std::vector<float> p = glb.Floats(primitive["attributes"]["POSITION"]);
      for (std::size_t i = 0; i < p.size(); i += 3)
        written.insert({Bits(p[i]), Bits(p[i + 1]), Bits(p[i + 2])});
      triangles += glb.Integers(primitive["indices"]).size() / 3;
    }
    EXPECT_EQ(written, corners) << model;
    EXPECT_EQ(triangles, smd.doc.triangles.size()) << model;
  }
}

TEST_F(CorpusExports, TheSkeletonIsTheSmdsNodesAndBasePose) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [model, out] : *outputs_) {
    const Fixed smd = ReadFixed(model);
    const json gltf = ReadGlb(out).Json();
    const std::size_t count = smd.doc.nodes.size();
    // The export has the SMD's nodes first, in file order, and two more after them. With 3 SMD
    // nodes, indices 0 to 2 are theirs, index 3 is the one whose children are the roots, and index
    // 4 is not looked at for children.
    ASSERT_EQ(gltf["nodes"].size(), count + 2) << model;
    std::vector<std::int64_t> parent(count, -1);
    for (std::size_t i = 0; i < count + 1; ++i) {
      if (!gltf["nodes"][i].contains("children")) continue;
      for (const json& c : gltf["nodes"][i]["children"]) {
        // A child of the extra node at index count is a root of the SMD, so it gets -1, as the SMD
        // has it. The at() throws if a child is not one of the SMD's own nodes.
        parent.at(c.get<std::size_t>()) = i == count ? -1 : static_cast<std::int64_t>(i);
      }
    }
    // The pose line of each node by its number (the corpus numbers its nodes
    // from 0 but for kbat/bate.smd, whose third node is number 3).
    std::map<std::int32_t, std::size_t> byNumber;
    for (std::size_t i = 0; i < count; ++i) byNumber.emplace(smd.doc.nodes[i].number, i);
    // A node with no line in the base pose is expected at the origin.
    std::vector<std::vector<float>> pose(count, std::vector<float>{0, 0, 0});
    const SmdFrame* base = smd.doc.BasePose();
    ASSERT_NE(base, nullptr) << model;
    for (std::uint32_t line = base->firstPose; line < base->firstPose + base->poseCount; ++line) {
      std::string_view words[7];
      // A pose line is a node number and six values; a line with fewer words sets no pose.
      if (SplitWords(smd.doc.Text(line), words, 7) < 7) continue;
      const std::size_t node = byNumber.at(std::stoi(std::string(words[0])));
      for (int k = 0; k < 3; ++k)
        pose[node][k] = std::strtof(std::string(words[1 + k]).c_str(), nullptr);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const SmdNode& node = smd.doc.nodes[i];
      EXPECT_EQ(gltf["nodes"][i]["name"], std::string(node.name)) << model << " node " << i;
      const auto named = byNumber.find(node.parent);
      // Parents are named by number but compared by index: a parent given as 3 where the third
      // node has number 3 is expected at index 2. A number that no node has, such as -1, means a
      // root.
      const std::int64_t expected =
          named == byNumber.end() ? -1 : static_cast<std::int64_t>(named->second);
      EXPECT_EQ(parent[i], expected) << model << " node " << i;
      // Exact equality is meant: the decimal text in the JSON has to read back to the very float
      // that the SMD's text gives.
      EXPECT_EQ(gltf["nodes"][i]["translation"].get<std::vector<float>>(), pose[i])
          << model << " node " << i;
    }
  }
}

TEST_F(CorpusExports, AssimpReadsEveryExportWithTheSmdsTrianglesAndNodes) {
  SKIP_WITHOUT_CORPUS();
  const std::string assimp = FindProgram("assimp");
  if (assimp.empty()) GTEST_SKIP() << "assimp is not installed (Debian: assimp-utils)";
  for (const auto& [model, out] : *outputs_) {
    const Fixed smd = ReadFixed(model);
    TempDir here;
    // -r: no post-processing, so meshes and faces are the file's own.
    const RunResult run = RunProgram(assimp, here, {"info", out, "-r"});
    ASSERT_EQ(run.exitStatus, 0) << model << ": " << run.out << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::size_t faces = 0, meshes = 0, meshLines = 0;
    bool inMeshes = false;
    while (std::getline(lines, line)) {
      if (line.rfind("Faces:", 0) == 0) faces = std::stoul(line.substr(6));
      // Two lines of the listing begin with "Meshes:", the count and the heading of the mesh
      // table. The heading has a bracket and no number, and std::stoul would throw on it.
      if (line.rfind("Meshes:", 0) == 0 && line.find('[') == std::string::npos) {
        meshes = std::stoul(line.substr(7));
      }
      if (line.rfind("Meshes:  (name)", 0) == 0) {
        inMeshes = true;
        continue;
      }
      if (inMeshes && line.find(": [") != std::string::npos) {
        // "    0 (body-0): [96 / 76 / 56 | triangle]": vertices / bones / faces.
        const std::size_t open = line.find(": [") + 3;
        // The bone count stands between the first two slashes after the bracket, and stoul stops
        // at the space behind it: "[96 / 76 / 56 |" gives 76.
        const std::size_t slash = line.find(" / ", open);
        const std::size_t bones = std::stoul(line.substr(slash + 3));
        EXPECT_EQ(bones, smd.doc.nodes.size()) << model << ": " << line;
        ++meshLines;
      } else if (inMeshes) {
        // The first line of another shape ends the table, so later lines that happen to hold ": ["
        // are not taken for meshes.
        inMeshes = false;
      }
    }
    EXPECT_EQ(faces, smd.doc.triangles.size()) << model << "\n" << run.out;
    // Assimp makes one mesh of each glTF primitive, so both the count it prints and the rows of
    // its table must equal the number of primitives.
    const std::size_t primitives = ReadGlb(out).Json()["meshes"][0]["primitives"].size();
    EXPECT_EQ(meshes, primitives) << model;
    EXPECT_EQ(meshLines, primitives) << model;
  }
}

TEST_F(CorpusExports, ManyLinkedWeightsKeepEveryLink) {
  SKIP_WITHOUT_CORPUS();
  // rio_Futaba_arms.smd binds 50 vertex lines by five links.
  const Glb glb = ReadGlb(outputs_->at("themicyshadow-models/rio_Futaba_arms.smd"));
  std::size_t fiveOrMore = 0;
  for (const json& primitive : glb.Json()["meshes"][0]["primitives"]) {
    if (!primitive["attributes"].contains("WEIGHTS_1")) continue;
    const std::vector<float> second = glb.Floats(primitive["attributes"]["WEIGHTS_1"]);
    // The second set holds links five to eight, four weights a vertex, so vertex 2 has its fifth
    // weight at index 8. A vertex of four links or fewer has 0 there, and only the others are
    // counted.
    for (std::size_t v = 0; 4 * v < second.size(); ++v) fiveOrMore += second[4 * v] > 0;
  }
  EXPECT_GT(fiveOrMore, 0u);
}

// This takes every corpus file, animations and the spliced model included, since the invariants
// must hold for refused input too. The name is printed before the call, so the last line names the
// file if the process ends inside it.
TEST(KitExportCorpus, EveryCorpusFileKeepsTheFuzzInvariants) {
  SKIP_WITHOUT_CORPUS();
  for (const std::string& file : CorpusFiles()) {
    const std::string bytes = ReadFileBytes(CorpusPath(file));
    std::fprintf(stderr, "export invariants: %s\n", file.c_str());
    EXPECT_EQ(
        fuzz::FuzzKitExport(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
}  // namespace rigport::test
