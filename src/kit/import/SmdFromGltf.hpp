// A loaded glTF (kit/import/GltfLoad.hpp) as an SMD model and animations:
// the skeleton of one skin, its base pose, the triangles of the meshes bound
// to it at that pose, and every animation sampled per frame. docs/import.md
// has the whole of it; in short:
// - Nodes: the skin's joints and the nodes between them, in joint order when
//   that puts every parent first (else each node's ancestors are pulled
//   ahead of it); without a skin, one node per mesh node.
// - Axes: SMD (x, y, z) = glTF world (x, -z, y), for every position, normal
//   and pose: glTF's Y up turned to SMD's Z up, which is also exactly the
//   undoing of rigkit export's turn.
// - Poses: position and R = Rz·Ry·Rx relative to the SMD parent; uniform
//   scale is baked into the positions below it, uneven scale refused.
// - Numbers are floats computed here; SmdImportText writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/import/GltfLoad.hpp"

namespace rigport {

struct SmdImportSettings {
  double fps = 30;
  int scene = -1;  // -1: the file's default scene, else the first
  int skin = -1;   // -1: the skin of the scene's first skinned mesh
  // An animation of more poses (frames x nodes) is refused: 16 times what
  // rigport holds, so a file past rigport's limit is still written, while a
  // stretched key time cannot make an import run for minutes.
  std::size_t mostPoses = std::size_t{1} << 20;
};

struct SmdImportNode {
  std::string name;  // as written between the quotes
  std::int32_t parent = -1;
  int gltfNode = -1;
};

struct SmdPose {
  float position[3];
  float angles[3];  // x, y, z in radians, R = Rz·Ry·Rx
};

struct SmdImportCorner {
  float position[3];
  float normal[3];
  float uv[2];
  // Node and weight, heaviest first; the first is the vertex's node.
  std::vector<std::pair<std::uint32_t, float>> links;
};

struct SmdImportTriangle {
  std::uint32_t material = 0;
  SmdImportCorner corners[3];
};

struct SmdImportAnimation {
  std::string name;  // the glTF animation's name, or animation_N
  std::uint32_t frames = 0;
  std::vector<SmdPose> poses;  // frame f, node n at f · nodes + n
};

struct SmdImport {
  std::vector<SmdImportNode> nodes;
  std::vector<SmdPose> basePose;
  std::vector<std::string> materials;
  std::vector<SmdImportTriangle> triangles;
  std::vector<SmdImportAnimation> animations;
  // What was changed or left out, one line each, for the report.
  std::vector<std::string> notes;
};

// Why the build stopped: a refusal of the file, or a --scene/--skin that
// names nothing (a command-line mistake).
struct SmdImportFailure {
  bool commandLine = false;
  GltfRefusal refusal;
};

bool BuildSmdImport(const LoadedGltf& gltf, const SmdImportSettings& settings, SmdImport& out,
                    SmdImportFailure& failure);

}  // namespace rigport
