/*
 * Names animations after their file stems and keeps the results unique. AnimationNames groups the
 * files by stem, has FolderLabels find folder names that tell a group apart, then numbers whatever
 * still collides. FolderLabels compares the lists FoldersOutwards builds, nearest folder first.
 * Groups hold indices into the given paths, so names come back in the order of the paths.
 */
#include "kit/gltf/ExportNames.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "base/Console.hpp"
#include "kit/gltf/GltfFromSmd.hpp"

namespace rigport {
namespace {

namespace fs = std::filesystem;

// Folder names from the file's own folder outwards, of its path made
// absolute (so that "walk.smd" and "../x/walk.smd" compare as folders).
std::vector<std::string> FoldersOutwards(const std::string& path) {
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec).lexically_normal().parent_path();
  std::vector<std::string> names;
  // Stops at the root, which has no relative part: /a/hd/walk.smd gives hd, then a.
  for (; folder.has_relative_path(); folder = folder.parent_path()) {
    names.push_back(folder.filename().string());
  }
  return names;
}

// What tells the files of one stem apart: the folder name at the nearest
// level where all differ; else the fewest nearest levels, joined by "-";
// empty when their folders are one.
std::vector<std::string> FolderLabels(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> folders;
  std::size_t depth = 0;
  for (const std::string& path : paths) {
    folders.push_back(FoldersOutwards(path));
    depth = std::max(depth, folders.back().size());
  }
  // Takes its labels by value, since sorting the caller's would break their match with the files.
  // An empty label fails too, so a file too shallow for a level rules that level out.
  const auto distinct = [](std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return std::adjacent_find(labels.begin(), labels.end()) == labels.end() &&
           std::find(labels.begin(), labels.end(), std::string()) == labels.end();
  };
  const auto at = [&](std::size_t file, std::size_t level) {
    return level < folders[file].size() ? folders[file][level] : std::string();
  };
  std::vector<std::string> labels(paths.size());
  // With /m/hd/seq/walk.smd and /m/ld/seq/walk.smd, level 0 is seq twice, so level 1 answers with
  // hd and ld.
  for (std::size_t level = 0; level < depth; ++level) {
    for (std::size_t i = 0; i < paths.size(); ++i) labels[i] = at(i, level);
    if (distinct(labels)) return labels;
  }
  // Folders a/x, a/y and b/x repeat a name at both levels, but joined, outermost first, they are
  // a-x, a-y and b-x.
  for (std::size_t levels = 2; levels <= depth; ++levels) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string label;
      for (std::size_t level = levels; level-- > 0;) {
        const std::string name = at(i, level);
        if (name.empty()) continue;
        if (!label.empty()) label += '-';
        label += name;
      }
      labels[i] = label;
    }
    if (distinct(labels)) return labels;
  }
  return std::vector<std::string>(paths.size());
}

}  // namespace

std::string FileStem(const std::string& path) {
  return fs::path(path).stem().string();
}

std::vector<std::string> AnimationNames(const std::vector<std::string>& paths, std::ostream& err) {
  std::vector<std::string> names;
  bool reencoded = false;
  for (const std::string& path : paths) names.push_back(NameAsUtf8(FileStem(path), reencoded));
  std::map<std::string, std::vector<std::size_t>> byStem;
  for (std::size_t k = 0; k < names.size(); ++k) byStem[names[k]].push_back(k);
  for (const auto& [stem, files] : byStem) {
    if (files.size() < 2) continue;
    std::vector<std::string> group;
    for (const std::size_t k : files) group.push_back(paths[k]);
    const std::vector<std::string> labels = FolderLabels(group);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!labels[i].empty()) names[files[i]] = stem + "-" + NameAsUtf8(labels[i], reencoded);
    }
  }
  // Covers names outside the groups too: a walk labelled walk-hd can meet a file walk-hd.smd. The
  // earlier path keeps the name, the later becomes walk-hd-2.
  std::set<std::string> taken;
  for (std::string& name : names) {
    const std::string base = name;
    for (int n = 2; !taken.insert(name).second; ++n) name = base + "-" + std::to_string(n);
  }
  // Waits for the numbering, so that the note quotes final names.
  for (const auto& [stem, files] : byStem) {
    if (files.size() < 2) continue;
    std::string note;
    for (const std::size_t k : files) {
      note += (note.empty() ? "\"" : ", \"") + paths[k] + "\" as \"" + names[k] + "\"";
    }
    err << "rigkit export: note: " << files.size() << " animations are called \"" << stem
        << "\", so each is named by its folder: " << EscapeControls(note) << '\n';
  }
  return names;
}

}  // namespace rigport
