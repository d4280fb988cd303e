// The window thread's wait list: watching, firing order, one-shot events, its limit, waitable timers and
// closing, served by the loop helper the way the window thread's loop serves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/OutputDevice.h"
#include "QelPlatform/Wait.h"
#include "support/LogRecorder.h"
#include "support/ScratchDir.h"
#include "support/WaitListLoop.h"

namespace qel {
namespace {

using test::ServeWaitListOnce;

// An event that counts its deletions.
class CountedEvent : public Win32ThreadEvent {
 public:
  // The null owner is what the slots of this event receive as their argument; the counter has to
  // outlive the event.
  CountedEvent(bool manual_reset, int* deletions) : Win32ThreadEvent(nullptr, manual_reset), deletions_(deletions) {}
  ~CountedEvent() override { ++*deletions_; }

 private:
  int* deletions_;
};

struct Fixture {
  // The window thread is never started: its wait list exists from construction on, and the tests
  // serve it on their own thread.
  WindowThread window{"wait list", 100, 100, nullptr, false, 1};
  // The window thread's own events come first.
  const size_t baseline = window.GetWaitHandles().size();

  // Gives the list's size when the handle is not in it, so a missing handle never looks like a
  // valid index.
  size_t IndexOf(platform::Handle handle) const {
    const auto& handles = window.GetWaitHandles();
    return std::find(handles.begin(), handles.end(), handle) - handles.begin();
  }
};

// Three signals before the loop looks are one firing, just like a single signal, for manual and
// auto reset alike. The slot receives the owner given at creation, here the fixture.
TEST(WaitList, EveryBurstOfSignalsFiresOnceWhateverTheResetRule) {
  struct Case {
    bool manual_reset;
    int signals;
  };
  for (const Case c : {Case{true, 1}, Case{true, 3}, Case{false, 1}, Case{false, 3}}) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual_reset << ", signals " << c.signals);
    Fixture f;
    std::unique_ptr<Win32ThreadEvent> event(CreateThreadEvent(&f, c.manual_reset, "{test}"));
    int fired = 0;
    void* owner_seen = nullptr;
    event->fired.connect([&](void* owner) {
      ++fired;
      owner_seen = owner;
    });
    ASSERT_TRUE(f.window.WatchThreadEvent(event.get()));
    for (int i = 0; i < c.signals; ++i) event->SignalEvent();
    EXPECT_TRUE(event->IsSignaled());

    // The event is the only entry behind the window's own, so moving it to the end after serving
    // leaves its index unchanged and the comparison holds whichever side is evaluated first.
    EXPECT_EQ(ServeWaitListOnce(f.window, 1000), f.IndexOf(event->GetHandle()));
    // A second firing left over from a burst of three would show up within these 30 ms.
    EXPECT_EQ(ServeWaitListOnce(f.window, 30), platform::kWaitTimeout);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(owner_seen, &f);
    EXPECT_FALSE(event->IsSignaled());
    // The flag and the handle are separate states; this checks that the handle was reset too,
    // which a manual-reset event does not do by being waited on.
    EXPECT_EQ(platform::WaitForSingleObject(event->GetHandle(), 0), platform::kWaitTimeout);
  }
}

TEST(WaitList, LowestIndexIsServedFirstAndMovesToTheEnd) {
  Fixture f;
  std::unique_ptr<Win32ThreadEvent> first(CreateThreadEvent(nullptr, true, "{first}"));
  std::unique_ptr<Win32ThreadEvent> second(CreateThreadEvent(nullptr, true, "{second}"));
  std::vector<std::string> order;
  first->fired.connect([&](void*) { order.push_back("first"); });
  second->fired.connect([&](void*) { order.push_back("second"); });
  ASSERT_TRUE(f.window.WatchThreadEvent(first.get()));
  ASSERT_TRUE(f.window.WatchThreadEvent(second.get()));

  // Signalled in the reverse of the list order, so that the result shows the index deciding and
  // not the time of the signal.
  second->SignalEvent();
  first->SignalEvent();
  ServeWaitListOnce(f.window, 1000);
  EXPECT_EQ(order, std::vector<std::string>{"first"});
  EXPECT_EQ(f.IndexOf(first->GetHandle()), f.window.GetWaitHandles().size() - 1);

  // Signalled again at once, the first event now waits behind the second.
  first->SignalEvent();
  // The list now ends with second, first, and both are signalled. Without the move to the end,
  // first would win again and the order would read first, first, second; an event signalled often
  // could starve those behind it.
  ServeWaitListOnce(f.window, 1000);
  ServeWaitListOnce(f.window, 1000);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first"}));
}

// A one-shot event belongs to the wait list once it is watched: serving it removes and deletes it,
// so it has to come from new and must not be touched after the firing. The handle is copied
// beforehand for the lookup that follows.
TEST(WaitList, OneShotEventFiresOnceAndIsDeleted) {
  Fixture f;
  int deletions = 0;
  auto* event = new CountedEvent(true, &deletions);
  event->SetOneShot(true);
  int fired = 0;
  event->fired.connect([&](void*) { ++fired; });
  ASSERT_TRUE(f.window.WatchThreadEvent(event));
  const platform::Handle handle = event->GetHandle();

  event->SignalEvent();
  ServeWaitListOnce(f.window, 1000);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(f.window.FindWaitObject(handle), nullptr);
  EXPECT_EQ(f.window.GetWaitHandles().size(), f.baseline);
  EXPECT_EQ(ServeWaitListOnce(f.window, 30), platform::kWaitTimeout);
}

// RemoveWaitObject deletes the event while its own signal is still firing, so neither the firing
// nor the serving code may touch the event once the slot has returned. The single deletion shows
// that the loop does not delete it again.
TEST(WaitList, SlotThatDeletesItsOwnEventEndsTheFiringCleanly) {
  Fixture f;
  int deletions = 0;
  auto* event = new CountedEvent(true, &deletions);
  event->fired.connect([&](void*) { f.window.RemoveWaitObject(event->GetHandle()); });
  ASSERT_TRUE(f.window.WatchThreadEvent(event));
  event->SignalEvent();
  ServeWaitListOnce(f.window, 1000);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(f.window.GetWaitHandles().size(), f.baseline);
}

// The list takes 63 entries, the window's own included, and refuses the next one with false or,
// for timers, with id 0. A refused TimerHandler timer is not lost: it stays pending until
// RestartPendingTimers finds room.
TEST(WaitList, RefusesWhatItCannotServe) {
  Fixture f;
  std::vector<std::unique_ptr<Win32ThreadEvent>> events;
  while (f.window.GetWaitHandles().size() < 63) {
    events.emplace_back(CreateThreadEvent(nullptr, true, "{filler}"));
    ASSERT_TRUE(f.window.WatchThreadEvent(events.back().get()));
  }
  std::unique_ptr<Win32ThreadEvent> extra(CreateThreadEvent(nullptr, true, "{extra}"));
  EXPECT_FALSE(f.window.WatchThreadEvent(extra.get()));
  EXPECT_EQ(f.window.AddWaitableTimer(10, "refused"), 0);
  TimerHandler timers(&f.window, [] { return 0.0; });
  TimerHandle handle;
  // The handle still gets its timer object although the list is full; it just has no waitable
  // timer behind it, which id 0 tells.
  timers.AddPeriodicTimer(handle, 10, 0, nullptr, nullptr);
  EXPECT_EQ(handle.GetTimer()->GetWaitableTimerId(), 0);
  EXPECT_EQ(timers.GetPendingCount(), 1u);
  EXPECT_EQ(f.window.GetWaitHandles().size(), 63u);

  // Room again: still no handle twice, nor a handle-less or null object, nor an event another thread watches.
  events.pop_back();
  EXPECT_FALSE(f.window.WatchThreadEvent(events.front().get()));
  EXPECT_FALSE(f.window.WatchThreadEvent(nullptr));
  EXPECT_FALSE(f.window.WatchFileChange(nullptr));
  EXPECT_FALSE(f.window.WatchChild(nullptr));
  test::ScratchDir scratch;
  std::unique_ptr<Win32ChangeNotification> missing(
      CreateChangeNotification(scratch.Path("no such folder"), nullptr, "{missing}"));
  // A folder that does not exist yields an object without a handle instead of a null pointer, so
  // it is the watch that fails.
  EXPECT_EQ(missing->GetHandle(), nullptr);
  EXPECT_FALSE(f.window.WatchFileChange(missing.get()));
  WindowThread other("other", 10, 10, nullptr, false, 1);
  EXPECT_FALSE(other.WatchThreadEvent(events.front().get()));
  // Destroying the last filler took one entry out, 63 to 62, and none of the refused calls left
  // anything behind.
  EXPECT_EQ(f.window.GetWaitHandles().size(), 62u);

  // The free place goes to the pending timer, which now gets a real id and leaves the pending
  // count.
  timers.RestartPendingTimers();
  EXPECT_NE(handle.GetTimer()->GetWaitableTimerId(), 0);
  EXPECT_EQ(timers.GetPendingCount(), 0u);
}

TEST(WaitList, WaitableTimerWakesTheLoopEveryPeriod) {
  Fixture f;
  using Clock = std::chrono::steady_clock;
  // Taken before the timer is armed, so the measured time can only be longer than the timer's own
  // and the lower bounds below hold.
  const auto start = Clock::now();
  const int32_t id = f.window.AddWaitableTimer(40, false, "tick");
  ASSERT_NE(id, 0);
  EXPECT_TRUE(f.window.IsWaitableTimerAdded());
  platform::Handle timer = f.window.GetWaitHandles().back();
  EXPECT_FALSE(f.window.FindWaitObject(timer)->flag);
  EXPECT_EQ(f.window.FindWaitObject(timer)->name, "tick");

  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ServeWaitListOnce(f.window, 5000), f.baseline) << "firing " << i;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Firing 0 may come no earlier than 39 ms and firing 1 no earlier than 78 ms, which grants 1
    // ms of rounding for each 40 ms period. Late wakes on a loaded machine pass.
    EXPECT_GE(ms, 39 * (i + 1));
  }
  f.window.RemoveWaitableTimer(id);
  EXPECT_EQ(f.window.GetWaitHandles().size(), f.baseline);
  // A negative period is accepted and still fires within the second waited below. Ids count up and
  // are not reused after a removal.
  EXPECT_EQ(f.window.AddWaitableTimer(-5, "negative"), id + 1);
  EXPECT_EQ(ServeWaitListOnce(f.window, 1000), f.baseline);
}

// Fades start and stop a timer every few pointer moves: a removed timer's handle is disarmed and kept, and
// the next timers take the kept handles back, armed again, until none is left; beyond the few kept, removed
// handles are closed.
TEST(WaitList, RemovedWaitableTimersAreDisarmedAndTheirHandlesServeTheNextOnes) {
  Fixture f;
  const int32_t first = f.window.AddWaitableTimer(1, false, "fade");
  ASSERT_NE(first, 0);
  const platform::Handle kept = f.window.GetWaitHandles().back();
  f.window.RemoveWaitableTimer(first);
  EXPECT_EQ(f.window.GetWaitHandles().size(), f.baseline);
  EXPECT_EQ(f.window.FindWaitObject(kept), nullptr);
  // Disarmed: its 1 ms period no longer signals it.
  EXPECT_EQ(platform::WaitForSingleObject(kept, 30), platform::kWaitTimeout);

  const int32_t second = f.window.AddWaitableTimer(20, true, "");
  // Only the handle is reused: the id is new, and flag, name and period come from this call, with
  // nothing left of the fade timer.
  EXPECT_EQ(second, first + 1);
  ASSERT_EQ(f.window.GetWaitHandles().size(), f.baseline + 1);
  EXPECT_EQ(f.window.GetWaitHandles().back(), kept);
  const WaitObject* entry = f.window.FindWaitObject(kept);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->id, second);
  EXPECT_TRUE(entry->flag);
  EXPECT_EQ(entry->name, "");
  EXPECT_EQ(ServeWaitListOnce(f.window, 5000), f.baseline) << "armed again with its new period";
  f.window.RemoveWaitableTimer(second);

  // More removed at once than are kept: each later add still gets a working timer of its own.
  std::vector<int32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(f.window.AddWaitableTimer(1000, "burst"));
  std::vector<platform::Handle> handles(f.window.GetWaitHandles().begin() + static_cast<ptrdiff_t>(f.baseline),
                                        f.window.GetWaitHandles().end());
  ASSERT_EQ(handles.size(), 6u);
  for (int32_t id : ids) f.window.RemoveWaitableTimer(id);
  EXPECT_EQ(f.window.GetWaitHandles().size(), f.baseline);
  // Some of these take kept handles and the others need new ones; a nonzero id and an entry of its
  // own are required of all six.
  for (int i = 0; i < 6; ++i) EXPECT_NE(f.window.AddWaitableTimer(1000, "again"), 0);
  ASSERT_EQ(f.window.GetWaitHandles().size(), f.baseline + 6);
  for (size_t i = f.baseline; i < f.window.GetWaitHandles().size(); ++i) {
    // An entry still named burst would mean that a removed timer came back with its old data.
    EXPECT_EQ(f.window.FindWaitObject(f.window.GetWaitHandles()[i])->name, "again");
  }
}

// Close and the destructor each take the event off the list by themselves. The creator keeps
// ownership of an ordinary event, so an entry left behind would make the loop wait on a closed
// handle.
TEST(WaitList, EventClosedOrDeletedByItsCreatorLeavesTheList) {
  Fixture f;
  std::unique_ptr<Win32ThreadEvent> closed(CreateThreadEvent(nullptr, true, "{closed}"));
  std::unique_ptr<Win32ThreadEvent> deleted(CreateThreadEvent(nullptr, true, "{deleted}"));
  ASSERT_TRUE(f.window.WatchThreadEvent(closed.get()));
  ASSERT_TRUE(f.window.WatchThreadEvent(deleted.get()));
  closed->Close();
  deleted.reset();
  EXPECT_EQ(f.window.GetWaitHandles().size(), f.baseline);
  EXPECT_EQ(ServeWaitListOnce(f.window, 20), platform::kWaitTimeout);
}

// Walking the directory opens a descriptor that is counted as well; it is part of each count, so
// comparing two results cancels it out.
size_t OpenDescriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
}

TEST(WaitList, CloseWaitObjectsClosesEveryHandleItWatched) {
  // Counted before the window thread exists, so the equality below also covers the handles the
  // window made for itself, not just those the test added.
  const size_t before = OpenDescriptors();
  test::ScratchDir scratch;
  // On the heap so that the window can be destroyed at the end while the event and the
  // notification, declared after it, are still alive.
  auto f = std::make_unique<Fixture>();
  std::unique_ptr<Win32ThreadEvent> event(CreateThreadEvent(nullptr, true, "{event}"));
  std::unique_ptr<Win32ChangeNotification> notification(
      CreateChangeNotification(scratch.Root().string(), nullptr, "{folder}"));
  ASSERT_TRUE(f->window.WatchThreadEvent(event.get()));
  ASSERT_TRUE(f->window.WatchFileChange(notification.get()));
  ASSERT_NE(f->window.AddWaitableTimer(1000, "timer"), 0);
  EXPECT_GT(OpenDescriptors(), before);

  f->window.CloseWaitObjects();
  EXPECT_TRUE(f->window.GetWaitHandles().empty());
  EXPECT_TRUE(event->IsClosed());
  EXPECT_TRUE(notification->IsClosed());
  EXPECT_EQ(OpenDescriptors(), before);

  // Closed events log and do nothing; deleting everything afterwards frees nothing twice.
  test::LogRecorder log;
  event->SignalEvent();
  event->ResetEvent();
  f->window.RequestExit();
  // Two messages: one from the event's own SignalEvent and one from RequestExit, which signals an
  // event of the window that CloseWaitObjects closed as well.
  EXPECT_EQ(log.Count("[Win32ThreadEvent::SignalEvent] Attempted to call ::SetEvent on a Null pointer."), 2);
  EXPECT_EQ(log.Count("[Win32ThreadEvent::ResetEvent] Attempted to call ::ResetEvent on a Null pointer."), 1);
  for (const auto& line : log.lines()) EXPECT_EQ(line.severity, 2);
  EXPECT_FALSE(event->IsSignaled());
  // The window goes first; the event and the notification follow at the end of the scope and must
  // cope with a watcher that no longer exists.
  f.reset();
}

}  // namespace
}  // namespace qel
