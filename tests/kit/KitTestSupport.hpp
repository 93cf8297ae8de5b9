// Helpers for rigkit's tests: running a built program, the corpus files, and
// rigkit's library called as the commands call it.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.hpp"

namespace rigport::test {

// Runs binary with args in dir, killed after timeoutSeconds.
inline RunResult RunProgram(const std::string& binary, const TempDir& dir,
                            const std::vector<std::string>& args, unsigned timeoutSeconds = 120) {
  RunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  return RunProgram(binary, dir, args, options);
}
inline RunResult RunRigkit(const TempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(RIGKIT_BINARY, dir, args);
}

// The corpus's SMD files as paths relative to it, sorted; empty when absent.
std::vector<std::string> CorpusFiles();
std::string CorpusPath(const std::string& relative);

// A fixture of tests/kit/data.
std::string TestData(const std::string& name);

// Lines joined with LF after each, and with CR LF.
std::string Lf(const std::vector<std::string>& lines);

// A character device of our own in dir (never the system's /dev): minor 3
// of major 1 is the null device, 5 zero, 7 full. False when this user may
// not make one.
bool MakeCharDevice(const TempDir& dir, const std::string& name, unsigned minor);
// A socket bound to dir/name (and closed: the name stays a socket).
void MakeSocket(const TempDir& dir, const std::string& name);

}  // namespace rigport::test
