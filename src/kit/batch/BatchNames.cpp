/*
 * Chooses the names used under OUT, a model's working folder and the texts in it, with a reason
 * when a name is not the plain one. WorkingFolderOf needs the model's path alone. NameUnitTexts
 * handles one working folder: TakenNames starts with the names in use there, the model's text
 * comes next, and the animations' texts follow in the order given, so in a clash the earlier name
 * stands. Names are compared through FoldCase, so two that differ in ASCII case alone clash.
 */
#include "kit/batch/BatchNames.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace rigport {
namespace {

constexpr std::string_view kReservedPrefix = ".rigkit-";

std::string_view FolderPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The parts are views into the argument's text and must not outlive it. An empty text gives no
// parts; "a//b" gives an empty one in the middle, which OutputPart turns into "_".
std::vector<std::string_view> SplitFolders(std::string_view folders) {
  std::vector<std::string_view> parts;
  while (!folders.empty()) {
    const std::size_t slash = std::min(folders.find('/'), folders.size());
    parts.push_back(folders.substr(0, slash));
    folders.remove_prefix(std::min(slash + 1, folders.size()));
  }
  return parts;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// What tells each of several folder paths from the others: the nearest
// folder on its way up (SRC included) that no other has at that height; when
// no single folder does, the shortest end of its path unlike every other's;
// when nothing does (the same folder), its last folder, and the numbers
// decide.
std::vector<std::string> DistinguishingParts(const std::vector<std::string_view>& paths,
                                             std::string_view sourceName) {
  std::vector<std::vector<std::string_view>> folders;  // deepest first
  for (const std::string_view path : paths) {
    std::vector<std::string_view> parts = SplitFolders(FolderPart(path));
    std::reverse(parts.begin(), parts.end());
    folders.push_back(std::move(parts));
  }
  // Above a path's top folder comes SRC, then nothing: both unlike any name.
  const auto at = [&](std::size_t m, std::size_t j) -> std::string_view {
    if (j < folders[m].size()) return folders[m][j];
    // The lengths are given because both marks begin with a NUL byte, at which a plain literal
    // would end, leaving them empty and equal.
    return j == folders[m].size() ? std::string_view("\0S", 2) : std::string_view("\0N", 2);
  };
  const auto shown = [&](std::size_t m, std::size_t j) {
    return j < folders[m].size() ? std::string(folders[m][j]) : std::string(sourceName);
  };
  // Compares the run of count folders as a whole: a single difference within it is enough to tell
  // another path apart.
  const auto unlikeOthers = [&](std::size_t m, std::size_t from, std::size_t count) {
    for (std::size_t o = 0; o < paths.size(); ++o) {
      if (o == m) continue;
      bool same = true;
      for (std::size_t j = from; j < from + count && same; ++j) same = at(o, j) == at(m, j);
      if (same) return false;
    }
    return true;
  };
  std::vector<std::string> parts(paths.size());
  // With the folders a/x, a/y and b/x, "y" and "b" are alone at their heights, so the second and
  // third paths take them. For a/x neither "x" nor "a" is, nor SRC above; the pair is, and it is
  // written from the top down as "a-x".
  for (std::size_t m = 0; m < paths.size(); ++m) {
    const std::size_t height = folders[m].size();  // SRC's place on its way up
    for (std::size_t j = 0; j <= height && parts[m].empty(); ++j) {
      if (unlikeOthers(m, j, 1)) parts[m] = shown(m, j);
    }
    for (std::size_t count = 2; count <= height + 1 && parts[m].empty(); ++count) {
      if (!unlikeOthers(m, 0, count)) continue;
      for (std::size_t j = count; j-- > 0;) {
        parts[m] += (parts[m].empty() ? "" : "-");
        parts[m] += shown(m, j);
      }
    }
    // Reached for files in the same folder, such as Run.smd beside run.smd. Their parts are equal,
    // and TakenNames::Free adds the number.
    if (parts[m].empty()) parts[m] = shown(m, 0);
  }
  return parts;
}

// The names taken in one working folder, case-folded, with what took each.
class TakenNames {
 public:
  TakenNames(const std::vector<std::string>& folderNames) {
    Take("scale.txt", "the scale file");
    Take("cache.dat", "the skeleton file");
    for (const std::string& name : folderNames) Take(name, "the folder of another working folder");
  }

  bool IsTaken(const std::string& name) const { return taken_.count(FoldCase(name)) != 0; }
  // Throws std::out_of_range for a name that is free, so ask IsTaken first.
  std::string Taker(const std::string& name) const { return taken_.at(FoldCase(name)); }
  void Take(const std::string& name, std::string taker) {
    taken_.emplace(FoldCase(name), std::move(taker));
  }

  // base + ".txt", made free with "-2", "-3", ... and safe for OUT; why in
  // renamed when it is not what was asked.
  TextName Free(const std::string& base, std::string renamed, std::string taker) {
    std::string why;
    std::string name = OutputPart(base + ".txt", why);
    if (!why.empty()) renamed += (renamed.empty() ? "" : "; ") + why;
    if (IsTaken(name)) {
      renamed += (renamed.empty() ? "" : "; ") + Quoted(name) + " is " + Taker(name);
      // OutputPart changes nothing but the front, so the last four characters are still ".txt".
      // With walk.txt and walk-2.txt taken, walk becomes walk-3.txt.
      const std::string stem = name.substr(0, name.size() - 4);
      for (unsigned n = 2; IsTaken(name); ++n) name = stem + "-" + std::to_string(n) + ".txt";
    }
    Take(name, std::move(taker));
    return {name, renamed};
  }

 private:
  std::map<std::string, std::string> taken_;
};

std::string LastFolder(std::string_view path, std::string_view sourceName) {
  const std::string_view folder = FileName(FolderPart(path));
  return std::string(folder.empty() ? sourceName : folder);
}

}  // namespace

bool HasSmdExtension(std::string_view name) {
  if (name.size() < 5) return false;  // a name before the extension
  const std::string_view ext = name.substr(name.size() - 4);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return ext[0] == '.' && lower(ext[1]) == 's' && lower(ext[2]) == 'm' && lower(ext[3]) == 'd';
}

std::string WithoutSmdExtension(std::string_view path) {
  // Tests the file name, not the path: "a/.smd" would pass as a path, and cutting it would leave
  // "a/" with no file name.
  return std::string(HasSmdExtension(FileName(path)) ? path.substr(0, path.size() - 4) : path);
}

// Changes A to Z alone, so the result does not depend on the locale and the bytes of UTF-8 letters
// stay whole.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return folded;
}

// Sets why when it changes the name and otherwise leaves it alone, so callers pass an empty text
// and test it afterwards. ".." becomes "_..".
std::string OutputPart(std::string_view name, std::string& why) {
  if (name == "." || name == ".." || name.empty()) {
    why = "a name in OUT cannot be " + Quoted(name);
  } else if (name.substr(0, kReservedPrefix.size()) == kReservedPrefix) {
    why = "names beginning \".rigkit-\" are rigkit's own in OUT";
  } else {
    return std::string(name);
  }
  std::string renamed(1, '_');
  renamed += name;
  return renamed;
}

// chars/guy.smd gives chars/guy: the stem becomes the innermost folder. A reason that fits several
// parts is listed once.
WorkingFolderName WorkingFolderOf(std::string_view modelPath) {
  WorkingFolderName result;
  std::vector<std::string_view> parts = SplitFolders(FolderPart(modelPath));
  const std::string stem = WithoutSmdExtension(FileName(modelPath));
  parts.push_back(stem);
  for (const std::string_view part : parts) {
    std::string why;
    const std::string named = OutputPart(part, why);
    if (!why.empty() && result.renamed.find(why) == std::string::npos) {
      result.renamed += (result.renamed.empty() ? "" : "; ") + why;
    }
    result.folder += (result.folder.empty() ? "" : "/") + named;
  }
  return result;
}

UnitTextNames NameUnitTexts(std::string_view modelPath,
                            const std::vector<std::string_view>& animationPaths,
                            const std::vector<std::string>& folderNames,
                            std::string_view sourceName) {
  // Stands in the suffix for files directly in SRC. It must not be empty, as DistinguishingParts
  // takes an empty part for one not found yet.
  if (sourceName.empty()) sourceName = "src";
  TakenNames taken(folderNames);
  UnitTextNames names;
  const std::string modelStem = WithoutSmdExtension(FileName(modelPath));
  // For guy/scale.smd, scale.txt is already the scale file, so the text becomes scale-guy.txt and
  // the reason names the holder. Free still adds a number if that is taken too.
  if (taken.IsTaken(modelStem + ".txt")) {
    names.model = taken.Free(modelStem + "-" + LastFolder(modelPath, sourceName),
                             Quoted(modelStem + ".txt") + " is " + taken.Taker(modelStem + ".txt"),
                             "the model's text");
  } else {
    names.model = taken.Free(modelStem, "", "the model's text");
  }

  // Stems shared by several animations, and each one's distinguishing part.
  std::map<std::string, std::vector<std::size_t>> byStem;
  for (std::size_t a = 0; a < animationPaths.size(); ++a) {
    // The key is folded, so Walk.smd and walk.smd fall in one group, while the reasons quote each
    // stem as spelled.
    byStem[FoldCase(WithoutSmdExtension(FileName(animationPaths[a])))].push_back(a);
  }
  std::vector<std::string> parts(animationPaths.size());
  std::vector<std::size_t> sharing(animationPaths.size(), 1);
  for (const auto& [stem, members] : byStem) {
    if (members.size() < 2) continue;
    std::vector<std::string_view> paths;
    for (const std::size_t a : members) paths.push_back(animationPaths[a]);
    const std::vector<std::string> distinct = DistinguishingParts(paths, sourceName);
    for (std::size_t k = 0; k < members.size(); ++k) {
      parts[members[k]] = distinct[k];
      sharing[members[k]] = members.size();
    }
  }
  for (std::size_t a = 0; a < animationPaths.size(); ++a) {
    const std::string_view path = animationPaths[a];
    const std::string stem = WithoutSmdExtension(FileName(path));
    const std::string taker = "the text of " + std::string(path);
    // Each member of a group gets its part, the first one too: walk.smd in a/x, a/y and b/x gives
    // walk-a-x.txt, walk-y.txt and walk-b.txt. An animation alone with its stem can still find its
    // name held, for instance by an earlier text with a suffix, and then takes its last folder.
    if (sharing[a] > 1) {
      names.animations.push_back(taken.Free(
          stem + "-" + parts[a],
          std::to_string(sharing[a]) + " animations of this model are named " + Quoted(stem),
          taker));
    } else if (taken.IsTaken(stem + ".txt")) {
      names.animations.push_back(
          taken.Free(stem + "-" + LastFolder(path, sourceName),
                     Quoted(stem + ".txt") + " is " + taken.Taker(stem + ".txt"), taker));
    } else {
      names.animations.push_back(taken.Free(stem, "", taker));
    }
  }
  return names;
}

}  // namespace rigport
