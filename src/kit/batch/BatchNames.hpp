// The names rigkit batch gives in OUT: each model's working folder and the
// texts in it. Pure: no file is touched here.
//
// Working folders. A model's working folder is its path below SRC without
// `.smd`. A part of it that would be `.` or `..` (the files `..smd` and
// `...smd`) or that begins with `.rigkit-` (rigkit's own hidden names in
// OUT: its run folders and its manifest) gets `_` in front, so that every
// path stays strictly inside OUT and no name of batch's own is taken.
//
// Texts. A working folder holds scale.txt, cache.dat, the model's text and
// one text per paired animation; names are compared case-folded (as a file
// system that ignores case compares them), and the names of folders that
// other working folders put there are taken too. The model's text is
// `<stem>.txt`. Animations whose stems are the same (case-folded) all give
// up the bare name: each gets `-` and the shortest part of its folder path
// that tells it from the others: the nearest folder on its way up that none
// of them has at that height (`animations/hd/dead.smd` and
// `animations/ld/dead.smd`: `dead-hd.txt` and `dead-ld.txt`), else the
// shortest end of its folder path unlike theirs (`a/x/idle.smd` beside
// `a/y/` and `b/x/`: `idle-a-x.txt`); SRC itself is named by its folder's
// name. A lone animation keeps `<stem>.txt` unless that is taken, when it
// gets `-<its folder>`. A name still taken gets `-2`, `-3`, ... on top.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rigport {

// Whether a file name ends in ".smd", in any case, after at least one byte.
bool HasSmdExtension(std::string_view name);
// The path without its ".smd".
std::string WithoutSmdExtension(std::string_view path);
// ASCII letters in lower case.
std::string FoldCase(std::string_view text);

// The name a part of a path below SRC gets in OUT (see above); why it
// changed in `why` (left as it is when it did not).
std::string OutputPart(std::string_view name, std::string& why);

// A model's working folder, relative to OUT, and why it is not the model's
// path without `.smd` (empty when it is).
struct WorkingFolderName {
  std::string folder;
  std::string renamed;
};
WorkingFolderName WorkingFolderOf(std::string_view modelPath);

// A text's name in a working folder, and why it is not `<stem>.txt`.
struct TextName {
  std::string name;
  std::string renamed;
};

struct UnitTextNames {
  TextName model;
  std::vector<TextName> animations;  // in the order given
};

// The texts of a model at modelPath and the animations at animationPaths
// (in path order), in a working folder where folderNames are taken by other
// working folders. sourceName names SRC itself in a distinguishing part.
UnitTextNames NameUnitTexts(std::string_view modelPath,
                            const std::vector<std::string_view>& animationPaths,
                            const std::vector<std::string>& folderNames,
                            std::string_view sourceName);

}  // namespace rigport
