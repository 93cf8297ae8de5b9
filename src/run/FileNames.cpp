#include "run/FileNames.hpp"

#include "base/Paths.hpp"
#include "base/RunError.hpp"
#include "modelexport/ScaleFile.hpp"
#include "run/Run.hpp"

namespace rigport {
namespace {

std::string Quoted(const std::string& name) {
  return "\"" + name + "\"";
}

}  // namespace

void CheckFileNames(RunMode mode, const std::string& input, const std::string& output) {
  if (input.empty()) {
    Fail(kErrorMissingFile, site::kArguments, "no input file given; " + std::string(kUsageLine));
  }
  if (output.empty()) {
    Fail(kErrorMissingFile, site::kArguments, "no output file given; " + std::string(kUsageLine));
  }
  if (SameFile(output, input)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         Quoted(output) + " is the input file " + Quoted(input) +
             "; the output must be another file");
  }
  for (const char* name : {kSkeletonFileName, kScaleFileName}) {
    if (SameFile(output, name)) {
      Fail(kErrorAccessDenied, site::kSameFile,
           Quoted(output) + " is the working directory's " + Quoted(name) +
               ", which rigport keeps for later runs; name another output file");
    }
  }
  if (mode != RunMode::kModel) return;
  // Mode r writes "cache.dat" too.
  if (SameFile(kSkeletonFileName, input)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         "the working directory's " + Quoted(kSkeletonFileName) + " is the input file " +
             Quoted(input) +
             ", which mode r would overwrite with the skeleton text; convert "
             "a copy, or run in another directory");
  }
  if (SameFile(kSkeletonFileName, kScaleFileName)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         "the working directory's " + Quoted(kSkeletonFileName) + " is its " +
             Quoted(kScaleFileName) + ", which mode r would overwrite with the skeleton text");
  }
}

}  // namespace rigport
