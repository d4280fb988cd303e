/*
 * Checks event and timer handles through WaitForSingleObject, the one wait call both kinds share.
 * A zero timeout probes a handle's state without blocking, while longer timeouts let a timer
 * expire or show that nothing more arrives. A successful wait may itself change the handle, so the
 * order of waits within a test matters. Each test creates its own handles.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QelPlatform/Event.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/WaitableTimer.h"

namespace qel::platform {
namespace {

struct EventCase {
  bool manual_reset;
  bool initial_state;
  bool set_after_create;
};

class EventReset : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventReset, ManualStaysSignalledAutoIsConsumedByOneWait) {
  const EventCase c = GetParam();
  Handle event = CreateEvent(c.manual_reset, c.initial_state);
  ASSERT_NE(event, nullptr);
  if (c.set_after_create) {
    ASSERT_TRUE(SetEvent(event));
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), kWaitObject0);
  // The first wait already took the signal of an auto-reset event, so this one times out; a
  // manual-reset event still reports its signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), c.manual_reset ? kWaitObject0 : kWaitTimeout);
  EXPECT_TRUE(CloseHandle(event));
}

// Both reset kinds are crossed with both ways of becoming signalled: at creation, or by SetEvent
// afterwards.
INSTANTIATE_TEST_SUITE_P(Event, EventReset,
                         ::testing::Values(EventCase{true, true, false}, EventCase{false, true, false},
                                           EventCase{true, false, true}, EventCase{false, false, true}));

TEST(Event, ResetClearsEveryPendingSet) {
  for (bool manual : {true, false}) {
    Handle event = CreateEvent(manual, false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout);
    // Three sets followed by one reset would expose an event that counts its sets, since two would
    // still be pending.
    SetEvent(event);
    SetEvent(event);
    SetEvent(event);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), kWaitTimeout) << "manual " << manual;
    CloseHandle(event);
  }
}

TEST(Event, AutoResetSetWakesExactlyOneOfTwoWaiters) {
  Handle event = CreateEvent(false, false);
  ASSERT_NE(event, nullptr);
  std::atomic<int> woken{0};
  std::atomic<int> timed_out{0};
  auto waiter = [&] {
    // The waiter that loses sits out the full 700 ms, which bounds the test should the set wake
    // nobody.
    uint32_t result = WaitForSingleObject(event, 700);
    (result == kWaitObject0 ? woken : timed_out)++;
  };
  std::thread a(waiter), b(waiter);
  // Gives both threads time to block, so that the set finds two waiters.
  Sleep(50);
  SetEvent(event);
  a.join();
  b.join();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(timed_out, 1);
  CloseHandle(event);
}

TEST(Event, CallsOnOtherKindsOrNullFail) {
  Handle timer = CreateWaitableTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(SetEvent(timer));
  EXPECT_FALSE(ResetEvent(timer));
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
  CloseHandle(timer);
}

TEST(WaitableTimer, OneShotFiresOnceAndIsConsumed) {
  Handle timer = CreateWaitableTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(WaitForSingleObject(timer, 0), kWaitTimeout);  // unarmed
  int64_t start = QueryPerformanceCounter();
  ASSERT_TRUE(SetWaitableTimer(timer, 30, 0));
  EXPECT_EQ(WaitForSingleObject(timer, 5000), kWaitObject0);
  // Scaling by 1000 before the division keeps the milliseconds, and 29 leaves one for truncation.
  EXPECT_GE((QueryPerformanceCounter() - start) * 1000 / QueryPerformanceFrequency(), 29);
  EXPECT_EQ(WaitForSingleObject(timer, 60), kWaitTimeout);
  CloseHandle(timer);
}

TEST(WaitableTimer, PeriodKeepsFiring) {
  Handle timer = CreateWaitableTimer();
  ASSERT_NE(timer, nullptr);
  int64_t start = QueryPerformanceCounter();
  ASSERT_TRUE(SetWaitableTimer(timer, 20, 20));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(timer, 5000), kWaitObject0) << i;
  // Three expiries lie at least 20 + 2 * 20 ms after arming; a timer never fires early.
  EXPECT_GE((QueryPerformanceCounter() - start) * 1000 / QueryPerformanceFrequency(), 59);
  CloseHandle(timer);
}

TEST(WaitableTimer, DueZeroFiresAtOnce) {
  Handle timer = CreateWaitableTimer();
  // A due time of 0 has to arm the timer, not leave it idle.
  ASSERT_TRUE(SetWaitableTimer(timer, 0, 0));
  EXPECT_EQ(WaitForSingleObject(timer, 5000), kWaitObject0);
  CloseHandle(timer);
}

TEST(WaitableTimer, CancelAndReArmDropPendingExpiries) {
  Handle timer = CreateWaitableTimer();
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(SetWaitableTimer(timer, 20, 0));
  ASSERT_TRUE(CancelWaitableTimer(timer));
  // Four times the due time, so an expiry that survived the cancel would show.
  EXPECT_EQ(WaitForSingleObject(timer, 80), kWaitTimeout);

  ASSERT_TRUE(SetWaitableTimer(timer, 1, 0));
  Sleep(30);  // expired, not yet consumed
  // The new due time is a minute away, so a signal seen by the next wait could come from the old
  // expiry alone.
  ASSERT_TRUE(SetWaitableTimer(timer, 60000, 0));
  EXPECT_EQ(WaitForSingleObject(timer, 0), kWaitTimeout);

  Handle event = CreateEvent(true, false);
  EXPECT_FALSE(SetWaitableTimer(event, 1, 0));
  EXPECT_FALSE(CancelWaitableTimer(event));
  CloseHandle(event);
  CloseHandle(timer);
}

}  // namespace
}  // namespace qel::platform
