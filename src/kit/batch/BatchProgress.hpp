// rigkit batch's progress on standard error: on a terminal one line that is
// rewritten, with the count, the file last finished and the time elapsed
// and left; otherwise one line per finished run. Runs that end before the
// count of all is known (models converted while the others are read) wait
// for it. Safe to call from several threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"

namespace rigport {

class BatchProgress {
 public:
  BatchProgress(std::ostream& err, bool terminal, std::size_t columns);

  void SetTotal(std::size_t total, std::uint64_t totalBytes);
  // source: its path below SRC; bytes: its size, for the time left.
  void Finished(const std::string& source, std::uint64_t bytes, const RunOutcome& run);
  // Clears the terminal's line.
  void End();
  double Seconds() const;

 private:
  struct Finish {
    std::string source;
    std::uint64_t bytes;
    std::string output;
    RunStatus status;
    bool stopped;
    int stopNumber;
    std::size_t warnings;
  };
  void Tell(const Finish& finish);

  std::ostream& err_;
  const bool terminal_;
  const std::size_t columns_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  bool known_ = false;
  std::vector<Finish> waiting_;
  std::size_t total_ = 0;
  std::uint64_t totalBytes_ = 0;
  std::size_t done_ = 0;
  std::uint64_t doneBytes_ = 0;
};

// "0:07", "1:02:03".
std::string FormatDuration(double seconds);

}  // namespace rigport
