#include "run/Run.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "anim/AnimationContainer.hpp"
#include "anim/ExportAnimationText.hpp"
#include "base/Console.hpp"
#include "base/RunError.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "modelexport/ExportModelText.hpp"
#include "modelexport/ScaleFile.hpp"
#include "run/FileNames.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"

namespace rigport {
namespace {

std::string Argument(int argc, const char* const* argv, int index) {
  return index < argc && argv[index] != nullptr ? std::string(argv[index]) : std::string();
}

// An exclusive lock on the working directory for the whole run, waited for:
// two runs in one directory would mix their "cache.dat". Advisory, on the
// directory itself, so no lock file is left behind; where the file system
// refuses it, the run goes on without.
class WorkingDirectoryLock {
 public:
  WorkingDirectoryLock() {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~WorkingDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WorkingDirectoryLock(const WorkingDirectoryLock&) = delete;
  WorkingDirectoryLock& operator=(const WorkingDirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

void ConvertModel(const std::string& input, const std::string& output, bool withNodes) {
  ReferenceModel reference;
  ReadSmdReference(input, reference);
  WriteModelContainer(output, withNodes, reference);
  reference.Release();
  // A mode-o container has no node data, so it is not read back as a model.
  if (!withNodes) return;
  ModelRecord& model = reference.model;
  ReadModelContainer(output, model);
  ExportModelText(model, output);
  model.Release();
}

void ConvertAnimation(const std::string& input, const std::string& output) {
  PoseTable animation;
  ReadSmdAnimation(input, animation);
  WriteAnimationContainer(output, animation);
  animation.Release();
  ReadAnimationContainer(output, animation);
  ExportAnimationText(animation, output);
  animation.Release();
}

int RunCommand(int argc, const char* const* argv) {
  const std::string mode = Argument(argc, argv, 1);
  if (mode != "r" && mode != "o" && mode != "s") {
    PrintLine(kUsageLine);
    return 0;
  }
  const RunMode runMode = mode == "r"   ? RunMode::kModel
                          : mode == "o" ? RunMode::kModelOnly
                                        : RunMode::kAnimation;
  const std::string input = Argument(argc, argv, 2);
  const std::string output = Argument(argc, argv, 3);
  std::optional<WorkingDirectoryLock> lock;
  if (runMode != RunMode::kModelOnly) lock.emplace();
  CheckFileNames(runMode, input, output);
  if (mode == "r") {
    ConvertModel(input, output, true);
  } else if (mode == "o") {
    ConvertModel(input, output, false);
  } else {
    ConvertAnimation(input, output);
  }
  return 0;
}

}  // namespace rigport
