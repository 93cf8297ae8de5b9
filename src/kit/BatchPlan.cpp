/*
 * Plans a batch from paths, kinds and node lists alone. PlanBatch splits the readable sources into
 * models and animations, settles which model owns each working directory, gives each animation to
 * the nearest models with its node list, and describes the closest miss for the rest. Output names
 * come last, because TakeTextName depends on which names earlier files took in that directory.
 * Indices in the result point into the caller's sources, so these must keep their order and be
 * sorted by path.
 */
#include "kit/BatchPlan.hpp"

#include <algorithm>

namespace rigport {
namespace {

std::string_view FolderPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Given a folder path instead of a file, this yields its last folder, which is how TakeTextName
// uses it.
std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// How near a model lies to an animation: 0 when they cannot pair, else one
// more than the folders they share (both directly in SRC: 1).
std::size_t Proximity(std::string_view animation, std::string_view model) {
  return CanPair(animation, model) ? SharedFolders(animation, model) + 1 : 0;
}

}  // namespace

std::size_t SharedFolders(std::string_view a, std::string_view b) {
  std::string_view fa = FolderPart(a);
  std::string_view fb = FolderPart(b);
  std::size_t shared = 0;
  while (!fa.empty() && !fb.empty()) {
    // a/b/x.smd and a/c/y.smd share 1: a equals a, then b differs from c. A last folder has no
    // slash behind it, so npos is cut to the length here, and the removal below is cut the same
    // way.
    const std::size_t ea = std::min(fa.find('/'), fa.size());
    const std::size_t eb = std::min(fb.find('/'), fb.size());
    if (fa.substr(0, ea) != fb.substr(0, eb)) break;
    ++shared;
    fa.remove_prefix(std::min(ea + 1, fa.size()));
    fb.remove_prefix(std::min(eb + 1, fb.size()));
  }
  return shared;
}

bool CanPair(std::string_view animation, std::string_view model) {
  // Two files directly in SRC share 0 folders, so the count alone would keep them apart.
  const bool bothInSource = FolderPart(animation).empty() && FolderPart(model).empty();
  return bothInSource || SharedFolders(animation, model) > 0;
}

bool HasSmdExtension(std::string_view name) {
  if (name.size() < 5) return false;  // a name before the extension
  const std::string_view ext = name.substr(name.size() - 4);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return ext[0] == '.' && lower(ext[1]) == 's' && lower(ext[2]) == 'm' && lower(ext[3]) == 'd';
}

std::string WithoutSmdExtension(std::string_view path) {
  return std::string(HasSmdExtension(path) ? path.substr(0, path.size() - 4) : path);
}

std::string TakeTextName(std::string_view path, std::set<std::string>& taken) {
  const std::string stem = WithoutSmdExtension(FileName(path));
  std::string name = stem + ".txt";
  const std::string_view folder = FileName(FolderPart(path));
  // For run/walk.smd the names tried are walk.txt, walk-run.txt, walk-run-2.txt and so on.
  // Directly in SRC base is the bare stem, so walk-2.txt follows walk.txt.
  const std::string base = folder.empty() ? stem : stem + "-" + std::string(folder);
  if (taken.count(name) != 0) name = base + ".txt";
  for (unsigned n = 2; taken.count(name) != 0; ++n) name = base + "-" + std::to_string(n) + ".txt";
  taken.insert(name);
  return name;
}

std::string ModelTextName(std::string_view path) {
  // Must start from the same names as PlanBatch, or the run made before pairing would write
  // another file than the plan names.
  std::set<std::string> taken{"scale.txt", "cache.dat"};
  return TakeTextName(path, taken);
}

BatchPlan PlanBatch(const std::vector<BatchSource>& sources) {
  BatchPlan plan;
  std::vector<std::size_t> models;
  std::vector<std::size_t> animations;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].readable) continue;
    (sources[i].kind == SmdKind::Model ? models : animations).push_back(i);
  }
  // The models' working directories; a second model with the same one
  // (its extension in other letters) is left out.
  std::vector<std::vector<std::size_t>> paired(models.size());
  std::vector<std::size_t> directoryOwner(models.size(), kNoSource);
  for (std::size_t m = 0; m < models.size(); ++m) {
    const std::string dir = WithoutSmdExtension(sources[models[m]].path);
    for (std::size_t k = 0; k < m; ++k) {
      // Only an owner is compared, so a third model with the same directory also points at the
      // first.
      if (directoryOwner[k] == kNoSource && WithoutSmdExtension(sources[models[k]].path) == dir) {
        directoryOwner[m] = models[k];
        break;
      }
    }
  }
  for (const std::size_t a : animations) {
    const BatchSource& anim = sources[a];
    std::size_t best = 0;
    std::vector<std::size_t> chosen;
    if (anim.nodes.present) {
      for (std::size_t m = 0; m < models.size(); ++m) {
        if (directoryOwner[m] != kNoSource) continue;
        const BatchSource& model = sources[models[m]];
        const std::size_t proximity = Proximity(anim.path, model.path);
        // The distance is tested before the node lists are compared. A nearer match empties chosen
        // and an equal one joins it, so an animation may go to several models.
        if (proximity == 0 || proximity < best) continue;
        if (!CompareNodeLists(model.nodes, anim.nodes).same) continue;
        if (proximity > best) chosen.clear();
        best = proximity;
        chosen.push_back(m);
      }
    }
    for (const std::size_t m : chosen) paired[m].push_back(a);
    plan.animationRuns += chosen.size();
    if (!chosen.empty()) continue;
    UnmatchedAnimation unmatched;
    unmatched.source = a;
    if (anim.nodes.present) {
      // The nearest model it could pair with, one with as many nodes
      // first; only when none can pair, the nearest of all. And the
      // nearest one elsewhere that has its very nodes.
      std::size_t bestKey = 0;
      std::size_t bestElsewhere = 0;
      for (std::size_t m = 0; m < models.size(); ++m) {
        const BatchSource& model = sources[models[m]];
        const std::size_t proximity = Proximity(anim.path, model.path);
        const bool sameCount = model.nodes.nodes.size() == anim.nodes.nodes.size();
        // 2^40 for being able to pair outweighs 2^39 for an equal node count, and both outweigh
        // the folders: pairing with 2 shared folders gives 2^40 + 4, which beats 2^39 + 1 for an
        // equal count elsewhere. The key is at least 1, so the first model is taken, and a tie
        // keeps the earlier path.
        const std::size_t key = (proximity > 0 ? std::size_t{1} << 40 : 0) +
                                (sameCount ? std::size_t{1} << 39 : 0) + proximity + 1;
        if (key > bestKey) {
          bestKey = key;
          unmatched.nearest = models[m];
        }
        const std::size_t elsewhere = SharedFolders(anim.path, model.path) + 1;
        if (proximity == 0 && elsewhere > bestElsewhere &&
            CompareNodeLists(model.nodes, anim.nodes).same) {
          bestElsewhere = elsewhere;
          unmatched.sameNodesElsewhere = models[m];
        }
      }
      if (unmatched.nearest != kNoSource) {
        const BatchSource& model = sources[unmatched.nearest];
        unmatched.canPair = CanPair(anim.path, model.path);
        unmatched.difference = CompareNodeLists(model.nodes, anim.nodes);
        if (unmatched.difference.same) unmatched.sameNodesElsewhere = kNoSource;
      }
    }
    plan.unmatched.push_back(unmatched);
  }
  for (std::size_t m = 0; m < models.size(); ++m) {
    PlannedModel model;
    model.source = models[m];
    model.directory = WithoutSmdExtension(sources[models[m]].path);
    model.directoryTakenBy = directoryOwner[m];
    // A fresh set for each directory, with the model's name taken before those of its animations,
    // so that it matches ModelTextName.
    std::set<std::string> taken{"scale.txt", "cache.dat"};
    model.outputName = TakeTextName(sources[models[m]].path, taken);
    // ModelTextName gives the same, for the model converted before pairing.
    if (model.directoryTakenBy == kNoSource) {
      for (const std::size_t a : paired[m]) {
        model.animations.push_back({a, TakeTextName(sources[a].path, taken)});
      }
    }
    plan.models.push_back(std::move(model));
  }
  return plan;
}

}  // namespace rigport
