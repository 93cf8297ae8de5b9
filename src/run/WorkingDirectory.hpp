// The program's working directory: the lock that keeps two runs in it apart,
// and its two files, scale.txt (read by modes r and s) and cache.dat (made
// by mode r, read by mode s).
#pragma once

#include <cstdint>
#include <string>

#include "base/Context.hpp"
#include "modelexport/ScaleFile.hpp"
#include "text/Lines.hpp"

namespace rigport {

// An exclusive lock on the working directory for the whole run, waited for:
// two runs in one directory would mix their "cache.dat". Advisory, on the
// directory itself, so no lock file is left behind; where the file system
// refuses it, the run goes on without.
class WorkingDirectoryLock {
 public:
  WorkingDirectoryLock();
  ~WorkingDirectoryLock();
  WorkingDirectoryLock(const WorkingDirectoryLock&) = delete;
  WorkingDirectoryLock& operator=(const WorkingDirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

// Reads "scale.txt"; it must exist. containerPath names the output file,
// which holds the container when "scale.txt" is missing.
ScaleSettings ReadScaleFile(const Context& context, const std::string& containerPath);

// "cache.dat"; it must exist.
TextFile OpenSkeletonText(const Context& context);

}  // namespace rigport
