// rigport started as a program of its own, for rigkit batch --rigport: its file
// names handed over as an argument vector (no shell ever reads them), its
// working directory set for the child alone, its standard output and error
// collected. Each child leads a process group of its own, so that a stop
// ends it and whatever it started, and a terminal's Ctrl-C reaches rigkit
// alone (which then ends them). Safe to call from several threads at once.
#pragma once

#include <functional>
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
// /dev/null, and waits for it; meanwhile, when given, runs once it started
// (work of the caller's that need not wait for it).
ProcessResult RunInDirectory(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory,
                             const std::function<void()>& meanwhile = {});

// Kills every child RunInDirectory waits for, with its process group, and
// every child started from now on, at once (SIGKILL: nothing it does can
// delay the stop). For rigkit batch's stop handler.
void EndChildren();

// What rigport says it is: the first line of the help it prints for a mode
// it does not know, up to its colon ("rigport 1.1.0"); empty when it says
// nothing of the kind. It writes no file then; it runs in directory.
std::string RigportVersion(const std::string& program, const std::string& directory);

// The rigport program --rigport names, by its absolute path: it must be an
// executable file; empty with a message in error when it is not.
std::string FindRigport(const std::string& path, std::string& error);

}  // namespace rigport
