// rigkit batch's workers: tasks run on a fixed number of threads, as many
// at once as a memory budget allows, until the work is done or a stop.
//
// Memory. Each task is pushed with the bytes it is expected to hold while
// it runs. A task starts only while the tasks running and it stay within
// the budget, except that one task always may when nothing runs (a file
// larger than the budget runs alone). The first task in the queue that fits
// is taken, so small work goes on beside a large file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rigport {

// The budget batch runs within: three quarters of the memory the system
// says is available (MemAvailable in /proc/meminfo), else of the physical
// memory; no bound when neither can be read.
std::uint64_t MemoryBudget();

class BatchScheduler {
 public:
  using Task = std::function<void()>;
  // Starts a thread running body; throws std::system_error when it cannot
  // (as std::thread does).
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  explicit BatchScheduler(std::uint64_t memoryBudget) : budget_(memoryBudget) {}
  BatchScheduler(const BatchScheduler&) = delete;
  BatchScheduler& operator=(const BatchScheduler&) = delete;

  // May be called from a task, and before Run.
  void Push(std::uint64_t memory, Task task);

  struct Threads {
    unsigned wanted = 0;   // threads asked for, this one included
    unsigned started = 0;  // threads that ran tasks, this one included
    std::string error;     // why the others could not be started
  };
  // Runs the tasks on this thread and up to threads - 1 more, started with
  // start; returns when every task (those pushed by tasks too) has ended, or
  // after Stop, when the tasks running then have ended. A thread that cannot
  // be started is counted, and the work goes on without it.
  Threads Run(unsigned threads, const ThreadStarter& start = StartThread);

  // No task starts after this (from any thread, the signal thread too); the
  // tasks left are dropped when Run returns.
  void Stop();
  bool Stopped() const;

  static std::thread StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
  }

 private:
  struct Queued {
    std::uint64_t memory;
    Task task;
  };
  void Work();

  const std::uint64_t budget_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  std::size_t running_ = 0;
  std::uint64_t inUse_ = 0;
  bool stopped_ = false;
};

}  // namespace rigport
