// Helpers for rigkit batch's tests: trees of small SMD files written and
// read back, batch run in-process, and a working folder compared with what
// rigkit fix and rigport make of the same files by hand.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/KitTestSupport.hpp"
#include "kit/batch/KitBatch.hpp"

namespace rigport::test {

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

// A model of a chain of nodes and a few triangles; offset moves its corners.
std::vector<std::string> Model(const std::vector<std::string>& names, int offset);
// An animation of the same chain, frames long, with indented time lines.
std::vector<std::string> Anim(const std::vector<std::string>& names, int frames);

inline const std::vector<std::string> kHero = {"pelvis", "spine", "head"};
inline const std::vector<std::string> kBox = {"lid"};

void WriteTree(const std::string& root, const Tree& tree);
// Every regular file under root (links not followed), by relative path.
Tree ReadTree(const std::string& root);
// The same without batch's manifest.
Tree ReadOutputs(const std::string& root);
std::vector<std::string> Names(const Tree& tree);
// Every entry under root, folders too, sorted.
std::vector<std::string> Entries(const std::string& root);

struct BatchRun {
  int status;
  std::string out;
  std::string err;
};

// RunBatch in-process (converting by the library unless options.rigport
// names a program), on 4 jobs unless given.
BatchRun Batch(BatchOptions options);
// SRC dir/src, OUT dir/out.
BatchOptions Options(const TempDir& dir);

// One model's working folder as rigkit fix, rigport r and rigport s make it
// by hand in a fresh folder with the same scale.txt.
void ExpectSameAsByHand(const std::string& srcRoot, const std::string& workDir,
                        const std::string& model, const std::string& modelText,
                        const std::vector<std::pair<std::string, std::string>>& animations,
                        const std::string& scaleText, bool strict = false);

}  // namespace rigport::test
