// What rigkit batch converts where: the SMD files found under SRC told
// apart into models and animations, each animation paired with the models
// made for the same skeleton that lie nearest to it in the folder tree, and
// each model's unit of work: its working folder and the names of its texts
// (BatchNames.hpp). Pure: no file is touched here.
//
// Pairing. Paths are relative to SRC with '/' between folders. The distance
// from an animation to a model is the number of folders from the
// animation's folder up to the deepest folder it shares with the model, SRC
// itself counting as shared: 0 in the same folder, 1 for `anims/walk.smd`
// and a model in SRC or in `meshes/`. An animation goes to every model whose
// node list is its own (CompareNodeLists) at the least distance among those;
// with none it is unmatched, and the nearest model is named with the first
// difference (the least distance first, then one with as many nodes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/smd/NodeList.hpp"
#include "kit/smd/SmdDocument.hpp"

namespace rigport {

inline constexpr std::size_t kNoSource = static_cast<std::size_t>(-1);

struct BatchSource {
  std::string path;  // relative to SRC
  bool readable = true;
  std::string error;  // why it could not be read
  SmdKind kind = SmdKind::Animation;
  NodeList nodes;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // ContentHash of its bytes
};

// One rigport run planned: its source and the text it writes.
struct PlannedRun {
  std::size_t source = kNoSource;
  std::string outputName;  // in the working folder
  std::string renamed;     // why it is not <stem>.txt; empty when it is
};

// A model with the animations converted after it in its working folder.
struct PlannedUnit {
  PlannedRun model;
  std::string directory;         // the working folder, relative to OUT
  std::string directoryRenamed;  // why it is not the model's path without .smd
  std::vector<PlannedRun> animations;
  // Why it cannot be converted at all, found from the names alone (another
  // model's working folder is the same, or lies where its cache.dat goes).
  std::string refusal;
};

struct UnmatchedAnimation {
  std::size_t source = kNoSource;
  std::size_t nearest = kNoSource;  // the model compared with; kNoSource when none
  std::size_t distance = 0;         // from the animation to nearest
  NodeDifference difference;
};

struct BatchPlan {
  std::vector<PlannedUnit> units;  // in the order of their models' paths
  std::vector<UnmatchedAnimation> unmatched;
  std::size_t animationRuns = 0;  // pairings, all units together
};

// sources sorted by path (bytewise); unreadable ones take no part.
// sourceName is SRC's own folder name, for the names of texts of animations
// that lie in it.
BatchPlan PlanBatch(const std::vector<BatchSource>& sources, std::string_view sourceName);

// Folders from the animation's folder up to the deepest one it shares with
// the model (SRC counts as shared).
std::size_t FolderDistance(std::string_view animation, std::string_view model);

}  // namespace rigport
