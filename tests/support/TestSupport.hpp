// Helpers for tests: temporary working directories, running the built program
// in them, and the shared inputs beside the repository.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rigport::test {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Names of the entries in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

struct RunResult {
  int exitStatus = -1;  // -1 when the process did not exit normally (signal, hang)
  std::string out;
  std::string err;
};

struct RunOptions {
  unsigned timeoutSeconds = 60;  // then SIGALRM ends the run
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes when not negative
  bool closeStdout = false;      // start with standard output closed
};

// Runs binary with args in dir as working directory, killed after the
// timeout; standard output and error are captured outside dir.
RunResult RunProgram(const std::string& binary, const TempDir& dir,
                     const std::vector<std::string>& args, const RunOptions& options);

// The same for the built rigport.
RunResult RunRigport(const TempDir& dir, const std::vector<std::string>& args,
                     unsigned timeoutSeconds = 60);
RunResult RunRigport(const TempDir& dir, const std::vector<std::string>& args,
                     const RunOptions& options);

// The bytes "\r\nRunError #<number> at " that start every error stop line.
std::string StopPrefix(int number);
// True when out is exactly one error stop line with that number.
bool IsStopLine(std::string_view out, int number);

// Lines joined with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);
// The bytes with a CR put before every LF that has none.
std::string WithCrLfLineEnds(const std::string& bytes);
// size bytes of a fixed pattern without a short period, for comparing copies.
std::string PatternBytes(std::size_t size);

// The inputs a fuzz target is replayed on: its hand-made seeds, then every
// input it once failed on (fuzz/seeds/TARGET, fuzz/regressions/TARGET), each
// folder sorted by name.
std::vector<std::string> FuzzInputs(std::string_view target);

// Shared inputs; empty string when the folder is absent.
std::string SharedDir(std::string_view sub);
std::string ReadFileBytes(const std::string& path);

}  // namespace rigport::test
