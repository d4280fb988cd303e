/*
 * Keeps a linked list of timers and fires the due ones when RunTimers walks it. Adding a timer
 * fills its object, links it by start time and arms a waitable timer; one that gets none goes to
 * pending_ for RestartPendingTimers. In a run, Advance brings the elapsed time up to the clock and
 * decides whether the timer is due, Fire calls the tick slots, and End disarms, signals and
 * unlinks. While running_ is set, removal just marks a timer, so the links under the walk stay
 * whole.
 */
#include "Qel/Timers/TimerHandler.h"

#include <algorithm>
#include <cmath>

#include "Qel/Threads/WindowThread.h"

namespace qel {

TimerHandler::TimerHandler(WindowThread* owner, TimerClock clock) : owner_(owner), clock_(std::move(clock)) {}

TimerHandler::~TimerHandler() {
  // No expired signal is sent here. Unlink clears handler_, so a handle that outlives the handler
  // no longer leads back to it.
  while (head_) {
    ObjectRef<TimerObject> timer = head_;
    DisarmWaitableTimer(timer.Get());
    timer->state_ = kTimerEnded;
    Unlink(timer.Get());
  }
  pending_.clear();
}

size_t TimerHandler::GetTimerCount() const {
  size_t count = 0;
  for (const TimerObject* timer = head_.Get(); timer; timer = timer->next_.Get()) ++count;
  return count;
}

TimerObject* TimerHandler::AddTimer(TimerHandle& handle, int32_t kind, int32_t period_ms, TimerFunctor* functor,
                                    void* user_data, bool redraw) {
  // A handle that alone holds its ended timer gets that object back (fades start a timer every few moves).
  if (!handle.timer_ || handle.timer_->IsListed() || handle.timer_->GetReferenceCount() != 1) {
    handle.timer_ = ObjectRef<TimerObject>::Adopt(new TimerObject());
  }
  TimerObject* timer = handle.timer_.Get();
  // A reused object still carries the values of its last life. An elapsed_ of 100 left from a 100
  // ms one-shot, for example, would make the new timer due at its first run.
  timer->progress_ = timer->elapsed_ = 0;
  timer->duration_ = 0;
  timer->removal_requested_ = timer->visited_ = false;
  timer->start_time_ = timer->last_visit_ = Now();
  timer->user_data_ = user_data;
  timer->functor_ = functor;
  timer->period_ = std::max(period_ms, 0);
  timer->kind_ = kind;
  timer->state_ = kTimerRunning;
  timer->redraw_ = redraw;
  timer->unique_id_ = AllocateTimerIdentifier();
  InsertSorted(handle.timer_);
  return timer;
}

TimerHandle& TimerHandler::AddPeriodicTimer(TimerHandle& handle, int32_t period_ms, int32_t duration_ms,
                                            TimerFunctor* functor, void* user_data, bool redraw,
                                            const std::string& name) {
  platform::CriticalSectionLock lock(lock_);
  TimerObject* timer = AddTimer(handle, kTimerPeriodic, period_ms, functor, user_data, redraw);
  timer->duration_ = std::max(duration_ms, 0);
  ArmWaitableTimer(handle.timer_, owner_, timer->period_, redraw, name);
  const float period = static_cast<float>(timer->period_);
  // A new 10 ms timer brings the estimate to 10 whether it was -1 or 30. A 50 ms timer leaves -1
  // alone and relies on its waitable timer to wake the loop.
  if ((ms_to_next_timer_ <= 0 && period <= 16) || ms_to_next_timer_ > period) ms_to_next_timer_ = period;
  return handle;
}

TimerHandle& TimerHandler::AddOneShotTimer(TimerHandle& handle, int32_t period_ms, TimerFunctor* functor,
                                           void* user_data, WindowThread* window_thread, const std::string& name) {
  platform::CriticalSectionLock lock(lock_);
  TimerObject* timer = AddTimer(handle, kTimerOneShot, period_ms, functor, user_data, true);
  ArmWaitableTimer(handle.timer_, window_thread ? window_thread : owner_, timer->period_, true, name);
  const float period = static_cast<float>(timer->period_);
  if ((ms_to_next_timer_ <= 0 && period <= 16) || ms_to_next_timer_ > period) ms_to_next_timer_ = period;
  return handle;
}

void TimerHandler::InsertSorted(const ObjectRef<TimerObject>& timer) {
  timer->handler_ = this;
  // Only a strictly earlier start takes the head, and the walk below passes equal starts, so
  // timers added at the same time keep their order.
  if (!head_ || timer->start_time_ < head_->start_time_) {
    timer->next_ = head_;
    if (head_) head_->previous_ = timer.Get();
    timer->previous_ = nullptr;
    head_ = timer;
    return;
  }
  TimerObject* at = head_.Get();
  while (at->next_ && !(at->next_->start_time_ > timer->start_time_)) at = at->next_.Get();
  timer->next_ = at->next_;
  if (timer->next_) timer->next_->previous_ = timer.Get();
  timer->previous_ = at;
  at->next_ = timer;
}

void TimerHandler::Unlink(TimerObject* timer) {
  // The list's own reference keeps the timer alive until the links are mended.
  ObjectRef<TimerObject> hold = timer->previous_ ? timer->previous_->next_ : head_;
  ObjectRef<TimerObject> next = std::move(timer->next_);
  if (next) next->previous_ = timer->previous_;
  if (timer->previous_) {
    timer->previous_->next_ = std::move(next);
  } else {
    head_ = std::move(next);
  }
  timer->previous_ = nullptr;
  timer->handler_ = nullptr;
  // A reference left in pending_ would keep the ended object shared, and AddTimer reuses an object
  // only at a reference count of 1.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [timer](const ObjectRef<TimerObject>& p) { return p.Get() == timer; }),
                 pending_.end());
}

void TimerHandler::ArmWaitableTimer(const ObjectRef<TimerObject>& timer, WindowThread* thread, int32_t ms,
                                    bool redraw, const std::string& name) {
  // A timer never holds two waitable timers: an id overwritten here could never be removed again.
  DisarmWaitableTimer(timer.Get());
  const int32_t id = thread ? thread->AddWaitableTimer(ms, redraw, name) : 0;
  timer->waitable_timer_id_ = id;
  timer->waitable_thread_ = id ? thread : nullptr;
  // A timer without a waitable timer still fires by the clock whenever RunTimers is called; the
  // search keeps it from entering pending_ twice.
  if (!id && std::find(pending_.begin(), pending_.end(), timer) == pending_.end()) pending_.push_back(timer);
}

void TimerHandler::DisarmWaitableTimer(TimerObject* timer) {
  if (timer->waitable_timer_id_ && timer->waitable_thread_) {
    timer->waitable_thread_->RemoveWaitableTimer(timer->waitable_timer_id_);
  }
  timer->waitable_timer_id_ = 0;
  timer->waitable_thread_ = nullptr;
}

bool TimerHandler::Advance(TimerObject* timer) {
  const float period = static_cast<float>(timer->period_);
  const double now = Now();
  float& next = ms_to_next_timer_;

  if (timer->kind_ == kTimerOneShot) {
    if (timer->period_ == 0) {
      timer->progress_ = 1;
      return true;
    }
    timer->elapsed_ += static_cast<float>(now - timer->last_visit_);
    timer->last_visit_ = now;
    // Due once its own running time reaches the period, also when a pause already counted past it.
    const bool fires = timer->elapsed_ >= period;
    timer->progress_ = std::min(timer->elapsed_ / period, 1.0f);
    const float remaining = (1 - timer->progress_) * period;
    if (!fires && (next < 0 || next > remaining)) next = remaining;
    return fires;
  }

  bool fires = true;  // a period of 0 fires at every run
  float remaining = 0;
  if (timer->period_ > 0) {
    // Fires when elapsed_ crosses a multiple of the period. With a period of 100, going from 190
    // to 250 takes the whole cycles from 1 to 2, so it fires with 50 ms remaining. Going from 190
    // to 420 also fires just once, and since elapsed_ is not reset, later ticks stay in phase.
    const float before = std::trunc(timer->elapsed_ / period);
    timer->elapsed_ += static_cast<float>(now - timer->last_visit_);
    const float cycles = timer->elapsed_ / period;
    fires = std::trunc(cycles) != before;
    remaining = (1 - (cycles - std::trunc(cycles))) * period;
  } else {
    timer->elapsed_ += static_cast<float>(now - timer->last_visit_);
  }
  timer->last_visit_ = now;
  const float progress =
      timer->duration_ == 0 ? 1.0f : timer->elapsed_ / static_cast<float>(timer->duration_);
  timer->progress_ = std::min(progress, 1.0f);
  if (next < 0) {
    // An endless timer never lowers it: its waitable timer wakes the loop instead.
    if (progress < 1) next = fires ? period : remaining;
  } else if (next > remaining || next > period) {
    // Once another timer has set the estimate, an endless timer can lower it too: 80 with 50
    // remaining becomes 50.
    if (fires && next > period && progress < 1) {
      next = period;
    } else if (next > remaining) {
      next = remaining;
    }
  }
  return fires;
}

void TimerHandler::Fire(TimerObject* timer, int32_t* fired, bool* redraw) {
  timer->removal_requested_ = false;
  if (!timer->functor_) return;
  timer->functor_->tick.Fire(timer->user_data_);
  ++*fired;
  if (timer->redraw_) *redraw = true;
}

void TimerHandler::End(TimerObject* timer, bool emit_expired) {
  DisarmWaitableTimer(timer);
  // The expired slots run while the timer is still listed, so a slot that adds a timer on the same
  // handle gets a new object and this one's links stay intact until Unlink.
  if (emit_expired && timer->functor_) timer->functor_->expired.Fire(timer->user_data_);
  timer->state_ = kTimerEnded;
  if (timer->handler_ == this) Unlink(timer);
}

int32_t TimerHandler::RunTimers(bool* redraw) {
  bool redraw_unused = false;
  if (!redraw) redraw = &redraw_unused;
  *redraw = false;
  // A run started by a slot of this run would unlink timers under the outer walk.
  if (running_) return 0;
  // A nested call has already returned above, so it leaves the outer run's estimate alone.
  ms_to_next_timer_ = -1;
  if (!head_) return 0;

  platform::CriticalSectionLock lock(lock_);
  running_ = true;
  int32_t fired = 0;
  // Timers added by the slots of this run wait for the next one.
  for (TimerObject* timer = head_.Get(); timer; timer = timer->next_.Get()) timer->visited_ = true;

  ObjectRef<TimerObject> timer = head_;
  while (timer) {
    ObjectRef<TimerObject> current = std::move(timer);
    if (current->visited_ && !current->removal_requested_ && current->state_ == kTimerRunning &&
        Advance(current.Get())) {
      Fire(current.Get(), &fired, redraw);
      // The duration is checked when a timer fires, so the timer ends on a tick: with frequent
      // runs, a period of 100 and a duration of 250 end near 300. A timer whose own tick slot
      // asked for its removal also ends here, with an expired signal.
      const bool ends = current->removal_requested_ || current->kind_ == kTimerOneShot ||
                        (current->duration_ > 0 && current->progress_ >= 1);
      if (ends) {
        // Read after the tick slots, which may have linked new timers behind this one, and before
        // End, which empties the link.
        timer = current->next_;
        End(current.Get(), true);
        continue;
      }
    }
    timer = current->next_;
  }

  // Timers whose removal a slot asked for leave now, without an expired signal.
  timer = head_;
  // A second walk is needed because a slot can mark a timer that the first walk has already
  // passed.
  while (timer) {
    ObjectRef<TimerObject> current = std::move(timer);
    timer = current->next_;
    if (current->removal_requested_) End(current.Get(), false);
  }
  running_ = false;
  return fired;
}

bool TimerHandler::RemoveTimer(TimerHandle& handle) {
  TimerObject* timer = handle.GetTimer();
  if (!timer || timer->handler_ != this) return false;
  if (running_) {
    timer->removal_requested_ = true;
    return true;
  }
  // End comes before the release because it drops the list's reference, and the handle's may then
  // be the last.
  End(timer, false);
  handle.Release();
  return true;
}

bool TimerHandler::StopTimer(TimerHandle& handle) {
  // RemoveTimer may empty the handle, so this copy keeps the object alive and is put back
  // afterwards.
  ObjectRef<TimerObject> kept = handle.timer_;
  const bool removed = RemoveTimer(handle);
  handle.timer_ = std::move(kept);
  return removed;
}

bool TimerHandler::PauseTimer(TimerHandle& handle) {
  TimerObject* timer = handle.GetTimer();
  if (!timer || timer->handler_ != this || timer->state_ != kTimerRunning) return false;
  timer->state_ = kTimerPaused;
  // A periodic timer is not counted up here: its last visit stays at the previous run, and the
  // next run after resuming adds the whole gap.
  if (!running_ && timer->kind_ == kTimerOneShot) {
    // Up to the pause from the last run; the last visit moves to the pause, so that the next run counts
    // from here and the paused interval is still counted then.
    const double now = Now();
    timer->elapsed_ += static_cast<float>(now - timer->last_visit_);
    timer->last_visit_ = now;
    timer->progress_ =
        timer->period_ > 0 ? std::min(timer->elapsed_ / static_cast<float>(timer->period_), 1.0f) : 1.0f;
  }
  DisarmWaitableTimer(timer);
  return true;
}

bool TimerHandler::ResumeTimer(TimerHandle& handle, const std::string& name) {
  TimerObject* timer = handle.GetTimer();
  if (!timer || timer->handler_ != this || timer->state_ != kTimerPaused) return false;
  timer->state_ = kTimerRunning;
  if (timer->kind_ == kTimerOneShot) {
    // Just the rest of the period is armed: 25 ms elapsed of 100 is a progress of 0.25, which
    // gives 75 ms. A periodic timer gets its full period again.
    const int32_t ms = static_cast<int32_t>((1 - timer->progress_) * static_cast<float>(timer->period_));
    ArmWaitableTimer(handle.timer_, owner_, ms, timer->redraw_, {});
  } else {
    ArmWaitableTimer(handle.timer_, owner_, timer->period_, timer->redraw_, name);
  }
  timer->start_time_ = Now();
  return true;
}

void TimerHandler::RestartPendingTimers() {
  std::vector<ObjectRef<TimerObject>> pending;
  // ArmWaitableTimer may add to pending_ during the loop, so the loop walks a list of its own.
  pending.swap(pending_);
  for (const ObjectRef<TimerObject>& timer : pending) {
    // Only timers still running: a waitable timer for an ended or paused one would never be removed.
    if (timer->handler_ != this || timer->state_ != kTimerRunning) continue;
    timer->start_time_ = Now();
    ArmWaitableTimer(timer, owner_, timer->period_, true, {});
  }
  // One retry only: timers refused again are not kept for another.
  pending_.clear();
}

void RemoveTimer(TimerHandle& handle) {
  TimerObject* timer = handle.GetTimer();
  // An ended timer has no handler and is skipped. During a run the handler only marks the timer,
  // so the release below is what empties the handle.
  if (timer && timer->GetHandler()) timer->GetHandler()->RemoveTimer(handle);
  handle.Release();
}

void StopTimer(TimerHandle& handle) {
  TimerObject* timer = handle.GetTimer();
  if (timer && timer->GetHandler()) timer->GetHandler()->StopTimer(handle);
}

}  // namespace qel
