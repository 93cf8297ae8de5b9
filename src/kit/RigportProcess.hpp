// rigport started as a program of its own, for rigkit batch: its file
// names handed over as an argument vector (no shell ever reads them), its
// working directory set for the child alone, its standard output and error
// collected. Safe to call from several threads at once.
#pragma once

#include <string>
#include <vector>

namespace rigport {

struct ProcessResult {
  bool started = false;
  std::string error;    // why it could not be started
  int exitStatus = -1;  // -1 when it did not exit (a signal)
  int signal = 0;       // the signal that ended it
  std::string out;
  std::string err;
};

// Runs program with args (argv[1]...) in directory, standard input from
// /dev/null, and waits for it.
ProcessResult RunInDirectory(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory);

// The rigport to start: override when not empty (it must be an executable
// file), else `rigport` beside the running program, else the first on PATH.
// Empty with a message in error when there is none.
std::string FindRigport(const std::string& override, std::string& error);

}  // namespace rigport
