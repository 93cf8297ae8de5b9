/*
 * Counts finished runs and writes their progress to the stream it was given. Finished hands a run
 * to Tell at once when the total is known and otherwise queues it; SetTotal then tells the queued
 * ones in the order they finished. The public calls that change or read the counts take the lock,
 * and Tell relies on its caller holding it.
 */
#include "kit/batch/BatchProgress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Console.hpp"
#include "kit/files/KitText.hpp"

namespace rigport {

std::string FormatDuration(double seconds) {
  // Rounded before it is split, so 3599.6 seconds becomes 1:00:00 and not 59:60; negative times
  // count as 0.
  const long total = std::lround(std::max(0.0, seconds));
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

BatchProgress::BatchProgress(std::ostream& err, bool terminal, std::size_t columns)
    : err_(err),
      terminal_(terminal),
      columns_(columns > 0 ? columns : 80),
      start_(std::chrono::steady_clock::now()) {}

void BatchProgress::SetTotal(std::size_t total, std::uint64_t totalBytes) {
  const std::lock_guard<std::mutex> guard(lock_);
  total_ = total;
  totalBytes_ = totalBytes;
  // Set under the same lock that empties the queue, so no run finishing meanwhile can be told
  // ahead of those waiting.
  known_ = true;
  for (const Finish& finish : waiting_) Tell(finish);
  waiting_.clear();
}

void BatchProgress::Finished(const std::string& source, std::uint64_t bytes,
                             const RunOutcome& run) {
  const std::lock_guard<std::mutex> guard(lock_);
  Finish finish{source,      bytes,          run.output,         run.status,
                run.stopped, run.stopNumber, run.warnings.size()};
  if (known_) {
    Tell(finish);
  } else {
    waiting_.push_back(std::move(finish));
  }
}

void BatchProgress::End() {
  const std::lock_guard<std::mutex> guard(lock_);
  if (terminal_ && done_ > 0) err_ << "\r\x1b[K" << std::flush;
}

double BatchProgress::Seconds() const {
  // Reads only the constant start time, so it needs no lock and Tell can call it while the lock is
  // held.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void BatchProgress::Tell(const Finish& finish) {
  ++done_;
  doneBytes_ += finish.bytes;
  std::string count(1, '[');
  count += std::to_string(done_) + "/" + std::to_string(total_) + "] ";
  if (terminal_) {
    const double elapsed = Seconds();
    std::string times = "  " + FormatDuration(elapsed) + " elapsed";
    // These tests keep the division from zero and the unsigned subtraction from wrapping. The
    // estimate assumes a steady rate per byte: 10 of 40 MB done in 30 seconds gives 90 left.
    if (doneBytes_ > 0 && doneBytes_ < totalBytes_ && done_ < total_) {
      const double left =
          elapsed * static_cast<double>(totalBytes_ - doneBytes_) / static_cast<double>(doneBytes_);
      times += ", about " + FormatDuration(left) + " left";
    }
    // Within the terminal's width, or the line wraps and \r rewrites only its end.
    std::string path = EscapeControls(finish.source);
    const std::size_t used = count.size() + times.size() + 1;
    // The path gets what the count and times leave, with one column spare, and at least 8 bytes.
    // With room for 40, a path of 50 becomes `...` and its last 37 bytes, which keeps the file
    // name's end in view.
    const std::size_t room = columns_ > used + 8 ? columns_ - used : 8;
    if (path.size() > room) path = "..." + path.substr(path.size() - (room - 3));
    err_ << '\r' << count << path << times << "\x1b[K" << std::flush;
    return;
  }
  std::string line = count + EscapeControls(finish.source) + " -> " +
                     EscapeControls(finish.output) + ": " + std::string(StatusName(finish.status));
  if (finish.stopped) line += " (RunError #" + std::to_string(finish.stopNumber) + ")";
  if (finish.warnings > 0) line += ", " + Counted(finish.warnings, "warning", "warnings");
  err_ << line << '\n' << std::flush;
}

}  // namespace rigport
