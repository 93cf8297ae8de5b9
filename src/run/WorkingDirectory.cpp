/*
 * Holds a lock on the current directory while its object lives, and reads the two working files
 * there, raising a missing file's error again under the same number and site with advice on how to
 * make the file.
 */
#include "run/WorkingDirectory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/Files.hpp"
#include "base/RunError.hpp"

namespace rigport {

WorkingDirectoryLock::WorkingDirectoryLock() {
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A signal can interrupt the wait, so EINTR tries again; after another error fd_ goes back to -1
  // and the run goes on unlocked.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

WorkingDirectoryLock::~WorkingDirectoryLock() {
  // Closing the descriptor releases the flock, so no separate unlock is needed.
  if (fd_ >= 0) ::close(fd_);
}

ScaleSettings ReadScaleFile(const Context& context, const std::string& containerPath) {
  FileBytes bytes;
  try {
    bytes = ReadWholeFile(context.blocks, kScaleFileName, site::kScaleFile);
  } catch (const RunError& error) {
    // The advice fits only a missing file; other errors pass on unchanged.
    if (error.Number() != kErrorMissingFile) throw;
    Fail(error.Number(), error.Site(),
         error.Detail() + "; \"" + containerPath +
             "\" now holds rigport's binary container, not the text. Make scale.txt in the "
             "working directory (for scale 1 and no fix: printf '1\\r\\n0\\r\\n' > scale.txt) "
             "and run again");
  }
  return ReadScaleText(bytes.view(), context.console);
}

// Only a mode-r run makes it: a first-time user needs to be told so.
TextFile OpenSkeletonText(const Context& context) {
  try {
    return OpenTextFile(context.blocks, kSkeletonFileName, site::kAnimationCache);
  } catch (const RunError& error) {
    if (error.Number() != kErrorMissingFile) throw;
    Fail(error.Number(), error.Site(),
         error.Detail() +
             "; a mode-r run of the animation's model in this directory writes it (rigport r "
             "MODEL.smd OUTPUT), then convert the animation again");
  }
}

}  // namespace rigport
