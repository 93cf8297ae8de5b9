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
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "base/Version.hpp"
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

// What a first-time user needs when rigport only prints its usage line:
// the modes, the two files of the working directory, where to read more.
// Standard output stays the usage line alone.
std::string HelpText(const std::string& mode) {
  std::string help = "rigport " + std::string(kVersion) +
                     ": SMD models and animations to mesh, skeleton and animation text\n"
                     "  rigport r MODEL.smd OUTPUT  model: OUTPUT gets the mesh text, cache.dat "
                     "the skeleton text\n"
                     "  rigport s ANIM.smd OUTPUT   animation: OUTPUT gets the animation text, "
                     "cache.dat copied in\n"
                     "  rigport o MODEL.smd OUTPUT  the model container only, without node data\n"
                     "In the working directory, modes r and s read scale.txt (line 1 the position "
                     "scale,\n"
                     "line 2 the fix switch; for scale 1 and no fix: printf '1\\r\\n0\\r\\n' > "
                     "scale.txt),\n"
                     "mode r writes cache.dat and mode s reads it: convert a model, then its "
                     "animations,\n"
                     "in one directory. Input lines must end in CR or CR LF; for files that\n"
                     "break the rules, rigkit check FILE says how and rigkit fix IN OUT mends them.\n"
                     "More: man rigport\n";
  // A mode written in capitals or as an option is the usual slip.
  std::string letter = mode;
  while (!letter.empty() && letter[0] == '-') letter.erase(0, 1);
  if (letter.size() == 1) {
    const char lower =
        letter[0] >= 'A' && letter[0] <= 'Z' ? static_cast<char>(letter[0] + 32) : letter[0];
    if (lower == 'r' || lower == 'o' || lower == 's') {
      help += "rigport: the mode is the bare lower-case letter \"" + std::string(1, lower) +
              "\", not \"" + EscapeControls(mode) + "\"\n";
    }
  }
  return help;
}

}  // namespace

// The output file goes through the container's writing, its read-back and
// the text that replaces it as one OutputFile (base/Files.hpp says why).
void ConvertModel(const std::string& input, const std::string& output, bool withNodes) {
  ReferenceModel reference;
  ReadSmdReference(input, reference);
  OutputFile file(output);
  WriteModelContainer(file, withNodes, reference);
  reference.Release();
  // A mode-o container has no node data, so it is not read back as a model.
  if (!withNodes) {
    file.Close();
    return;
  }
  ModelRecord& model = reference.model;
  ReadModelContainer(file, model);
  ExportModelText(model, file);
  model.Release();
}

void ConvertAnimation(const std::string& input, const std::string& output) {
  PoseTable animation;
  const bool doubled = ReadSmdAnimation(input, animation);
  OutputFile file(output);
  WriteAnimationContainer(file, animation);
  animation.Release();
  ReadAnimationContainer(file, animation);
  ExportAnimationText(animation, file, !doubled);
  animation.Release();
}

int RunCommand(int argc, const char* const* argv) {
  const std::string mode = Argument(argc, argv, 1);
  if (mode != "r" && mode != "o" && mode != "s") {
    PrintLine(kUsageLine);
    PrintToStderr(HelpText(mode));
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
