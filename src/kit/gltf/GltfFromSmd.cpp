/*
 * Turns a parsed SMD model and its animations into one glTF scene, stopping at the first thing it
 * has to refuse. The model goes first, in a fixed order: nodes, base pose, the inverse bind
 * matrices from that pose, then the mesh. Each animation then has its node list compared with the
 * model's before its poses are read against the scene's nodes. The steps refuse by throwing, which
 * is caught here and turned into the result's flag, line and message. A refused result can still
 * hold a partly filled scene, so look at the flag before using it.
 */
#include "kit/gltf/GltfFromSmd.hpp"

#include <bit>
#include <cstdint>

#include "kit/files/KitText.hpp"
#include "kit/gltf/GltfAnimations.hpp"
#include "kit/gltf/GltfMesh.hpp"
#include "kit/gltf/GltfSkeleton.hpp"
#include "kit/gltf/GltfSmdReading.hpp"
#include "kit/smd/NodeList.hpp"

namespace rigport {
namespace {

// Where the scene holds a float that is not finite, or nullptr: no glTF
// reader takes one, so the export never writes it.
const char* NonFiniteFloat(const GltfScene& scene) {
  // By the exponent bits, without a branch a value: a loop the compiler
  // runs four floats a step (the mesh's tables hold some 10^6 of them).
  const auto finite = [](const float* f, std::size_t n) {
    std::uint32_t infiniteOrNan = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Infinity and NaN are the floats with all eight exponent bits set. 1.0f is 0x3F800000 and
      // leaves the flag alone; infinity is 0x7F800000 and sets it, and the OR keeps it set to the
      // end.
      infiniteOrNan |= (std::bit_cast<std::uint32_t>(f[i]) & 0x7F800000u) == 0x7F800000u;
    }
    return infiniteOrNan == 0;
  };
  const auto all = [&](const auto& v) { return finite(v.data(), v.size()); };
  for (const GltfNode& node : scene.nodes) {
    if (!finite(node.translation, 3) || !finite(node.rotation, 4)) return "a node's base pose";
  }
  if (!all(scene.inverseBindMatrices)) return "the inverse bind matrices";
  for (const GltfPrimitive& p : scene.primitives) {
    if (!all(p.positions) || !finite(p.min, 3) || !finite(p.max, 3)) return "the positions";
    if (!all(p.normals)) return "the normals";
    if (!all(p.texcoords)) return "the texture coordinates";
    if (!all(p.weights)) return "the weights";
  }
  for (const GltfAnimation& a : scene.animations) {
    if (!all(a.times) || !all(a.translations) || !all(a.rotations)) return "an animation";
  }
  return nullptr;
}

}  // namespace

std::uint64_t GltfScene::TriangleCount() const {
  std::uint64_t n = 0;
  for (const GltfPrimitive& p : primitives) n += p.triangleCount;
  return n;
}

std::uint64_t GltfScene::VertexCount() const {
  std::uint64_t n = 0;
  for (const GltfPrimitive& p : primitives) n += p.vertexCount;
  return n;
}

// A byte from 0x80 up becomes two, its top two bits in the first and its low six in the second:
// 0xE9 gives 0xC3 0xA9. The flag is written on both paths, so its value on entry does not matter.
std::string NameAsUtf8(std::string_view name, bool& reencoded) {
  const bool valid = IsUtf8(name);
  reencoded = !valid;
  if (valid) return std::string(name);
  std::string out;
  out.reserve(2 * name.size());
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

GltfExportResult BuildGltfScene(const SmdSource& model, const std::vector<SmdSource>& animations,
                                const GltfExportSettings& settings) {
  GltfExportResult result;
  GltfScene& scene = result.scene;
  GltfExportTally& tally = result.tally;
  scene.name = model.name;
  const SmdDocument& doc = *model.document;
  try {
    if (doc.nodes.empty())
      RefuseExport(kNoLine, "the model has no node list (no nodes section with lines)");
    if (doc.nodes.size() > 65535) {
      // Index 65535 is the 65536th node, the first one over the limit.
      RefuseExport(doc.nodes[65535].line,
                   "more than 65535 nodes: glTF's joint numbers hold 65535 at most");
    }
    const NodeIndex index(doc.nodes);
    ReadSceneNodes(doc, index, scene, tally);
    const std::vector<std::uint32_t> posedAt =
        ReadSceneBasePose(doc, model.asWritten, index, settings.scale, scene, tally);
    ComputeInverseBindMatrices(doc, posedAt, scene);
    ReadSceneMesh(doc, model.asWritten, settings, scene, tally);
  } catch (ExportRefusal& refusal) {
    // source is still 0 at this point, which names the model.
    result.refused = true;
    result.line = refusal.line;
    result.message = std::move(refusal.message);
    return result;
  }
  tally.posesCarried.resize(animations.size());
  // Whether an animation belongs to the model is what rigkit match decides.
  const NodeList modelNodes = ReadNodeList(doc);
  for (std::size_t k = 0; k < animations.size(); ++k) {
    const SmdDocument& anim = *animations[k].document;
    // Set before the checks, so that a refusal below names this animation; the first one gives 1,
    // as 0 is the model.
    result.source = static_cast<std::uint32_t>(1 + k);
    const NodeList animationNodes = ReadNodeList(anim);
    const NodeDifference difference = CompareNodeLists(modelNodes, animationNodes);
    if (!difference.same) {
      result.refused = true;
      result.message = "its node list is not the model's: " +
                       DescribeDifference(modelNodes, animationNodes, difference);
      return result;
    }
    try {
      // Joins the scene only once it is read whole: a refusal midway leaves no half-read animation
      // there.
      GltfAnimation animation;
      ReadSceneAnimation(animations[k], scene, settings, animation, tally.posesCarried[k]);
      scene.animations.push_back(std::move(animation));
    } catch (ExportRefusal& refusal) {
      result.refused = true;
      result.line = refusal.line;
      result.message = std::move(refusal.message);
      return result;
    }
  }
  // The loop leaves the last animation's number here; the finished scene is reported under 0.
  result.source = 0;
  if (const char* where = NonFiniteFloat(scene)) {
    result.refused = true;
    result.message =
        std::string("the export would hold a number beyond the float range in ") + where;
  }
  return result;
}

}  // namespace rigport
