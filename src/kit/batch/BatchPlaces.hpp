// Whether one path lies in a folder, decided by the folders themselves and
// not by the text of the paths: two names of one folder (a symbolic link,
// a bind mount, `..` in a path) are one place. rigkit batch writes nothing
// in SRC and nothing outside OUT by this test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rigport {

struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// A path as the system finds it: the folders from / down to the deepest
// part that exists (links followed), each with its device and inode, and
// the parts below it that do not exist yet.
struct Place {
  std::vector<std::string> parts;  // resolved, from / down; the missing ones last
  std::vector<FolderId> ids;       // ids[i]: the folder of parts[0 .. i); ids[0] is /
};

Place Locate(const std::string& path);

// Whether path lies in folder or is it: some folder on path's way down is
// the deepest existing part of folder, and path goes on below it through
// the parts of folder that do not exist yet.
bool LiesIn(const Place& path, const Place& folder);

// The parts of path below folder, when path lies in folder; false when not.
bool PartsBelow(const Place& path, const Place& folder, std::vector<std::string>& below);

// parts joined with '/' after a leading one.
std::string PlacePath(const Place& place);

}  // namespace rigport
