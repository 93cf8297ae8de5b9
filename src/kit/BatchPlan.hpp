// What rigkit batch converts where: the SMD files found under SRC told
// apart into models and animations, each animation paired with the models
// whose node lists match it and that lie nearest to it in the folder tree,
// and the names of every working directory and output file. Pure: no file
// is touched here.
//
// Pairing. Paths are relative to SRC with '/' between folders. Two files
// share the leading folders their paths have in common; an animation and a
// model can pair when they share at least one, or when both lie directly in
// SRC. An animation goes to every model whose node list is the same as its
// own (CompareNodeLists) and that shares the most folders with it among
// those; with none, it is unmatched, and the nearest model it could pair
// with is named with the first difference (one with as many nodes first;
// when it can pair with none, the nearest model of all), and the nearest
// model elsewhere with the same nodes, if any.
//
// Names. A model's working directory is its path without the extension; it
// holds scale.txt, cache.dat, the model's text `<name>.txt` and one
// `<name>.txt` per paired animation, the animations taken in the order of
// their paths. A name already taken (by scale.txt, cache.dat, the model's
// text or an earlier animation) gets `-<the file's folder>` before `.txt`,
// then `-2`, `-3`, ... after that; a file directly in SRC goes straight to
// the numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/NodeList.hpp"
#include "kit/SmdDocument.hpp"

namespace rigport {

inline constexpr std::size_t kNoSource = static_cast<std::size_t>(-1);

struct BatchSource {
  std::string path;  // relative to SRC
  bool readable = true;
  std::string error;  // why it could not be read
  SmdKind kind = SmdKind::Animation;
  NodeList nodes;
  std::uint64_t size = 0;
};

struct PlannedAnimation {
  std::size_t source = kNoSource;
  std::string outputName;
};

struct PlannedModel {
  std::size_t source = kNoSource;
  std::string directory;  // relative to OUT
  std::string outputName;
  std::vector<PlannedAnimation> animations;
  // Another model whose path differs only in the case of its extension took
  // this directory first; this one is not converted.
  std::size_t directoryTakenBy = kNoSource;
};

struct UnmatchedAnimation {
  std::size_t source = kNoSource;
  std::size_t nearest = kNoSource;  // the model compared with; kNoSource when none
  bool canPair = false;             // nearest shares a folder with it (or both lie in SRC)
  NodeDifference difference;        // same: nearest has its nodes but lies elsewhere
  // The nearest model that has its very nodes but shares no folder with it.
  std::size_t sameNodesElsewhere = kNoSource;
};

struct BatchPlan {
  std::vector<PlannedModel> models;  // in the order of their sources
  std::vector<UnmatchedAnimation> unmatched;
  std::size_t animationRuns = 0;  // pairings, all models together
};

// sources sorted by path (bytewise); unreadable ones take no part.
BatchPlan PlanBatch(const std::vector<BatchSource>& sources);

// Leading folders two paths have in common (a file's own name is no folder).
std::size_t SharedFolders(std::string_view a, std::string_view b);
// Whether an animation and a model at these paths may pair at all.
bool CanPair(std::string_view animation, std::string_view model);

// Whether a file name ends in ".smd", in any case.
bool HasSmdExtension(std::string_view name);
// The path without its ".smd".
std::string WithoutSmdExtension(std::string_view path);

// The name of a model's text in its working directory.
std::string ModelTextName(std::string_view path);

// The text name for the file at path in a working directory whose names
// taken so far are in taken; the name is added to taken.
std::string TakeTextName(std::string_view path, std::set<std::string>& taken);

}  // namespace rigport
