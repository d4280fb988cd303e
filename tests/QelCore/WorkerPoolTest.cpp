#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "QelCore/WorkerPool.h"

namespace qel {
namespace {

// What one loop saw: how often each index ran, and on which threads.
struct LoopRecord {
  explicit LoopRecord(int64_t count) : runs(static_cast<size_t>(count)) {}
  void Note(int64_t index) {
    runs[static_cast<size_t>(index)].fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  std::vector<std::atomic<int>> runs;
  std::mutex mutex;
  std::set<std::thread::id> threads;
};

// Blocks until `parties` tasks are inside at once; false if they never were, so that a pool that runs its
// tasks on too few threads fails instead of hanging.
bool MeetInside(std::atomic<int>& arrived, int parties) {
  arrived.fetch_add(1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (arrived.load() < parties) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(WorkerPool, EveryIndexRunsOnceOnNoMoreThreadsThanAllowed) {
  WorkerPool pool(3);
  ASSERT_EQ(pool.GetWorkerCount(), 3u);
  struct Case {
    int64_t count;
    unsigned max_threads;
    size_t most_threads;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {7, 1, 1}, {1000, 2, 2}, {1000, 0, 4}, {5000, 99, 4}};
  for (const Case& c : cases) {
    LoopRecord record(c.count);
    pool.ParallelFor(c.count, c.max_threads, [&](int64_t i) { record.Note(i); });
    for (int64_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(record.runs[static_cast<size_t>(i)].load(), 1) << "index " << i << " of " << c.count;
    }
    EXPECT_LE(record.threads.size(), c.most_threads) << c.count << " tasks, " << c.max_threads << " threads";
    if (c.max_threads == 1) {
      EXPECT_EQ(*record.threads.begin(), std::this_thread::get_id());
    }
  }
  // Tasks long enough for every worker to wake and look for one: still no more than two threads.
  LoopRecord held(300);
  pool.ParallelFor(300, 2, [&](int64_t i) {
    held.Note(i);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  EXPECT_LE(held.threads.size(), 2u);
}

TEST(WorkerPool, TasksRunOnTheWorkersAtOnce) {
  WorkerPool pool(3);
  // Four tasks that each wait for all four to be inside: only four threads at once finish them.
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
  pool.ParallelFor(4, 0, [&](int64_t) { met += MeetInside(arrived, 4) ? 1 : 0; });
  EXPECT_EQ(met.load(), 4);
}

TEST(WorkerPool, ResultsOfEveryThreadAreThereOnReturn) {
  WorkerPool pool(3);
  std::vector<int64_t> squares(4096, -1);
  for (int round = 0; round < 200; ++round) {
    pool.ParallelFor(static_cast<int64_t>(squares.size()), 0, [&](int64_t i) { squares[i] = i * i + round; });
    for (size_t i = 0; i < squares.size(); ++i) {
      ASSERT_EQ(squares[i], static_cast<int64_t>(i * i) + round) << "round " << round << ", index " << i;
    }
  }
}

TEST(WorkerPool, ManySmallLoopsInARowAllEnd) {
  // A wake-up lost between two loops would leave a caller waiting for good.
  WorkerPool pool(3);
  std::atomic<int64_t> sum{0};
  for (int round = 0; round < 3000; ++round) pool.ParallelFor(1 + round % 5, 0, [&](int64_t i) { sum += i + 1; });
  int64_t expected = 0;
  for (int round = 0; round < 3000; ++round) expected += (1 + round % 5) * (2 + round % 5) / 2;
  EXPECT_EQ(sum.load(), expected);
}

TEST(WorkerPool, ALoopAskedForInsideATaskOrFromASecondThreadStillRunsWhole) {
  WorkerPool pool(2);
  std::atomic<int> inner_runs{0};
  LoopRecord outer(6);
  pool.ParallelFor(6, 0, [&](int64_t i) {
    outer.Note(i);
    pool.ParallelFor(10, 0, [&](int64_t) { ++inner_runs; });
  });
  for (auto& runs : outer.runs) EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(inner_runs.load(), 60);

  std::atomic<int64_t> totals[2] = {0, 0};
  std::thread second([&] {
    for (int round = 0; round < 200; ++round) pool.ParallelFor(50, 0, [&](int64_t i) { totals[1] += i; });
  });
  for (int round = 0; round < 200; ++round) pool.ParallelFor(50, 0, [&](int64_t i) { totals[0] += i; });
  second.join();
  EXPECT_EQ(totals[0].load(), 200 * 1225);
  EXPECT_EQ(totals[1].load(), 200 * 1225);
}

TEST(WorkerPool, APoolWithoutWorkersRunsOnTheCaller) {
  WorkerPool pool(0);
  LoopRecord record(20);
  pool.ParallelFor(20, 0, [&](int64_t i) { record.Note(i); });
  for (auto& runs : record.runs) EXPECT_EQ(runs.load(), 1);
  ASSERT_EQ(record.threads.size(), 1u);
  EXPECT_EQ(*record.threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(WorkerPool::Shared().GetWorkerCount() + 1, std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace qel
