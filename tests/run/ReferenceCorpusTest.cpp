// Every public reference model in the shared corpus, as stored and with CR LF
// line ends, through modes r and o: each converts or is refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {
namespace fs = std::filesystem;

bool HasTrianglesLine(const std::string& bytes) {
  std::size_t at = 0;
  while ((at = bytes.find("triangles", at)) != std::string::npos) {
    const bool lineStart = at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r';
    at += 9;
    if (lineStart && (at == bytes.size() || bytes[at] == '\r' || bytes[at] == '\n')) return true;
  }
  return false;
}

// Triangles and distinct corners (position and normal as floats, 0.0 = -0.0),
// counted independently of rigport for the corpus's own notes.
const std::map<std::string, std::pair<int, int>> kCounts = {
    {"assimp/WusonSMD.smd", {3732, 2117}},
    {"assimp/holy_grailref.smd", {896, 450}},
    {"assimp/triangle.smd", {1, 3}},
    {"blender-source-tools/Cube_Armature/Cube.smd", {12, 24}},
    {"blender-source-tools/Cube_Armature_GoldSource/Cube.smd", {12, 24}},
    {"cod-sorce/black_ops_2/bo2_rpd/rpd.smd", {3621, 3966}},
    {"cod-sorce/modern_warfare_3/mw3_mcx/real/stock.smd", {15700, 13687}},
    {"hammeraddons/info_placement_helper/placement_helper_ref.smd", {4, 8}},
    {"hammeraddons/item_suitcharger_mesa/hev_charger_reference.smd", {6928, 5081}},
    {"hammeraddons/prop_paint_bomb/futbol_physics.smd", {112, 58}},
    {"hammeraddons/vactubes/straight.smd", {56, 98}},
    {"hl-unified-sdk-assets/headcrab/reference.smd", {478, 330}},
    {"hl-unified-sdk-assets/zombie/meshes/hd/blue_zom.smd", {1700, 1072}},
    {"hl1-mdl-importer-tests/multiple_roots/reference.smd", {228, 358}},
    {"kbat/bate.smd", {4992, 2498}},
    {"themicyshadow-models/rio_Futaba_arms.smd", {7290, 4105}},
    {"themicyshadow-models/survivor_mechanic_physics.smd", {922, 497}},
};

// A refusal must say why: the line ends, an inexact keyword line, a limit.
bool ExplainsRefusal(const std::string& err) {
  for (const char* reason : {"LF only", "must match exactly", "at most", "outside"}) {
    if (err.find(reason) != std::string::npos) return true;
  }
  return false;
}

int Count(const std::string& container, std::size_t offset) {
  return static_cast<unsigned char>(container[offset]) |
         (static_cast<unsigned char>(container[offset + 1]) << 8);
}

TEST(ReferenceCorpus, EveryModelConvertsOrIsRefusedWithAReason) {
  const std::string corpus = SharedDir("corpus");
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  int converted = 0;
  int refused = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".smd") continue;
    const std::string name = fs::relative(entry.path(), corpus).string();
    const std::string stored = ReadFileBytes(entry.path().string());
    if (!HasTrianglesLine(WithCrLfLineEnds(stored))) continue;  // an animation
    for (bool crlf : {false, true}) {
      for (const char* mode : {"r", "o"}) {
        SCOPED_TRACE(name + (crlf ? " as CR LF" : " as stored") + " in mode " + mode);
        TempDir dir;
        dir.Write("model.smd", crlf ? WithCrLfLineEnds(stored) : stored);
        dir.Write("scale.txt", "1\r\n0\r\n");
        const RunResult run = RunRigport(dir, {mode, "model.smd", "out"});
        ASSERT_NE(run.exitStatus, -1) << "crashed or hung";
        if (run.exitStatus != 0) {
          EXPECT_EQ(run.exitStatus, 4);
          EXPECT_EQ(run.out.substr(0, 12), "\r\nRunError #");
          EXPECT_TRUE(ExplainsRefusal(run.err)) << run.err;
          ++refused;
          continue;
        }
        ++converted;
        const std::string out = dir.Read("out");
        if (std::strcmp(mode, "o") == 0) {
          ASSERT_GE(out.size(), 275u);
          const int v = Count(out, 13), t = Count(out, 15);
          EXPECT_EQ(out.size(), 275u + 25u * v + 31u * t);
          auto known = kCounts.find(name);
          if (known != kCounts.end()) {
            EXPECT_EQ(t, known->second.first);
            EXPECT_EQ(v, known->second.second);
          }
        } else {
          EXPECT_EQ(out.substr(0, 7), "verts\r\n");
          EXPECT_EQ(dir.Read("cache.dat").substr(0, 7), "nodes\r\n");
        }
      }
    }
  }
  // Most files are stored with LF-only line ends and are refused as stored; their
  // CR LF copies convert, apart from those with indented keyword lines.
  EXPECT_GT(converted, 30);
  EXPECT_GT(refused, 30);
}

}  // namespace
}  // namespace rigport::test
