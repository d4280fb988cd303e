#pragma once
// Toolkit timers: one handler per window thread keeps a list of timers that fire on that thread. The handler's
// clock decides which timers fire; each timer also has a waitable timer in the window thread's wait list whose
// only job is to wake the loop.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/trackable.h>

#include "Qel/Threads/FiringSignal.h"
#include "QelCore/Object.h"
#include "QelCore/PerformanceTimer.h"
#include "QelPlatform/CriticalSection.h"

namespace qel {

class TimerHandler;
class WindowThread;

// The caller's receiver of a timer's signals; it belongs to the caller.
class TimerFunctor : public sigc::trackable {
 public:
  FiringSignal<void*> tick;     // each time the timer fires
  FiringSignal<void*> expired;  // once, when the timer ends
};

enum TimerKind : int32_t { kTimerOneShot = 1, kTimerPeriodic = 2 };
enum TimerState : int32_t { kTimerEnded = 0, kTimerPaused = 1, kTimerRunning = 2 };

class TimerObject : public Object {
  QEL_OBJECT_TYPE(TimerObject, Object)

 public:
  TimerObject() : Object(false) {}

  int32_t GetState() const { return state_; }
  int32_t GetKind() const { return kind_; }
  float GetProgress() const { return progress_; }
  float GetElapsed() const { return elapsed_; }
  int32_t GetUniqueId() const { return unique_id_; }
  int32_t GetWaitableTimerId() const { return waitable_timer_id_; }
  bool IsListed() const { return handler_ != nullptr; }
  // The handler whose list holds the timer; null once it ended or was removed.
  TimerHandler* GetHandler() const { return handler_; }

 private:
  friend class TimerHandler;

  double start_time_ = 0;
  void* user_data_ = nullptr;
  TimerFunctor* functor_ = nullptr;
  float progress_ = 0;
  int32_t kind_ = kTimerOneShot;
  int32_t period_ = 0;
  int32_t duration_ = 0;  // periodic: 0 = endless
  float elapsed_ = 0;
  double last_visit_ = 0;
  bool removal_requested_ = false;
  bool visited_ = false;
  bool redraw_ = true;
  ObjectRef<TimerObject> next_;
  TimerObject* previous_ = nullptr;  // the next timer's reference holds the list; none backwards
  int32_t waitable_timer_id_ = 0;
  WindowThread* waitable_thread_ = nullptr;  // whose wait list holds the waitable timer
  int32_t unique_id_ = 0;
  int32_t state_ = kTimerRunning;
  TimerHandler* handler_ = nullptr;  // set while the timer is in a handler's list
};

// The caller's hold on a timer; it keeps the timer object alive after the timer ended.
class TimerHandle {
 public:
  TimerHandle() = default;
  // Refer to the same timer as the other handle.
  void Assign(const TimerHandle& other) { timer_ = other.timer_; }
  // True while the timer is in its handler's list.
  bool IsActive() const { return timer_ && timer_->IsListed(); }
  // 0 without timer.
  float GetElapsedTime() const { return timer_ ? timer_->GetElapsed() : 0.0f; }
  float GetProgress() const { return timer_ ? timer_->GetProgress() : 0.0f; }
  TimerObject* GetTimer() const { return timer_.Get(); }
  void Release() { timer_.Release(); }

 private:
  friend class TimerHandler;
  ObjectRef<TimerObject> timer_;
};

// Milliseconds on a monotonic clock with sub-millisecond resolution.
using TimerClock = std::function<double()>;

class TimerHandler {
 public:
  // The owner's wait list receives the waitable timers. Without a clock the handler reads the
  // high-resolution counter, as the display's frame timer does.
  explicit TimerHandler(WindowThread* owner, TimerClock clock = {});
  // Releases every timer still listed and closes their waitable timers.
  ~TimerHandler();
  TimerHandler(const TimerHandler&) = delete;
  TimerHandler& operator=(const TimerHandler&) = delete;

  // A timer firing every period; it ends after the duration (0 or less: never). A period below 0 is 0,
  // which fires at every run. Both forms reuse the handle's timer object when it has ended and nothing
  // else holds it.
  TimerHandle& AddPeriodicTimer(TimerHandle& handle, int32_t period_ms, int32_t duration_ms, TimerFunctor* functor,
                                void* user_data, bool redraw = true, const std::string& name = {});
  // A timer firing once after the period; its waitable timer goes to the given window thread (null: the owner).
  TimerHandle& AddOneShotTimer(TimerHandle& handle, int32_t period_ms, TimerFunctor* functor, void* user_data,
                               WindowThread* window_thread = nullptr, const std::string& name = {});
  // Advances every timer on the clock and fires the due ones; answers how many fired, and in `redraw` whether
  // one of them asks for a frame.
  int32_t RunTimers(bool* redraw = nullptr);
  // Takes the timer out of the list without an expired signal and releases the handle's reference (during a
  // run the timer only leaves at the end of the run). False when the handle's timer is not listed here.
  bool RemoveTimer(TimerHandle& handle);
  // RemoveTimer, but the handle keeps the ended timer object, which the next Add… on it reuses.
  bool StopTimer(TimerHandle& handle);
  // A paused timer stays listed but does not fire; the paused interval counts at the next run after resuming.
  bool PauseTimer(TimerHandle& handle);
  bool ResumeTimer(TimerHandle& handle, const std::string& name = {});
  // Gives every timer that got no waitable timer (the wait list was full) another try.
  void RestartPendingTimers();
  // How soon the next timer is due, -1 when none is: the loop polls instead of blocking when it is small.
  float GetMsToNextTimer() const { return ms_to_next_timer_; }

  // Timers listed meanwhile keep the readings of the old clock: set it before adding any.
  void SetClock(TimerClock clock) { clock_ = std::move(clock); }

  size_t GetTimerCount() const;
  size_t GetPendingCount() const { return pending_.size(); }
  WindowThread* GetOwner() const { return owner_; }

 private:
  double Now() const { return clock_ ? clock_() : frame_timer_.GetMilliseconds(); }
  TimerObject* AddTimer(TimerHandle& handle, int32_t kind, int32_t period_ms, TimerFunctor* functor, void* user_data,
                        bool redraw);
  void InsertSorted(const ObjectRef<TimerObject>& timer);
  void Unlink(TimerObject* timer);
  // Gives the timer a waitable timer on that thread; no thread, or none to be had, puts it on the pending list.
  void ArmWaitableTimer(const ObjectRef<TimerObject>& timer, WindowThread* thread, int32_t ms, bool redraw,
                        const std::string& name);
  void DisarmWaitableTimer(TimerObject* timer);
  // Advances one timer; true when it fired. Lowers the next-timer time for timers still to come.
  bool Advance(TimerObject* timer);
  void Fire(TimerObject* timer, int32_t* fired, bool* redraw);
  void End(TimerObject* timer, bool emit_expired);

  WindowThread* owner_;
  TimerClock clock_;
  PerformanceTimer frame_timer_;
  float ms_to_next_timer_ = -1;
  bool running_ = false;
  ObjectRef<TimerObject> head_;
  std::vector<ObjectRef<TimerObject>> pending_;
  platform::CriticalSection lock_;
};

// Removes the handle's timer from the handler that lists it, and empties the handle.
void RemoveTimer(TimerHandle& handle);
// The same through the handler's StopTimer: the handle keeps the ended timer object.
void StopTimer(TimerHandle& handle);

}  // namespace qel
