// rigkit export on fixtures of our own: the known answers of a two-bone
// skeleton and a skinned vertex, read back from the file; the weights, the
// texture coordinates, vertex uniqueness, materials and images; refusals and
// the command line. The corpus runs are in KitExportCorpusTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "GltfTestSupport.hpp"
#include "kit/smd/NearestFloat.hpp"
#include "kit/smd/NodeList.hpp"

namespace rigport::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Root at (1, 2, 3) turned a quarter about z; the arm 2 along the root's x,
// turned a quarter about its x. A second frame lifts the root by 10. One
// triangle, its first corner bound to the arm at (3, 4, 3).
const std::vector<std::string> kTwoBones = {
    "version 1",
    "nodes",
    "0 \"root\" -1",
    "1 \"arm\" 0",
    "end",
    "skeleton",
    "time 0",
    "0 1 2 3 0 0 1.5707963267948966",
    "1 2 0 0 1.5707963267948966 0 0",
    "time 1",
    "0 1 2 13 0 0 1.5707963267948966",
    "1 2 0 0 1.5707963267948966 0 0",
    "end",
    "triangles",
    "skin",
    "1 3 4 3 0 0 1 0.25 0.75",
    "0 1 2 3 0 0 1 0 0",
    "0 1 3 3 0 0 1 1 1.5",
    "end",
};

// The 1e-5 tolerance is absolute and per coordinate. It absorbs the rounding of float rotations
// and matrices multiplied together, which a quarter turn cannot avoid. Values the export copies or
// scales without a rotation are compared with EXPECT_EQ elsewhere, so this helper is for
// transformed points only.
void ExpectNear(std::array<double, 3> actual, std::array<double, 3> expected,
                const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-5) << what << " [" << k << "]";
}

// The accessor holds 16 floats for each joint, in the order of the skin's joints array, so the
// argument is a position in that array and not a node index. For kTwoBones the two agree, because
// the joints are [0, 1]. An accessor that is too short makes at() throw instead of yielding a
// made-up matrix.
Matrix InverseBind(const Glb& glb, std::size_t joint) {
  const std::vector<float> all = glb.Floats(glb.Json()["skins"][0]["inverseBindMatrices"]);
  Matrix m{};
  for (int k = 0; k < 16; ++k) m[k] = all.at(16 * joint + k);
  return m;
}

// The index of the vertex of primitive p at position x (first coordinate).
std::size_t VertexAt(const Glb& glb, std::size_t p, float x) {
  // Only the first mesh is looked at.
  const std::vector<float> positions =
      glb.Floats(glb.Json()["meshes"][0]["primitives"][p]["attributes"]["POSITION"]);
  for (std::size_t v = 0; 3 * v < positions.size(); ++v) {
    // The match is exact and the first one wins, so callers must pass an x that one vertex alone
    // has and that a float holds exactly. In kTwoBones x = 3 will do, while x = 1 belongs to two
    // vertices.
    if (positions[3 * v] == x) return v;
  }
  // The failure is recorded without stopping the test. The 0 returned afterwards only keeps the
  // caller's indexing going, and what it then compares means nothing.
  ADD_FAILURE() << "no vertex at x = " << x;
  return 0;
}

// Reads the attribute as floats, three in a row for a POSITION and two for a TEXCOORD_0. The
// JOINTS attributes hold integers and are read with glb.Integers instead.
std::vector<float> Attribute(const Glb& glb, std::size_t p, const std::string& name) {
  return glb.Floats(glb.Json()["meshes"][0]["primitives"][p]["attributes"][name]);
}

// CheckGlbStructure on an already read file.
std::string CheckGlbStructureOf(const Glb& glb) {
  return fuzz::CheckGlbStructure(glb.bytes);
}

// Checks the whole chain from pose to skinned point: node matrices built from the JSON, inverse
// bind matrices and vertex data read from the binary, then their product. Each link could look
// plausible alone while disagreeing with the next, so the expected points are worked out by hand
// from the SMD.
TEST(KitExport, TwoBonesLandWhereTheHandComputationSays) {
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  // The first path is the model and those after it are animations. Giving the same file twice
  // makes its two frames an animation of its own skeleton, so the node lists are bound to match.
  const ExportRun run =
      Export({dir.PathOf("bones.smd"), dir.PathOf("bones.smd")}, dir.PathOf("bones.glb"));
  ASSERT_EQ(run.status, 0) << run.err;
  const Glb glb = ReadGlb(dir.PathOf("bones.glb"));
  const json& gltf = glb.Json();
  EXPECT_EQ(CheckGlbStructureOf(glb), "");
  ASSERT_EQ(gltf["nodes"].size(), 4u);  // root, arm, the axis root, the mesh node
  EXPECT_EQ(gltf["nodes"][0]["name"], "root");
  EXPECT_EQ(gltf["nodes"][1]["name"], "arm");
  EXPECT_EQ(gltf["nodes"][0]["children"], json::array({1}));
  // The axis root, node 2, carries the turn from Z up to Y up, so the joints below it keep the
  // SMD's own local poses. The mesh node, 3, stands beside it in the scene and not below it.
  EXPECT_EQ(gltf["nodes"][2]["children"], json::array({0}));
  EXPECT_EQ(gltf["scenes"][0]["nodes"], json::array({2, 3}));
  EXPECT_EQ(gltf["skins"][0]["joints"], json::array({0, 1}));
  EXPECT_EQ(gltf["skins"][0]["skeleton"], 2);

  // Joints in glTF's axes: an SMD point (x, y, z) lies at (x, z, -y).
  ExpectNear(Apply(WorldMatrix(gltf, 0), {0, 0, 0}), {1, 3, -2}, "root joint");
  // (1, 2, 3) + Rz(90)(2, 0, 0) = (1, 4, 3) in the SMD's axes.
  const Matrix arm = WorldMatrix(gltf, 1);
  ExpectNear(Apply(arm, {0, 0, 0}), {1, 3, -4}, "arm joint");
  // The order: R = Rz · Rx takes the arm's own y to SMD z (glTF y); with
  // z first it would go to -x.
  ExpectNear(Apply(arm, {0, 1, 0}), {1, 4, -4}, "arm's y axis");
  // The turn about x leaves the arm's x axis alone, and the root's quarter turn about z takes it
  // to SMD y. SMD (0, 1, 0) is glTF (0, 0, -1), so the point one unit along lies at (1, 3, -4 -
  // 1).
  ExpectNear(Apply(arm, {1, 0, 0}), {1, 3, -5}, "arm's x axis");

  // The skinned vertex: the inverse bind matrix gives its place in the arm's
  // frame (2 along the arm's z), and the joint puts it back, turned to Y up.
  const Matrix ibm = InverseBind(glb, 1);
  // By hand: (3, 4, 3) less the arm's origin (1, 4, 3) is (2, 0, 0). Undoing Rz gives (0, -2, 0),
  // and undoing Rx turns that to (0, 0, 2). The inverse bind matrix therefore takes points in the
  // SMD's axes, without the turn to Y up.
  ExpectNear(Apply(ibm, {3, 4, 3}), {0, 0, 2}, "vertex in the arm's frame");
  // In the base pose, joint matrix times inverse bind matrix must leave just the change of axes:
  // SMD (3, 4, 3) becomes (3, 3, -4). Any other result would mean that the mesh is deformed before
  // an animation plays.
  ExpectNear(Apply(Multiply(arm, ibm), {3, 4, 3}), {3, 3, -4}, "skinned vertex");
  ExpectNear(Apply(Multiply(WorldMatrix(gltf, 0), InverseBind(glb, 0)), {1, 2, 3}), {1, 3, -2},
             "root-bound vertex");

  // The vertex data stays the SMD's own, and is bound to the arm.
  const std::size_t v = VertexAt(glb, 0, 3);
  // The positions are not turned to Y up in the buffer. The joint matrices already contain that
  // turn, so turning the vertices as well would apply it twice.
  const std::vector<float> positions = Attribute(glb, 0, "POSITION");
  EXPECT_EQ(positions[3 * v + 1], 4);
  EXPECT_EQ(positions[3 * v + 2], 3);
  const std::vector<std::uint32_t> joints =
      glb.Integers(gltf["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"]);
  EXPECT_EQ(joints[4 * v], 1u);

  // Frame 1 of the animation lifts the root by 10: the vertex goes 10 up
  // (glTF's y) and nothing else changes.
  const json& animation = gltf["animations"][0];
  EXPECT_EQ(animation["name"], "bones");
  // A copy of the nodes gets its poses overwritten with the keys of frame 1, and WorldMatrix then
  // works on it as on any other scene. The copy is needed because gltf is a const reference into
  // the file just read.
  json nodes = gltf["nodes"];
  for (const json& channel : animation["channels"]) {
    const json& sampler = animation["samplers"][channel["sampler"].get<std::size_t>()];
    const std::vector<float> times = glb.Floats(sampler["input"]);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], 0);
    // No frame rate was given, so frame 1 lies at the default of 30 frames a second. The cast
    // matters: the file stores floats, and the double 1/30 would not compare equal.
    EXPECT_EQ(times[1], static_cast<float>(1.0 / 30));
    const std::vector<float> keys = glb.Floats(sampler["output"]);
    const std::string path = channel["target"]["path"];
    // A rotation key is a quaternion of four floats, a translation key a vector of three. The
    // second key therefore fills the range from width to 2 * width, for a rotation the floats 4 to
    // 7.
    const std::size_t width = path == "rotation" ? 4 : 3;
    nodes[channel["target"]["node"].get<std::size_t>()][path] =
        std::vector<float>(keys.begin() + width, keys.begin() + 2 * width);
  }
  json moved = gltf;
  moved["nodes"] = nodes;
  // The inverse bind matrix stays that of the base pose, as skinning demands, and only the joint
  // moves. The base result (3, 3, -4) rises by 10 in y to (3, 13, -4).
  ExpectNear(Apply(Multiply(WorldMatrix(moved, 1), ibm), {3, 4, 3}), {3, 13, -4},
             "skinned vertex in frame 1");
}

TEST(KitExport, TextureCoordinatesTurnVDownward) {
  // glTF's v runs down the image, the SMD's up: v' = 1 - v.
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  ASSERT_EQ(Export({dir.PathOf("bones.smd")}, dir.PathOf("bones.glb")).status, 0);
  const Glb glb = ReadGlb(dir.PathOf("bones.glb"));
  const std::vector<float> uv = Attribute(glb, 0, "TEXCOORD_0");
  // The v values are 1 - 0.75 = 0.25, 1 - 0 = 1 and 1 - 1.5 = -0.5. The last shows that
  // coordinates outside 0 to 1 are neither clamped nor wrapped. All of them are exact in binary,
  // so they can be compared with EXPECT_EQ.
  const struct { float x, u, v; } cases[] = {{3, 0.25f, 0.25f}, {1, 0, 1}, {1, 1, -0.5f}};
  // The last two share x; tell them apart by y.
  const std::vector<float> positions = Attribute(glb, 0, "POSITION");
  for (std::size_t v = 0; 3 * v < positions.size(); ++v) {
    const auto& expected = positions[3 * v] == 3       ? cases[0]
                           : positions[3 * v + 1] == 2 ? cases[1]
                                                       : cases[2];
    EXPECT_EQ(uv[2 * v], expected.u) << "vertex " << v;
    EXPECT_EQ(uv[2 * v + 1], expected.v) << "vertex " << v;
  }
}

// The scale has to reach three places at once. If the inverse bind matrices were left out, the
// scaled vertices would be carried back by unscaled offsets and the skinned point would miss twice
// its old place, though positions and nodes each looked right.
TEST(KitExport, ScaleMultipliesPositionsTranslationsAndInverseBinds) {
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  ASSERT_EQ(Export({dir.PathOf("bones.smd")}, dir.PathOf("bones.glb"), {"--scale", "2"}).status, 0);
  const Glb glb = ReadGlb(dir.PathOf("bones.glb"));
  const json& gltf = glb.Json();
  EXPECT_EQ(gltf["nodes"][0]["translation"], json::array({2.0, 4.0, 6.0}));
  EXPECT_EQ(gltf["nodes"][1]["translation"], json::array({4.0, 0.0, 0.0}));
  const std::vector<float> positions = Attribute(glb, 0, "POSITION");
  // The vertex bound to the arm is found by its scaled x: 3 * 2 = 6.
  const std::size_t v = VertexAt(glb, 0, 6);
  EXPECT_EQ(positions[3 * v + 1], 8);
  EXPECT_EQ(positions[3 * v + 2], 6);
  // Twice the point of the unscaled test: (3, 3, -4) becomes (6, 6, -8). The rotations take no
  // part in the scaling.
  ExpectNear(Apply(Multiply(WorldMatrix(gltf, 1), InverseBind(glb, 1)), {6, 8, 6}), {6, 6, -8},
             "skinned vertex at scale 2");
}

// Seven roots at the origin; each vertex line a case, told apart by x.
std::string WeightFixture(const std::vector<std::string>& corners) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (int n = 0; n < 7; ++n)
    lines.push_back(std::to_string(n) + " \"n" + std::to_string(n) + "\" -1");
  lines.insert(lines.end(), {"end", "skeleton", "time 0"});
  for (int n = 0; n < 7; ++n) lines.push_back(std::to_string(n) + " 0 0 0 0 0 0");
  lines.insert(lines.end(), {"end", "triangles"});
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // A triangle is a material line followed by three vertex lines, so the number of corners
    // passed in must be a multiple of three. All use the material "m" and so land in one
    // primitive.
    if (i % 3 == 0) lines.push_back("m");
    lines.push_back(corners[i]);
  }
  lines.push_back("end");
  return Lf(lines);
}

// Each case is one vertex line with x set to its number, counted from 1. That lets VertexAt find
// it again whatever order the export writes the vertices in. The order of the cases is tied to the
// line numbers looked for in the report below.
TEST(KitExport, WeightsComeFromTheLinksNormalisedHeaviestFirst) {
  struct Case {
    const char* binding;  // first field, then the weight links after "x 0 0 0 0 1 0 0"
    // Both lists are in the order expected in the file, heaviest first. Slots beyond their length
    // are expected to be empty.
    std::vector<std::uint32_t> joints;
    std::vector<float> weights;
  };
  // Each list of links is a count and then pairs of node and weight. In "2 0 2 1 6" two links
  // follow, node 0 with weight 2 and node 1 with weight 6; their sum is 8, so node 1 leads with
  // 6/8 = 0.75 and node 0 gets 2/8 = 0.25.
  const Case cases[] = {
      {"2", {2}, {1}},                              // no links: the first field
      {"0 | 2 0 0.5 1 0.5", {0, 1}, {0.5f, 0.5f}},  // a tie keeps the file's order
      {"0 | 2 0 2 1 6", {1, 0}, {0.75f, 0.25f}},    // scaled to sum to 1
      {"3 | 2 1 0.3 1 0.7", {1}, {1}},              // two links to one node, added
      {"0 | 2 0 -0.5 1 1", {1}, {1}},               // a negative weight left out
      {"4 | 2 0 0 1 0", {4}, {1}},                  // no weight: the first field
      {"0 | 6 0 0.1 1 0.2 2 0.3 3 0.15 4 0.05 5 0.2",
       {2, 1, 5, 3, 0, 4},
       {0.3f, 0.2f, 0.2f, 0.15f, 0.1f, 0.05f}},  // six: a second set
      {"0 | 3 0 0.333333 1 0.333333 2 0.333334", {2, 0, 1}, {0.333334f, 0.333333f, 0.333333f}},
      {"0 | 2 5 1", {5}, {1}},  // two declared, one there
  };
  std::vector<std::string> corners;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string binding = cases[i].binding;
    std::string links;
    // The bar is the table's own notation and never reaches the SMD. The part before it becomes
    // the line's first field, the part after it is appended behind the texture coordinates, and a
    // case without a bar gets no links at all.
    if (const auto bar = binding.find(" | "); bar != std::string::npos) {
      links = " " + binding.substr(bar + 3);
      binding = binding.substr(0, bar);
    }
    corners.push_back(binding + " " + std::to_string(i + 1) + " 0 0 0 0 1 0 0" + links);
  }
  TempDir dir;
  dir.Write("w.smd", WeightFixture(corners));
  const ExportRun run = Export({dir.PathOf("w.smd")}, dir.PathOf("w.glb"));
  ASSERT_EQ(run.status, 0) << run.err;
  const Glb glb = ReadGlb(dir.PathOf("w.glb"));
  EXPECT_EQ(CheckGlbStructureOf(glb), "");
  const json& attributes = glb.Json()["meshes"][0]["primitives"][0]["attributes"];
  // One vertex with six links is enough to give the whole primitive a second set, since an
  // attribute covers every vertex. Six fit into two sets of four, so a third must not appear.
  ASSERT_TRUE(attributes.contains("JOINTS_1"));
  EXPECT_FALSE(attributes.contains("JOINTS_2"));
  std::vector<std::uint32_t> joints[2];
  std::vector<float> weights[2];
  for (int s = 0; s < 2; ++s) {
    joints[s] = glb.Integers(attributes["JOINTS_" + std::to_string(s)]);
    weights[s] = glb.Floats(attributes["WEIGHTS_" + std::to_string(s)]);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::size_t v = VertexAt(glb, 0, static_cast<float>(i + 1));
    for (std::size_t k = 0; k < 8; ++k) {
      // Link k lies in set k / 4 at slot k % 4. The sixth link, k = 5, is thus slot 1 of JOINTS_1.
      const std::uint32_t joint = joints[k / 4][4 * v + k % 4];
      const float weight = weights[k / 4][4 * v + k % 4];
      if (k < cases[i].joints.size()) {
        EXPECT_EQ(joint, cases[i].joints[k]) << cases[i].binding << " link " << k;
        // The tolerance is about three float steps just below 1. It leaves room for the rounding
        // of the division by the sum, but would still show a weight that was not normalised.
        EXPECT_NEAR(weight, cases[i].weights[k], 2e-7) << cases[i].binding << " link " << k;
      } else {
        // Unused slots must be plain zeros in both attributes. A leftover joint number beside a
        // weight of 0 would not move the vertex, but it would make otherwise equal vertices
        // differ.
        EXPECT_EQ(joint, 0u) << cases[i].binding << " unused " << k;
        EXPECT_EQ(weight, 0) << cases[i].binding << " unused " << k;
      }
    }
  }
  // The report counts what it mended, each with its first line.
  EXPECT_NE(run.err.find("w.smd:25: 1 vertex line's weights scaled to add up to 1"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("w.smd:29: 1 vertex line with weights adding up to zero or less bound"),
            std::string::npos)
      << run.err;
  // The count is 1, for the link of -0.5. The two zero links of the sixth case are not counted
  // here, because that line is reported as a whole as bound to its first field.
  EXPECT_NE(run.err.find("1 weight link of zero or negative weight left out"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 weight link to a node already linked"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 vertex line with more than four weight links"), std::string::npos)
      << run.err;
}

// A corner reuses an earlier vertex only if position, normal, texture coordinates and binding all
// agree as written to the file. The spelling in the SMD does not count: "0.0" and "0.00" are the
// same as "0", and a full link to node 0 is the same as naming node 0 in the first field.
TEST(KitExport, VerticesAreUniqueByEveryValueWritten) {
  const std::vector<std::string> corners = {
      "0 0 0 0 0 0 1 0 0",      "0 1 0 0 0 0 1 1 0",       "0 0 1 0 0 0 1 0 1",
      "0 1 0 0 0 0 1 1 0",      "0 0 1 0 0 0 1 0 1",       "0 1 1 0 0 0 1 1 1",  // two shared
      "0 -0 0 0 0 0 1 0 0",     "0 1 0 0 0 0 1 1 0.5",     "1 1 0 0 0 0 1 1 0",  // all new
      "0 0.0 0.00 0 0 0 1 0 0", "0 1 0 0 0 0 1 1 0 1 0 1", "0 1 1 0 0 0 1 1 1",  // all shared
  };
  TempDir dir;
  dir.Write("u.smd", WeightFixture(corners));
  ASSERT_EQ(Export({dir.PathOf("u.smd")}, dir.PathOf("u.glb")).status, 0);
  const Glb glb = ReadGlb(dir.PathOf("u.glb"));
  const json& primitive = glb.Json()["meshes"][0]["primitives"][0];
  const std::vector<std::uint32_t> indices = glb.Integers(primitive["indices"]);
  // The new vertices are numbered in order of first use. The third triangle brings three: -0
  // differs from 0, v = 0.5 differs from 0, and node 1 differs from node 0. The fourth brings none
  // and returns to 0, 1 and 3.
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 0, 1, 3}));
  EXPECT_EQ(Attribute(glb, 0, "POSITION").size(), 7u * 3);
  // 5123 is glTF's unsigned short. Seven vertices would fit a byte, so this pins the short as the
  // type for small meshes.
  EXPECT_EQ(glb.Json()["accessors"][primitive["indices"].get<std::size_t>()]["componentType"],
            5123);
}

TEST(KitExport, WideTablesTakeWideTypes) {
  // 300 nodes need joints beyond a byte; 22000 triangles of distinct corners
  // in one material, indices beyond an unsigned short.
  std::vector<std::string> lines = {"version 1", "nodes"};
  // All 300 nodes share the name "b". Names need not be unique, and the joints must be told apart
  // by index alone.
  for (int n = 0; n < 300; ++n) lines.push_back(std::to_string(n) + " \"b\" -1");
  // Only node 0 is given a pose. The other 299 have none, and the export must still succeed.
  lines.insert(lines.end(), {"end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end", "triangles"});
  for (int t = 0; t < 22000; ++t) {
    lines.push_back("m");
    for (int c = 0; c < 3; ++c) {
      // The corner's x is the triangle and its y the corner's place in it, so no two corners are
      // equal and 22000 * 3 = 66000 vertices remain, more than the 65536 an unsigned short can
      // number. The node, (t + c) % 300, runs through every joint.
      lines.push_back(std::to_string((t + c) % 300) + " " + std::to_string(t) + " " +
                      std::to_string(c) + " 0 0 0 1 0 0");
    }
  }
  lines.push_back("end");
  TempDir dir;
  dir.Write("wide.smd", Lf(lines));
  const ExportRun run = Export({dir.PathOf("wide.smd")}, dir.PathOf("wide.glb"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("300 nodes, 22000 triangles, 66000 vertices"), std::string::npos)
      << run.err;
  const Glb glb = ReadGlb(dir.PathOf("wide.glb"));
  EXPECT_EQ(CheckGlbStructureOf(glb), "");
  const json& primitive = glb.Json()["meshes"][0]["primitives"][0];
  const json& accessors = glb.Json()["accessors"];
  // 5125 is glTF's unsigned int for the indices; the joints below need only 5123, the unsigned
  // short.
  EXPECT_EQ(accessors[primitive["indices"].get<std::size_t>()]["componentType"], 5125);
  EXPECT_EQ(accessors[primitive["attributes"]["JOINTS_0"].get<std::size_t>()]["componentType"],
            5123);
  const std::vector<std::uint32_t> joints = glb.Integers(primitive["attributes"]["JOINTS_0"]);
  // The type alone does not show that the values survived. Squeezed into a byte, 299 would have
  // become 299 - 256 = 43.
  EXPECT_EQ(*std::max_element(joints.begin(), joints.end()), 299u);
  const ValidatorReport report = Validate(dir.PathOf("wide.glb"));
  // The validator is optional on a machine. The skip comes last, so the checks above have run, and
  // a failure among them still counts.
  if (!report.ran) GTEST_SKIP() << "the file is not validated: " << report.whyNot;
  EXPECT_EQ(report.errors, 0) << report.json;
  EXPECT_EQ(report.warnings, 0) << report.json;
}

TEST(KitExport, OneMaterialAndPrimitiveForEachNameAsWritten) {
  std::vector<std::string> lines = {"version 1",     "nodes",    "0 \"root\" -1",
                                    "end",           "skeleton", "time 0",
                                    "0 0 0 0 0 0 0", "end",      "triangles"};
  // "brass" comes twice and must give one material. "my  material" has two blanks that must both
  // survive, "End" must not be taken for the "end" that closes the block, and the last name holds
  // a byte that is not valid UTF-8.
  const std::string names[] = {"brass", "my  material", "brass", "End", "caf\xe9"};
  for (std::size_t t = 0; t < std::size(names); ++t) {
    lines.push_back(names[t]);
    for (int c = 0; c < 3; ++c) {
      lines.push_back("0 " + std::to_string(t) + " " + std::to_string(c) + " 0 0 0 1 0 0");
    }
  }
  lines.push_back("end");
  TempDir dir;
  dir.Write("mat.smd", Lf(lines));
  const ExportRun run = Export({dir.PathOf("mat.smd")}, dir.PathOf("mat.glb"));
  ASSERT_EQ(run.status, 0) << run.err;
  const Glb glb = ReadGlb(dir.PathOf("mat.glb"));
  const json& gltf = glb.Json();
  ASSERT_EQ(gltf["materials"].size(), 4u);
  EXPECT_EQ(gltf["materials"][0]["name"], "brass");
  EXPECT_EQ(gltf["materials"][1]["name"], "my  material");
  EXPECT_EQ(gltf["materials"][2]["name"], "End");
  EXPECT_EQ(gltf["materials"][3]["name"], "caf\xc3\xa9");  // Latin-1 made UTF-8
  const json& primitives = gltf["meshes"][0]["primitives"];
  ASSERT_EQ(primitives.size(), 4u);
  // Materials and primitives are both in order of first use, so primitive p uses material p.
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(primitives[p]["material"], p);
  EXPECT_EQ(glb.Integers(primitives[0]["indices"]).size(), 6u);  // both brass triangles
  EXPECT_NE(run.err.find("mat.smd:26: 1 name not in UTF-8 read as Latin-1"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("no texture for 4 materials"), std::string::npos) << run.err;
}

// A model whose materials have images beside it, or files that are none.
void WriteImageFixture(const TempDir& dir) {
  fs::create_directories(dir.PathOf("models"));
  std::vector<std::string> lines = {"version 1",     "nodes",    "0 \"root\" -1",
                                    "end",           "skeleton", "time 0",
                                    "0 0 0 0 0 0 0", "end",      "triangles"};
  // The names cover the ways to an image: no extension, an extension that is not the file's, a
  // JPEG, a file that only claims to be a PNG, a folder that does not exist, and the full file
  // name. The tests rely on this order, since it becomes the order of the materials.
  const std::string names[] = {"skin", "wall.bmp", "face", "fake", "sub/skin", "skin.png"};
  for (std::size_t t = 0; t < std::size(names); ++t) {
    lines.push_back(names[t]);
    for (int c = 0; c < 3; ++c) {
      lines.push_back("0 " + std::to_string(t) + " " + std::to_string(c) + " 0 0 0 1 0 0");
    }
  }
  lines.push_back("end");
  dir.Write("models/model.smd", Lf(lines));
  const std::string png = TestData("export/skin.png");
  const std::string jpeg = TestData("export/face.jpg");
  dir.Write("models/skin.png", png);
  dir.Write("models/wall.png", png);
  dir.Write("models/face.jpg", jpeg);
  // The extension is right but the bytes are text. A search that went by the name alone would
  // embed this file and make the output invalid.
  dir.Write("models/fake.png", "not an image\n");
}

TEST(KitExport, ImagesBesideTheModelAreEmbeddedInGlbAndNamedByUriInGltf) {
  TempDir dir;
  WriteImageFixture(dir);
  const std::string model = dir.PathOf("models/model.smd");
  const ExportRun glbRun = Export({model}, dir.PathOf("model.glb"));
  ASSERT_EQ(glbRun.status, 0) << glbRun.err;
  const Glb glb = ReadGlb(dir.PathOf("model.glb"));
  const json& gltf = glb.Json();
  // skin and skin.png share one file; wall.bmp finds wall.png; face finds face.jpg.
  ASSERT_EQ(gltf["images"].size(), 3u);
  const std::string expectedTypes[] = {"image/png", "image/png", "image/jpeg"};
  const std::string expectedFiles[] = {"skin.png", "wall.png", "face.jpg"};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& image = gltf["images"][i];
    EXPECT_EQ(image["mimeType"], expectedTypes[i]);
    const json& view = gltf["bufferViews"][image["bufferView"].get<std::size_t>()];
    // The bytes of the buffer view must be those of the file on disk, so the image is embedded as
    // it is and not encoded again.
    EXPECT_EQ(glb.file.bin.substr(view["byteOffset"], view["byteLength"]),
              dir.Read("models/" + expectedFiles[i]));
  }
  // One entry for each material in the fixture's order, with -1 for no texture. The first and last
  // both point at texture 0, because "skin" and "skin.png" lead to the same file; "fake" and
  // "sub/skin" get none.
  const std::int64_t expectedTexture[] = {0, 1, 2, -1, -1, 0};
  for (std::size_t m = 0; m < 6; ++m) {
    const json& pbr = gltf["materials"][m]["pbrMetallicRoughness"];
    // The key must be absent where there is no texture, so its presence is asked first; indexing a
    // const json with a missing key is not allowed.
    EXPECT_EQ(pbr.contains("baseColorTexture")
                  ? pbr["baseColorTexture"]["index"].get<std::int64_t>()
                  : -1,
              expectedTexture[m])
        << gltf["materials"][m]["name"];
  }
  EXPECT_NE(glbRun.err.find("no texture for 2 materials"), std::string::npos) << glbRun.err;
  EXPECT_NE(glbRun.err.find("\"fake\", \"sub/skin\""), std::string::npos) << glbRun.err;

  // The .gltf names the same files relative to itself.
  fs::create_directories(dir.PathOf("out/deep"));
  const ExportRun gltfRun = Export({model}, dir.PathOf("out/deep/model.gltf"));
  ASSERT_EQ(gltfRun.status, 0) << gltfRun.err;
  const json text = json::parse(dir.Read("out/deep/model.gltf"));
  ASSERT_EQ(text["images"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string uri = text["images"][i]["uri"];
    EXPECT_EQ(uri, "../../models/" + expectedFiles[i]);
    // The text of the URI is one matter, where it leads another. Joined to the folder of the
    // .gltf, it must reach the very file beside the model.
    EXPECT_TRUE(
        fs::equivalent(dir.PathOf("out/deep/" + uri), dir.PathOf("models/" + expectedFiles[i])));
  }
  for (const std::string& file : {dir.PathOf("model.glb"), dir.PathOf("out/deep/model.gltf")}) {
    const ValidatorReport report = Validate(file);
    if (!report.ran) GTEST_SKIP() << "the files are not validated: " << report.whyNot;
    EXPECT_EQ(report.errors, 0) << report.json;
    EXPECT_EQ(report.warnings, 0) << report.json;
  }
}

TEST(KitExport, GltfHasItsBinBesideItWithARelativeUri) {
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  const ExportRun run =
      Export({dir.PathOf("bones.smd"), dir.PathOf("bones.smd")}, dir.PathOf("my bones.gltf"));
  ASSERT_EQ(run.status, 0) << run.err;
  const json gltf = json::parse(dir.Read("my bones.gltf"));
  ASSERT_EQ(gltf["buffers"].size(), 1u);
  // The blank is escaped in the URI only. On disk the file is still "my bones.bin", which the next
  // two checks read by that name.
  EXPECT_EQ(gltf["buffers"][0]["uri"], "my%20bones.bin");
  EXPECT_EQ(gltf["buffers"][0]["byteLength"].get<std::size_t>(), dir.Read("my bones.bin").size());
  // The exact listing also shows that no temporary file is left behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"bones.smd", "my bones.bin", "my bones.gltf"}));
  // The same scene as the .glb: the JSON but for the buffer and the BIN chunk.
  ASSERT_EQ(Export({dir.PathOf("bones.smd"), dir.PathOf("bones.smd")}, dir.PathOf("b.glb")).status,
            0);
  const Glb glb = ReadGlb(dir.PathOf("b.glb"));
  EXPECT_EQ(std::string(glb.file.bin), dir.Read("my bones.bin"));
  // Only the URI is taken out before comparing. Everything else must agree between the two forms,
  // the buffer's byteLength and every offset included, so a change to one writer alone shows up
  // here.
  json withoutUri = gltf;
  withoutUri["buffers"][0].erase("uri");
  EXPECT_EQ(withoutUri, glb.Json());
  const ValidatorReport report = Validate(dir.PathOf("my bones.gltf"));
  if (!report.ran) GTEST_SKIP() << "the file is not validated: " << report.whyNot;
  EXPECT_EQ(report.errors, 0) << report.json;
  EXPECT_EQ(report.warnings, 0) << report.json;
}

TEST(KitExport, TheReportSaysWhatWasWritten) {
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  const RunResult run =
      RunRigkit(dir, {"export", "bones.smd", "bones.smd", "-o", "b.glb", "--fps", "24"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The report goes to stderr and stdout stays empty, so scripts can rely on stdout carrying
  // nothing.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("rigkit export: wrote \"b.glb\" ("), std::string::npos) << run.err;
  // The search is split around the number of bytes, so the test does not depend on the exact size
  // of the file.
  EXPECT_NE(run.err.find(" bytes): 2 nodes, 1 triangle, 3 vertices, 1 material (0 with an image), "
                         "1 animation at 24 fps\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("animation \"bones\": 2 frames\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no texture for 1 material"), std::string::npos) << run.err;
  const Glb glb = ReadGlb(dir.PathOf("b.glb"));
  const json& sampler = glb.Json()["animations"][0]["samplers"][0];
  // The rate given must reach the key times and not just the report: frame 1 lies at 1/24 second.
  EXPECT_EQ(glb.Floats(sampler["input"])[1], static_cast<float>(1.0 / 24));
}

// A base file with one line replaced: the refusal names that line.
struct Refused {
  const char* what;
  std::size_t line;  // 1-based, in kTwoBones
  const char* text;
  const char* message;
};

TEST(KitExport, UnreadableLinesAreRefusedByLineAndNothingIsWritten) {
  const Refused cases[] = {
      {"short vertex line", 16, "1 3 4 3 0 0 1 0.25", "bones.smd:16: a vertex line needs 9 fields"},
      {"spliced node line", 17, "4 \"j_elbow_le\" 3", "bones.smd:17: a vertex line needs 9 fields"},
      {"two points", 16, "1 3 4 3.0.1 0 0 1 0.25 0.75", "bones.smd:16: the position z \"3.0.1\""},
      {"nan", 18, "0 1 3 3 0 0 nan 1 1.5", "bones.smd:18: the normal z \"nan\" is no decimal"},
      {"beyond float", 17, "0 1e39 2 3 0 0 1 0 0",
       "bones.smd:17: the position x \"1e39\" is beyond"},
      {"unknown vertex node", 17, "7 1 2 3 0 0 1 0 0",
       "bones.smd:17: the vertex's node 7 names no node"},
      {"unknown link node", 16, "1 3 4 3 0 0 1 0.25 0.75 1 9 1",
       "bones.smd:16: the weight link's node 9"},
      {"vertex node no integer", 16, "x 3 4 3 0 0 1 0.25 0.75",
       "bones.smd:16: the vertex's node \"x\" is no integer"},
      {"short pose line", 8, "0 1 2 3 0 0", "bones.smd:8: a pose line needs 7 fields"},
      {"pose of no node", 9, "5 2 0 0 0 0 0", "bones.smd:9: the pose line's node 5 names no node"},
      {"second pose", 9, "0 2 0 0 0 0 0", "bones.smd:9: a second pose for node 0 in the base pose"},
      {"second pose in a frame", 12, "0 2 0 0 0 0 0",
       "bones.smd:12: a second pose for node 0 in this frame"},
  };
  for (const Refused& c : cases) {
    std::vector<std::string> lines = kTwoBones;
    // The case counts lines from 1 as the messages do, the vector from 0.
    lines.at(c.line - 1) = c.text;
    TempDir dir;
    dir.Write("bones.smd", Lf(lines));
    // A file already stands at the output path. A refused run must leave its contents alone, which
    // would fail if the output were opened before all input was checked.
    dir.Write("old.glb", "old");
    const RunResult run = RunRigkit(dir, {"export", "bones.smd", "bones.smd", "-o", "old.glb"});
    EXPECT_EQ(run.exitStatus, 1) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << c.what;
    EXPECT_EQ(dir.Read("old.glb"), "old") << c.what;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"bones.smd", "old.glb"})) << c.what;
  }
}

TEST(KitExport, AnimationsOfAnotherSkeletonAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> nodes;
    const char* message;
  };
  // The messages name the first node at which the lists part and show it from both sides. Where
  // one list is longer, the counts come first and the node is the first that the shorter list
  // lacks.
  const Case cases[] = {
      {"a node more",
       {"0 \"root\" -1", "1 \"arm\" 0", "2 \"hand\" 1"},
       "2 nodes in the model, 3 in the animation; node 2 is no node in the model, \"hand\" "
       "(parent 1) in the animation"},
      {"a name",
       {"0 \"root\" -1", "1 \"leg\" 0"},
       "node 1 is \"arm\" (parent 0) in the model, \"leg\" (parent 0) in the animation"},
      {"a parent",
       {"0 \"root\" -1", "1 \"arm\" -1"},
       "node 1 is \"arm\" (parent 0) in the model, \"arm\" (parent -1) in the animation"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("bones.smd", Lf(kTwoBones));
    std::vector<std::string> anim = {"version 1", "nodes"};
    anim.insert(anim.end(), c.nodes.begin(), c.nodes.end());
    anim.insert(anim.end(), {"end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end"});
    dir.Write("walk.smd", Lf(anim));
    const RunResult run = RunRigkit(dir, {"export", "bones.smd", "walk.smd", "-o", "out.glb"});
    EXPECT_EQ(run.exitStatus, 1) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("walk.smd: its node list is not the model's: "), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(dir.Exists("out.glb")) << c.what;
  }
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  // The node list agrees with the model's but there is no skeleton block. The refusal must
  // therefore come from the missing frames and not from the comparison of nodes.
  dir.Write("still.smd", Lf({"version 1", "nodes", "0 \"root\" -1", "1 \"arm\" 0", "end"}));
  const RunResult run = RunRigkit(dir, {"export", "bones.smd", "still.smd", "-o", "out.glb"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_NE(run.err.find("still.smd: the animation has no frames"), std::string::npos) << run.err;
}

// An animation of kTwoBones' skeleton with other node lines.
std::string AnimationWithNodes(const std::vector<std::string>& nodes) {
  // Only node 0 is posed, in a single frame. That is enough for a readable animation, so the node
  // list alone decides whether it fits.
  std::vector<std::string> lines = {"version 1", "nodes"};
  lines.insert(lines.end(), nodes.begin(), nodes.end());
  lines.insert(lines.end(), {"end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end"});
  return Lf(lines);
}

TEST(KitExport, EveryMisfitIsNamedInOneRunAndSkipMismatchedWritesTheRest) {
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  dir.Write("good.smd", Lf(kTwoBones));
  dir.Write("extra.smd", AnimationWithNodes({"0 \"root\" -1", "1 \"arm\" 0", "2 \"hand\" 1"}));
  dir.Write("renamed.smd", AnimationWithNodes({"0 \"root\" -1", "1 \"leg\" 0"}));
  // The first file is the model. The two that do not fit stand on either side of one that does, so
  // the run has to go on past a misfit both to name the second and to find the good one.
  const std::vector<std::string> files = {"bones.smd", "extra.smd", "good.smd", "renamed.smd"};
  std::vector<std::string> args = {"export"};
  args.insert(args.end(), files.begin(), files.end());
  args.insert(args.end(), {"-o", "out.glb"});
  const RunResult refused = RunRigkit(dir, args);
  EXPECT_EQ(refused.exitStatus, 1) << refused.err;
  // The whole of stderr is compared, so nothing more may be printed. The misfits are named in the
  // order of the command line, then comes one closing line with their number; good.smd is not
  // mentioned.
  EXPECT_EQ(refused.err,
            "rigkit export: extra.smd: its node list is not the model's: 2 nodes in the model, 3 "
            "in the animation; node 2 is no node in the model, \"hand\" (parent 1) in the "
            "animation\n"
            "rigkit export: renamed.smd: its node list is not the model's: node 1 is \"arm\" "
            "(parent 0) in the model, \"leg\" (parent 0) in the animation\n"
            "rigkit export: 2 animations are not of the model's skeleton; nothing was written "
            "(--skip-mismatched writes the others)\n");
  EXPECT_FALSE(dir.Exists("out.glb"));

  // The same command with only the flag added must now succeed: each misfit is still reported, but
  // as skipped.
  args.push_back("--skip-mismatched");
  const RunResult skipped = RunRigkit(dir, args);
  ASSERT_EQ(skipped.exitStatus, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("rigkit export: extra.smd: skipped: its node list is not the "
                             "model's: 2 nodes in the model, 3 in the animation"),
            std::string::npos)
      << skipped.err;
  EXPECT_NE(skipped.err.find("rigkit export: renamed.smd: skipped: its node list is not the "
                             "model's: node 1 is"),
            std::string::npos)
      << skipped.err;
  // The count is that of the animations written, not of the files given.
  EXPECT_NE(skipped.err.find("1 animation at 30 fps"), std::string::npos) << skipped.err;
  const Glb glb = ReadGlb(dir.PathOf("out.glb"));
  ASSERT_EQ(glb.Json()["animations"].size(), 1u);
  EXPECT_EQ(glb.Json()["animations"][0]["name"], "good");

  // None fits: the model alone.
  const RunResult none =
      RunRigkit(dir, {"export", "bones.smd", "extra.smd", "-o", "none.glb", "--skip-mismatched"});
  ASSERT_EQ(none.exitStatus, 0) << none.err;
  // The key must be missing altogether, as glTF does not allow an empty animations array.
  EXPECT_FALSE(ReadGlb(dir.PathOf("none.glb")).Json().contains("animations"));
}

TEST(KitExport, AnimationsOfOneStemAreNamedByTheFolderThatTellsThemApart) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> names;  // HERE: the test folder's own name
  };
  // Only folders that tell files apart enter the name: "x" is dropped from a/x and b/x. Among
  // p/hd, q/hd and p/ld neither part is enough alone, so both are used. In the last case
  // walk-hd.smd collides with the name made for hd/walk.smd and takes a number.
  const std::vector<Case> cases = {
      {{"anims/hd/walk.smd", "anims/ld/walk.smd"}, {"walk-hd", "walk-ld"}},
      {{"a/x/walk.smd", "b/x/walk.smd"}, {"walk-a", "walk-b"}},
      {{"p/hd/walk.smd", "q/hd/walk.smd", "p/ld/walk.smd"},
       {"walk-p-hd", "walk-q-hd", "walk-p-ld"}},
      {{"walk.smd", "sub/walk.smd", "run.smd"}, {"walk-HERE", "walk-sub", "run"}},
      {{"walk.smd", "walk.smd"}, {"walk", "walk-2"}},  // one folder: numbered
      {{"walk.smd", "hd/walk.smd", "walk-hd.smd"}, {"walk-HERE", "walk-hd", "walk-hd-2"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A file in the test's own folder is named after that folder. Its name is known only at run
    // time, so the table holds HERE and the loop below puts the real name in.
    const std::string here = fs::path(dir.Path()).filename().string();
    dir.Write("bones.smd", Lf(kTwoBones));
    std::vector<std::string> args = {"export", "bones.smd"};
    for (const std::string& file : c.files) {
      fs::create_directories(dir.PathOf(fs::path(file).parent_path().string()));
      // Every animation is a copy of the model, so none can be refused for its skeleton and only
      // the naming is under test.
      dir.Write(file, Lf(kTwoBones));
      args.push_back(file);
    }
    args.insert(args.end(), {"-o", "out.glb"});
    const RunResult run = RunRigkit(dir, args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Glb glb = ReadGlb(dir.PathOf("out.glb"));
    const json& animations = glb.Json()["animations"];
    ASSERT_EQ(animations.size(), c.names.size());
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      std::string expected = c.names[k];
      if (const std::size_t at = expected.find("HERE"); at != std::string::npos) {
        expected.replace(at, 4, here);
      }
      // The animations must keep the order of the command line, since names are compared by
      // position.
      EXPECT_EQ(animations[k]["name"], expected) << c.files[k];
      EXPECT_NE(run.err.find("animation \"" + expected + "\": 2 frames"), std::string::npos);
    }
  }
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  fs::create_directories(dir.PathOf("anims/hd"));
  fs::create_directories(dir.PathOf("anims/ld"));
  dir.Write("anims/hd/walk.smd", Lf(kTwoBones));
  dir.Write("anims/ld/walk.smd", Lf(kTwoBones));
  // The user has to learn which file got which name, so the note is checked word for word, with
  // the paths as they were given on the command line.
  const RunResult run = RunRigkit(
      dir, {"export", "bones.smd", "anims/hd/walk.smd", "anims/ld/walk.smd", "-o", "out.glb"});
  EXPECT_NE(run.err.find("rigkit export: note: 2 animations are called \"walk\", so each is named "
                         "by its folder: \"anims/hd/walk.smd\" as \"walk-hd\", "
                         "\"anims/ld/walk.smd\" as \"walk-ld\"\n"),
            std::string::npos)
      << run.err;
}

// Every float of every accessor and of every node's pose.
bool EveryFloatIsFinite(const Glb& glb) {
  const json& gltf = glb.Json();
  for (std::size_t a = 0; a < gltf["accessors"].size(); ++a) {
    // 5126 is glTF's float. The integer accessors, indices and joints, cannot hold an infinity.
    if (gltf["accessors"][a]["componentType"] != 5126) continue;
    for (const float f : glb.Floats(a)) {
      if (!std::isfinite(f)) return false;
    }
  }
  for (const json& node : gltf["nodes"]) {
    for (const char* key : {"translation", "rotation", "matrix"}) {
      if (!node.contains(key)) continue;
      for (const json& v : node[key]) {
        // JSON has no spelling for infinity or NaN, and the json library writes them as null. A
        // value that is no number is therefore a float that was lost on the way out.
        if (!v.is_number() || !std::isfinite(v.get<double>())) return false;
      }
    }
  }
  return true;
}

TEST(KitExport, ABasePoseBeyondTheFloatRangeIsRefusedByNodeAndLine) {
  struct Case {
    const char* what;
    const char* root;  // line 8: node 0's pose
    const char* arm;   // line 9: node 1's
    bool refused;
  };
  // What counts is each coordinate of the world position, not the length of a translation. 3e38 +
  // 3e38 = 6e38 passes the largest float, about 3.4e38. In "side by side" the turn sends the arm
  // along y, giving (3.4e38, 3.4e38, 0): farther away than 3.4e38, yet each coordinate fits.
  const Case cases[] = {
      {"two translations add up past the range", "0 3e38 0 0 0 0 0", "1 3e38 0 0 0 0 0", true},
      {"a turn lines them up", "0 3e38 0 0 0 0 1.5707963267948966", "1 0 -3e38 0 0 0 0", true},
      {"the arm comes back", "0 3.4e38 0 0 0 0 0", "1 -3.4e38 0 0 0 0 0", false},
      {"side by side", "0 3.4e38 0 0 0 0 1.5707963267948966", "1 3.4e38 0 0 0 0 0", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = kTwoBones;
    lines[7] = c.root;
    lines[8] = c.arm;
    lines[15] = "1 3.4e38 -3.4e38 1e38 0 0 1 0.25 0.75";  // far, but a float
    TempDir dir;
    dir.Write("bones.smd", Lf(lines));
    const RunResult run = RunRigkit(dir, {"export", "bones.smd", "bones.smd", "-o", "out.glb"});
    if (c.refused) {
      EXPECT_EQ(run.exitStatus, 1) << c.what << ": " << run.err;
      // The root alone is within range in every case, so the refusal names node 1 and the line of
      // its pose, where the sum first leaves the range.
      EXPECT_NE(run.err.find("bones.smd:9: the base pose puts node 1 (\"arm\") beyond the "
                             "float range"),
                std::string::npos)
          << c.what << ": " << run.err;
      EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << c.what;
      EXPECT_FALSE(dir.Exists("out.glb")) << c.what;
      continue;
    }
    ASSERT_EQ(run.exitStatus, 0) << c.what << ": " << run.err;
    EXPECT_TRUE(EveryFloatIsFinite(ReadGlb(dir.PathOf("out.glb")))) << c.what;
    const ValidatorReport report = Validate(dir.PathOf("out.glb"));
    // Unlike a skip, this goes on to the next case, so all cases get the checks above even where
    // the validator cannot run.
    if (!report.ran) continue;
    EXPECT_EQ(report.errors, 0) << c.what << ": " << report.json;
    EXPECT_EQ(report.json.find("ACCESSOR_INVALID_FLOAT"), std::string::npos) << report.json;
  }
}

TEST(KitExport, NodeListsCompareByCountNamesAndParents) {
  const auto nodes = [](const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"nodes"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("end");
    return Lf(all);
  };
  const std::string model = nodes({"0 \"a\" -1", "1 \"b\" 0"});
  const SmdDocument modelDoc = ReadSmdDocument(model);
  const struct {
    std::vector<std::string> lines;
    bool differs, countDiffers;
    // The first node at which the lists part, or the first one missing where the counts differ. It
    // is checked only in the rows that differ.
    std::uint32_t node;
  } cases[] = {
      {{"0 \"a\" -1", "1 \"b\" 0"}, false, false, 0},
      {{"0 \"a\"  -1", "1  \"b\" 0"}, false, false, 0},  // blanks are no part of a node
      {{"5 \"a\" -1", "6 \"b\" 0"}, false, false, 0},    // nor is its number
      {{"0 \"a\" -1"}, true, true, 1},
      {{"0 \"a\" -1", "1 \"b\" 0", "2 \"c\" 1"}, true, true, 2},
      {{"0 \"a\" -1", "1 \"B\" 0"}, true, false, 1},  // names byte for byte
      {{"0 \"a\" -1", "1 \"b\" -1"}, true, false, 1},
      {{"0 \"a\"", "1 \"b\" 0"}, true, false, 0},  // an unreadable parent is no -1
  };
  for (const auto& c : cases) {
    const std::string text = nodes(c.lines);
    const SmdDocument doc = ReadSmdDocument(text);
    const NodeList modelList = ReadNodeList(modelDoc);
    const NodeList list = ReadNodeList(doc);
    const NodeDifference d = CompareNodeLists(modelList, list);
    EXPECT_EQ(!d.same, c.differs) << text;
    EXPECT_EQ(list.nodes.size() != modelList.nodes.size(), c.countDiffers) << text;
    if (c.differs) {
      EXPECT_EQ(d.node, c.node) << text;
    }
  }
}

TEST(KitExport, StrictRefusesWhatRigportRefuses) {
  TempDir dir;
  fs::create_directories(dir.PathOf("lf"));
  fs::create_directories(dir.PathOf("crlf"));
  dir.Write("lf/bones.smd", Lf(kTwoBones));
  dir.Write("crlf/bones.smd", CrLf(kTwoBones));
  // The LF file is refused under --strict for its line ends alone: the same text with CRLF passes
  // just below.
  RunResult run = RunRigkit(dir, {"export", "--strict", "lf/bones.smd", "-o", "lf/out.glb"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_NE(run.err.find("rigport refuses \"lf/bones.smd\" as it stands"), std::string::npos)
      << run.err;
  EXPECT_FALSE(dir.Exists("lf/out.glb"));
  run = RunRigkit(dir,
                  {"export", "--strict", "crlf/bones.smd", "crlf/bones.smd", "-o", "crlf/out.glb"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // Without --strict the LF file is read as fix would make it: the same file.
  run = RunRigkit(dir, {"export", "lf/bones.smd", "lf/bones.smd", "-o", "lf/out.glb"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The comparison is byte for byte. Both files are called bones.smd, so the animation gets the
  // same name and the folders leave no trace in the output.
  EXPECT_EQ(dir.Read("lf/out.glb"), dir.Read("crlf/out.glb"));
}

TEST(KitExport, WrongCommandLinesAndUnreadableFilesExitTwo) {
  TempDir dir;
  dir.Write("bones.smd", Lf(kTwoBones));
  // These two hold readable SMD text in spite of their extensions. The refusal in the last two
  // cases can then come only from the output falling on the input, and not from a file that fails
  // to parse.
  dir.Write("x.glb", Lf(kTwoBones));
  dir.Write("y.bin", Lf(kTwoBones));
  const std::vector<std::vector<std::string>> cases = {
      {"export", "bones.smd"},
      {"export", "bones.smd", "-o", "out.obj"},
      {"export", "bones.smd", "-o", "out.glb", "--fps", "0"},
      {"export", "bones.smd", "-o", "out.glb", "--fps", "fast"},
      {"export", "bones.smd", "-o", "out.glb", "--scale", "-1"},
      {"export", "bones.smd", "-o", "out.glb", "--scale", "inf"},
      {"export", "missing.smd", "-o", "out.glb"},
      {"export", "bones.smd", "missing.smd", "-o", "out.glb"},
      {"export", ".", "-o", "out.glb"},
      {"export", "x.glb", "-o", "x.glb"},   // the output is the model
      {"export", "y.bin", "-o", "y.gltf"},  // the .bin is the model
  };
  for (const auto& args : cases) {
    const RunResult run = RunRigkit(dir, args);
    // Status 2 marks a wrong command line or a file that cannot be read, as opposed to 1 for
    // content that is refused. The last argument serves as the label of the case.
    EXPECT_EQ(run.exitStatus, 2) << args.back() << ": " << run.err;
    EXPECT_FALSE(run.err.empty());
    // The listing must not change from one case to the next. All cases share one folder, so a
    // stray output would also make those after it fail.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"bones.smd", "x.glb", "y.bin"}));
  }
  EXPECT_EQ(dir.Read("x.glb"), Lf(kTwoBones));
  const RunResult help = RunRigkit(dir, {"export", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("--fps"), std::string::npos);
}

// Decimal texts against the C library's strtof (glibc rounds correctly).
TEST(KitExport, NumbersAreTheNearestFloatToTheirText) {
  // The smallest float above zero is about 1.4e-45. "1e-45" is nearer to it than to 0, while
  // "-7e-46" lies just under half of it and becomes -0. Of the halfway texts,
  // 1.000000059604644775390625 is 1 + 2^-24 exactly and goes to the even neighbour, 1; one more in
  // the last digit and it must round up.
  std::vector<std::string> texts = {
      "0", "-0", "1", "+1", "0.1", "-0.5", ".5", "5.", "-.5", "1,5", "867.841235", "1e-5", "1.5E+3",
      "3.4028235e38", "1e-46", "1e-45", "-7e-46", "1.17549435e-38",
      "0.000000000000000000000000000000000000000000001401298464324817",
      // Halfway between two floats, and a hair either side of it.
      "1.00000005960464477539062", "1.000000059604644775390625", "1.000000059604644775390626",
      "16777217", "16777219", "33554435.0000000000001",
      "0.30000001192092895507812500000000000000000000001"};
  // The seed is fixed, so a text that fails comes up again in the next run.
  std::mt19937_64 random(20261223);
  for (int i = 0; i < 300000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    text += std::to_string(random() % 100000);
    text += ".";
    const int digits = 1 + static_cast<int>(random() % 12);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    if (random() % 4 == 0) {
      text += 'e';
      // The exponent runs from -40 to 39, so some texts pass the float range and others fall below
      // the smallest float. Both ends are thus reached by random texts too.
      text += std::to_string(static_cast<int>(random() % 80) - 40);
    }
    texts.push_back(text);
  }
  // Around float midpoints, where a double in between would round twice:
  // each midpoint's exact decimal cut to 8 to 24 significant digits, and
  // rounded to 15, 16 and 17, which now and then gives a text whose nearest
  // double is the midpoint itself although the text is not.
  std::uniform_real_distribution<float> spread(-70000, 70000);
  int doubleOnMidpoint = 0;
  for (int i = 0; i < 40000; ++i) {
    const float a = spread(random);
    // The midpoint is exact: it needs one bit more than a float's 24, and a double has 53. Adding
    // in float instead would round it to one of the two neighbours.
    const double mid = (static_cast<double>(a) + std::nextafter(a, 1e30f)) / 2;
    char exact[96];
    std::snprintf(exact, sizeof exact, "%.60f", mid);
    std::string text = exact;
    // The cut is counted from the first digit that is not zero, skipping the sign and leading
    // zeros, and comes 8 to 24 characters later. Cutting shortens the number, so the text lies at
    // the midpoint or on the side towards zero.
    const std::size_t cut = text.find_first_not_of("-0.") + 8 + random() % 17;
    texts.push_back(text.substr(0, std::min(cut, text.size())));
    for (int k = 15; k <= 17; ++k) {
      // Turns k significant digits into a number of decimals. For 12345.678 the logarithm's floor
      // is 4, so k = 15 asks for 15 - 1 - 4 = 10 decimals: five digits before the point and ten
      // after it.
      const int decimals = k - 1 - static_cast<int>(std::floor(std::log10(std::fabs(mid))));
      if (decimals < 0) continue;
      char rounded[96];
      std::snprintf(rounded, sizeof rounded, "%.*f", decimals, mid);
      texts.push_back(rounded);
      // Counts texts that are not the start of the midpoint's own digits but whose nearest double
      // is the midpoint. Going through a double loses which side the text was on, and the tie then
      // goes to the even float, right or wrong.
      if (std::strtod(rounded, nullptr) == mid && rounded != text.substr(0, std::strlen(rounded))) {
        ++doubleOnMidpoint;
      }
    }
  }
  // Guards the test itself: without enough of these texts the comparison below could pass for a
  // reader that rounds twice.
  EXPECT_GT(doubleOnMidpoint, 100);
  for (const std::string& text : texts) {
    float ours = 0;
    const NumberRead read = ReadNearestFloat(text, ours);
    std::string c = text;
    for (char& ch : c) {
      // strtof takes only a point here, while ReadNearestFloat takes a comma as well. The swap is
      // made on a copy, so the function under test still sees the original text.
      if (ch == ',') ch = '.';
    }
    const float expected = std::strtof(c.c_str(), nullptr);
    // strtof answers an overflow with infinity, where ReadNearestFloat has to report TooLarge.
    if (!std::isfinite(expected)) {
      EXPECT_EQ(read, NumberRead::TooLarge) << text;
      continue;
    }
    ASSERT_EQ(read, NumberRead::Ok) << text;
    std::uint32_t a, b;
    // The bits are compared, because == would accept 0 for -0, and the sign of zero is kept in the
    // export.
    std::memcpy(&a, &ours, 4);
    std::memcpy(&b, &expected, 4);
    EXPECT_EQ(a, b) << text;
  }
  // These are listed by hand, since strtof would accept "nan", "inf" and "0x10" or stop quietly at
  // the first bad character. The largest float is about 3.40282347e38: "3.4028235e38" still rounds
  // to it, while "3.4028236e38" is past the halfway point to the next step. The very long
  // exponents must not wrap round in an integer.
  const struct {
    const char* text;
    NumberRead read;
  } refused[] = {{"", NumberRead::NotANumber},      {"-", NumberRead::NotANumber},
                 {".", NumberRead::NotANumber},     {"1.2.3", NumberRead::NotANumber},
                 {"1,2.3", NumberRead::NotANumber}, {"nan", NumberRead::NotANumber},
                 {"inf", NumberRead::NotANumber},   {"0x10", NumberRead::NotANumber},
                 {"1e", NumberRead::NotANumber},    {"e5", NumberRead::NotANumber},
                 {"1e+", NumberRead::NotANumber},   {"--1", NumberRead::NotANumber},
                 {"5-", NumberRead::NotANumber},    {"1 ", NumberRead::NotANumber},
                 {"3.4028235e38", NumberRead::Ok},  {"3.4028236e38", NumberRead::TooLarge},
                 {"1e400", NumberRead::TooLarge},   {"-1e99999999999", NumberRead::TooLarge}};
  for (const auto& r : refused) {
    float value = 0;
    EXPECT_EQ(ReadNearestFloat(r.text, value), r.read) << r.text;
  }
  // Starts at 1 so that the result is seen to be written. An exponent far too small is no error
  // but gives zero, and the minus sign must survive.
  float tiny = 1;
  ASSERT_EQ(ReadNearestFloat("-1e-99999999999", tiny), NumberRead::Ok);
  EXPECT_TRUE(tiny == 0 && std::signbit(tiny));
}

// The __extension__ keeps the compiler from warning about a type outside standard C++. A float has
// 24 significant bits and a double 53, so their product needs at most 77 and fits the 113 of this
// type without rounding.
__extension__ typedef __float128 Quad;

// The scaled float against the exact product in 113-bit arithmetic, rounded once.
TEST(KitExport, ScaledPositionsAreTheExactProductRoundedOnce) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-1000, 1000);
  // The last two scales sit next to 1. Multiplying by 1 + 2^-24 moves a float by between half and
  // one of its steps, near the point where rounding changes direction, while 1 - 2^-30 moves it by
  // so little that it should round back.
  const double scales[] = {2.54, 0.0254, 39.37007874015748, 1.0 / 3, 1 + 0x1p-24, 1 - 0x1p-30};
  int midpoints = 0;
  for (double scale : scales) {
    for (int i = 0; i < 200000; ++i) {
      const float value = spread(random);
      float ours = 0;
      // ASSERT and not EXPECT, since a systematic error would otherwise print up to 1.2 million
      // failures.
      ASSERT_TRUE(ScaleToNearestFloat(value, scale, ours));
      const float expected =
          static_cast<float>(static_cast<Quad>(value) * static_cast<Quad>(scale));
      ASSERT_EQ(ours, expected) << value << " * " << scale;
      const double product = static_cast<double>(value) * scale;
      const float low = static_cast<float>(product);
      // The product is on a midpoint if it is no float itself and lies as far from the float it
      // rounds to as from the neighbour on its other side. The double may have been rounded onto
      // that spot, and then rounding it again can go the wrong way.
      if (static_cast<double>(low) != product &&
          std::fabs(product - low) ==
              std::fabs(static_cast<double>(std::nextafter(low, product > low ? 1e30f : -1e30f)) -
                        product)) {
        ++midpoints;  // the double product falls on a float midpoint: the case that matters
      }
    }
  }
  // Values built to land the double product on a midpoint: 1 + 2^-23 times
  // scales just around (1 + 3·2^-24) / (1 + 2^-23).
  const float value = 1 + 0x1p-23f;
  // The target 1 + 3 * 2^-24 is halfway between the floats 1 + 2^-23 and 1 + 2^-22. Dividing it by
  // the value gives the scale whose product comes close to it.
  double scale = (1 + 3 * 0x1p-24) / (1 + 0x1p-23);
  for (int k = -40; k <= 40; ++k) {
    double s = scale;
    // Walks |k| doubles down or up from that scale, so the exact products pass from one side of
    // the midpoint to the other in the smallest steps there are. The right answer changes from the
    // lower float to the upper one on the way.
    for (int step = 0; step < std::abs(k); ++step) s = std::nextafter(s, k < 0 ? 0.0 : 2.0);
    float ours = 0;
    ASSERT_TRUE(ScaleToNearestFloat(value, s, ours));
    EXPECT_EQ(ours, static_cast<float>(static_cast<Quad>(value) * static_cast<Quad>(s))) << k;
    const double product = static_cast<double>(value) * s;
    if (product == 1 + 3 * 0x1p-24) ++midpoints;
  }
  // Shows that the difficult case really occurred. With no product on a midpoint, simply
  // multiplying in double and casting would pass as well.
  EXPECT_GT(midpoints, 0);
  float out = 0;
  // 3e38 * 2 = 6e38 is beyond the largest float, so the function has to say so by returning false
  // and not hand back an infinity as a success.
  EXPECT_FALSE(ScaleToNearestFloat(3e38f, 2, out));
}

}  // namespace
}  // namespace rigport::test
