// Animations on a fake clock: values per tick, the end value and finished in the same tick, the easing
// curves, stopping, stopping from a finished slot, destruction while running, and area animations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Animations/Animation.h"
#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "QelCore/Easing.h"
#include "support/FakeClockWindow.h"

namespace qel::test {
namespace {

using Animation = FakeClockWindow;

// What a float animation published, with finished marked in the same list.
struct Recorder {
  // Values and finished share this list so that their order can be checked; the numbers themselves
  // go to `values`.
  std::vector<std::string> events;
  std::vector<float> values;
  // The slots keep this recorder's address, so it must stay in place for as long as the animation
  // can publish.
  void Watch(AnimationType<float>& animation) {
    animation.updated.connect([this](const float& v) {
      values.push_back(v);
      events.push_back("value");
    });
    animation.finished.connect([this] { events.push_back("finished"); });
  }
};

// Sets the ends and the duration, then starts, as every owner does.
void StartRun(AnimationType<float>& animation, float from, float to, int32_t ms) {
  animation.SetStartValue(from);
  animation.SetEndValue(to);
  animation.SetDuration(ms);
  animation.Start();
}

// Follows one rising run tick by tick past its end, then reads the recorder's tail: the end value
// must be the last value, directly before a single finished.
TEST_F(Animation, LinearFloatRisesAndEndsExactlyWithFinishedInTheSameTick) {
  AnimationType<float> animation;
  Recorder recorder;
  recorder.Watch(animation);
  StartRun(animation, 0, 1, 250);
  EXPECT_EQ(animation.GetState(), ANIMATION_RUNNING);

  // No tick has come by 10 ms, so nothing may be published yet; the first value belongs to 16 ms,
  // where the fraction is 16 / 250 = 0.064.
  RunAt(10);
  EXPECT_TRUE(recorder.values.empty()) << "the start value is never published";
  RunAt(16);
  ASSERT_EQ(recorder.values.size(), 1u);
  EXPECT_NEAR(recorder.values[0], 16.0f / 250.0f, 1e-6);

  size_t finished_at = 0;
  // The tick at 240 ms is still inside the run and the one at 256 ms is the first past 250; going
  // on to 400 would show a value or a second finished after the end.
  for (double t = 32; t <= 400; t += 16) {
    RunAt(t);
    if (!recorder.events.empty() && recorder.events.back() == "finished" && !finished_at) {
      finished_at = recorder.events.size();
    }
  }
  for (size_t i = 1; i < recorder.values.size(); ++i) EXPECT_GE(recorder.values[i], recorder.values[i - 1]);
  EXPECT_EQ(recorder.values.back(), 1.0f);
  ASSERT_GE(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events.back(), "finished");
  EXPECT_EQ(recorder.events[recorder.events.size() - 2], "value");
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "finished"), 1);
  EXPECT_EQ(animation.GetState(), ANIMATION_STOPPED);
  EXPECT_EQ(animation.GetValue(), 1.0f);
}

TEST_F(Animation, LateTickGivesTheEndValueNotAnExtrapolation) {
  AnimationType<float> animation;
  Recorder recorder;
  recorder.Watch(animation);
  // A falling run into negative values. At 900 ms an unclamped fraction would be 3.6 and the value
  // 2 - 5 * 3.6 = -16 instead of -3.
  StartRun(animation, 2, -3, 250);
  RunAt(900);
  ASSERT_EQ(recorder.values.size(), 1u);
  EXPECT_EQ(recorder.values[0], -3.0f);
  EXPECT_EQ(recorder.events.back(), "finished");
}

TEST_F(Animation, DurationBelowOneMillisecondEndsOnTheFirstTick) {
  for (int duration : {0, -40}) {
    SCOPED_TRACE(duration);
    AnimationType<float> animation;
    Recorder recorder;
    recorder.Watch(animation);
    animation.SetStartValue(0);
    animation.SetEndValue(5);
    animation.SetDuration(duration);
    animation.Start();
    // The clock is not reset between the two durations, so the tick is counted from `now_`.
    RunAt(now_ + 16);
    // Comparing the whole list also proves that the start value 0 was not published before the end
    // value.
    EXPECT_EQ(recorder.values, std::vector<float>{5.0f});
    EXPECT_EQ(recorder.events.back(), "finished");
    EXPECT_EQ(animation.GetState(), ANIMATION_STOPPED);
  }
}

TEST_F(Animation, ColourHalfwayIsMidGrey) {
  AnimationType<Color> animation;
  // Before any run a colour animation holds opaque black, not a transparent colour.
  EXPECT_EQ(animation.GetValue(), Color(0.0f, 0.0f, 0.0f, 1.0f));
  std::vector<Color> values;
  animation.updated.connect([&](const Color& c) { values.push_back(c); });
  animation.SetStartValue(Color(0.0f, 0.0f, 0.0f, 1.0f));
  animation.SetEndValue(Color(1.0f, 1.0f, 1.0f, 1.0f));
  animation.SetDuration(250);
  animation.Start();
  RunAt(125);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], Color(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST(AnimationEasing, EveryCurveMatchesItsClosedForm) {
  const double s = 1.70158;
  // Four parabolas of one width that meet at the full height: 2.75 squared is 7.5625, so the first
  // reaches c at u = 1 / 2.75, and the second starts there from 0.25 + 0.75 = 1. The last ends at
  // 0.015625 + 0.984375 = 1.
  auto bounce_out = [](double t, double b, double c, double d) {
    double u = t / d;
    if (u < 1 / 2.75) return c * 7.5625 * u * u + b;
    if (u < 2 / 2.75) {
      u -= 1.5 / 2.75;
      return c * (7.5625 * u * u + 0.75) + b;
    }
    if (u < 2.5 / 2.75) {
      u -= 2.25 / 2.75;
      return c * (7.5625 * u * u + 0.9375) + b;
    }
    u -= 2.625 / 2.75;
    return c * (7.5625 * u * u + 0.984375) + b;
  };
  const double b = -2, c = 7, d = 250;
  // The times run past both ends of the 250 ms on purpose.
  for (double t = -20; t <= 280; t += 5) {
    // Only the expected side is clamped here; the function under test gets the raw time. At -20 it
    // must give b = -2 and at 280 b + c = 5, whatever the curve.
    const double tc = std::clamp(t, 0.0, d);
    double u = tc / d;
    // The position in this array is the curve's type number, so the order must not change. Entry 1
    // dips below b while u is under s / (s + 1), about 0.63; entry 4 is the bounce of entry 5 run
    // backwards; entry 6 joins both at half height, at half the duration.
    const double expected[7] = {
        tc * c / d + b,
        c * u * u * ((s + 1) * u - s) + b,
        [&] {
          double v = tc / d - 1;
          return c * (v * v * ((s + 1) * v + s) + 1) + b;
        }(),
        [&] {
          const double s2 = s * 1.525;
          double v = tc / (d * 0.5);
          if (v < 1) return (c * 0.5) * v * v * ((s2 + 1) * v - s2) + b;
          v -= 2;
          return (c * 0.5) * (v * v * ((s2 + 1) * v + s2) + 2) + b;
        }(),
        c - bounce_out(d - tc, 0, c, d) + b,
        bounce_out(tc, b, c, d),
        tc < d * 0.5 ? (c - bounce_out(d - 2 * tc, 0, c, d)) * 0.5 + b
                     : bounce_out(2 * tc - d, 0, c, d) * 0.5 + c * 0.5 + b,
    };
    for (int type = 0; type <= 6; ++type) {
      SCOPED_TRACE("type " + std::to_string(type) + " at " + std::to_string(t));
      // The allowance grows with the size of the expected value, since the function is handed
      // floats while the closed forms are worked out in doubles.
      EXPECT_NEAR(ComputeEasedValue(type, static_cast<float>(t), static_cast<float>(b), static_cast<float>(c), 250),
                  expected[type], 1e-6 * (1 + std::abs(expected[type])));
    }
  }
  // Outside 1..6 the curve is linear.
  EXPECT_FLOAT_EQ(ComputeEasedValue(99, 125, 0, 1, 250), 0.5f);
  EXPECT_FLOAT_EQ(ComputeEasedValue(-1, 125, 0, 1, 250), 0.5f);
}

TEST_F(Animation, StoppingMidRunKeepsTheValueAndEmitsNothing) {
  AnimationType<float> animation;
  Recorder recorder;
  recorder.Watch(animation);
  StartRun(animation, 0, 1, 250);
  RunEvery(16, 96);
  const float last = animation.GetValue();
  // Stop returns true when it ended a run; the second call at the end of the test finds none and
  // returns false.
  EXPECT_TRUE(animation.Stop());
  EXPECT_EQ(animation.GetState(), ANIMATION_STOPPED);
  const size_t seen = recorder.events.size();
  // Runs well past the 250 ms at which the stopped run would have ended, so a timer left behind
  // would show up as new events.
  RunEvery(16, 600);
  EXPECT_EQ(recorder.events.size(), seen);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "finished"), 0);
  EXPECT_EQ(animation.GetValue(), last);
  EXPECT_FALSE(animation.Stop()) << "nothing left to remove";
}

// Fades are stopped and started again, or started again after finishing, over one timer: each run counts
// from its own start, publishes its own values and finishes once.
TEST_F(Animation, StartedAgainAfterStoppingOrFinishingRunsFromItsNewStart) {
  AnimationType<float> animation;
  Recorder recorder;
  recorder.Watch(animation);
  StartRun(animation, 0, 1, 250);
  RunEvery(16, 96);
  EXPECT_TRUE(animation.Stop());
  // The first pass starts after a Stop, the second after the first pass has finished, so both ways
  // of reusing the animation are covered.
  for (const float to : {0.0f, 0.5f}) {
    SCOPED_TRACE(to);
    // Signed, because it is added to an iterator below; it marks where this run's events begin.
    const auto seen = static_cast<std::ptrdiff_t>(recorder.events.size());
    StartRun(animation, 1, to, 100);
    // A timer left over from the earlier run would make this two.
    EXPECT_EQ(thread_->GetTimerHandler()->GetTimerCount(), 1u);
    // Three ticks, at 16, 32 and 48 ms, all before the end at 100. The last one gives 0.52 on the
    // way to 0 and 0.76 on the way to 0.5.
    RunEvery(16, now_ + 48);
    ASSERT_EQ(recorder.events.size(), static_cast<size_t>(seen) + 3);
    // 48 ms of 100 from 1: nothing carried over from the run before.
    EXPECT_NEAR(recorder.values.back(), 1 + (to - 1) * 0.48f, 1e-4f);
    RunEvery(16, now_ + 300);
    EXPECT_EQ(recorder.values.back(), to);
    EXPECT_EQ(std::count(recorder.events.begin() + seen, recorder.events.end(), "finished"), 1);
    EXPECT_EQ(animation.GetState(), ANIMATION_STOPPED);
    EXPECT_EQ(thread_->GetTimerHandler()->GetTimerCount(), 0u);
  }
}

TEST_F(Animation, FinishedSlotThatStopsOrRestartsIsSafe) {
  AnimationType<float> animation;
  Recorder recorder;
  recorder.Watch(animation);
  int restarts_left = 0;
  // Connected after the recorder's own slot. Stop is called from inside the signal that ends the
  // run, and Start, when a restart is left, follows it in the same call.
  animation.finished.connect([&] {
    animation.Stop();
    // The count drops even when nothing is restarted, so it is -1 after the first run and has to
    // be set again before the next. Set to 1, it restarts at the first end and not at the second.
    if (restarts_left-- > 0) animation.Start();
  });
  animation.SetStartValue(0);
  animation.SetEndValue(1);
  animation.SetDuration(100);

  animation.Start();
  RunEvery(16, 400);
  EXPECT_EQ(animation.GetState(), ANIMATION_STOPPED);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "finished"), 1);
  EXPECT_EQ(recorder.events.back(), "finished") << "no tick after the end";

  // A restart from the finished slot runs again in full; the old run's end does not stop it.
  recorder.events.clear();
  restarts_left = 1;
  animation.Start();
  // Long enough for two runs of 100 ms one after the other.
  RunEvery(16, now_ + 400);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "finished"), 2);
  EXPECT_EQ(animation.GetState(), ANIMATION_STOPPED);
}

TEST_F(Animation, DestroyingARunningAnimationEndsItsTicks) {
  TimerHandler* timers = GetCurrentTimerHandler();
  // The handler's count is compared with this one rather than with zero, so timers that were there
  // already do not matter.
  const size_t before = timers->GetTimerCount();
  // Declared outside the block, so that the slot would still have a valid counter to raise if a
  // tick came after the animation is gone.
  int values = 0;
  {
    auto animation = std::make_unique<AnimationType<float>>();
    animation->updated.connect([&](const float&) { ++values; });
    animation->SetDuration(250);
    animation->Start();
    RunAt(16);
    EXPECT_EQ(values, 1);
    EXPECT_EQ(timers->GetTimerCount(), before + 1);
  }
  EXPECT_EQ(timers->GetTimerCount(), before);
  RunEvery(16, 400);
  EXPECT_EQ(values, 1);
}

// Counts redraw requests, which a plain view would merge into one per frame.
class CountingView : public View {
 public:
  void Draw(GraphicsEngine&, bool) override {}
  void RequestRedraw(WindowThread* thread) override {
    ++redraws;
    View::RequestRedraw(thread);
  }
  int redraws = 0;
};

// Each case gives the view a geometry that differs from the animation's path, so a component
// without its flag shows by keeping its own value: with Y alone, y goes halfway to 50 while x,
// width and height stay 10, 30 and 40.
TEST_F(Animation, AreaPositionMovesOnlyFlaggedComponents) {
  struct Case {
    int32_t flags;
    Geometry expected_mid;
  };
  // From (0, 0, 100, 50) to (200, 100, 300, 150), halfway.
  const Case cases[] = {
      {ANIM_AREA_Y, {10, 50, 30, 40}},
      {ANIM_AREA_X, {100, 20, 30, 40}},
      {ANIM_AREA_X | ANIM_AREA_WIDTH, {100, 20, 200, 40}},
      {15, {100, 50, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    auto* view = new CountingView;
    view->AddReference();
    view->SetGeometry(10, 20, 30, 40);
    // Setting the geometry may have asked for redraws itself; only those made during the run are
    // to be counted.
    view->redraws = 0;
    AnimAreaPosition animation;
    int updates = 0;
    animation.updated.connect([&] { ++updates; });
    animation.SetArea(view);
    animation.SetFlags(c.flags);
    animation.SetStartGeometry(0, 0, 100, 50);
    animation.SetEndGeometry(200, 100, 300, 150);
    animation.SetDuration(250);
    animation.Start();
    // The cases share one clock, so each run is timed from `now_`; 125 of 250 ms is the halfway
    // point.
    RunAt(now_ + 125);
    EXPECT_EQ(view->GetGeometry(), c.expected_mid);
    EXPECT_EQ(updates, 1);
    RunEvery(16, now_ + 300);
    EXPECT_EQ(view->GetGeometry().y, c.flags & ANIM_AREA_Y ? 100 : 20);
    // A resize asks for redraws of its own; a move asks only the animation's.
    if (!(c.flags & (ANIM_AREA_WIDTH | ANIM_AREA_HEIGHT))) {
      EXPECT_EQ(view->redraws, updates) << "one per tick";
    }
    // Gives back the test's own reference. The animation still holds one until it is destroyed at
    // the end of this pass, so the view outlives it.
    view->RemoveReference();
  }
}

class CountingLayout : public Layout {
 public:
  void RequestRedraw(WindowThread* thread) override {
    ++redraws;
    Layout::RequestRedraw(thread);
  }
  int redraws = 0;
};

// The layout must still be moved to its end place and reached_end fired, which shows that the zero
// redraws are not those of an animation that never ran.
TEST_F(Animation, AreaPositionOnALayoutAsksNoRedraw) {
  auto* layout = new CountingLayout;
  layout->AddReference();
  layout->redraws = 0;
  AnimAreaPosition animation;
  animation.SetArea(layout);
  animation.SetFlags(ANIM_AREA_X);
  animation.SetEndGeometry(100, 0, 0, 0);
  animation.SetDuration(100);
  bool ended = false;
  animation.reached_end.connect([&] { ended = true; });
  animation.Start();
  RunEvery(16, 200);
  EXPECT_EQ(layout->GetGeometry().x, 100);
  EXPECT_TRUE(ended);
  EXPECT_EQ(layout->redraws, 0);
  layout->RemoveReference();
}

TEST_F(Animation, AreaPositionHoldsOneReferenceAndClampsSizes) {
  auto* view = new CountingView;
  view->AddReference();
  {
    // The block destroys the animation while the test still holds its own reference, so the count
    // can be read afterwards.
    AnimAreaPosition animation;
    animation.SetArea(view);
    EXPECT_EQ(view->GetReferenceCount(), 2);
    // Setting the same area again must neither add a second reference nor lose the first.
    animation.SetArea(view);
    EXPECT_EQ(view->GetReferenceCount(), 2);
    animation.SetArea(nullptr);
    EXPECT_EQ(view->GetReferenceCount(), 1);
    // Set once more so that the destructor has a reference to give back, which the count of 1
    // after the block checks.
    animation.SetArea(view);

    // Stored as 0: halfway to 100 is 50, not 45 as from -10.
    animation.SetStartGeometry(5, 5, -10, -1);
    animation.SetEndGeometry(5, 5, 100, 100);
    animation.SetDuration(250);
    animation.Start();
    // SetFlags is not called in this test, so the sizes move only because the flags cover width
    // and height from the start.
    RunAt(now_ + 125);
    EXPECT_EQ(view->GetGeometry().width, 50);
    EXPECT_EQ(view->GetGeometry().height, 50);
  }
  EXPECT_EQ(view->GetReferenceCount(), 1);
  view->RemoveReference();
}

}  // namespace
}  // namespace qel::test
