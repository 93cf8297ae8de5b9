// rigkit import on glTF files built here: a two-bone skin computed by hand,
// the ways a file can say the same thing (matrices, strides, sparse and
// quantised accessors, strips), the skeleton's rules, sampling, and every
// refusal with its JSON pointer and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ImportTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/import/KitImport.hpp"

namespace rigport::test {
namespace {

using nlohmann::json;

// Poses are compared with EXPECT_EQ rather than a tolerance, so this has to be the very float the
// import writes for a quarter turn.
constexpr float kQuarter = 1.57079637f;  // the float of pi / 2
// Sine and cosine of 45 degrees. A quaternion holds half the angle, so (0, 0, kS, kS) is a turn of
// 90 degrees about z.
const float kS = static_cast<float>(std::sqrt(0.5));

// Two joints in glTF's Y-up axes: root at (0, 1, 0), arm 2 along its x and a
// quarter turn about z; one triangle whose corners bind root, both, arm.
GltfFixture TwoBones() {
  // The order of the calls matters, because later tests patch this file by index: nodes 0, 1 and 2
  // are root, arm and body, and accessor 0 holds the positions. An accessor or node added ahead of
  // these would make those edits hit the wrong object.
  GltfFixture g;
  // The scene lists root and body; the arm is reached through root's children.
  g.json["scenes"][0]["nodes"] = {0, 2};
  g.AddNode({{"name", "root"}, {"translation", {0, 1, 0}}, {"children", {1}}});
  g.AddNode({{"name", "arm"}, {"translation", {2, 0, 0}}, {"rotation", {0, 0, kS, kS}}});
  // The corners are in model space, glTF axes: (0, 1, 0) on the root, (2, 1, 0) on the arm's joint
  // and (2, 2, 0) one unit above it.
  const int positions = g.Floats({0, 1, 0, 2, 1, 0, 2, 2, 0}, "VEC3");
  const int normals = g.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  const int uv = g.Floats({0.25f, 0.75f, 1, 0, 0, 1}, "VEC2");
  // 5121 is glTF's code for unsigned bytes. The middle corner names joint 1 first and joint 0
  // second, which pairs with its weights 0.75 and 0.25.
  const int joints = g.Integers({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4");
  const int weights = g.Floats({1, 0, 0, 0, 0.75f, 0.25f, 0, 0, 1, 0, 0, 0}, "VEC4");
  // Inverse world matrices: root at (0, 1, 0); arm at (2, 1, 0) turned a quarter about z.
  const int ibm = g.Floats({1, 0,  0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  -1, 0, 1,
                            0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 2,  0, 1},
                           "MAT4");
  g.AddMesh({{"POSITION", positions},
             {"NORMAL", normals},
             {"TEXCOORD_0", uv},
             {"JOINTS_0", joints},
             {"WEIGHTS_0", weights}},
            -1, 0);
  // The body carries the mesh but is not a joint, so it must not turn up among the SMD's nodes;
  // the tests expect two nodes, not three.
  g.AddNode({{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  g.json["skins"] = {{{"joints", {0, 1}}, {"inverseBindMatrices", ibm}}};
  // The material's own name is a decoy. The SMD's material comes from the image file: the folder
  // is dropped and %20 decoded, so skins/arm%20skin.png becomes "arm skin.png".
  g.json["materials"] = {
      {{"name", "unused name"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  g.json["textures"] = {{{"source", 0}}};
  g.json["images"] = {{{"uri", "skins/arm%20skin.png"}}};
  return g;
}

// Follows one import from bytes to text and then parses the text again, so the writer and the axis
// conversion are both held to numbers worked out by hand.
TEST(KitImport, TwoBonesLandWhereTheHandComputationSays) {
  TempDir dir;
  const ImportRun run = Import(dir, "two.glb", TwoBones().Glb());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.files.size(), 1u) << run.err;
  const std::string& text = run.files.at("two.smd");
  // CR LF after every line, and nothing rigkit check would flag.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  // (but for the warning that rigport binds one node a vertex)
  const CheckResult check = CheckSmd(text, "two.smd");
  // The one problem comes from the middle corner's two links. It is an ASSERT because the next
  // line indexes the list.
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_EQ(check.problems[0].code, ProblemCode::SeveralWeights);
  const SmdRead smd = ReadSmd(text);
  ASSERT_EQ(smd.nodes.size(), 2u);
  EXPECT_EQ(smd.nodes[0].name, "root");
  EXPECT_EQ(smd.nodes[0].parent, -1);
  EXPECT_EQ(smd.nodes[1].name, "arm");
  EXPECT_EQ(smd.nodes[1].parent, 0);
  // SMD (x, y, z) = glTF (x, -z, y): the root stands at z 1, turned a quarter
  // about x (the Y-up axes in Z-up ones); the arm keeps its own numbers.
  const std::array<float, 6> root = {0, 0, 1, kQuarter, 0, 0};
  // Poses are relative to the parent. The turn from Y up to Z up sits on the root alone; turning
  // the arm as well would apply it twice.
  const std::array<float, 6> arm = {2, 0, 0, 0, 0, kQuarter};
  EXPECT_EQ(smd.frames.at(0).at(0), root);
  EXPECT_EQ(smd.frames.at(0).at(1), arm);
  ASSERT_EQ(smd.triangles.size(), 1u);
  const SmdRead::Triangle& t = smd.triangles[0];
  EXPECT_EQ(t.material, "arm skin.png");
  // Columns are position, normal, then texture coordinates. The last corner (2, 2, 0) becomes (2,
  // 0, 2), and v is flipped as 1 - v, so the first corner's 0.75 becomes 0.25.
  const float expected[3][8] = {
      {0, 0, 1, 0, -1, 0, 0.25f, 0.25f}, {2, 0, 1, 0, -1, 0, 1, 1}, {2, 0, 2, 0, -1, 0, 0, 0}};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 8; ++k) EXPECT_EQ(t.corners[c].v[k], expected[c][k]) << c << " " << k;
  }
  EXPECT_EQ(t.corners[0].node, 0);
  EXPECT_EQ(t.corners[1].node, 1);  // the heaviest link first
  // Links are pairs of node and weight. Their order is checked too, since the corner's own node is
  // expected to be the heaviest link.
  EXPECT_EQ(t.corners[1].links, (std::vector<std::pair<int, float>>{{1, 0.75f}, {0, 0.25f}}));
  EXPECT_EQ(t.corners[2].links, (std::vector<std::pair<int, float>>{{1, 1.0f}}));
  // The count has to pass 30, so a run that compared few or no numbers cannot pass unnoticed.
  EXPECT_GT(ExpectNumbersExact(BuildImport(TwoBones().Glb())), 30u);
}

// Feeds the import's output to the rigport program itself, for the model and for an animation, so
// the two tools have to agree on the format and not just the reader used by these tests.
TEST(KitImport, RigportConvertsTheImportWithoutAWord) {
  TempDir dir;
  GltfFixture g = TwoBones();
  g.json["animations"] = json::array();
  const int times = g.Floats({0, 1}, "SCALAR");
  // The arm goes from its rest turn of 90 degrees at 0 s to no turn at 1 s.
  const int turns = g.Floats({0, 0, kS, kS, 0, 0, 0, 1}, "VEC4");
  g.json["animations"].push_back(
      {{"name", "wave"},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}},
       {"samplers", {{{"input", times}, {"output", turns}}}}});
  const ImportRun run = Import(dir, "two.glb", g.Glb());
  ASSERT_EQ(run.status, 0) << run.err;
  dir.Write("scale.txt", "1\r\n0\r\n");
  // The imported texts are put into the folder rigport runs in, under the names its commands use.
  dir.Write("two.smd", run.files.at("two.smd"));
  dir.Write("wave.smd", run.files.at("wave.smd"));
  const RunResult model = RunRigport(dir, {"r", "two.smd", "two.txt"});
  EXPECT_EQ(model.exitStatus, 0);
  EXPECT_EQ(model.err.find("warning"),
            model.err.find(
                "warning: two.smd: line 14: 1 of 3 vertex lines have two or more weight links"));
  // Searching from one past the first hit shows that no second warning follows.
  EXPECT_EQ(model.err.find("warning", model.err.find("warning") + 1), std::string::npos)
      << model.err;
  const RunResult animation = RunRigport(dir, {"s", "wave.smd", "wave.txt"});
  EXPECT_EQ(animation.exitStatus, 0);
  EXPECT_EQ(animation.err, "");
  // 0 to 1 s at 30 fps: 31 frames, the middle one half way round.
  const SmdRead wave = ReadSmd(run.files.at("wave.smd"));
  ASSERT_EQ(wave.frames.size(), 31u);
  // Frame 15 is at 0.5 s, so the angle should be 45 degrees. Interpolating a rotation rounds,
  // hence the tolerance; the last frame falls on a key and is compared exactly.
  EXPECT_NEAR(wave.frames[15][1][5], kQuarter / 2, 1e-6);
  EXPECT_EQ(wave.frames[30][1][5], 0.0f);
  EXPECT_EQ(wave.frames[30][0], wave.frames[0][0]);  // no channel: the rest pose
}

// The same two bones written in other ways the format allows.
TEST(KitImport, OtherSpellingsOfTheSameFileGiveTheSameSmd) {
  // The plain two-bone file sets the expected text, and each variant must reproduce it byte for
  // byte. A variant may therefore change how a value is stored but not the value, not even by
  // rounding.
  TempDir dir;
  const ImportRun reference = Import(dir, "two.glb", TwoBones().Glb());
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string expected = reference.files.at("two.smd");
  struct Case {
    const char* what;
    GltfFixture file;
  };
  std::vector<Case> cases;
  {  // the arm's transform as a matrix
    GltfFixture g = TwoBones();
    // glTF does not let a node have a matrix beside translation, rotation or scale, so these go
    // first.
    g.json["nodes"][1].erase("translation");
    g.json["nodes"][1].erase("rotation");
    // Matrices are stored by column: x goes to (0, 1, 0), y to (-1, 0, 0), and the last column
    // moves by 2 along x. Taking it apart must give the same quarter turn and offset.
    g.json["nodes"][1]["matrix"] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    cases.push_back({"matrix", g});
  }
  {  // positions interleaved with a stride of 16 bytes
    GltfFixture g = TwoBones();
    // The 9s are padding. A position takes 12 bytes but the next starts 16 bytes on, so a reader
    // that ignored the stride would take a 9 for the second corner's x.
    std::vector<float> interleaved = {0, 1, 0, 9, 2, 1, 0, 9, 2, 2, 0, 9};
    const int view = g.View(interleaved.data(), interleaved.size() * 4, 16);
    g.json["accessors"][0]["bufferView"] = view;
    cases.push_back({"byteStride", g});
  }
  {  // positions as a sparse change of zeros
    GltfFixture g = TwoBones();
    const int indices = g.Integers({0, 1, 2}, 5123, "SCALAR");
    const int values = g.Floats({0, 1, 0, 2, 1, 0, 2, 2, 0}, "VEC3");
    json& a = g.json["accessors"][0];
    // Without a buffer view the accessor starts as zeros, and the sparse entries then replace all
    // three elements. The two helper accessors serve to make the views that the sparse part points
    // at.
    a.erase("bufferView");
    a["sparse"] = {
        {"count", 3},
        {"indices",
         {{"bufferView", g.json["accessors"][indices]["bufferView"]}, {"componentType", 5123}}},
        {"values", {{"bufferView", g.json["accessors"][values]["bufferView"]}}}};
    cases.push_back({"sparse", g});
  }
  {  // joints as unsigned shorts, weights as normalised unsigned shorts
    GltfFixture g = TwoBones();
    const int joints = g.Integers({0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5123, "VEC4");
    // 65535 normalises to exactly 1, but 0.75 would need 49151.25, which no integer holds. The
    // middle corner is therefore zero here and gets its weights from a second set, as floats.
    const int weights =
        g.Integers({65535, 0, 0, 0, 0, 0, 0, 0, 65535, 0, 0, 0}, 5123, "VEC4", true);
    g.json["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = joints;
    g.json["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = weights;
    // The middle corner's 0.75 and 0.25 as floats, beside them.
    const int floats = g.Floats({0, 0, 0, 0, 0.75f, 0.25f, 0, 0, 0, 0, 0, 0}, "VEC4");
    // The second set also names joint 0 with weight 0 for the outer corners. Such empty links must
    // vanish, or the text would differ from the reference.
    g.json["meshes"][0]["primitives"][0]["attributes"]["JOINTS_1"] =
        g.Integers({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4");
    g.json["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_1"] = floats;
    cases.push_back({"normalised weights", g});
  }
  {  // the triangle as a strip and as a fan of three indices
    for (const int mode : {5, 6}) {
      GltfFixture g = TwoBones();
      // A strip's first triangle is its indices in order. A fan's is its second, third and then
      // first index, so {2, 0, 1} gives corners 0, 1, 2 and the text keeps its order.
      const int indices = g.Integers(
          mode == 5 ? std::vector<std::uint32_t>{0, 1, 2} : std::vector<std::uint32_t>{2, 0, 1},
          5125, "SCALAR");
      g.json["meshes"][0]["primitives"][0]["mode"] = mode;
      g.json["meshes"][0]["primitives"][0]["indices"] = indices;
      cases.push_back({mode == 5 ? "strip" : "fan", g});
    }
  }
  {  // the joints listed child first: the child follows its parent all the same
    GltfFixture g = TwoBones();
    // Reversing the joints renumbers everything that refers to them. Joint 0 is now the arm, so
    // the vertex joints are swapped and the inverse bind matrices change places below; the SMD
    // must still list root first.
    g.json["skins"][0]["joints"] = {1, 0};
    g.json["accessors"][g.json["skins"][0]["inverseBindMatrices"].get<int>()]["byteOffset"] = 0;
    const int joints = g.Integers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 5121, "VEC4");
    const int ibm = g.Floats({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 2,  0, 1,
                              1, 0,  0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  -1, 0, 1},
                             "MAT4");
    g.json["skins"][0]["inverseBindMatrices"] = ibm;
    g.json["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = joints;
    cases.push_back({"joints out of order", g});
  }
  for (const Case& c : cases) {
    TempDir here;
    const ImportRun run = Import(here, "two.glb", c.file.Glb());
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.files.at("two.smd"), expected) << c.what << "\n" << run.err;
  }
}

TEST(KitImport, AGltfWithItsBufferBesideItReadsLikeTheGlb) {
  TempDir dir;
  const GltfFixture g = TwoBones();
  dir.Write("two.bin", g.bin);
  const ImportRun run = Import(dir, "two.gltf", g.Gltf("two.bin"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The .glb goes to a folder of its own, so its two.smd cannot be mistaken for the one under
  // test.
  TempDir other;
  EXPECT_EQ(run.files.at("two.smd"), Import(other, "two.glb", g.Glb()).files.at("two.smd"));
  // Without -o the files go beside the input.
  ImportCommandOptions options;
  // Calls the import directly with no output set.
  options.input = dir.PathOf("two.gltf");
  std::ostringstream err;
  EXPECT_EQ(RunImport(options, err), 0) << err.str();
  EXPECT_TRUE(dir.Exists("two.smd"));
}

TEST(KitImport, NodesAreNamedUniquelyAndScaleIsBakedOrRefused) {
  {
    GltfFixture g = TwoBones();
    // Both names hold quotes, which SMD uses to delimit names. They become underscores, and since
    // the results then collide, the second gets _2 added: "bone _1_" and "bone _1__2".
    g.json["nodes"][0]["name"] = "bone \"1\"";
    g.json["nodes"][1]["name"] = "bone \"1\"";
    g.json["nodes"][0]["scale"] = {2, 2, 2};
    TempDir dir;
    const ImportRun run = Import(dir, "two.glb", g.Glb());
    ASSERT_EQ(run.status, 0) << run.err;
    const SmdRead smd = ReadSmd(run.files.at("two.smd"));
    EXPECT_EQ(smd.nodes[0].name, "bone _1_");
    EXPECT_EQ(smd.nodes[1].name, "bone _1__2");
    // The arm's 2 along x under a scale of 2 is 4; the vertices scale too
    // (the inverse bind matrices are the unscaled ones).
    EXPECT_EQ(smd.frames[0][1][0], 4.0f);
    EXPECT_NE(run.err.find("uniform scale is baked"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("made unique"), std::string::npos) << run.err;
  }
  {
    GltfFixture g = TwoBones();
    // An SMD pose has a position and a rotation but no scale. A uniform scale can be multiplied
    // into the lengths; a scale that differs by axis is refused.
    g.json["nodes"][1]["scale"] = {1, 2, 1};
    TempDir dir;
    const ImportRun run = Import(dir, "two.glb", g.Glb());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("/nodes/1: node \"arm\": its scale (1.000000, 2.000000, 1.000000) is uneven"),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(run.files.empty());
  }
}

// With no skin, nodes that carry a mesh become the skeleton, and each mesh's vertices bind to
// their own node.
TEST(KitImport, AModelWithoutASkinGetsANodePerMeshNode) {
  GltfFixture g;
  const int positions = g.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
  g.AddMesh({{"POSITION", positions}});
  g.AddNode({{"name", "base"}, {"mesh", 0}, {"children", {1}}, {"translation", {0, 0, 5}}});
  // This node has no name, so it is called node_1 after its index. It shares mesh 0 with its
  // parent, which gives two triangles from one mesh.
  g.AddNode({{"mesh", 0}, {"translation", {1, 0, 0}}});
  // The camera is in the scene but has no mesh, so it adds no node to the SMD.
  g.AddNode({{"name", "camera"}, {"camera", 0}});
  g.json["scenes"][0]["nodes"] = {0, 2};
  TempDir dir;
  const ImportRun run = Import(dir, "props.glb", g.Glb());
  ASSERT_EQ(run.status, 0) << run.err;
  const SmdRead smd = ReadSmd(run.files.at("props.smd"));
  ASSERT_EQ(smd.nodes.size(), 2u);
  EXPECT_EQ(smd.nodes[1].name, "node_1");
  EXPECT_EQ(smd.nodes[1].parent, 0);
  ASSERT_EQ(smd.triangles.size(), 2u);
  EXPECT_EQ(smd.triangles[0].material, "default");
  // No normals: the face's own, turned into Z up; glTF (0, 0, 1) is SMD (0, -1, 0).
  EXPECT_EQ(smd.triangles[0].corners[0].v[4], -1.0f);
  // The second mesh node is 1 along x from the first, at z 5 turned to SMD y -5.
  EXPECT_EQ(smd.triangles[1].corners[0].v[0], 1.0f);
  EXPECT_EQ(smd.triangles[1].corners[0].v[1], -5.0f);
  EXPECT_EQ(smd.triangles[1].corners[0].node, 1);
  EXPECT_NE(run.err.find("given their triangles' normals"), std::string::npos) << run.err;
}

TEST(KitImport, WeightsAreScaledAndMorphTargetsAndOutsideChannelsNoted) {
  GltfFixture g = TwoBones();
  // The sums are 2, 1 and 0.5. Dividing by the sum turns the first and last corners into a single
  // full link, and leaves the middle one as it is.
  const int weights = g.Floats({2, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0, 0, 0}, "VEC4");
  json& primitive = g.json["meshes"][0]["primitives"][0];
  primitive["attributes"]["WEIGHTS_0"] = weights;
  primitive["targets"] = {{{"POSITION", 0}}};
  // The lamp is in the scene but is neither a joint nor a parent of one, so moving it cannot
  // change the skeleton.
  const int extra = g.AddNode({{"name", "lamp"}});
  g.json["scenes"][0]["nodes"].push_back(extra);
  const int times = g.Floats({0, 0.5f}, "SCALAR");
  const int moves = g.Floats({0, 0, 0, 1, 1, 1}, "VEC3");
  g.json["animations"] = {
      {{"channels", {{{"sampler", 0}, {"target", {{"node", extra}, {"path", "translation"}}}}}},
       {"samplers", {{{"input", times}, {"output", moves}}}}}};
  TempDir dir;
  const ImportRun run = Import(dir, "two.glb", g.Glb());
  ASSERT_EQ(run.status, 0) << run.err;
  const SmdRead smd = ReadSmd(run.files.at("two.smd"));
  EXPECT_EQ(smd.triangles[0].corners[0].links, (std::vector<std::pair<int, float>>{{0, 1.0f}}));
  EXPECT_EQ(smd.triangles[0].corners[2].links, (std::vector<std::pair<int, float>>{{1, 1.0f}}));
  for (const char* note :
       {"weights scaled to add up to 1", "morph targets left out",
        "on nodes that do not move the skeleton left out", "moves nothing of the skeleton"}) {
    EXPECT_NE(run.err.find(note), std::string::npos) << note << "\n" << run.err;
  }
  // The animation has no name and is called animation_0. Its keys span 0.5 s, which would be 16
  // frames at 30 fps, but with its one channel dropped a single rest pose is left.
  EXPECT_EQ(ReadSmd(run.files.at("animation_0.smd")).frames.size(), 1u);
}

// At 4 fps, one second gives five frames at quarter steps. The results are sums of small powers of
// two that floats hold exactly, so they are compared without a tolerance.
TEST(KitImport, SamplingFollowsStepLinearAndCubicSpline) {
  GltfFixture g = TwoBones();
  const int times = g.Floats({0, 1}, "SCALAR");
  const int steps = g.Floats({0, 0, 0, 3, 0, 0}, "VEC3");
  // Cubic spline: in-tangent, value, out-tangent per key; tangents 0 give smoothstep.
  const int cubic = g.Floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0}, "VEC3");
  g.json["animations"] = {
      {{"name", "step"},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}},
       {"samplers", {{{"input", times}, {"output", steps}, {"interpolation", "STEP"}}}}},
      {{"name", "linear"},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}},
       {"samplers", {{{"input", times}, {"output", steps}}}}},
      {{"name", "cubic"},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}},
       {"samplers", {{{"input", times}, {"output", cubic}, {"interpolation", "CUBICSPLINE"}}}}}};
  TempDir dir;
  const ImportRun run = Import(dir, "two.glb", g.Glb(), {"--fps", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Collects the arm's x from each frame; node 1 is the arm and value 0 its x.
  auto xs = [&](const char* file) {
    std::vector<float> x;
    for (const auto& frame : ReadSmd(run.files.at(file)).frames) x.push_back(frame[1][0]);
    return x;
  };
  // A step holds the earlier key until the next one's time, so 0.75 s still reads 0 and the jump
  // to 3 comes in the last frame.
  EXPECT_EQ(xs("step.smd"), (std::vector<float>{0, 0, 0, 0, 3}));
  EXPECT_EQ(xs("linear.smd"), (std::vector<float>{0, 0.75f, 1.5f, 2.25f, 3}));
  // 4 (3 s^2 - 2 s^3) at s = 1/4, 1/2, 3/4.
  EXPECT_EQ(xs("cubic.smd"), (std::vector<float>{0, 0.625f, 2, 3.375f, 4}));
}

// A stretched key time is refused by the animation's pointer once its poses
// pass the limit, and an animation within it imports with every frame.
TEST(KitImport, AnAnimationPastThePoseLimitIsRefusedByPointer) {
  GltfFixture g = TwoBones();
  const int times = g.Floats({0, 10}, "SCALAR");
  const int moves = g.Floats({0, 0, 0, 3, 0, 0}, "VEC3");
  g.json["animations"] = {
      {{"name", "long"},
       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}}}},
       {"samplers", {{{"input", times}, {"output", moves}}}}}};
  // Works below the command line, because the pose limit is a setting that the test has to move.
  LoadedGltf gltf;
  ASSERT_TRUE(LoadImport(g.Glb(), gltf));
  SmdImportSettings settings;  // 301 frames at 30 fps
  SmdImport model;
  SmdImportFailure failure;
  ASSERT_TRUE(BuildSmdImport(gltf, settings, model, failure)) << failure.refusal.message;
  ASSERT_EQ(model.animations.size(), 1u);
  EXPECT_EQ(model.animations[0].frames, 301u);
  // A pose is one node in one frame, so two nodes over 301 frames make 602. The limit is
  // inclusive: 602 passes and 601 refuses the same file.
  const std::size_t poses = 301 * model.nodes.size();
  settings.mostPoses = poses;
  SmdImport atLimit;
  EXPECT_TRUE(BuildSmdImport(gltf, settings, atLimit, failure)) << failure.refusal.message;
  settings.mostPoses = poses - 1;
  SmdImport past;
  // A fresh failure object, so the pointer and message checked below can come from this call
  // alone.
  SmdImportFailure refused;
  EXPECT_FALSE(BuildSmdImport(gltf, settings, past, refused));
  EXPECT_EQ(refused.refusal.pointer, "/animations/0");
  EXPECT_NE(refused.refusal.message.find("more than " + std::to_string(poses - 1) + " poses"),
            std::string::npos)
      << refused.refusal.message;
}

// Each broken file is refused naming the object, and nothing is written.
TEST(KitImport, BrokenFilesAreRefusedByPointerWithNothingWritten) {
  struct Case {
    const char* expected;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Starts like a zip archive, so it has neither the .glb signature nor the opening brace of JSON.
  cases.push_back({"not glTF 2.0: neither a .glb nor a JSON object", "PK\x03\x04 not a model"});
  {
    GltfFixture g = TwoBones();
    g.json["asset"]["version"] = "1.0";
    cases.push_back({"/asset/version: not glTF 2.0", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    // The first extension is accepted and the second is not, so the pointer must name entry 1 and
    // not simply the start of the list.
    g.json["extensionsRequired"] = {"KHR_mesh_quantization", "EXT_meshopt_compression"};
    cases.push_back(
        {"/extensionsRequired/1: requires the extension \"EXT_meshopt_compression\"", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    g.json["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    cases.push_back(
        {"/extensionsRequired/0: requires the extension \"KHR_draco_mesh_compression\"", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    cases.push_back({"/buffers/0: names a missing or unreadable file", g.Gltf("gone.bin")});
  }
  {
    std::string glb = TwoBones().Glb();
    // The header still gives the full length, so the shortened file contradicts it.
    glb.resize(glb.size() - 8);
    cases.push_back({"the .glb header says", glb});
  }
  {
    GltfFixture g = TwoBones();
    // 400 positions need 4800 bytes, while the view holds three, or 36 bytes.
    g.json["accessors"][0]["count"] = 400;
    cases.push_back({"/accessors/0: lies past the end of its buffer view", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    g.json["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 99;
    cases.push_back({"/accessors/99: is named but the file has", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    // Three vertices allow indices 0 to 2, so 3 is the smallest bad value; it stands at place 2 of
    // the list, which the message repeats.
    const int indices = g.Integers({0, 1, 3}, 5123, "SCALAR");
    g.json["meshes"][0]["primitives"][0]["indices"] = indices;
    cases.push_back(
        {"holds index 3 (at 2) past the 3 vertices of /meshes/0/primitives/0", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    const float nan = std::nanf("");
    // The fourth float is the x of the second position, hence element 1 in the message: it counts
    // whole elements, not floats.
    const int positions = g.Floats({0, 1, 0, nan, 1, 0, 2, 2, 0}, "VEC3");
    g.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = positions;
    cases.push_back({"holds a NaN or an infinity (element 1)", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    g.json["meshes"][0]["primitives"][0]["mode"] = 1;
    cases.push_back({"/meshes/0/primitives/0/mode: is LINES", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    // The root already has the arm as its child, so this closes a loop that a plain walk through
    // the tree would never leave.
    g.json["nodes"][1]["children"] = {0};
    cases.push_back({"is its own ancestor", g.Glb()});
  }
  {
    GltfFixture g = TwoBones();
    g.json["accessors"][0].erase("componentType");
    cases.push_back({"/accessors/0: has no valid \"componentType\"", g.Glb()});
  }
  for (const Case& c : cases) {
    TempDir dir;
    // Most of these bytes are .glb files under a .gltf name, yet their errors come from inside the
    // JSON, so the format is told from the content and not from the extension.
    const ImportRun run = Import(dir, "bad.gltf", c.bytes);
    EXPECT_EQ(run.status, 1) << c.expected << "\n" << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_TRUE(run.files.empty()) << c.expected;
  }
}

// Being over a rigport limit differs from being broken: the status is 1 as for a refusal, but the
// file is still written so that it can be looked at or reduced.
TEST(KitImport, AFileOverRigportsLimitsIsWrittenAndNamedAsCheckWould) {
  GltfFixture g = TwoBones();
  // 21846 triangles of the same three corners.
  std::vector<std::uint32_t> indices;
  // One triangle over the limit: 21845 triangles have 65535 corners, and this makes 65538.
  for (int t = 0; t < 21846; ++t) indices.insert(indices.end(), {0, 1, 2});
  g.json["meshes"][0]["primitives"][0]["indices"] = g.Integers(indices, 5125, "SCALAR");
  TempDir dir;
  const ImportRun run = Import(dir, "many.glb", g.Glb());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.files.size(), 1u);
  EXPECT_NE(
      run.err.find(
          "error: the model has 21846 triangles; rigport holds at most 21845 [too-many-triangles]"),
      std::string::npos)
      << run.err;
}

TEST(KitImport, OutputsAreNeverTheInputsAndScenesAndSkinsAreChosen) {
  TempDir dir;
  const GltfFixture g = TwoBones();
  // A buffer file named like the model's output.
  dir.Write("two.smd", g.bin);
  // With -o set to the input's folder, the model's output two.smd would land on the buffer file
  // that is being read. The status is 2 here, and for a scene or skin that does not exist, where a
  // refused file gives 1.
  const ImportRun run = Import(dir, "two.gltf", g.Gltf("two.smd"), {"-o", dir.Path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("is the input file"), std::string::npos) << run.err;
  // The status alone would not show whether the buffer was overwritten first, so its bytes are
  // compared.
  EXPECT_EQ(dir.Read("two.smd"), g.bin);
  // Scenes count from 0 and the file has one, so 0 is the sole valid choice.
  const ImportRun scene = Import(dir, "two.glb", g.Glb(), {"--scene", "3"});
  EXPECT_EQ(scene.status, 2);
  EXPECT_NE(scene.err.find("--scene 3: the file has 1 scenes"), std::string::npos) << scene.err;
  const ImportRun skin = Import(dir, "two.glb", g.Glb(), {"--skin", "1"});
  EXPECT_EQ(skin.status, 2);
}

// A write that fails (here past the file-size limit) takes back the folders
// import made for it, and only those: one that was there stays.
TEST(KitImport, AFailedWriteLeavesNoFolderItMadeAndEveryFolderThatWasThere) {
  const std::string glb = TwoBones().Glb();
  const struct {
    const char* output;               // -o
    std::vector<const char*> before;  // folders made first
    std::vector<const char*> after;   // every folder there afterwards, sorted
  } cases[] = {
      {"new", {}, {}},
      {"new/deeper/deepest", {}, {}},
      {"was", {"was"}, {"was"}},
      {"was/new/deeper", {"was"}, {"was"}},
      {"was/new/", {"was"}, {"was"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("two.glb", glb);
    for (const char* folder : c.before) std::filesystem::create_directories(dir.PathOf(folder));
    RunOptions options;
    // The limit is given to the run of rigkit, not to this process, so the test's own files are
    // written in full. The folders can still be made, and it is the write of the text after them
    // that fails.
    options.fileSizeLimit = 200;  // the model's text is longer
    const RunResult run =
        RunProgram(RIGKIT_BINARY, dir, {"import", "two.glb", "-o", c.output}, options);
    EXPECT_EQ(run.exitStatus, 2) << c.output << ": " << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << c.output << run.err;
    std::vector<std::string> folders;
    // The walk also looks for leftover files: a partly written model anywhere below would fail the
    // name check.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
      if (entry.is_directory()) {
        folders.push_back(std::filesystem::relative(entry.path(), dir.Path()).string());
      } else {
        EXPECT_EQ(entry.path().filename(), "two.glb") << c.output;
      }
    }
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, std::vector<std::string>(c.after.begin(), c.after.end())) << c.output;
  }
  // The same command within the limit writes into the folders it makes.
  TempDir dir;
  dir.Write("two.glb", glb);
  // Without this run, the loop above would also pass if import could not write into new folders at
  // all.
  const RunResult run = RunRigkit(dir, {"import", "two.glb", "-o", "new/deeper"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_FALSE(dir.Read("new/deeper/two.smd").empty());
}

}  // namespace
}  // namespace rigport::test
