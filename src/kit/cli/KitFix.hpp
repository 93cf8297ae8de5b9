// rigkit fix [--bind-from-links] [--quiet] IN OUT: IN rewritten into a file
// rigport accepts, with nothing else changed.
#pragma once

#include <ostream>
#include <string>

namespace rigport {

struct FixCommandOptions {
  std::string input;
  std::string output;
  bool bindFromLinks = false;
  bool quiet = false;
};

// Writes OUT (through a temporary file beside it, renamed) and reports each
// kind of change on out unless quiet. Returns 0 when rigport accepts OUT; 1
// when it does not, naming the remaining errors on err as check would; 2 when
// IN cannot be read, OUT cannot be written, or OUT is IN (refused before
// anything is written).
int RunFix(const FixCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace rigport
