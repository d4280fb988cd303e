// Toolkit timers on a fake clock: firing, progress, ending, the next-timer time, pausing, removal from
// slots, and the waitable timers they keep in the window thread's wait list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"

namespace qel {
namespace {

// A window thread and its timer handler on a clock the test moves.
struct Fixture {
  // Member order matters here: baseline reads window, and timers takes its address, so window must
  // be built first. Destruction runs in reverse, so the handler goes before the window it works
  // on.
  WindowThread window{"timers", 100, 100, nullptr, false, 1};
  // Taken before the handler exists, so WaitableTimers() counts just the handles added to the wait
  // list afterwards.
  const size_t baseline = window.GetWaitHandles().size();
  double now = 0;
  // The handler's clock reads now through this, so a test can also set now directly to move time
  // without running the timers. A copied Fixture would still read the old object's clock.
  TimerHandler timers{&window, [this] { return now; }};

  // Runs the timers at a time; answers how many fired.
  int RunAt(double time, bool* redraw = nullptr) {
    // The clock stays at this time after the run, so a timer added next starts from here.
    now = time;
    return timers.RunTimers(redraw);
  }
  size_t WaitableTimers() const { return window.GetWaitHandles().size() - baseline; }
};

// Counts the signals of one timer.
struct Counter {
  // Both slots capture this, so a Counter has to stay where it was built while its functor is in
  // use.
  TimerFunctor functor;
  int ticks = 0;
  int expired = 0;
  Counter() {
    functor.tick.connect([this](void*) { ++ticks; });
    functor.expired.connect([this](void*) { ++expired; });
  }
};

TEST(TimerHandler, FiresAndEndsOnTheClock) {
  struct Case {
    const char* name;
    bool periodic;
    int period;
    int duration;
    std::vector<double> runs;
    int ticks;
    int expired;
    bool active_after;
    float progress_after;
  };
  std::vector<double> every_10ms;
  // Runs at 10, 20 and so on up to 1200, which is 200 ms past the 1000 ms duration used below. A
  // timer that failed to end would show an eleventh tick.
  for (int t = 10; t <= 1200; t += 10) every_10ms.push_back(t);
  // The first 100 entries, 10 to 1000, so an endless 100 ms timer is left right after its tenth
  // firing, with progress 1.
  std::vector<double> every_10ms_to_1s(every_10ms.begin(), every_10ms.begin() + 100);
  const Case cases[] = {
      {"one-shot of 0 ms fires at the next run", false, 0, 0, {0}, 1, 1, false, 1},
      {"one-shot not yet due", false, 100, 0, {50, 99}, 0, 0, true, 0.99f},
      {"one-shot fires once", false, 100, 0, {50, 100, 200}, 1, 1, false, 1},
      {"one-shot late by far fires once", false, 100, 0, {550}, 1, 1, false, 1},
      {"negative period is 0", false, -20, 0, {0}, 1, 1, false, 1},
      {"periodic with duration fires ten times", true, 100, 1000, every_10ms, 10, 1, false, 1},
      {"periodic without duration never ends", true, 100, 0, every_10ms_to_1s, 10, 0, true, 1},
      {"negative duration is endless", true, 100, -5, every_10ms_to_1s, 10, 0, true, 1},
      {"one crossing per run", true, 100, 0, {350}, 1, 0, true, 1},
      {"period 0 fires at every run", true, 0, 0, {0, 0, 5}, 3, 0, true, 1},
      {"duration shorter than the period ends at the first firing", true, 100, 50, {60, 100}, 1, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Counter counter;
    TimerHandle handle;
    if (c.periodic) {
      f.timers.AddPeriodicTimer(handle, c.period, c.duration, &counter.functor, nullptr);
    } else {
      f.timers.AddOneShotTimer(handle, c.period, &counter.functor, nullptr);
    }
    // The waitable timer is there as soon as the timer is added, before the first run, even for a
    // period of 0.
    EXPECT_EQ(f.WaitableTimers(), 1u);
    for (double t : c.runs) f.RunAt(t);
    EXPECT_EQ(counter.ticks, c.ticks);
    EXPECT_EQ(counter.expired, c.expired);
    EXPECT_EQ(handle.IsActive(), c.active_after);
    // The handle keeps its timer object after the end, so progress can still be read: 99 of 100 ms
    // gives 0.99, and an ended timer stays at 1.
    EXPECT_FLOAT_EQ(handle.GetProgress(), c.progress_after);
    EXPECT_EQ(f.timers.GetTimerCount(), c.active_after ? 1u : 0u);
    // An ended timer leaves no waitable timer behind.
    EXPECT_EQ(f.WaitableTimers(), c.active_after ? 1u : 0u);
  }
}

// A fade starts a timer every few pointer moves: a handle that alone holds its ended timer gets the same
// object back, counting from the new start; a timer still listed, or held elsewhere too, is left alone.
TEST(TimerHandler, AnEndedTimerHeldOnlyByItsHandleIsReusedFromTheNewStart) {
  // The ways the first timer can be left before the same handle is used for a second one. Only the
  // first two leave the handle as the sole holder of an ended timer.
  enum End { kStopped, kFired, kRemoved, kStoppedAndHeldElsewhere, kStillListed };
  struct Case {
    const char* name;
    End end;
    bool same_object;
  };
  const Case cases[] = {
      {"stopped, the handle keeping it", kStopped, true},
      {"ended by firing", kFired, true},
      {"removed, the handle emptied", kRemoved, false},
      {"stopped, another handle holding it", kStoppedAndHeldElsewhere, false},
      {"still listed", kStillListed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Counter first, second;
    TimerHandle handle, other;
    if (c.end == kFired) {
      f.timers.AddOneShotTimer(handle, 30, &first.functor, nullptr);
    } else {
      f.timers.AddPeriodicTimer(handle, 100, 0, &first.functor, nullptr);
    }
    // At 30 the one-shot of 30 ms is exactly due and ends, while the periodic timer of 100 ms is
    // partly through its period. That gives a reused object old progress which the new start must
    // clear.
    f.RunAt(30);
    // Kept to tell by address whether the object was reused; it is compared and never
    // dereferenced.
    TimerObject* const before = handle.GetTimer();
    switch (c.end) {
      case kStopped:
        EXPECT_TRUE(f.timers.StopTimer(handle));
        EXPECT_EQ(handle.GetTimer(), before);
        break;
      case kFired:
        EXPECT_EQ(first.ticks, 1);
        break;
      case kRemoved:
        EXPECT_TRUE(f.timers.RemoveTimer(handle));
        EXPECT_EQ(handle.GetTimer(), nullptr);
        break;
      case kStoppedAndHeldElsewhere:
        // A second reference to the same object. Reusing it would turn the timer that other still
        // holds into the new one, so the handler has to make a fresh object instead.
        other.Assign(handle);
        EXPECT_TRUE(f.timers.StopTimer(handle));
        break;
      case kStillListed:
        break;
    }
    EXPECT_EQ(handle.IsActive(), c.end == kStillListed);
    EXPECT_EQ(f.WaitableTimers(), c.end == kStillListed ? 1u : 0u);

    // The clock moves without a run, so 40 is the start of the second timer and the first one gets
    // no extra pass.
    f.now = 40;
    f.timers.AddPeriodicTimer(handle, 100, 500, &second.functor, nullptr);
    EXPECT_EQ(handle.GetTimer() == before, c.same_object);
    EXPECT_TRUE(handle.IsActive());
    EXPECT_EQ(f.timers.GetTimerCount(), c.end == kStillListed ? 2u : 1u);
    EXPECT_EQ(f.WaitableTimers(), c.end == kStillListed ? 2u : 1u);
    // The new start counts from 40 with the new period and duration, nothing carried over.
    EXPECT_FLOAT_EQ(handle.GetProgress(), 0.0f);
    // 139 is 99 ms after the start at 40, one short of the period. The run at 140 completes 100 ms
    // and fires, and 100 of the 500 ms duration gives a progress of 0.2.
    f.RunAt(139);
    EXPECT_EQ(second.ticks, 0);
    f.RunAt(140);
    EXPECT_EQ(second.ticks, 1);
    EXPECT_FLOAT_EQ(handle.GetProgress(), 0.2f);
    // Runs at 240, 340, 440 and 540 add four ticks to the one at 140. 540 is also 40 + 500, so the
    // fifth tick and the expiry fall in the same run.
    for (double t = 240; t <= 540; t += 100) f.RunAt(t);
    EXPECT_EQ(second.ticks, 5);
    EXPECT_EQ(second.expired, 1);
    EXPECT_FALSE(handle.IsActive());
    if (c.end == kStoppedAndHeldElsewhere) {
      EXPECT_NE(other.GetTimer(), handle.GetTimer());
      EXPECT_FALSE(other.IsActive());
    }
    // Stopping or removing a timer from outside a run does not emit expired, so only the timer
    // that ended by firing has reported it. The second timer's expiry must not reach the first
    // functor either.
    EXPECT_EQ(first.expired, c.end == kFired ? 1 : 0);
    f.timers.RemoveTimer(handle);
  }
}

TEST(TimerHandler, NextTimerTime) {
  struct Case {
    const char* name;
    std::function<void(Fixture&, TimerHandle&, TimerFunctor*)> add;
    double run_at;  // negative: no run
    float expected;
  };
  const Case cases[] = {
      {"10 ms added when none is due", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         f.timers.AddPeriodicTimer(h, 10, 0, fn, nullptr);
       }, -1, 10},
      {"50 ms added when none is due", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         // Adding alone does not report this wait: the answer stays -1 although the timer is
         // listed, unlike the 10 ms timer above.
         f.timers.AddOneShotTimer(h, 50, fn, nullptr);
       }, -1, -1},
      {"one-shot 100 ms after 40 ms", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         // After a run at 40, a timer due at 100 has 60 ms left.
         f.timers.AddOneShotTimer(h, 100, fn, nullptr);
       }, 40, 60},
      {"periodic with duration after 40 ms", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         f.timers.AddPeriodicTimer(h, 100, 1000, fn, nullptr);
       }, 40, 60},
      {"periodic with duration just fired", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         // The run at 100 fires the timer, so the answer is the full period up to the next firing
         // at 200.
         f.timers.AddPeriodicTimer(h, 100, 1000, fn, nullptr);
       }, 100, 100},
      {"endless periodic leaves it to its waitable timer", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         f.timers.AddPeriodicTimer(h, 100, 0, fn, nullptr);
       }, 40, -1},
      {"nearest of two", [](Fixture& f, TimerHandle& h, TimerFunctor* fn) {
         // The handle under test is needed for the nearer timer, so the farther one gets a static
         // handle that outlives this lambda. At 40 the two have 260 and 60 ms left, and the
         // smaller wins.
         static TimerHandle other;
         f.timers.AddOneShotTimer(other, 300, fn, nullptr);
         f.timers.AddOneShotTimer(h, 100, fn, nullptr);
       }, 40, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Counter counter;
    TimerHandle handle;
    c.add(f, handle, &counter.functor);
    if (c.run_at >= 0) f.RunAt(c.run_at);
    EXPECT_FLOAT_EQ(f.timers.GetMsToNextTimer(), c.expected);
  }
}

TEST(TimerHandler, RemovalFromSlotsDuringARun) {
  Fixture f;
  Counter self_removing, remover, removed;
  TimerHandle self_handle, remover_handle, removed_handle;
  // In list order: the self-removing timer, the remover, then the one it removes.
  f.timers.AddPeriodicTimer(self_handle, 10, 0, &self_removing.functor, nullptr);
  // Each timer starts 1 ms after the one before, so they are due at 10, 11 and 12. The single run
  // at 20 finds all three due, and only the removal keeps the third from firing.
  f.now = 1;
  f.timers.AddPeriodicTimer(remover_handle, 10, 0, &remover.functor, nullptr);
  f.now = 2;
  f.timers.AddPeriodicTimer(removed_handle, 10, 0, &removed.functor, nullptr);
  self_removing.functor.tick.connect([&](void*) { EXPECT_TRUE(f.timers.RemoveTimer(self_handle)); });
  remover.functor.tick.connect([&](void*) { EXPECT_TRUE(f.timers.RemoveTimer(removed_handle)); });

  // The count covers the self-removing timer and the remover. The third was due but had been
  // removed by the time its turn came.
  EXPECT_EQ(f.RunAt(20), 2);
  EXPECT_EQ(self_removing.ticks, 1);
  // A timer that removes itself from its own tick still emits expired, unlike one removed by
  // another timer's slot.
  EXPECT_EQ(self_removing.expired, 1);
  EXPECT_FALSE(self_handle.IsActive());
  // Removed by another slot: it neither fires in that run nor expires, and leaves at the run's end.
  EXPECT_EQ(removed.ticks, 0);
  EXPECT_EQ(removed.expired, 0);
  EXPECT_FALSE(removed_handle.IsActive());
  EXPECT_TRUE(remover_handle.IsActive());
  EXPECT_EQ(f.timers.GetTimerCount(), 1u);
  EXPECT_EQ(f.WaitableTimers(), 1u);
}

TEST(TimerHandler, TimerAddedByASlotWaitsForTheNextRun) {
  Fixture f;
  Counter first, added;
  TimerHandle first_handle, added_handle;
  f.timers.AddOneShotTimer(first_handle, 0, &first.functor, nullptr);
  // The added timer has a period of 0 and is therefore due at once, while the run that adds it is
  // still going. Firing it there would let a slot that keeps adding timers hold the run forever.
  first.functor.tick.connect([&](void*) { f.timers.AddOneShotTimer(added_handle, 0, &added.functor, nullptr); });
  EXPECT_EQ(f.RunAt(0), 1);
  EXPECT_EQ(added.ticks, 0);
  EXPECT_TRUE(added_handle.IsActive());
  // The clock has not moved, so it is the new run and not passing time that makes the added timer
  // fire.
  EXPECT_EQ(f.RunAt(0), 1);
  EXPECT_EQ(added.ticks, 1);
  EXPECT_EQ(f.WaitableTimers(), 0u);
}

TEST(TimerHandler, RedrawIsAskedOnlyByTimersThatRedraw) {
  for (bool redraw : {false, true}) {
    Fixture f;
    Counter counter;
    TimerHandle handle;
    f.timers.AddPeriodicTimer(handle, 10, 0, &counter.functor, nullptr, redraw, "frame");
    // The timer was added last, so its handle is at the back of the wait list, and its wait object
    // carries the redraw flag.
    EXPECT_EQ(f.window.FindWaitObject(f.window.GetWaitHandles().back())->flag, redraw);
    // Starts as the opposite of the expected answer, so RunTimers has to write the value in both
    // cases, false included.
    bool asked = !redraw;
    EXPECT_EQ(f.RunAt(10, &asked), 1);
    EXPECT_EQ(asked, redraw);
  }
}

TEST(TimerHandler, PausedPeriodicTimerCountsThePauseAtTheNextRun) {
  Fixture f;
  Counter counter;
  TimerHandle handle;
  f.timers.AddPeriodicTimer(handle, 100, 0, &counter.functor, nullptr);
  f.RunAt(50);
  EXPECT_TRUE(f.timers.PauseTimer(handle));
  EXPECT_EQ(f.WaitableTimers(), 0u);
  // The 100 ms period has long passed by 200, but a paused timer is skipped.
  EXPECT_EQ(f.RunAt(200), 0);
  f.now = 350;
  EXPECT_TRUE(f.timers.ResumeTimer(handle, "again"));
  EXPECT_EQ(f.WaitableTimers(), 1u);
  // The pause is counted, so one millisecond after resuming the timer is overdue. By 351 it has
  // passed 100, 200 and 300, yet it fires once, since a run fires a timer at most once.
  EXPECT_EQ(f.RunAt(351), 1);
  EXPECT_EQ(counter.ticks, 1);
}

TEST(TimerHandler, PausedOneShotTimerFiresWhenItsOwnTimeReachesThePeriod) {
  // A one-shot timer of 100 ms, run once before the pause; the paused interval counts as running time.
  struct Case {
    const char* name;
    double run_before, pause, paused_run, resume;
    float progress_at_pause;
    std::vector<double> quiet_runs;
    double firing_run;
  };
  const Case cases[] = {
      {"70 ms before and 5 paused: due at 100", 60, 70, 72, 75, 0.7f, {80, 99}, 100},
      {"paused past its period: due at the first run after resuming", 90, 105, 108, 110, 1, {}, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Counter counter;
    TimerHandle handle;
    f.timers.AddOneShotTimer(handle, 100, &counter.functor, nullptr);
    f.RunAt(c.run_before);
    f.now = c.pause;
    EXPECT_TRUE(f.timers.PauseTimer(handle));
    // Pausing brings progress up to date: the last run was at 60, but the pause at 70 reads 0.7.
    // In the second case 105 of 100 ms is capped at 1.
    EXPECT_FLOAT_EQ(handle.GetProgress(), c.progress_at_pause);
    EXPECT_EQ(f.RunAt(c.paused_run), 0);
    f.now = c.resume;
    EXPECT_TRUE(f.timers.ResumeTimer(handle));
    // If the 5 paused milliseconds were left out, the first case would fire at 105. Silence at 99
    // and a firing at 100 show that they count.
    for (double t : c.quiet_runs) EXPECT_EQ(f.RunAt(t), 0) << "at " << t;
    EXPECT_EQ(f.RunAt(c.firing_run), 1);
    EXPECT_EQ(counter.expired, 1);
  }
}

TEST(TimerHandler, OperationsWithoutAListedTimerAnswerFalse) {
  Fixture f;
  Counter counter;
  TimerHandle empty, running, paused, ended;
  f.timers.AddPeriodicTimer(running, 10, 0, &counter.functor, nullptr);
  f.timers.AddPeriodicTimer(paused, 10, 0, &counter.functor, nullptr);
  f.timers.PauseTimer(paused);
  f.timers.AddOneShotTimer(ended, 0, &counter.functor, nullptr);
  // At 1 the one-shot of 0 ms ends, while the running timer of 10 ms is not due yet and stays
  // listed.
  f.RunAt(1);
  ASSERT_FALSE(ended.IsActive());

  EXPECT_FALSE(f.timers.RemoveTimer(empty));
  EXPECT_FALSE(f.timers.PauseTimer(empty));
  EXPECT_FALSE(f.timers.ResumeTimer(empty));
  // This handle still holds its ended timer object, so false here means the timer is no longer
  // listed, not that the handle is empty.
  EXPECT_FALSE(f.timers.RemoveTimer(ended));
  EXPECT_FALSE(f.timers.PauseTimer(ended));
  EXPECT_FALSE(f.timers.PauseTimer(paused));
  EXPECT_FALSE(f.timers.ResumeTimer(running));
  EXPECT_EQ(empty.GetProgress(), 0.0f);
  EXPECT_EQ(empty.GetElapsedTime(), 0.0f);

  // Another handler's timer is not this one's.
  WindowThread other("other", 10, 10, nullptr, false, 1);
  TimerHandler other_timers(&other, [] { return 0.0; });
  EXPECT_FALSE(other_timers.RemoveTimer(running));
  EXPECT_TRUE(running.IsActive());

  TimerHandle copy;
  copy.Assign(running);
  // The free function takes just a handle. It empties the one it is given, while running still
  // holds the ended object and sees it as inactive.
  RemoveTimer(copy);
  EXPECT_EQ(copy.GetTimer(), nullptr);
  EXPECT_FALSE(running.IsActive());
  EXPECT_EQ(f.WaitableTimers(), 0u);
}

TEST(TimerHandler, PendingTimersRetryOnceAndEndedOnesAreLeftOut) {
  Fixture f;
  std::vector<std::unique_ptr<Win32ThreadEvent>> fillers;
  // With 63 entries in the wait list, timers added next get no waitable timer and are counted as
  // pending.
  while (f.window.GetWaitHandles().size() < 63) {
    fillers.emplace_back(CreateThreadEvent(nullptr, true, "{filler}"));
    f.window.WatchThreadEvent(fillers.back().get());
  }
  Counter counter;
  TimerHandle kept, removed, paused;
  f.timers.AddPeriodicTimer(kept, 10, 0, &counter.functor, nullptr);
  f.timers.AddOneShotTimer(removed, 500, &counter.functor, nullptr);
  f.timers.AddPeriodicTimer(paused, 10, 0, &counter.functor, nullptr);
  EXPECT_EQ(f.timers.GetPendingCount(), 3u);
  // Pending timers still run on the clock.
  EXPECT_EQ(f.RunAt(10), 2);
  // Both timers leave the need for a waitable timer behind while still waiting for one, so the
  // restart must pass them over and serve only kept.
  f.timers.RemoveTimer(removed);
  f.timers.PauseTimer(paused);

  // Destroying an event takes it off the window's wait list, so this frees three places: 63 - 3 =
  // 60. Only kept takes one, which gives the 61 checked below.
  fillers.resize(fillers.size() - 3);
  f.timers.RestartPendingTimers();
  EXPECT_EQ(f.timers.GetPendingCount(), 0u);
  EXPECT_NE(kept.GetTimer()->GetWaitableTimerId(), 0);
  EXPECT_EQ(paused.GetTimer()->GetWaitableTimerId(), 0);
  EXPECT_EQ(f.window.GetWaitHandles().size(), 61u);
}

TEST(TimerHandler, DeletingTheHandlerReleasesItsTimers) {
  Fixture f;
  Counter counter;
  TimerHandle handle;
  // A second handler on the same window, so it can be deleted while the window and the fixture's
  // own handler live on.
  auto timers = std::make_unique<TimerHandler>(&f.window, [] { return 0.0; });
  timers->AddPeriodicTimer(handle, 10, 0, &counter.functor, nullptr);
  EXPECT_EQ(f.WaitableTimers(), 1u);
  timers.reset();
  EXPECT_FALSE(handle.IsActive());
  EXPECT_EQ(handle.GetTimer()->GetState(), kTimerEnded);
  EXPECT_EQ(f.WaitableTimers(), 0u);
  // The handle's reference is the one left, so the deleted handler has let go of its own and the
  // object stays readable through the handle.
  EXPECT_EQ(handle.GetTimer()->GetReferenceCount(), 1);
}

}  // namespace
}  // namespace qel
