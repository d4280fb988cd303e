// Thread events across threads: a signal that lands while the slots run is never lost, and a producer that
// waits for the event to turn non-signalled resumes only after the slots took its data.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"
#include "support/WaitListLoop.h"

namespace qel {
namespace {

using test::ServeWaitListOnce;
using test::ServeWaitListUntil;

// A window thread with one watched event whose slot drains a queue that a producer fills.
struct Handoff {
  WindowThread window{"handoff", 100, 100, nullptr, false, 1};
  std::unique_ptr<Win32ThreadEvent> event;
  std::mutex lock;
  std::vector<int> queue;
  std::vector<int> taken;

  explicit Handoff(bool manual_reset) : event(CreateThreadEvent(this, manual_reset, "{handoff}")) {
    window.WatchThreadEvent(event.get());
  }
  void Produce(int value) {
    {
      std::lock_guard<std::mutex> hold(lock);
      queue.push_back(value);
    }
    event->SignalEvent();
  }
  void Take() {
    std::lock_guard<std::mutex> hold(lock);
    taken.insert(taken.end(), queue.begin(), queue.end());
    queue.clear();
  }
};

TEST(Win32ThreadEvent, SignalWhileTheSlotRunsFiresAgain) {
  for (bool manual_reset : {true, false}) {
    SCOPED_TRACE(manual_reset ? "manual reset" : "auto reset");
    Handoff h(manual_reset);
    platform::Handle release = platform::CreateEvent(true, false);
    platform::Handle signalled = platform::CreateEvent(true, false);
    std::thread producer([&] {
      h.Produce(1);
      // The second item comes while the slot runs: after it took the first one.
      platform::WaitForSingleObject(release, 10000);
      h.Produce(2);
      platform::SetEvent(signalled);
    });
    int firings = 0;
    h.event->fired.connect([&](void*) {
      h.Take();
      if (++firings == 1) {
        platform::SetEvent(release);
        platform::WaitForSingleObject(signalled, 10000);
      }
    });

    EXPECT_TRUE(ServeWaitListUntil(h.window, [&] { return h.taken.size() == 2; }, 5000));
    producer.join();
    EXPECT_EQ(firings, 2);
    EXPECT_EQ(h.taken, (std::vector<int>{1, 2}));
    EXPECT_FALSE(h.event->IsSignaled());
    platform::CloseHandle(release);
    platform::CloseHandle(signalled);
  }
}

// The producer either polls the flag or sleeps in the event's own wait, which the end of the slots wakes.
TEST(Win32ThreadEvent, ProducerWaitingForTheResetResumesAfterTheSlot) {
  for (bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "waits in the event" : "polls the flag");
    Handoff h(true);
    std::atomic<bool> slot_done{false};
    std::atomic<int> handed_over{0};
    std::atomic<int> resumed_early{0};
    bool signalled_in_slot = true;
    constexpr int kItems = 20;
    h.event->fired.connect([&](void*) {
      signalled_in_slot = signalled_in_slot && h.event->IsSignaled();
      platform::Sleep(2);  // widens the window in which an early reset would let the producer go
      h.Take();
      slot_done = true;
    });
    std::thread producer([&] {
      for (int i = 0; i < kItems; ++i) {
        slot_done = false;
        h.Produce(i);
        if (blocking) {
          // Far longer than the serving below lasts: only the slots' end can wake it in time.
          if (!h.event->WaitUntilServed(60000)) ++resumed_early;
        } else {
          while (h.event->IsSignaled()) platform::Sleep(0);
        }
        if (!slot_done) ++resumed_early;
        ++handed_over;
      }
    });
    // Short waits keep the loop serving while the producer waits for the last reset.
    for (int pass = 0; pass < 1000 && handed_over < kItems; ++pass) ServeWaitListOnce(h.window, 10);
    const int handed_while_served = handed_over;
    producer.join();
    EXPECT_EQ(handed_while_served, kItems);
    EXPECT_EQ(resumed_early, 0);
    EXPECT_TRUE(signalled_in_slot);
    EXPECT_EQ(h.taken.size(), static_cast<size_t>(kItems));
  }
}

TEST(Win32ThreadEvent, ManySignalsFromManyThreadsLoseNoItem) {
  Handoff h(true);
  h.event->fired.connect([&](void*) { h.Take(); });
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&h, t] {
      for (int i = 0; i < kEach; ++i) h.Produce(t * kEach + i);
    });
  }
  EXPECT_TRUE(ServeWaitListUntil(h.window, [&] { return h.taken.size() == kThreads * kEach; }, 20000));
  for (std::thread& p : producers) p.join();
  EXPECT_EQ(h.taken.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(Win32ThreadEvent, SignalRacingCloseNeverTouchesAFreedHandle) {
  for (int round = 0; round < 30; ++round) {
    std::unique_ptr<Win32ThreadEvent> event(CreateThreadEvent(nullptr, true, "{race}"));
    std::atomic<bool> started{false};
    std::thread signaller([&] {
      started = true;
      while (!event->IsClosed()) event->SignalEvent();
    });
    while (!started) {
    }
    platform::Sleep(round % 3);
    event->Close();
    signaller.join();
  }
}

}  // namespace
}  // namespace qel
