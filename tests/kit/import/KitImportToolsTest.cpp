// rigkit import on glTF files written by other tools (tests/kit/import/data,
// README.md there says how each was made): each imports, rigport converts it
// with no warning but the documented one (several weight links), and the
// joints and skinned vertices land where the glTF itself puts them, computed
// here with the export tests' own reader (fuzz/GltfReadBack).
#include <gtest/gtest.h>

#include <cmath>

#include "ImportTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/gltf/GltfTestSupport.hpp"
#include "kit/smd/SkeletonPose.hpp"

namespace rigport::test {
namespace {

using nlohmann::json;

std::string Fixture(const std::string& name) {
  return ReadFileBytes(std::string(RIGKIT_IMPORT_TEST_DATA) + "/" + name);
}

// glTF's world point in SMD's Z-up axes.
std::array<double, 3> ZUp(const std::array<double, 3>& p) {
  // A quarter turn about x: glTF's up (0, 1, 0) becomes (0, 0, 1). It keeps lengths, so distances
  // measured after it are the glTF's own.
  return {p[0], -p[2], p[1]};
}

// An accessor's values as glTF reads them: normalised integers scaled.
std::vector<double> Values(const Glb& glb, std::size_t accessor) {
  const json& a = glb.Json()["accessors"][accessor];
  const int type = a["componentType"].get<int>();
  std::vector<double> out;
  if (type == 5126) {
    for (const float f : glb.Floats(accessor)) out.push_back(f);
    return out;
  }
  const bool normalized = a.value("normalized", false);
  // The scale is the type's largest value and is applied only to normalised accessors, so joint
  // indices keep their whole numbers.
  const double scale = type == 5121 ? 255 : type == 5123 ? 65535 : type == 5120 ? 127 : 32767;
  for (const std::uint32_t v : glb.Integers(accessor)) {
    double x = v;
    // Integers hands back unsigned words, so the narrowing cast restores the sign: byte 0xFF reads
    // as 255 and becomes -1.
    if (type == 5120) x = static_cast<std::int8_t>(v);
    if (type == 5122) x = static_cast<std::int16_t>(v);
    // The signed range has one value more below zero than above: byte -128 / 127 is about -1.008,
    // which glTF clamps to -1.
    out.push_back(normalized ? std::max(x / scale, -1.0) : x);
  }
  return out;
}

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

struct Expected {
  std::vector<std::array<double, 3>> joints;    // by the SMD's node order
  std::vector<std::array<double, 3>> vertices;  // skinned, every vertex of every primitive
};

// The glTF's own bind pose: joints where their world matrices put them, and
// each vertex at the sum of its joints' world · inverse bind matrices.
Expected FromGltf(const Glb& glb, const std::vector<std::string>& names) {
  const json& gltf = glb.Json();
  Expected e;
  // Joints are matched by name, in the order given. A name no node has adds nothing and a repeated
  // one adds several, so the caller compares the counts before pairing by index.
  for (const std::string& name : names) {
    for (std::size_t n = 0; n < gltf["nodes"].size(); ++n) {
      if (gltf["nodes"][n].value("name", "") == name) {
        e.joints.push_back(ZUp(Apply(WorldMatrix(gltf, n), {0, 0, 0})));
      }
    }
  }
  for (std::size_t n = 0; n < gltf["nodes"].size(); ++n) {
    const json& node = gltf["nodes"][n];
    // Only skinned meshes give vertices; for a file without skins the list stays empty.
    if (!node.contains("mesh") || !node.contains("skin")) continue;
    const json& skin = gltf["skins"][node["skin"].get<std::size_t>()];
    std::vector<Matrix> joint;
    const std::vector<double> ibm = Values(glb, skin["inverseBindMatrices"].get<std::size_t>());
    for (std::size_t j = 0; j < skin["joints"].size(); ++j) {
      Matrix inverse;
      // Joint j's matrix is the 16 values from 16 * j on, copied in the accessor's order.
      std::copy(ibm.begin() + static_cast<long>(16 * j),
                ibm.begin() + static_cast<long>(16 * j + 16), inverse.begin());
      // The inverse bind matrix takes a vertex into the joint's space and the world matrix takes
      // it out again. The mesh node's own transform is left out, as glTF ignores it for skinned
      // meshes.
      joint.push_back(Multiply(WorldMatrix(gltf, skin["joints"][j].get<std::size_t>()), inverse));
    }
    for (const json& p : gltf["meshes"][node["mesh"].get<std::size_t>()]["primitives"]) {
      const std::vector<double> pos = Values(glb, p["attributes"]["POSITION"].get<std::size_t>());
      const std::vector<double> js = Values(glb, p["attributes"]["JOINTS_0"].get<std::size_t>());
      const std::vector<double> ws = Values(glb, p["attributes"]["WEIGHTS_0"].get<std::size_t>());
      for (std::size_t v = 0; 3 * v + 2 < pos.size(); ++v) {
        std::array<double, 3> sum = {0, 0, 0}, at = {pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
        double total = 0;
        // Quantised weights need not sum to exactly 1 (bytes 127 and 127 give 254 / 255), so each
        // is divided by the total; otherwise the vertex would be pulled toward the origin.
        for (int k = 0; k < 4; ++k) total += ws[4 * v + static_cast<std::size_t>(k)];
        for (int k = 0; k < 4; ++k) {
          const double w = ws[4 * v + static_cast<std::size_t>(k)] / total;
          // A JOINTS_0 value indexes the skin's joint list, not the glTF's nodes, which is why the
          // matrices were gathered in that order.
          const std::array<double, 3> p3 =
              Apply(joint[static_cast<std::size_t>(js[4 * v + static_cast<std::size_t>(k)])], at);
          for (int c = 0; c < 3; ++c)
            sum[static_cast<std::size_t>(c)] += w * p3[static_cast<std::size_t>(c)];
        }
        e.vertices.push_back(ZUp(sum));
      }
    }
  }
  return e;
}

TEST(KitImportTools, BlenderGltfpackAndAssimpFilesLandWhereTheyPutTheirJoints) {
  for (const char* name :
       {"blender-arm.glb", "blender-arm-packed.glb", "blender-arm-noq.glb", "lantern-assimp.glb"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string bytes = Fixture(name);
    const ImportRun run = Import(dir, name, bytes);
    ASSERT_EQ(run.status, 0) << run.err;
    // Drops the four characters of ".glb": "blender-arm.glb" gives "blender-arm", the model's file
    // name without its extension.
    const std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
    const std::string& text = run.files.at(stem + ".smd");
    const SmdImport model = BuildImport(bytes);
    EXPECT_GT(ExpectNumbersExact(model), 100u);
    if (std::string(name).rfind("blender", 0) == 0) {
      EXPECT_EQ(run.files.size(), 3u);  // the model, Wave and Curl
      EXPECT_EQ(model.nodes.size(), 3u);
    }
    // rigport: no warning but that a vertex of several links binds one node.
    dir.Write("scale.txt", "1\r\n0\r\n");
    dir.Write("in.smd", text);
    const RunResult rigport = RunRigport(dir, {"r", "in.smd", "out.txt"});
    EXPECT_EQ(rigport.exitStatus, 0);
    std::string err = rigport.err;
    const std::size_t several = err.find("vertex lines have two or more weight links");
    // Erases through the end of the line holding the allowed warning. Without a newline, find
    // gives npos, npos + 1 wraps to 0, nothing is erased and the check below fails.
    if (several != std::string::npos) err.erase(0, err.find('\n', several) + 1);
    EXPECT_EQ(err, "");
    for (const Problem& p : CheckSmd(text, name).problems) {
      EXPECT_TRUE(p.severity == Severity::Note || p.code == ProblemCode::SeveralWeights)
          << p.message;
    }
    // The remaining files are animations, which have no vertex lines to warn about, so their error
    // output must be empty from the start.
    for (const auto& [file, animation] : run.files) {
      if (file == stem + ".smd") continue;
      dir.Write("anim.smd", animation);
      const RunResult s = RunRigport(dir, {"s", "anim.smd", "anim.txt"});
      EXPECT_EQ(s.exitStatus, 0);
      EXPECT_EQ(s.err, "") << file;
    }
    // The joints and the vertices, against the glTF's own reading.
    const Glb glb = ReadGlb(dir.PathOf(name));
    std::vector<std::string> names;
    std::vector<std::int32_t> parents;
    std::vector<RigidTransform> locals;
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
      names.push_back(model.nodes[n].name);
      parents.push_back(model.nodes[n].parent);
      const SmdPose& pose = model.basePose[n];
      // Each base pose is relative to the node's parent; WorldTransforms chains them below.
      locals.push_back(TransformFromSmdPose({pose.position[0], pose.position[1], pose.position[2]},
                                            {pose.angles[0], pose.angles[1], pose.angles[2]}));
    }
    const Expected expected = FromGltf(glb, names);
    const std::vector<RigidTransform> world = WorldTransforms(parents, locals);
    // Starting at 1 keeps the tolerance from shrinking below 2e-6 for small models; a largest
    // coordinate of 50 gives 1e-4.
    double extent = 1;
    for (const auto& v : expected.vertices)
      extent = std::max({extent, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    const double tolerance = 2e-6 * extent;
    if (glb.Json().contains("skins")) {
      // Fatal, because the loop below indexes expected.joints by node number.
      ASSERT_EQ(expected.joints.size(), model.nodes.size());
      for (std::size_t n = 0; n < world.size(); ++n) {
        const Point3 p = world[n].translation;
        EXPECT_LE(Distance({p.x, p.y, p.z}, expected.joints[n]), tolerance) << names[n];
      }
      double worst = 0;
      for (const SmdImportTriangle& t : model.triangles) {
        for (const SmdImportCorner& c : t.corners) {
          // A corner carries no index back to its glTF vertex, so it is measured against the
          // nearest expected one, whatever the order. With no expected vertices this stays at 1e30
          // and the test fails.
          double nearest = 1e30;
          for (const auto& v : expected.vertices) {
            nearest = std::min(nearest, Distance({c.position[0], c.position[1], c.position[2]}, v));
          }
          worst = std::max(worst, nearest);
        }
      }
      EXPECT_LE(worst, tolerance);
      std::printf("%s: worst vertex %.3g of an extent of %.3g\n", name, worst, extent);
    }
  }
}

}  // namespace
}  // namespace rigport::test
