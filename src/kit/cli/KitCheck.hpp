// rigkit check [--json] FILE...: every problem rigport would trip on or lose.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kit/check/SmdCheck.hpp"

namespace rigport {

struct CheckOptions {
  std::vector<std::string> files;
  bool json = false;
};

// Problems on out, one line each ("FILE:LINE: severity: message [code]"), or
// one JSON document with --json; a summary per file with problems on err.
// Returns 0 when no file has an error or warning, 1 when one has, 2 when a
// file cannot be read.
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

// A file's problems of at least the severity least as check prints them,
// one line each; file is the name as shown (escaped).
void PrintProblemLines(const std::string& file, const CheckResult& result, Severity least,
                       std::ostream& out);

}  // namespace rigport
