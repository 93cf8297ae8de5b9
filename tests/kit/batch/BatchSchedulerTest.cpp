// The scheduler's two promises: no more memory taken at once than the
// budget (a task larger than it alone), and every task run even when
// threads cannot be started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "kit/batch/BatchScheduler.hpp"

namespace rigport::test {
namespace {

// Pushes tasks of the given memory that note how much runs at once.
struct Load {
  std::atomic<std::uint64_t> inUse{0};
  std::atomic<std::uint64_t> most{0};
  std::atomic<int> done{0};

  BatchScheduler::Task Task(std::uint64_t memory) {
    return [this, memory] {
      const std::uint64_t now = inUse += memory;
      std::uint64_t seen = most;
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      inUse -= memory;
      ++done;
    };
  }
};

TEST(BatchScheduler, RunsWithinItsMemoryBudget) {
  BatchScheduler scheduler(100);
  Load load;
  for (int i = 0; i < 6; ++i) scheduler.Push(60, load.Task(60));  // one at a time
  for (int i = 0; i < 8; ++i) scheduler.Push(20, load.Task(20));  // beside one of 60
  scheduler.Push(500, load.Task(500));                            // alone
  const BatchScheduler::Threads threads = scheduler.Run(8);
  EXPECT_EQ(load.done, 15);
  EXPECT_EQ(threads.started, 8u);
  EXPECT_LE(load.most, 500u);
  // Without the one past the budget, never more than the budget.
  BatchScheduler bounded(100);
  Load second;
  for (int i = 0; i < 6; ++i) bounded.Push(60, second.Task(60));
  for (int i = 0; i < 8; ++i) bounded.Push(20, second.Task(20));
  bounded.Run(8);
  EXPECT_EQ(second.done, 14);
  EXPECT_LE(second.most, 100u);
  EXPECT_GE(second.most, 80u);  // small work went on beside a large task
}

TEST(BatchScheduler, TasksPushedByTasksRunToo) {
  BatchScheduler scheduler(std::numeric_limits<std::uint64_t>::max());
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    scheduler.Push(1, [&] {
      for (int k = 0; k < 3; ++k) scheduler.Push(1, [&] { ++done; });
    });
  }
  scheduler.Run(3);
  EXPECT_EQ(done, 12);
}

TEST(BatchScheduler, AThreadThatCannotStartIsCountedAndTheWorkStillDone) {
  BatchScheduler scheduler(1000);
  Load load;
  for (int i = 0; i < 10; ++i) scheduler.Push(1, load.Task(1));
  int starts = 0;
  const BatchScheduler::Threads threads = scheduler.Run(6, [&](std::function<void()> body) {
    if (++starts > 2) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    return std::thread(std::move(body));
  });
  EXPECT_EQ(load.done, 10);
  EXPECT_EQ(threads.wanted, 6u);
  EXPECT_EQ(threads.started, 3u);  // this one and two more
  EXPECT_NE(threads.error.find("no thread"), std::string::npos);
}

TEST(BatchScheduler, AStopStartsNothingMore) {
  BatchScheduler scheduler(1000);
  std::atomic<int> done{0};
  scheduler.Push(1, [&] {
    ++done;
    scheduler.Stop();
  });
  for (int i = 0; i < 5; ++i) scheduler.Push(1, [&] { ++done; });
  scheduler.Run(1);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(scheduler.Stopped());
}

}  // namespace
}  // namespace rigport::test
