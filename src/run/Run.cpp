#include "run/Run.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string_view>

#include "anim/AnimationContainer.hpp"
#include "anim/ExportAnimationText.hpp"
#include "base/Console.hpp"
#include "base/RunError.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "modelexport/ExportModelText.hpp"
#include "modelexport/ScaleFile.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"

namespace rigport {
namespace {

std::string Argument(int argc, const char* const* argv, int index) {
  return index < argc && argv[index] != nullptr ? std::string(argv[index]) : std::string();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether path names the working directory's file `name`, existing or not.
bool NamesWorkingFile(const std::string& path, const char* name) {
  struct stat pathStat, nameStat;
  if (::stat(path.c_str(), &pathStat) == 0 && ::stat(name, &nameStat) == 0) {
    return SameFile(pathStat, nameStat);
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base != name) return false;
  if (slash == std::string::npos) return true;
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat dirStat, here;
  return ::stat(dir.c_str(), &dirStat) == 0 && ::stat(".", &here) == 0 && SameFile(dirStat, here);
}

void CheckFileNames(const std::string& input, const std::string& output) {
  if (input.empty()) {
    Fail(kErrorMissingFile, site::kArguments, "no input file given; " + std::string(kUsageLine));
  }
  if (output.empty()) {
    Fail(kErrorMissingFile, site::kArguments, "no output file given; " + std::string(kUsageLine));
  }
  struct stat inputStat, outputStat;
  if (::stat(input.c_str(), &inputStat) == 0 && ::stat(output.c_str(), &outputStat) == 0 &&
      SameFile(inputStat, outputStat)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         "\"" + output + "\" is the input file; the output must be another file");
  }
  for (const char* name : {kSkeletonFileName, kScaleFileName}) {
    if (NamesWorkingFile(output, name)) {
      Fail(kErrorAccessDenied, site::kSameFile,
           "\"" + output + "\" is the working directory's \"" + name +
               "\", which rigport keeps for later runs; name another output file");
    }
  }
}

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
  const std::string input = Argument(argc, argv, 2);
  const std::string output = Argument(argc, argv, 3);
  CheckFileNames(input, output);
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
