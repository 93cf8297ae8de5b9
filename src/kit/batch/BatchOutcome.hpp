// What came of rigkit batch's runs: one per model and one per animation
// paired with it, as the report tells them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/batch/BatchPlan.hpp"

namespace rigport {

enum class RunStatus { Converted, UpToDate, Refused, NotConverted };

inline std::string_view StatusName(RunStatus status) {
  switch (status) {
    case RunStatus::Converted:
      return "converted";
    case RunStatus::UpToDate:
      return "up to date";
    case RunStatus::Refused:
      return "refused";
    case RunStatus::NotConverted:
      return "not converted";
  }
  return "";
}

struct RunOutcome {
  std::size_t source = kNoSource;
  std::string output;   // relative to OUT
  std::string renamed;  // why the output is not <stem>.txt (or its folder not the path's)
  RunStatus status = RunStatus::NotConverted;
  bool stopped = false;  // rigport ended with its error stop
  int stopNumber = 0;
  std::string stopSite;
  std::string message;  // rigport's line for standard error, or why it did not run
  std::vector<std::string> warnings;
};

// A file batch wrote in a working folder, as the manifest keeps it.
struct WrittenFile {
  std::string name;  // in the working folder
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

struct UnitOutcome {
  bool reached = false;  // its work began (false: an interruption came first)
  RunOutcome model;
  std::vector<RunOutcome> animations;
  // Every file of the unit in its working folder once it is done: what the
  // manifest records. Empty unless every run converted or was up to date.
  std::vector<WrittenFile> files;
};

}  // namespace rigport
