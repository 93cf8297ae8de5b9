/*
 * Stops a run whose file names would make it overwrite something it needs. CheckFileNames first
 * demands both names, then compares the output with the input and with the two working-directory
 * files. For mode r it also compares the skeleton file, which that mode writes, with the input and
 * the scale file. A clash ends the run through Fail, with both names in the message.
 */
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

bool CheckFileNames(RunMode mode, const std::string& input, const std::string& output) {
  if (input.empty()) {
    Fail(kErrorMissingFile, site::kArguments, "no input file given; " + std::string(kUsageLine));
  }
  if (output.empty()) {
    Fail(kErrorMissingFile, site::kArguments, "no output file given; " + std::string(kUsageLine));
  }
  const NamedFile out(output);
  const NamedFile in(input);
  if (out.IsSame(in)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         Quoted(output) + " is the input file " + Quoted(input) +
             "; the output must be another file");
  }
  const NamedFile skeleton(kSkeletonFileName);
  const NamedFile scale(kScaleFileName);
  // Applies in every mode, so mode o is also kept from replacing files that a later run in this
  // directory would read.
  for (const NamedFile* kept : {&skeleton, &scale}) {
    if (out.IsSame(*kept)) {
      Fail(kErrorAccessDenied, site::kSameFile,
           Quoted(output) + " is the working directory's " + Quoted(kept->Path()) +
               ", which rigport keeps for later runs; name another output file");
    }
  }
  // The checks below guard the skeleton file as something the run writes, which it is in mode r
  // alone.
  if (mode != RunMode::kModel) return out.RegularOrAbsent();
  // Mode r writes "cache.dat" too.
  if (skeleton.IsSame(in)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         "the working directory's " + Quoted(kSkeletonFileName) + " is the input file " +
             Quoted(input) +
             ", which mode r would overwrite with the skeleton text; convert "
             "a copy, or run in another directory");
  }
  if (skeleton.IsSame(scale)) {
    Fail(kErrorAccessDenied, site::kSameFile,
         "the working directory's " + Quoted(kSkeletonFileName) + " is its " +
             Quoted(kScaleFileName) + ", which mode r would overwrite with the skeleton text");
  }
  return out.RegularOrAbsent();
}

}  // namespace rigport
