/*
 * Runs timed transitions and computes their eased values. Start arms a periodic timer on the
 * current thread's handler; each tick reaches OnTimerTick, which hands the elapsed time to the
 * subclass's Update and fires `finished` once the duration is reached. Update turns that time into
 * values through ComputeEasedValue and, for an area, applies them. A run number travels with the
 * timer as its user data, so signals of an earlier run are ignored.
 */
#include "Qel/Animations/Animation.h"

#include <algorithm>

#include "Qel/Areas/Area.h"
#include "Qel/Areas/View.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/Easing.h"

namespace qel {

namespace {
constexpr double kBackOvershoot = 1.70158;
}

float ComputeEasedValue(int32_t easing_type, float t, float begin, float change, int32_t duration_ms) {
  const float d = static_cast<float>(duration_ms);
  // A late tick must land exactly on the end value: at 216 ms of 200, t becomes 200. The bounds
  // are sorted because std::clamp requires low <= high, which a negative duration would break.
  t = std::clamp(t, std::min(0.0f, d), std::max(0.0f, d));
  const double td = t, b = begin, c = change, dd = d;
  switch (easing_type) {
    case EASING_BACK_IN:
      return static_cast<float>(EaseBackIn(td, b, c, dd, kBackOvershoot));
    case EASING_BACK_OUT:
      return static_cast<float>(EaseBackOut(td, b, c, dd, kBackOvershoot));
    case EASING_BACK_IN_OUT:
      return static_cast<float>(EaseBackInOut(td, b, c, dd, kBackOvershoot));
    case EASING_BOUNCE_IN:
      return static_cast<float>(EaseBounceIn(td, b, c, dd));
    case EASING_BOUNCE_OUT:
      return static_cast<float>(EaseBounceOut(td, b, c, dd));
    case EASING_BOUNCE_IN_OUT:
      return static_cast<float>(EaseBounceInOut(td, b, c, dd));
    default:
      // For 50 ms of 200 from 10 with a change of 40 this gives 50 * 40 / 200 + 10 = 20. The
      // division needs a nonzero duration, which Ease ensures through EffectiveDuration.
      return t * change / d + begin;
  }
}

AbstractAnimationType::AbstractAnimationType()
    : timer_functor_(new TimerFunctor), timer_handle_(new TimerHandle) {
  timer_functor_->tick.connect(sigc::mem_fun(*this, &AbstractAnimationType::OnTimerTick));
  timer_functor_->expired.connect(sigc::mem_fun(*this, &AbstractAnimationType::OnTimerExpired));
}

AbstractAnimationType::~AbstractAnimationType() {
  // The handler that lists the timer, whichever thread's it is.
  RemoveTimer(*timer_handle_);
  delete timer_functor_;
  delete timer_handle_;
}

void AbstractAnimationType::Start() {
  progress_ = 0;
  elapsed_ = 0;
  TimerHandler* handler = GetCurrentTimerHandler();
  // Without a handler the progress is already reset but the state keeps its former value.
  if (!handler) return;
  // The handle's ended timer, when nothing else holds it, is started again instead of a new one.
  handler->AddPeriodicTimer(*timer_handle_, static_cast<int32_t>(tick_period_), EffectiveDuration(),
                            timer_functor_, reinterpret_cast<void*>(++run_), true, {});
  state_ = ANIMATION_RUNNING;
}

bool AbstractAnimationType::Stop() {
  state_ = ANIMATION_STOPPED;
  TimerHandler* handler = GetCurrentTimerHandler();
  // The handle keeps the ended timer for the next start.
  return handler && handler->StopTimer(*timer_handle_);
}

void AbstractAnimationType::OnTimerTick(void* user_data) {
  if (reinterpret_cast<uintptr_t>(user_data) != run_ || !timer_handle_->IsActive()) return;
  const float e = timer_handle_->GetElapsedTime();
  progress_ = e / static_cast<float>(EffectiveDuration());
  // Slots called from Update see the new progress but still the previous tick's elapsed time.
  // `finished` comes last, so a slot that calls Start keeps its freshly reset values.
  Update(e);
  elapsed_ = e;
  if (progress_ >= 1.0f) finished.Fire();
}

void AbstractAnimationType::OnTimerExpired(void* user_data) {
  // The handler ends the timer after this signal; the handle keeps it for the next start.
  if (reinterpret_cast<uintptr_t>(user_data) != run_) return;
  state_ = ANIMATION_STOPPED;
}

AnimAreaPosition::~AnimAreaPosition() { SetArea(nullptr); }

void AnimAreaPosition::SetArea(Area* area) {
  if (area == area_) return;
  if (area_) area_->RemoveReference();
  area_ = area;
  if (area_) area_->AddReference();
}

void AnimAreaPosition::SetStartGeometry(int32_t x, int32_t y, int32_t width, int32_t height) {
  start_ = {x, y, std::max(width, 0), std::max(height, 0)};
}

void AnimAreaPosition::SetEndGeometry(int32_t x, int32_t y, int32_t width, int32_t height) {
  end_ = {x, y, std::max(width, 0), std::max(height, 0)};
}

void AnimAreaPosition::Update(float elapsed_ms) {
  auto component = [&](int32_t from, int32_t to) {
    // The cast drops the fraction: halfway from 10 to 15 on the linear curve is 12.5, applied as
    // 12.
    return static_cast<int32_t>(Ease(elapsed_ms, static_cast<float>(from), static_cast<float>(to - from)));
  };
  const int32_t values[4] = {component(start_.x, end_.x), component(start_.y, end_.y),
                             component(start_.width, end_.width), component(start_.height, end_.height)};
  if (area_) {
    bool applied = false;
    if (flags_ & ANIM_AREA_X) area_->SetX(values[0]), applied = true;
    if (flags_ & ANIM_AREA_Y) area_->SetY(values[1]), applied = true;
    if (flags_ & ANIM_AREA_WIDTH) area_->SetWidth(values[2]), applied = true;
    if (flags_ & ANIM_AREA_HEIGHT) area_->SetHeight(values[3]), applied = true;
    // One redraw request covers however many components were set.
    if (applied && area_->IsView()) static_cast<View*>(area_)->RequestRedraw();
  }
  updated.Fire();
  if (elapsed_ms >= static_cast<float>(EffectiveDuration())) reached_end.Fire();
}

}  // namespace qel
