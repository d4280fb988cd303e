/*
 * Exercises thread handles, thread ids, thread-local slots and the critical section on real
 * threads. A thread that must stay alive is parked on an unset manual-reset event, so the test
 * decides when its body may end and can look at the handle before and after. Leaks show up by
 * counting the process's open descriptors before a thread is made and polling until the count is
 * back.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <set>
#include <thread>

#include "QelPlatform/CriticalSection.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Tls.h"
#include "QelPlatform/Wait.h"

namespace qel::platform {
namespace {

// The count includes "." and ".." and the descriptor that opendir itself holds, so three open
// files read as 6. The excess is the same in each call, so only differences between two counts
// mean anything.
int OpenFdCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// Resources of an ended thread go shortly after; poll instead of guessing a delay.
bool FdCountReturnsTo(int expected) {
  // 500 rounds of 10 ms give up after about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (OpenFdCount() == expected) return true;
    Sleep(10);
  }
  return false;
}

TEST(ThreadHandle, SignalledWithExitCodeWhenBodyReturns) {
  Handle release = CreateEvent(true, false);
  uint32_t id_inside = 0;
  uint32_t reported_id = 0;
  Handle thread = CreateThread(
      [&] {
        id_inside = GetCurrentThreadId();
        WaitForSingleObject(release, kInfinite);
        return 42u;
      },
      &reported_id);
  ASSERT_NE(thread, nullptr);
  uint32_t code = 0;
  EXPECT_EQ(WaitForSingleObject(thread, 20), kWaitTimeout);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, kStillActive);

  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), kWaitObject0) << "an ended thread stays signalled";
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_NE(reported_id, 0u);
  EXPECT_EQ(id_inside, reported_id);
  EXPECT_NE(reported_id, GetCurrentThreadId());
  // An event is a valid handle but not a thread, so it has no exit code to give.
  EXPECT_FALSE(GetExitCodeThread(release, &code));
  CloseHandle(thread);
  CloseHandle(release);
}

TEST(ThreadHandle, ResourcesGoInEitherOrderOfEndAndClose) {
  for (bool close_first : {true, false}) {
    Handle release = CreateEvent(true, false);
    // Counted after the event is made and compared before it is closed, so the event weighs the
    // same on both sides.
    const int baseline = OpenFdCount();
    Handle thread = CreateThread(
        [release] {
          WaitForSingleObject(release, kInfinite);
          return 0u;
        },
        nullptr);
    ASSERT_NE(thread, nullptr);
    if (close_first) {
      CloseHandle(thread);  // must not wait for the running thread
      SetEvent(release);
    } else {
      SetEvent(release);
      WaitForSingleObject(thread, 10000);
      CloseHandle(thread);
    }
    EXPECT_TRUE(FdCountReturnsTo(baseline)) << "close first " << close_first;
    CloseHandle(release);
  }
}

TEST(ThreadHandle, IdsAreDistinctPerThread) {
  std::set<uint32_t> ids{GetCurrentThreadId()};
  EXPECT_EQ(GetCurrentThreadId(), *ids.begin());
  // Each thread is joined before the next starts, so the set needs no lock. One id from the test
  // thread and three from the others make 4.
  for (int i = 0; i < 3; ++i) std::thread([&] { ids.insert(GetCurrentThreadId()); }).join();
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.count(0), 0u);
}

TEST(Tls, SlotsAreNullAtFirstAndPrivateToEachThread) {
  uint32_t a = TlsAlloc();
  uint32_t b = TlsAlloc();
  ASSERT_NE(a, kTlsOutOfIndexes);
  ASSERT_NE(b, kTlsOutOfIndexes);
  EXPECT_NE(a, b);
  int mine = 0;
  EXPECT_TRUE(TlsSetValue(a, &mine));
  std::atomic<bool> saw_null{false};
  std::atomic<bool> kept_own{false};
  std::thread([&] {
    int theirs = 0;
    saw_null = TlsGetValue(a) == nullptr && TlsGetValue(b) == nullptr;
    TlsSetValue(a, &theirs);
    kept_own = TlsGetValue(a) == &theirs;
  }).join();
  EXPECT_TRUE(saw_null);
  EXPECT_TRUE(kept_own);
  EXPECT_EQ(TlsGetValue(a), &mine);
  EXPECT_EQ(TlsGetValue(b), nullptr);
}

TEST(Tls, UnallocatedIndexesAreRefused) {
  // The last index lies inside the range but is expected never to have been handed out.
  for (uint32_t index : {kTlsSlotCount, kTlsOutOfIndexes, kTlsSlotCount - 1}) {
    int value = 0;
    EXPECT_FALSE(TlsSetValue(index, &value)) << index;
    EXPECT_EQ(TlsGetValue(index), nullptr) << index;
  }
}

TEST(CriticalSection, ReEntrantForItsOwnerOnly) {
  CriticalSection section;
  section.Enter();
  {
    CriticalSectionLock again(section);
    bool other_got_it = true;
    std::thread([&] { other_got_it = section.TryEnter(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  section.Leave();
  bool other_got_it = false;
  std::thread([&] {
    other_got_it = section.TryEnter();
    // Ownership belongs to the thread that entered, so this thread must leave before it ends.
    if (other_got_it) section.Leave();
  }).join();
  EXPECT_TRUE(other_got_it);
}

}  // namespace
}  // namespace qel::platform
