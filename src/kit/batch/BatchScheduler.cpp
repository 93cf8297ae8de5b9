/*
 * Runs queued tasks on several threads under one mutex and one condition variable. Push, Stop and
 * the end of a task change the shared state and wake waiting workers, which then look through the
 * queue again. Run puts its own thread to work beside the pool and returns once all of them have
 * left Work.
 */
#include "kit/batch/BatchScheduler.hpp"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

namespace rigport {

std::uint64_t MemoryBudget() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (info >> key >> kilobytes >> unit) {
    // Dividing before multiplying keeps the product small: 1000 kB become 1,024,000 bytes, then
    // 256,000, then 768,000.
    if (key == "MemAvailable:") return kilobytes * 1024 / 4 * 3;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4 * 3;
  }
  return std::numeric_limits<std::uint64_t>::max();
}

void BatchScheduler::Push(std::uint64_t memory, Task task) {
  const std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back({memory, std::move(task)});
  wake_.notify_one();
}

BatchScheduler::Threads BatchScheduler::Run(unsigned threads, const ThreadStarter& start) {
  Threads result;
  result.wanted = std::max(1u, threads);
  result.started = 1;
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < result.wanted; ++t) {
    try {
      pool.push_back(start([this] { Work(); }));
      ++result.started;
    } catch (const std::system_error& e) {
      result.error = e.what();
      break;  // the next would fail the same way
    }
  }
  Work();
  for (std::thread& thread : pool) thread.join();
  // The tasks left are swapped out under the lock but destroyed after it is released, so tearing
  // down what they captured does not hold it.
  std::deque<Queued> dropped;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    dropped.swap(queue_);
  }
  return result;
}

void BatchScheduler::Work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    auto next = queue_.end();
    if (!stopped_) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        // Testing inUse_ first keeps the unsigned subtraction from wrapping. With a budget of 100
        // and one task of 150 running alone, 100 - 150 would become a huge number and let anything
        // start.
        if (running_ == 0 || (inUse_ <= budget_ && it->memory <= budget_ - inUse_)) {
          next = it;
          break;
        }
      }
    }
    if (next == queue_.end()) {
      // Done when nothing runs that could push more; else wait for a change.
      if (stopped_ || (running_ == 0 && queue_.empty())) {
        wake_.notify_all();
        return;
      }
      wake_.wait(guard);
      continue;
    }
    Queued queued = std::move(*next);
    queue_.erase(next);
    ++running_;
    inUse_ += queued.memory;
    // The lock is released while the task runs, or the task could not call Push and no other
    // worker could start.
    guard.unlock();
    queued.task();
    guard.lock();
    --running_;
    inUse_ -= queued.memory;
    // All are woken, as the memory given back may suit several tasks, or this may have been the
    // last one.
    wake_.notify_all();
  }
}

void BatchScheduler::Stop() {
  const std::lock_guard<std::mutex> guard(lock_);
  stopped_ = true;
  wake_.notify_all();
}

bool BatchScheduler::Stopped() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

}  // namespace rigport
