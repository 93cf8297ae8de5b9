/*
 * Builds the skeleton part of the scene in three steps that share one node order, that of the
 * SMD's node list. ReadSceneNodes sizes scene.nodes and settles names and parents,
 * ReadSceneBasePose writes the base frame's values into those nodes and returns the line that
 * posed each, and ComputeInverseBindMatrices composes the stored values down the tree and inverts
 * the result. They have to run in that order: the second indexes nodes the first made, and the
 * third reads both the final poses and the returned lines.
 */
#include "kit/gltf/GltfSkeleton.hpp"

#include <algorithm>
#include <cmath>

namespace rigport {
namespace {

// The transform a glTF reader builds from a node's stored translation and
// rotation, so that the inverse bind matrices undo exactly what it composes.
RigidTransform TransformFromStored(const float t[3], const float r[4]) {
  const double x = r[0], y = r[1], z = r[2], w = r[3];
  // Dividing by the squared length keeps the matrix a rotation although the stored floats are only
  // nearly of unit length. For r = (0, 0, 0.7071, 0.7071), s is about 2 and the upper left 2x2
  // becomes 0 -1 / 1 0, a quarter turn about z.
  const double s = 2 / (x * x + y * y + z * z + w * w);
  RigidTransform m;
  m.rotation[0][0] = 1 - s * (y * y + z * z);
  m.rotation[0][1] = s * (x * y - z * w);
  m.rotation[0][2] = s * (x * z + y * w);
  m.rotation[1][0] = s * (x * y + z * w);
  m.rotation[1][1] = 1 - s * (x * x + z * z);
  m.rotation[1][2] = s * (y * z - x * w);
  m.rotation[2][0] = s * (x * z - y * w);
  m.rotation[2][1] = s * (y * z + x * w);
  m.rotation[2][2] = 1 - s * (x * x + y * y);
  m.translation = {t[0], t[1], t[2]};
  return m;
}

// Each node's effective parent: the node its parent number names, or -1 when
// it names none, is unreadable or closes a loop (TreeParents, as the world
// transforms break it).
std::vector<std::int32_t> EffectiveParents(std::span<const SmdNode> nodes, const NodeIndex& index,
                                           GltfExportTally& tally) {
  const std::size_t count = nodes.size();
  std::vector<std::int32_t> named(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    const SmdNode& node = nodes[i];
    if (node.parentValid && node.parent >= 0) named[i] = index.Find(node.parent);
    // A readable -1 is how a node says it is a root, so it is not tallied. An unreadable parent,
    // another negative number or a number no node line has leaves named[i] at -1 and is counted.
    const bool root = node.parentValid && node.parent == -1;
    if (!root && named[i] < 0) tally.parentsMadeRoots.Add(node.line);
  }
  const std::vector<std::int32_t> tree = TreeParents(named, count);
  for (std::size_t i = 0; i < count; ++i) {
    // These had a parent that exists but lost it when a loop was broken. Nodes with named[i] < 0
    // were dealt with above, so no node is counted twice.
    if (named[i] >= 0 && tree[i] < 0) tally.parentsMadeRoots.Add(nodes[i].line);
  }
  return tree;
}

}  // namespace

void ReadSceneNodes(const SmdDocument& doc, const NodeIndex& index, GltfScene& scene,
                    GltfExportTally& tally) {
  const std::vector<std::int32_t> parents = EffectiveParents(doc.nodes, index, tally);
  scene.nodes.resize(doc.nodes.size());
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    GltfNode& node = scene.nodes[i];
    bool reencoded = false;
    node.name = NameAsUtf8(doc.nodes[i].name, reencoded);
    if (reencoded) tally.namesReencoded.Add(doc.nodes[i].line);
    node.parent = parents[i];
    // The identity pose, which a node keeps when the base pose has no line for it.
    std::fill(node.translation, node.translation + 3, 0.0f);
    node.rotation[0] = node.rotation[1] = node.rotation[2] = 0;
    node.rotation[3] = 1;
    std::fill(node.angles, node.angles + 3, 0.0f);
  }
}

std::vector<std::uint32_t> ReadSceneBasePose(const SmdDocument& doc, const SmdDocument* written,
                                             const NodeIndex& index, double scale, GltfScene& scene,
                                             GltfExportTally& tally) {
  const SmdFrame* frame = doc.BasePose();
  std::vector<std::uint32_t> posedAt(doc.nodes.size(), kNoLine);
  if (frame == nullptr) {
    tally.noBasePose = true;
  } else {
    LineWords words;
    PoseValues pose;
    for (std::uint32_t line = frame->firstPose; line < frame->firstPose + frame->poseCount;
         ++line) {
      if (!ReadPoseLine(doc, written, line, index, scale, words, pose)) continue;
      // Two poses for one node would leave the result to line order, so the second is refused.
      // Line indices count from 0, hence the + 1 in the text.
      if (posedAt[pose.node] != kNoLine) {
        RefuseExport(line, "a second pose for node " + std::to_string(doc.nodes[pose.node].number) +
                               " in the base pose (the first is on line " +
                               std::to_string(posedAt[pose.node] + 1) + ")");
      }
      posedAt[pose.node] = line;
      GltfNode& node = scene.nodes[pose.node];
      std::copy(pose.translation, pose.translation + 3, node.translation);
      std::copy(pose.rotation, pose.rotation + 4, node.rotation);
      std::copy(pose.angles, pose.angles + 3, node.angles);
    }
  }
  // Runs without a base pose too; then every node is still at kNoLine and is tallied.
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    if (posedAt[i] == kNoLine) tally.nodesUnposed.Add(doc.nodes[i].line);
  }
  return posedAt;
}

void ComputeInverseBindMatrices(const SmdDocument& doc, const std::vector<std::uint32_t>& posedAt,
                                GltfScene& scene) {
  const std::size_t count = scene.nodes.size();
  std::vector<std::int32_t> parents(count);
  std::vector<RigidTransform> locals(count);
  for (std::size_t i = 0; i < count; ++i) {
    parents[i] = scene.nodes[i].parent;
    locals[i] = TransformFromStored(scene.nodes[i].translation, scene.nodes[i].rotation);
  }
  const std::vector<RigidTransform> world = WorldTransforms(parents, locals);
  scene.inverseBindMatrices.assign(16 * count, 0.0f);
  for (std::size_t n = 0; n < count; ++n) {
    const RigidTransform inverse = Inverse(world[n]);
    float* m = &scene.inverseBindMatrices[16 * n];
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        // Column-major: the entry at row 0, column 1 goes to m[4]. The bottom row's m[3], m[7] and
        // m[11] keep the zeros from assign.
        m[4 * col + row] = static_cast<float>(inverse.rotation[row][col]);
      }
    }
    m[12] = static_cast<float>(inverse.translation.x);
    m[13] = static_cast<float>(inverse.translation.y);
    m[14] = static_cast<float>(inverse.translation.z);
    m[15] = 1;
    // The sums are made in double, so an overflow shows once they are narrowed to float.
    if (!std::all_of(m, m + 16, [](float f) { return std::isfinite(f); })) {
      RefuseExport(
          posedAt[n] != kNoLine ? posedAt[n] : doc.nodes[n].line,
          "the base pose puts node " + std::to_string(doc.nodes[n].number) + " (\"" +
              scene.nodes[n].name +
              "\") beyond the float range: its translation and its parents' add up to more "
              "than a float holds, so its inverse bind matrix cannot be written");
    }
  }
}

}  // namespace rigport
