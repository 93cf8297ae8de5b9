/*
 * Turns the sorted list of sources into units of work without touching the disk. PlanBatch splits
 * the readable sources into models and animations, lets PairAnimations give each animation to its
 * nearest models with the same nodes, and then names each model's folder and texts. Clashes
 * between working folders become a refusal in the unit, which stays in the plan. Two kinds of
 * index are in use: positions in sources, and positions in the list of models, by which pairings
 * and folders are kept.
 */
#include "kit/batch/BatchPlan.hpp"

#include <algorithm>
#include <map>

#include "kit/batch/BatchNames.hpp"

namespace rigport {
namespace {

std::string_view FolderPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Empty text is SRC itself and counts 0; `a/b` has one slash and counts 2.
std::size_t FolderCount(std::string_view folders) {
  return folders.empty()
             ? 0
             : 1 + static_cast<std::size_t>(std::count(folders.begin(), folders.end(), '/'));
}

// The lists in animations hold indices into sources. runs counts an animation once for each model
// it goes to, so it can exceed the number of animations.
struct Pairing {
  std::vector<std::vector<std::size_t>> animations;  // by model (index into models)
  std::vector<UnmatchedAnimation> unmatched;
  std::size_t runs = 0;
};

// The nearest model to an animation that has no model of its nodes: the
// least distance first, then one with as many nodes, then the first path.
UnmatchedAnimation NearestModel(const std::vector<BatchSource>& sources,
                                const std::vector<std::size_t>& models, std::size_t animation) {
  const BatchSource& anim = sources[animation];
  UnmatchedAnimation unmatched;
  unmatched.source = animation;
  // Without a node list there is nothing to compare, so nearest stays kNoSource.
  if (!anim.nodes.present) return unmatched;
  bool bestSameCount = false;
  for (const std::size_t m : models) {
    const BatchSource& model = sources[m];
    const bool sameCount = model.nodes.nodes.size() == anim.nodes.nodes.size();
    const std::size_t distance = FolderDistance(anim.path, model.path);
    // Only a strictly better model replaces the one held, so on a full tie the first in path order
    // stays.
    const bool better = unmatched.nearest == kNoSource || distance < unmatched.distance ||
                        (distance == unmatched.distance && sameCount && !bestSameCount);
    if (!better) continue;
    unmatched.nearest = m;
    unmatched.distance = distance;
    bestSameCount = sameCount;
  }
  if (unmatched.nearest != kNoSource) {
    unmatched.difference = CompareNodeLists(sources[unmatched.nearest].nodes, anim.nodes);
  }
  return unmatched;
}

Pairing PairAnimations(const std::vector<BatchSource>& sources,
                       const std::vector<std::size_t>& models,
                       const std::vector<std::size_t>& animations) {
  Pairing pairing;
  pairing.animations.resize(models.size());
  for (const std::size_t a : animations) {
    const BatchSource& anim = sources[a];
    std::size_t best = 0;
    std::vector<std::size_t> chosen;
    if (anim.nodes.present) {
      for (std::size_t m = 0; m < models.size(); ++m) {
        const BatchSource& model = sources[models[m]];
        const std::size_t distance = FolderDistance(anim.path, model.path);
        // best means something only once chosen has an entry. Farther models are dropped here,
        // before their node lists are compared.
        if (!chosen.empty() && distance > best) continue;
        if (!CompareNodeLists(model.nodes, anim.nodes).same) continue;
        // A nearer match throws out the farther ones; an equal one joins them. Matching models at
        // distances 2, 1, 1 leave the second and third chosen, which adds 2 to runs.
        if (chosen.empty() || distance < best) chosen.clear();
        best = distance;
        chosen.push_back(m);
      }
    }
    for (const std::size_t m : chosen) pairing.animations[m].push_back(a);
    pairing.runs += chosen.size();
    if (chosen.empty()) pairing.unmatched.push_back(NearestModel(sources, models, a));
  }
  return pairing;
}

// Whether a working folder lies in another: `a/b` in `a`.
bool IsBelow(std::string_view folder, std::string_view parent) {
  // The slash test keeps `ab` from counting as a folder in `a`; the size test comes first so that
  // the index is in range.
  return folder.size() > parent.size() && folder.compare(0, parent.size(), parent) == 0 &&
         folder[parent.size()] == '/';
}

}  // namespace

std::size_t FolderDistance(std::string_view animation, std::string_view model) {
  std::string_view a = FolderPart(animation);
  std::string_view b = FolderPart(model);
  std::size_t up = FolderCount(a);
  // Whole folders in common from the top, each one less to climb.
  while (!a.empty() && !b.empty()) {
    // Parts are compared whole, so `anim` and `animations` share nothing. For
    // `animations/hd/dead.smd` and `animations/body.smd`, up starts at 2, drops to 1 for
    // `animations`, and the loop ends as the model's folders run out.
    const std::size_t endA = std::min(a.find('/'), a.size());
    const std::size_t endB = std::min(b.find('/'), b.size());
    if (a.substr(0, endA) != b.substr(0, endB)) break;
    --up;
    // The last part has no slash after it; min stops the cut at the end of the text.
    a.remove_prefix(std::min(endA + 1, a.size()));
    b.remove_prefix(std::min(endB + 1, b.size()));
  }
  return up;
}

BatchPlan PlanBatch(const std::vector<BatchSource>& sources, std::string_view sourceName) {
  std::vector<std::size_t> models;
  std::vector<std::size_t> animations;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].readable) continue;
    (sources[i].kind == SmdKind::Model ? models : animations).push_back(i);
  }
  const Pairing pairing = PairAnimations(sources, models, animations);
  BatchPlan plan;
  plan.unmatched = pairing.unmatched;
  plan.animationRuns = pairing.runs;

  // Working folders, and which model took each first (case-folded, as a
  // file system that ignores case sees them).
  std::vector<WorkingFolderName> folders;
  std::map<std::string, std::size_t> owner;
  for (std::size_t m = 0; m < models.size(); ++m) {
    folders.push_back(WorkingFolderOf(sources[models[m]].path));
    // emplace keeps the entry already there, so the first model in path order owns a folder and
    // later ones with the same folded name are refused below.
    owner.emplace(FoldCase(folders.back().folder), m);
  }
  for (std::size_t m = 0; m < models.size(); ++m) {
    PlannedUnit unit;
    unit.directory = folders[m].folder;
    unit.directoryRenamed = folders[m].renamed;
    const std::size_t first = owner.at(FoldCase(unit.directory));
    if (first != m) {
      unit.refusal = "rigkit: its working folder is that of " + sources[models[first]].path +
                     "; rename one of them";
    }
    // The names other working folders take in this one.
    std::vector<std::string> folderNames;
    for (std::size_t k = 0; k < models.size(); ++k) {
      const std::string& other = folders[k].folder;
      if (!IsBelow(FoldCase(other), FoldCase(unit.directory))) continue;
      // Folding changes letters but not lengths, so the length of this unit's folder also cuts the
      // other's unfolded name correctly.
      const std::string rest = other.substr(unit.directory.size() + 1);
      // Only the part directly in this folder matters: for `body/hd/x` in `body` that is `hd`.
      folderNames.push_back(rest.substr(0, rest.find('/')));
      const std::string folded = FoldCase(folderNames.back());
      // The texts can be given other names when a folder has theirs, but these two names are
      // fixed, so the unit is refused: `body.smd` beside `body/cache.dat/x.smd`, for example. The
      // first refusal found is kept.
      if (unit.refusal.empty() && (folded == "cache.dat" || folded == "scale.txt")) {
        unit.refusal = "rigkit: its " + folderNames.back() + " would be a folder, for " +
                       sources[models[k]].path + "; rename one of them";
      }
    }
    std::vector<std::string_view> animationPaths;
    // Pairing went through the animations in source order, so these paths are in the order
    // NameUnitTexts requires, and its results match them by position.
    for (const std::size_t a : pairing.animations[m]) animationPaths.push_back(sources[a].path);
    const UnitTextNames names =
        NameUnitTexts(sources[models[m]].path, animationPaths, folderNames, sourceName);
    unit.model = {models[m], names.model.name, names.model.renamed};
    for (std::size_t k = 0; k < animationPaths.size(); ++k) {
      unit.animations.push_back(
          {pairing.animations[m][k], names.animations[k].name, names.animations[k].renamed});
    }
    plan.units.push_back(std::move(unit));
  }
  return plan;
}

}  // namespace rigport
