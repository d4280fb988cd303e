/*
 * Follows a thread object from construction through start, stop, restart and failure, then turns
 * to the core's thread-local slot table. A scripted subclass records in atomics what the new
 * thread sees. The test thread starts it, waits until the body has been entered, asks it to stop,
 * and waits on the handle before reading the final counters. The slot tests work on one table
 * shared by the process, so what they allocate stays until the table is emptied.
 */
#include "QelCore/NThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "QelCore/Platform.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"

namespace qel {
namespace {

// The exit code read while the thread is still alive. An ended thread reads 0, or 0xFFFFFFFF if
// its set-up failed.
constexpr uint32_t kStillActive = 259;

// Two flags script the path: a refused InitThread means Run and CleanupThread are skipped, and
// wait_for_stop_ keeps Run polling until the state becomes kThreadStopped.
class Worker : public NThread {
 public:
  explicit Worker(bool init_succeeds = true, bool wait_for_stop = true)
      : NThread("worker"), init_succeeds_(init_succeeds), wait_for_stop_(wait_for_stop) {}

  // Records the state and identifiers before changing anything, so the tests see what Start had
  // published by then. This override sets kThreadRunning itself, and only on success, so a refused
  // set-up leaves the state at kThreadStarted.
  bool InitThread() override {
    state_at_start = GetThreadState();
    id_on_thread = platform::GetCurrentThreadId();
    id_seen = GetThreadId();
    if (!init_succeeds_) return false;
    SetThreadState(kThreadRunning);
    return true;
  }
  void Run(uintptr_t parameter) override {
    received = parameter;
    runs.fetch_add(1);
    // Raised after the other two stores, so whoever sees it true can rely on received and runs,
    // and on InitThread having finished.
    in_body.store(true);
    while (wait_for_stop_ && GetThreadState() != kThreadStopped) platform::Sleep(1);
  }
  bool CleanupThread() override {
    cleanups.fetch_add(1);
    return true;
  }

  void WaitInBody() {
    while (!in_body.load()) platform::Sleep(1);
  }
  // The wait is bounded, so a thread that does not end in time gives false and fails the caller's
  // assertion.
  bool WaitEnded() { return platform::WaitForSingleObject(GetThreadHandle(), 10000) == platform::kWaitObject0; }

  // Atomic because the worker thread writes these while the test thread may be reading them.
  std::atomic<int32_t> state_at_start{0};
  std::atomic<uint32_t> id_on_thread{0};
  std::atomic<uint32_t> id_seen{0};
  std::atomic<uintptr_t> received{0};
  std::atomic<int> runs{0};
  std::atomic<int> cleanups{0};
  std::atomic<bool> in_body{false};

 private:
  bool init_succeeds_;
  bool wait_for_stop_;
};

TEST(NThread, ConstructedState) {
  Worker worker;
  // The state is kThreadStarted even before any Start, so it is the null handle and zero
  // identifier that show no thread exists yet.
  EXPECT_EQ(worker.GetThreadState(), kThreadStarted);
  EXPECT_EQ(worker.GetThreadHandle(), nullptr);
  EXPECT_EQ(worker.GetThreadId(), 0u);
  EXPECT_EQ(worker.GetExitCode(), 0u);
  // Worker declares no type record of its own, so the base class's record answers.
  EXPECT_STREQ(worker.GetTypeInfo().GetName(), "NThread");
  EXPECT_EQ(worker.GetTypeInfo().parent, nullptr);
}

TEST(NThread, RunsHooksAndStopsCooperatively) {
  for (bool terminate : {false, true}) {
    SCOPED_TRACE(terminate);
    Worker worker;
    ASSERT_EQ(worker.Start(77), kThreadStarted);
    // A stop issued before the body is entered could be lost: InitThread would overwrite
    // kThreadStopped with kThreadRunning, and Run would keep looping.
    worker.WaitInBody();
    EXPECT_EQ(worker.state_at_start.load(), kThreadStarted);
    EXPECT_EQ(worker.GetThreadState(), kThreadRunning);
    EXPECT_EQ(worker.received.load(), 77u);
    EXPECT_NE(worker.GetThreadId(), 0u);
    EXPECT_EQ(worker.id_seen.load(), worker.GetThreadId());
    EXPECT_EQ(worker.id_on_thread.load(), worker.GetThreadId());
    EXPECT_EQ(worker.GetExitCode(), kStillActive);

    // A second start creates no second thread.
    EXPECT_EQ(worker.Start(5), kThreadRunning);

    // A running thread cannot be killed: either way it is asked to stop and keeps its handle.
    platform::Handle handle = worker.GetThreadHandle();
    EXPECT_EQ(worker.Stop(terminate), kThreadStopped);
    EXPECT_EQ(worker.GetThreadState(), kThreadStopped);
    // Cleanup and the exit code are settled only when the thread has ended, so this wait must
    // precede the checks below.
    ASSERT_TRUE(worker.WaitEnded());
    EXPECT_EQ(worker.GetThreadHandle(), handle);
    EXPECT_EQ(worker.runs.load(), 1);
    EXPECT_EQ(worker.cleanups.load(), 1);
    EXPECT_EQ(worker.GetThreadState(), kThreadStopped);
    EXPECT_EQ(worker.GetExitCode(), 0u);

    // Once ended with 0 the handle is given back, and the thread may be started again.
    EXPECT_EQ(worker.Stop(false), kThreadStopped);
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    // Still true from the first run, the flag would let WaitInBody return before the second body
    // is entered.
    worker.in_body.store(false);
    ASSERT_EQ(worker.Start(9), kThreadStarted);
    worker.WaitInBody();
    worker.Stop(false);
    ASSERT_TRUE(worker.WaitEnded());
    EXPECT_EQ(worker.runs.load(), 2);
    EXPECT_EQ(worker.received.load(), 9u);
  }
}

TEST(NThread, StartPublishesBeforeTheThreadRuns) {
  // A body that returns at once must not have its state or exit code overwritten by Start.
  for (int round = 0; round < 50; ++round) {
    // With wait_for_stop false the body returns at once, so the thread may finish while Start is
    // still returning. Fifty rounds give that overlap many chances to occur.
    Worker worker(true, false);
    ASSERT_EQ(worker.Start(round), kThreadStarted);
    ASSERT_TRUE(worker.WaitEnded());
    ASSERT_EQ(worker.state_at_start.load(), kThreadStarted);
    ASSERT_EQ(worker.id_seen.load(), worker.GetThreadId());
    // No Stop was called here, so the state changes as part of the thread's own ending.
    ASSERT_EQ(worker.GetThreadState(), kThreadStopped);
    ASSERT_EQ(worker.GetExitCode(), 0u);
  }
}

TEST(NThread, FailedSetUpEndsBeforeTheBody) {
  Worker worker(false);
  ASSERT_EQ(worker.Start(1), kThreadStarted);
  ASSERT_TRUE(worker.WaitEnded());
  EXPECT_EQ(worker.runs.load(), 0);
  EXPECT_EQ(worker.cleanups.load(), 0);
  EXPECT_EQ(worker.GetExitCode(), 0xFFFFFFFFu);
  EXPECT_EQ(worker.GetThreadState(), kThreadStarted);
  // Not ended with 0: the handle stays until the destructor.
  worker.Stop(false);
  EXPECT_NE(worker.GetThreadHandle(), nullptr);
}

TEST(NThread, StartFailureIsStateFive) {
  // This style re-executes the test binary for the child, so the lowered descriptor limit stays
  // out of the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Worker worker;
        // The sanitizer's type checks need descriptors the first time they meet a type.
        const bool fresh = worker.GetThreadState() == kThreadStarted && !worker.GetThreadHandle() &&
                           worker.GetExitCode() == 0;
        // With no descriptor left the system thread cannot be created.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        const rlim_t usual = limit.rlim_cur;
        limit.rlim_cur = 3;
        setrlimit(RLIMIT_NOFILE, &limit);
        const int32_t answer = worker.Start(0);
        limit.rlim_cur = usual;
        setrlimit(RLIMIT_NOFILE, &limit);
        _exit(fresh && answer == kThreadStartFailed && worker.GetThreadState() == kThreadStartFailed &&
                      worker.GetThreadHandle() == nullptr && worker.GetExitCode() == 0
                  ? 0
                  : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(NThread, ThreadLocalSlotsAreAllocatedOnceAndPerThread) {
  ASSERT_TRUE(AllocThreadLocalSlot(3));
  const uint32_t index = GetThreadLocalSlotIndex(3);
  ASSERT_NE(index, 0xFFFFFFFFu);
  ASSERT_TRUE(AllocThreadLocalSlot(3));
  EXPECT_EQ(GetThreadLocalSlotIndex(3), index);
  // Valid slots run from 0 to kThreadLocalSlotCount - 1. The numbers just outside are refused, and
  // looking one up gives 0xFFFFFFFF, the same answer as for a slot without an index.
  EXPECT_FALSE(AllocThreadLocalSlot(-1));
  EXPECT_FALSE(AllocThreadLocalSlot(kThreadLocalSlotCount));
  EXPECT_EQ(GetThreadLocalSlotIndex(kThreadLocalSlotCount), 0xFFFFFFFFu);

  int mine = 0;
  int theirs = 0;
  ASSERT_TRUE(SetThreadLocalValue(3, &mine));
  // Both start with the opposite of the expected value, so a read that did not happen cannot pass.
  void* seen_there_first = &mine;
  void* seen_there_after = nullptr;
  std::thread other([&] {
    seen_there_first = GetThreadLocalValue(3);
    SetThreadLocalValue(3, &theirs);
    seen_there_after = GetThreadLocalValue(3);
  });
  other.join();
  EXPECT_EQ(seen_there_first, nullptr);
  EXPECT_EQ(seen_there_after, &theirs);
  EXPECT_EQ(GetThreadLocalValue(3), &mine);
  // A slot never allocated holds nothing.
  EXPECT_EQ(GetThreadLocalValue(100), nullptr);
  EXPECT_FALSE(SetThreadLocalValue(100, &mine));
}

// This must be the process's first InitializeCore call: only that one empties the table, so slot 1
// would otherwise keep its index and fail the loop. The second call has to leave the new indices
// alone.
TEST(NThread, InitializeCoreEmptiesTheSlotTableOnce) {
  ASSERT_TRUE(AllocThreadLocalSlot(1));
  InitializeCore();
  for (int slot = 0; slot < kThreadLocalSlotCount; ++slot)
    ASSERT_EQ(GetThreadLocalSlotIndex(slot), 0xFFFFFFFFu) << slot;
  ASSERT_TRUE(AllocThreadLocalSlot(1));
  ASSERT_TRUE(AllocThreadLocalSlot(0));
  const uint32_t index = GetThreadLocalSlotIndex(1);
  EXPECT_NE(index, GetThreadLocalSlotIndex(0));
  InitializeCore();
  EXPECT_EQ(GetThreadLocalSlotIndex(1), index);
}

}  // namespace
}  // namespace qel
