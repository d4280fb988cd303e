#pragma once
// Time-based transitions driven by a 16 ms periodic timer of the window thread that started them: a value
// eased from a start to an end value (float or Color), or an area moved and resized between two
// rectangles. Each tick publishes the value for the elapsed time; the tick that reaches the end publishes
// the end value, then `finished`.
#include <cstdint>

#include <sigc++/signal.h>

#include "Qel/Threads/FiringSignal.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Color.h"

namespace qel {

class Area;

enum EasingType : int32_t {
  EASING_LINEAR = 0,
  EASING_BACK_IN = 1,
  EASING_BACK_OUT = 2,
  EASING_BACK_IN_OUT = 3,
  EASING_BOUNCE_IN = 4,
  EASING_BOUNCE_OUT = 5,
  EASING_BOUNCE_IN_OUT = 6,
};

enum AnimationState : int32_t { ANIMATION_STOPPED = 0, ANIMATION_RUNNING = 2 };

// Value of one component at time t (clamped to the duration) on the curve; values outside 1..6 are linear.
float ComputeEasedValue(int32_t easing_type, float t, float begin, float change, int32_t duration_ms);

class AbstractAnimationType {
 public:
  AbstractAnimationType();
  // A running animation's timer is removed: no tick reaches it afterwards.
  ~AbstractAnimationType();
  AbstractAnimationType(const AbstractAnimationType&) = delete;
  AbstractAnimationType& operator=(const AbstractAnimationType&) = delete;

  // Below 1 ms runs as 1 ms: the first tick then publishes the end value and `finished`.
  void SetDuration(int32_t ms) { duration_ = ms; }
  int32_t GetDuration() const { return duration_; }
  void SetEasingType(int32_t type) { easing_type_ = type; }
  int32_t GetEasingType() const { return easing_type_; }
  // Does not stop a timer still running: owners call Stop first.
  void Start();
  // No signal; the value stays what the last tick made it. Answers whether the timer was still listed.
  bool Stop();
  int32_t GetState() const { return state_; }
  float GetProgress() const { return progress_; }
  float GetElapsed() const { return elapsed_; }

  // The signals fire at every tick of every fade: without the library's per-emission node.
  FiringSignal<> finished;

 protected:
  virtual void Update(float elapsed_ms) = 0;
  float Ease(float t, float begin, float change) const {
    return ComputeEasedValue(easing_type_, t, begin, change, EffectiveDuration());
  }
  int32_t EffectiveDuration() const { return duration_ < 1 ? 1 : duration_; }

 private:
  void OnTimerTick(void* user_data);
  void OnTimerExpired(void* user_data);

  int32_t duration_ = 0;
  int32_t easing_type_ = EASING_LINEAR;
  TimerFunctor* timer_functor_;
  TimerHandle* timer_handle_;
  float tick_period_ = 16.0f;
  float progress_ = 0;
  float elapsed_ = 0;
  int32_t state_ = ANIMATION_STOPPED;
  // Tells each start's timer apart: the expired signal of a timer that a finished slot stopped arrives
  // after the slot may have started the next run.
  uintptr_t run_ = 0;
};

template <class T>
class AnimationBaseType : public AbstractAnimationType {
 public:
  virtual ~AnimationBaseType() = default;

  FiringSignal<const T&> updated;
};

template <class T>
class AnimationType : public AnimationBaseType<T> {
 public:
  AnimationType() : start_(Initial()), end_(Initial()), current_(Initial()) {}

  void SetStartValue(const T& value) { start_ = value; }
  void SetEndValue(const T& value) { end_ = value; }
  const T& GetValue() const { return current_; }
  const T& GetStartValue() const { return start_; }
  const T& GetEndValue() const { return end_; }

 protected:
  void Update(float elapsed_ms) override;

 private:
  static T Initial();

  T start_;
  T end_;
  T current_;
};

template <>
inline float AnimationType<float>::Initial() {
  return 0.0f;
}
template <>
inline Color AnimationType<Color>::Initial() {
  return Color(0.0f, 0.0f, 0.0f, 1.0f);
}

template <>
inline void AnimationType<float>::Update(float elapsed_ms) {
  current_ = Ease(elapsed_ms, start_, end_ - start_);
  this->updated.Fire(current_);
}

template <>
inline void AnimationType<Color>::Update(float elapsed_ms) {
  current_ = Color(Ease(elapsed_ms, start_.red, end_.red - start_.red),
                   Ease(elapsed_ms, start_.green, end_.green - start_.green),
                   Ease(elapsed_ms, start_.blue, end_.blue - start_.blue),
                   Ease(elapsed_ms, start_.alpha, end_.alpha - start_.alpha));
  this->updated.Fire(current_);
}

enum AnimAreaPositionFlags : int32_t {
  ANIM_AREA_X = 1,
  ANIM_AREA_Y = 2,
  ANIM_AREA_WIDTH = 4,
  ANIM_AREA_HEIGHT = 8,
};

class AnimAreaPosition : public AbstractAnimationType {
 public:
  AnimAreaPosition() = default;
  // Releases the area.
  ~AnimAreaPosition();

  void SetFlags(int32_t flags) { flags_ = flags; }
  // Holds one reference on the area; null releases it, the same area again changes nothing.
  void SetArea(Area* area);
  Area* GetArea() const { return area_; }
  // Negative width or height is stored as 0.
  void SetStartGeometry(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetEndGeometry(int32_t x, int32_t y, int32_t width, int32_t height);

  FiringSignal<> updated;
  // Emitted after the update of the last tick, before `finished`.
  FiringSignal<> reached_end;

 protected:
  // Without an area nothing is applied; the signals still follow.
  void Update(float elapsed_ms) override;

 private:
  struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  Rect start_;
  Rect end_;
  int32_t flags_ = ANIM_AREA_X | ANIM_AREA_Y | ANIM_AREA_WIDTH | ANIM_AREA_HEIGHT;
  Area* area_ = nullptr;
};

}  // namespace qel
