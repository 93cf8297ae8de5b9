// OUT as rigkit batch keeps it: working folders made only where they lie in
// OUT and not in SRC (by the folders themselves, BatchPlaces.hpp), never one
// folder for two models however their names are spelled (a file system
// that ignores case or normalises names, a link in OUT), the litter of a
// run that was killed removed, outputs of sources that are gone removed
// when they are still as batch wrote them, and folders left empty removed.
// Safe to call from several threads.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"
#include "kit/batch/BatchPlaces.hpp"

namespace rigport {

// Whether a name in OUT is one of rigkit's temporaries: a run folder
// (`.rigkit-run-XXXXXX`), an input an earlier version fixed
// (`.rigkit-in-XXXXXX.smd`), or a file being written (`.NAME.rigkit-XXXXXX`).
bool IsRunFolderName(std::string_view name);
bool IsTemporaryFileName(std::string_view name);

class OutputTree {
 public:
  // root: OUT, existing, by its resolved path; source and output: SRC and
  // OUT located.
  OutputTree(std::string root, Place source, Place output)
      : root_(std::move(root)), source_(std::move(source)), output_(std::move(output)) {}

  // Makes the working folder directory (relative to OUT) and the folders
  // above it, unless only an existing one will do (make false), checks that
  // it lies in OUT and not in SRC, claims it for model (its path below SRC)
  // and removes the litter of a killed run in it. Empty, or why it cannot
  // be used ("" and false in exists when make is false and it is absent).
  std::string Prepare(const std::string& directory, const std::string& model, bool make,
                      bool* exists = nullptr);

  // Removes a file batch wrote in directory when it is still as written.
  bool RemoveIfAsWritten(const std::string& directory, const WrittenFile& file);
  // A folder that may be empty at the end, removed then by Tidy.
  void NoteEmptied(const std::string& directory);
  // Removes the noted folders, and the folders above them up to OUT, while
  // they are empty.
  void Tidy();
  // Removes rigkit's temporaries at OUT's top (a manifest being written).
  void RemoveTopLitter();

  const std::string& Root() const { return root_; }

 private:
  // Why nothing may be written at path (in SRC, or outside OUT), or empty.
  std::string Where(const std::string& path) const;
  std::string Where(const std::string& path, const Place& place) const;

  const std::string root_;
  const Place source_;
  const Place output_;
  std::mutex lock_;
  std::map<std::pair<dev_t, ino_t>, std::string> claims_;  // folder -> model
  std::set<std::string> emptied_;
};

}  // namespace rigport
