// The SMD files under SRC for rigkit batch: every name ending in `.smd` (any
// case), in bytewise order of their paths below SRC. Folders are walked by
// descriptor (openat), so no depth stops the walk; links to folders are not
// followed (no loops, nothing outside SRC twice); every other entry of such
// a name is listed, a link to a file as that file, and reading decides what
// it is (a FIFO, socket or device is refused there, without waiting).
// Named as not read instead: a folder that cannot be read, a link to
// nothing, and a file whose path is longer than the system takes
// (PATH_MAX), which no program could open by its name.
#pragma once

#include <string>
#include <vector>

namespace rigport {

struct ScanProblem {
  std::string path;  // relative to SRC; a folder's ends in '/'
  std::string message;
};

struct SourceScan {
  std::vector<std::string> files;  // relative to SRC, sorted bytewise
  std::vector<ScanProblem> problems;
};

// root: SRC, an existing folder, by its resolved absolute path.
SourceScan ScanSource(const std::string& root);

}  // namespace rigport
