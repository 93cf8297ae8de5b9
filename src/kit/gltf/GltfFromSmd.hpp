// An SMD model and its animations as a glTF scene (kit/gltf/GltfScene.hpp), or the
// reason it cannot be one. The documents are read as they are; the command
// reads them after `rigkit fix`'s rewrite (or as they stand with --strict).
// The builder's steps: the lines read (GltfSmdReading), the skeleton
// (GltfSkeleton), the mesh (GltfMesh, its vertices by GltfPrimitiveBuilder)
// and the animations (GltfAnimations).
//
// What goes where (docs/gltf.md has the whole of it):
// - Nodes are referred to by the number on their node line: parents, pose
//   lines, vertex nodes and weight links. A parent that names no node, is
//   unreadable or closes a loop makes its node a root. A node the base pose
//   does not place stays at the origin, unturned.
// - Numbers are the float nearest to their text; --scale multiplies positions
//   and translations (the exact product, rounded once).
// - Rotations are x, y, z Euler angles in radians, R = Rz·Ry·Rx
//   (kit/smd/SkeletonPose.hpp), written as unit quaternions.
// - v is turned for glTF's downward axis: v' = 1 - v, rounded once to a float.
// - A normal whose length is off 1 by more than 0.1 % is scaled to length 1; a
//   zero one takes its triangle's normal.
// - Weights come from the weight links: non-positive ones are dropped, links
//   to one node added up, the rest scaled to sum to 1 and sorted heaviest
//   first, four to a JOINTS_n/WEIGHTS_n set. A line without links, or whose
//   weights add up to zero or less, binds its first field with weight 1.
// Refused, naming the line: a vertex line under 9 fields, a pose line under
// 7, a number that is no decimal number or is beyond the float range, a
// vertex, link or pose naming no node, a node posed twice in one frame, a
// base pose that puts a node beyond the float range (its inverse bind matrix
// would be no float). No float of the scene is ever other than finite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/gltf/GltfScene.hpp"
#include "kit/smd/SmdDocument.hpp"

namespace rigport {

struct GltfExportSettings {
  double fps = 30;
  double scale = 1;
};

struct SmdSource {
  std::string name;  // the glTF name: the file name without its extension
  const SmdDocument* document = nullptr;
  // The file before `rigkit fix`'s rewrite, whose lines split into the same
  // words: messages quote a word as it is written there. Optional.
  const SmdDocument* asWritten = nullptr;
};

// What was mended on the way, for the report: each with a count and the
// first line (a line index, kNoLine when none).
struct GltfMend {
  std::uint64_t count = 0;
  std::uint32_t firstLine = kNoLine;
  void Add(std::uint32_t line) {
    if (count++ == 0) firstLine = line;
  }
};

struct GltfExportTally {
  GltfMend normalsScaled;              // normals scaled to length 1
  GltfMend normalsReplaced;            // zero normals given their triangle's normal
  GltfMend weightsScaled;              // vertex lines whose weights did not add up to 1
  GltfMend weightsNotPositive;         // vertex lines whose weights added up to zero or less
  GltfMend linksDropped;               // links of zero or negative weight left out (items)
  GltfMend linksMerged;                // links to a node already linked, added to it (items)
  GltfMend linksBeyondFour;            // vertex lines with more than four links
  GltfMend parentsMadeRoots;           // node lines whose parent names no node, or closes a loop
  GltfMend nodesUnposed;               // nodes the base pose does not place (line: the node line)
  GltfMend namesReencoded;             // node and material names not UTF-8, read as Latin-1
  std::uint32_t cutTriangleLines = 0;  // lines of a cut last triangle, left out
  std::uint32_t cutTriangleLine = kNoLine;
  bool noBasePose = false;
  std::vector<GltfMend> posesCarried;  // per animation: poses a frame leaves out
};

struct GltfExportResult {
  bool refused = false;
  std::uint32_t source = 0;      // 0: the model, 1 + k: animation k
  std::uint32_t line = kNoLine;  // the line index the refusal names, if any
  std::string message;           // why, for a person
  GltfScene scene;
  GltfExportTally tally;
};

// Builds the scene. Animations must come with node lists that match the
// model's (CompareNodeLists of kit/smd/NodeList.hpp, rigkit match's rule); one that
// does not is refused here too.
// Pure: no state beyond the arguments.
GltfExportResult BuildGltfScene(const SmdSource& model, const std::vector<SmdSource>& animations,
                                const GltfExportSettings& settings);

// A name as UTF-8: kept when it is valid UTF-8, else every byte read as Latin-1.
std::string NameAsUtf8(std::string_view name, bool& reencoded);

}  // namespace rigport
