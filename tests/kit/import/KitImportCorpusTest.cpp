// The round trip through rigkit's own files on the public corpus
// (../shared/corpus; skipped when it is absent): every model, once `rigkit fix
// --bind-from-links` has bound its vertices by their links, goes through
// `rigkit export` and back through `rigkit import` with the same nodes,
// bindings, materials and triangles, each number within one float step (the
// nearest float rigport reads back exactly) and each rotation the same; the
// import converts without a warning and `rigkit check` finds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "ImportTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/gltf/GltfTestSupport.hpp"
#include "kit/import/SmdImportText.hpp"
#include "kit/smd/NearestFloat.hpp"
#include "kit/smd/SkeletonPose.hpp"
#include "kit/smd/SmdFix.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport::test {
namespace {

const char kSpliced[] = "cod-sorce/modern_warfare_3/mw3_deagle/deagle_mw2.smd";
const char kLoader[] = "hl-unified-sdk-assets/loader/meshes/body.smd";
const char kRampwalk[] = "hl-unified-sdk-assets/loader/animations/rampwalk.smd";

float Nearest(std::string_view word) {
  float value = 0;
  EXPECT_EQ(ReadNearestFloat(word, value), NumberRead::Ok) << word;
  return value;
}

// The worst differences seen, printed for the record.
struct Worst {
  std::int64_t position = 0, normal = 0, uv = 0;
  double rotation = 0;
  void Print(const char* what) const {
    std::printf("%s: worst steps: position %lld, normal %lld, uv %lld; rotation matrix %.3g\n",
                what, static_cast<long long>(position), static_cast<long long>(normal),
                static_cast<long long>(uv), rotation);
  }
};

double RotationDifference(const float a[3], const float b[3]) {
  const RigidTransform x = TransformFromSmdPose({}, {a[0], a[1], a[2]});
  const RigidTransform y = TransformFromSmdPose({}, {b[0], b[1], b[2]});
  double most = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      most = std::max(most, std::fabs(x.rotation[i][j] - y.rotation[i][j]));
  }
  return most;
}

// A file as export reads it, bound by its links first.
struct Source {
  std::string bytes;
  SmdDocument doc;
  std::map<std::int32_t, int> indexOf;  // node number -> index
  int Index(std::int32_t number) const {
    const auto it = indexOf.find(number);
    return it == indexOf.end() ? -1 : it->second;
  }
};
void ReadSource(const std::string& relative, Source& s) {
  const std::string stored = ReadFileBytes(CorpusPath(relative));
  FixOptions options;
  options.bindFromLinks = true;
  FixResult fixed = FixSmd(ReadSmdDocument(stored), options);
  s.bytes = fixed.changed ? std::move(fixed.bytes) : stored;
  s.doc = ReadSmdDocument(s.bytes);
  for (std::size_t i = 0; i < s.doc.nodes.size(); ++i)
    s.indexOf.emplace(s.doc.nodes[i].number, static_cast<int>(i));
}

// Pose lines of one frame by node index: position, angles.
std::vector<std::array<float, 6>> FramePoses(const Source& s, const SmdFrame& frame) {
  std::vector<std::array<float, 6>> poses(s.doc.nodes.size(), std::array<float, 6>{});
  for (std::uint32_t line = frame.firstPose; line < frame.firstPose + frame.poseCount; ++line) {
    std::string_view words[7];
    if (SplitWords(s.doc.Text(line), words, 7) < 7) continue;
    const int node = s.Index(ParseInteger(words[0]));
    if (node < 0) continue;
    for (int k = 0; k < 6; ++k)
      poses[static_cast<std::size_t>(node)][static_cast<std::size_t>(k)] = Nearest(words[1 + k]);
  }
  return poses;
}

void ComparePoses(const std::vector<std::array<float, 6>>& expected, const SmdPose* actual,
                  const std::string& where, Worst& worst) {
  for (std::size_t n = 0; n < expected.size(); ++n) {
    for (int k = 0; k < 3; ++k) {
      const std::int64_t steps =
          FloatSteps(actual[n].position[k], expected[n][static_cast<std::size_t>(k)]);
      worst.position = std::max(worst.position, steps);
      EXPECT_LE(steps, 1) << where << " node " << n;
    }
    const float angles[3] = {expected[n][3], expected[n][4], expected[n][5]};
    const double difference = RotationDifference(actual[n].angles, angles);
    worst.rotation = std::max(worst.rotation, difference);
    EXPECT_LE(difference, 2e-6) << where << " node " << n;
  }
}

void CompareModel(const std::string& relative, const Source& s, const SmdImport& model,
                  Worst& worst) {
  // The node list: names, order, parents.
  ASSERT_EQ(model.nodes.size(), s.doc.nodes.size()) << relative;
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    EXPECT_EQ(model.nodes[i].name, std::string(s.doc.nodes[i].name)) << relative << " node " << i;
    EXPECT_EQ(model.nodes[i].parent, s.Index(s.doc.nodes[i].parent)) << relative << " node " << i;
  }
  ComparePoses(FramePoses(s, *s.doc.BasePose()), model.basePose.data(), relative, worst);
  // Export writes the triangles of each material together, in the order of
  // the materials' first use; import writes the primitives in that order.
  std::vector<std::string> materials;
  std::map<std::string, std::vector<std::size_t>> byMaterial;
  for (std::size_t t = 0; t < s.doc.triangles.size(); ++t) {
    const std::string name(Trim(s.doc.Text(s.doc.triangles[t].materialLine)));
    if (byMaterial.count(name) == 0) materials.push_back(name);
    byMaterial[name].push_back(t);
  }
  EXPECT_EQ(model.materials, materials) << relative;
  std::vector<std::size_t> order;
  for (const std::string& m : materials)
    order.insert(order.end(), byMaterial[m].begin(), byMaterial[m].end());
  ASSERT_EQ(model.triangles.size(), order.size()) << relative;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const SmdImportTriangle& got = model.triangles[k];
    const std::uint32_t first = s.doc.triangles[order[k]].materialLine;
    EXPECT_EQ(model.materials[got.material], std::string(Trim(s.doc.Text(first)))) << relative;
    for (std::uint32_t c = 0; c < 3; ++c) {
      std::string_view words[64];
      const std::size_t n = SplitWords(s.doc.Text(first + 1 + c), words, 64);
      const SmdImportCorner& corner = got.corners[c];
      const std::string where = relative + ":" + std::to_string(first + 2 + c);
      float v[8];
      for (int i = 0; i < 8; ++i) v[i] = Nearest(words[1 + i]);
      for (int i = 0; i < 3; ++i) {
        const std::int64_t steps = FloatSteps(corner.position[i], v[i]);
        worst.position = std::max(worst.position, steps);
        EXPECT_LE(steps, 1) << where;
      }
      // Normals export had to mend (not of length 1) come back mended.
      const double length =
          std::sqrt(double{v[3]} * v[3] + double{v[4]} * v[4] + double{v[5]} * v[5]);
      if (std::fabs(length - 1) <= 1e-3) {
        for (int i = 0; i < 3; ++i) {
          const std::int64_t steps = FloatSteps(corner.normal[i], v[3 + i]);
          worst.normal = std::max(worst.normal, steps);
          EXPECT_LE(steps, 1) << where;
        }
      }
      // v in glTF's own terms, 1 - v: a float step of it is many of a small v.
      auto flip = [](float x) { return static_cast<float>(1.0 - static_cast<double>(x)); };
      for (int i = 0; i < 2; ++i) {
        const std::int64_t steps =
            i == 0 ? FloatSteps(corner.uv[0], v[6]) : FloatSteps(flip(corner.uv[1]), flip(v[7]));
        worst.uv = std::max(worst.uv, steps);
        EXPECT_LE(steps, 1) << where;
      }
      // The binding: the first field, and every link of positive weight.
      EXPECT_EQ(static_cast<int>(corner.links.front().first), s.Index(ParseInteger(words[0])))
          << where;
      std::map<int, double> links;
      const int count = n > 9 ? ParseInteger(words[9]) : 0;
      double total = 0;
      for (int i = 0; i < count && 11 + 2 * i < static_cast<int>(n); ++i) {
        const float w = Nearest(words[11 + 2 * i]);
        if (w > 0) {
          links[s.Index(ParseInteger(words[10 + 2 * i]))] += w;
          total += w;
        }
      }
      if (links.empty()) links[s.Index(ParseInteger(words[0]))] = total = 1;
      ASSERT_EQ(corner.links.size(), links.size()) << where;
      for (const auto& [node, weight] : corner.links) {
        ASSERT_EQ(links.count(static_cast<int>(node)), 1u) << where;
        EXPECT_NEAR(weight, links[static_cast<int>(node)] / total, 1e-6) << where;
      }
    }
  }
}

// rigport's warnings without their numbers, and without the one every
// skinned SMD has (a vertex of several links binds one node).
std::set<std::string> Warnings(const std::string& err) {
  std::set<std::string> out;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("warning") == std::string::npos ||
        line.find("have two or more weight links") != std::string::npos) {
      continue;
    }
    std::string kind;
    for (char c : line) {
      if (c < '0' || c > '9') kind += c;
    }
    out.insert(kind);
  }
  return out;
}

std::set<std::string> RigportWarnings(const std::string& model, const std::string& animation) {
  TempDir dir;
  dir.Write("scale.txt", "1\r\n0\r\n");
  dir.Write("in.smd", model);
  RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"});
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  if (!animation.empty()) {
    dir.Write("in.smd", animation);
    run = RunRigport(dir, {"s", "in.smd", "out.txt"});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  }
  return Warnings(run.err);
}

std::set<ProblemCode> CheckCodes(const std::string& text) {
  std::set<ProblemCode> codes;
  for (const Problem& p : CheckSmd(text, "in.smd").problems) {
    if (p.severity != Severity::Note && p.code != ProblemCode::SeveralWeights) codes.insert(p.code);
  }
  return codes;
}

// rigport converts the import with no warning and rigkit check finds nothing
// that the original (as rigkit fix leaves it) does not have too: the loader's
// 22 materials pass the 255 characters of rigport's list either way.
void ExpectCleanForRigport(const std::string& name, const std::string& original,
                           const std::string& imported, const std::string& originalAnimation = {},
                           const std::string& importedAnimation = {}) {
  const std::string& file = importedAnimation.empty() ? imported : importedAnimation;
  const std::set<ProblemCode> allowed =
      CheckCodes(importedAnimation.empty() ? original : originalAnimation);
  for (const ProblemCode code : CheckCodes(file)) {
    EXPECT_EQ(allowed.count(code), 1u) << name << ": " << ProblemCodeName(code);
  }
  const std::set<std::string> before = RigportWarnings(original, originalAnimation);
  for (const std::string& warning : RigportWarnings(imported, importedAnimation)) {
    EXPECT_EQ(before.count(warning), 1u) << name << ": " << warning;
  }
}

TEST(KitImportCorpus, EveryModelComesBackThroughExportAndImport) {
  if (CorpusFiles().empty()) GTEST_SKIP() << "../shared/corpus absent";
  Worst worst;
  std::size_t models = 0, numbers = 0;
  for (const std::string& relative : CorpusFiles()) {
    if (relative == kSpliced) continue;
    Source s;
    ReadSource(relative, s);
    if (s.doc.kind != SmdKind::Model) continue;
    TempDir dir;
    dir.Write("model.smd", s.bytes);
    const ExportRun exported = Export({dir.PathOf("model.smd")}, dir.PathOf("model.glb"));
    ASSERT_EQ(exported.status, 0) << relative << ": " << exported.err;
    const SmdImport model = BuildImport(ReadFileBytes(dir.PathOf("model.glb")));
    CompareModel(relative, s, model, worst);
    numbers += ExpectNumbersExact(model);
    std::uint64_t cut = 0;
    ExpectCleanForRigport(relative, s.bytes, WriteSmdModelText(model, cut));
    ++models;
  }
  EXPECT_EQ(models, 23u);
  std::printf("%zu models, %zu numbers read back exactly\n", models, numbers);
  worst.Print("corpus models");
}

TEST(KitImportCorpus, TheLoaderAndItsWalkComeBackFrameForFrame) {
  if (CorpusFiles().empty()) GTEST_SKIP() << "../shared/corpus absent";
  Source body, walk;
  ReadSource(kLoader, body);
  ReadSource(kRampwalk, walk);
  TempDir dir;
  dir.Write("body.smd", body.bytes);
  dir.Write("rampwalk.smd", walk.bytes);
  const ExportRun exported =
      Export({dir.PathOf("body.smd"), dir.PathOf("rampwalk.smd")}, dir.PathOf("loader.glb"));
  ASSERT_EQ(exported.status, 0) << exported.err;
  const SmdImport model = BuildImport(ReadFileBytes(dir.PathOf("loader.glb")));
  ASSERT_EQ(model.animations.size(), 1u);
  const SmdImportAnimation& animation = model.animations[0];
  ASSERT_EQ(animation.frames, walk.doc.frames.size());
  Worst worst;
  for (std::uint32_t f = 0; f < animation.frames; ++f) {
    ComparePoses(FramePoses(walk, walk.doc.frames[f]), &animation.poses[f * model.nodes.size()],
                 "rampwalk frame " + std::to_string(f), worst);
  }
  ExpectNumbersExact(model);
  std::uint64_t cut = 0;
  ExpectCleanForRigport("rampwalk.smd", body.bytes, WriteSmdModelText(model, cut), walk.bytes,
                        WriteSmdAnimationText(model, animation));
  worst.Print("the loader's rampwalk");
}

}  // namespace
}  // namespace rigport::test
