/*
 * Checks the waiting calls on events and on per-thread input sources: which index comes back, what
 * a wait consumes, when it times out and what it refuses. Tests signal chosen events, wait, and
 * then probe with waits of zero length; such a probe shows whether a signal is still there, and
 * takes it if the event is auto-reset. The message waits add a fake input source that reports
 * input through a callback or through a readable descriptor, and input answers with the index just
 * past the last handle.
 */
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "QelPlatform/Event.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"

namespace qel::platform {
namespace {

// A set of events closed with the test.
class Events {
 public:
  Events(size_t count, bool manual_reset) {
    for (size_t i = 0; i < count; ++i) handles_.push_back(CreateEvent(manual_reset, false));
  }
  ~Events() {
    for (Handle h : handles_) CloseHandle(h);
  }
  Handle operator[](size_t i) const { return handles_[i]; }
  const Handle* data() const { return handles_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(handles_.size()); }

 private:
  std::vector<Handle> handles_;
};

// Multiplies before dividing so that fractions of a second survive the integer division. With
// 1,000,000 ticks a second, 60,000 ticks give 60,000 * 1000 / 1,000,000 = 60.
int64_t ElapsedMs(int64_t start) { return (QueryPerformanceCounter() - start) * 1000 / QueryPerformanceFrequency(); }

TEST(Wait, LowestSignalledIndexWins) {
  struct Case {
    std::vector<int> set;
    uint32_t expected;
  };
  // In {3, 1} event 3 is set first and 1 is still the answer: the position in the list decides,
  // not the order of signalling.
  const Case cases[] = {{{2}, 2}, {{3, 1}, 1}, {{0, 3}, 0}, {{}, kWaitTimeout}};
  for (const Case& c : cases) {
    Events events(4, true);
    for (int i : c.set) SetEvent(events[i]);
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), false, 0), c.expected);
  }
}

TEST(Wait, OnlyTheReturnedAutoResetObjectIsConsumed) {
  Events events(3, false);
  SetEvent(events[1]);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), false, 0), 1u);
  // Event 2 was signalled during the first wait but not returned, so its signal must still be
  // here. This probe takes it, which leaves all three unset for the last wait.
  EXPECT_EQ(WaitForSingleObject(events[2], 0), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), false, 0), kWaitTimeout);
}

TEST(Wait, BadArgumentsFail) {
  // One event more than the limit, so the call that is one too long still passes only valid
  // handles and can fail for its count alone.
  Events events(kMaximumWaitObjects + 1, true);
  SetEvent(events[0]);
  EXPECT_EQ(WaitForMultipleObjects(kMaximumWaitObjects, events.data(), false, 0), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(kMaximumWaitObjects + 1, events.data(), false, 0), kWaitFailed);
  EXPECT_EQ(MsgWaitForMultipleObjects(kMaximumWaitObjects + 1, events.data(), false, 0), kWaitFailed);
  // A plain wait on no handles is an error, while the message wait accepts an empty list.
  EXPECT_EQ(WaitForMultipleObjects(0, events.data(), false, 0), kWaitFailed);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), kWaitFailed);
  Handle with_null[] = {events[1], nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, with_null, false, 0), kWaitFailed);
}

TEST(Wait, TimesOutNoEarlierThanAsked) {
  Events events(1, true);
  int64_t start = QueryPerformanceCounter();
  EXPECT_EQ(WaitForSingleObject(events[0], 60), kWaitTimeout);
  // The conversion drops fractions, so a wait measured at 59.9 ms reads as 59.
  EXPECT_GE(ElapsedMs(start), 59);
}

TEST(Wait, InfiniteWaitWakesWhenAnotherThreadSets) {
  Events events(2, false);
  std::thread setter([&] {
    Sleep(20);
    SetEvent(events[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), false, kInfinite), 1u);
  setter.join();
}

// Closing a handle another thread waits on leaves the object to that wait: it runs to its time-out on the
// same descriptor instead of polling a closed (or reused) one.
TEST(Wait, AHandleClosedDuringAWaitLivesUntilTheWaitReturns) {
  for (bool manual_reset : {true, false}) {
    Handle event = CreateEvent(manual_reset, false);
    ASSERT_NE(event, nullptr);
    uint32_t result = kWaitFailed;
    std::thread waiter([&] { result = WaitForSingleObject(event, 300); });
    // Gives the waiter time to be inside its 300 ms wait before the handle is closed.
    Sleep(50);
    EXPECT_TRUE(CloseHandle(event));
    // A descriptor opened now would take the closed event's number if the wait had let it go.
    int reused = eventfd(1, EFD_CLOEXEC);
    waiter.join();
    close(reused);
    // The new eventfd starts at 1 and is readable at once, so a wait polling it under the old
    // number would report a signal instead of the time-out.
    EXPECT_EQ(result, kWaitTimeout) << (manual_reset ? "manual" : "auto");
  }
}

TEST(Wait, WaitAllNeedsEveryObjectAndTakesNoneUntilThen) {
  Events manual(1, true);
  Events automatic(1, false);
  // The auto-reset event comes first, so a wait that took objects one by one would already hold it
  // on finding the manual one unset.
  Handle both[] = {automatic[0], manual[0]};
  SetEvent(automatic[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 30), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(automatic[0], 0), kWaitObject0) << "a failed wait-all consumed a signal";
  // The probe above consumed this signal, so it has to be set again for the wait that succeeds.
  SetEvent(automatic[0]);
  SetEvent(manual[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(automatic[0], 0), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(manual[0], 0), kWaitObject0);
}

// The same auto-reset event listed twice can be taken only once: every such wait-all fails after taking
// some of its objects, and must give each of them back.
TEST(Wait, AFailedWaitAllGivesBackWhatItTook) {
  struct Case {
    std::vector<int> list;  // 0 and 1 auto-reset, 2 manual-reset; all signalled
  };
  // In {2, 1, 1} the manual event is ready and the first 1 can be taken, but the second 1 then
  // finds the event unset. After the time-out event 1 must be signalled again.
  const Case cases[] = {{{0, 0}}, {{0, 1, 0}}, {{2, 1, 1}}, {{1, 0, 2, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    Events automatic(2, false);
    Events manual(1, true);
    const Handle objects[] = {automatic[0], automatic[1], manual[0]};
    std::vector<Handle> list;
    for (int i : c.list) list.push_back(objects[i]);
    for (Handle h : objects) SetEvent(h);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<uint32_t>(list.size()), list.data(), true, 30), kWaitTimeout);
    for (Handle h : objects) EXPECT_EQ(WaitForSingleObject(h, 0), kWaitObject0) << "a signal was lost";
  }
}

// An input source backed by an eventfd, registered on the calling thread for the test's lifetime.
class FakeInput {
 public:
  FakeInput() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // The callback holds this object's address, so the object must stay where it was built while
    // registered.
    source_.pending = [this] { return pending_; };
    source_.fds = {fd_};
    AddThreadInputSource(&source_);
  }
  ~FakeInput() {
    // Unregisters before closing, so the thread never polls a closed descriptor. After an earlier
    // Remove this is a second removal of the same source.
    RemoveThreadInputSource(&source_);
    close(fd_);
  }
  void MakeReadable() const {
    uint64_t one = 1;
    // An eventfd takes writes of exactly eight bytes. No test reads the value back, so the
    // descriptor stays readable.
    ASSERT_EQ(write(fd_, &one, sizeof(one)), 8);
  }
  void Remove() { RemoveThreadInputSource(&source_); }

  bool pending_ = false;

 private:
  int fd_;
  ThreadInputSource source_;
};

TEST(MsgWait, QueuedInputAnswersAtOnce) {
  Events events(2, true);
  FakeInput input;
  input.pending_ = true;
  SetEvent(events[0]);
  // Pending input wins even over event 0, which is signalled; input that is merely readable on its
  // descriptor ranks after the handles.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events.data(), false, kInfinite), kWaitObject0 + 2);
}

TEST(MsgWait, ReadableInputIsIndexCountButLowerHandlesWin) {
  Events events(2, true);
  FakeInput input;
  input.MakeReadable();
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events.data(), false, 0), kWaitObject0 + 2);
  // With no handles the input's index, equal to the count, is 0.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 0), kWaitObject0);
  SetEvent(events[1]);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events.data(), false, 0), kWaitObject0 + 1);
  // A plain wait ignores the thread's input.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), kWaitTimeout);
}

TEST(MsgWait, InputFromAnotherThreadWakesAnInfiniteWait) {
  Events events(1, true);
  FakeInput input;
  std::thread poster([&] {
    Sleep(20);
    input.MakeReadable();
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, events.data(), false, kInfinite), kWaitObject0 + 1);
  poster.join();
}

TEST(MsgWait, RemovedOrForeignSourcesDoNotWake) {
  Events events(1, true);
  FakeInput input;
  input.MakeReadable();
  input.pending_ = true;
  input.Remove();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, events.data(), false, 20), kWaitTimeout);

  // Sources belong to the thread that added them.
  std::thread other([] {
    FakeInput theirs;
    theirs.pending_ = true;
    theirs.MakeReadable();
  });
  other.join();
  // No handles and no source of this thread are left, so the call just sleeps out its 20 ms.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 20), kWaitTimeout);
}

}  // namespace
}  // namespace qel::platform
