/*
 * Checks the back and bounce easing curves at their ends, half-way and at their extremes. Each
 * curve takes time, begin value, total change and duration, in that order. The table of curves
 * gives them one signature, so a single loop can test them all.
 */
#include <gtest/gtest.h>

#include <functional>

#include "QelCore/Easing.h"

namespace qel {
namespace {

constexpr double kOvershoot = 1.70158;

struct Curve {
  const char* name;
  std::function<double(double t, double b, double c, double d)> ease;
};

// The back curves need an extra overshoot argument, so lambdas bind it; the bounce functions
// already fit.
const Curve kCurves[] = {
    {"BackIn", [](double t, double b, double c, double d) { return EaseBackIn(t, b, c, d, kOvershoot); }},
    {"BackOut", [](double t, double b, double c, double d) { return EaseBackOut(t, b, c, d, kOvershoot); }},
    {"BackInOut", [](double t, double b, double c, double d) { return EaseBackInOut(t, b, c, d, kOvershoot); }},
    {"BounceIn", EaseBounceIn},
    {"BounceOut", EaseBounceOut},
    {"BounceInOut", EaseBounceInOut},
};

TEST(Easing, EveryCurveRunsFromBeginToEnd) {
  // Begin, change, duration: the second row runs from 10 down to 6 in 250 units.
  const double ranges[][3] = {{0, 1, 1}, {10, -4, 250}, {-3, 7, 0.5}};
  for (const Curve& curve : kCurves) {
    for (const auto& r : ranges) {
      EXPECT_NEAR(curve.ease(0, r[0], r[1], r[2]), r[0], 1e-12) << curve.name;
      EXPECT_NEAR(curve.ease(r[2], r[0], r[1], r[2]), r[0] + r[1], 1e-12) << curve.name;
    }
  }
  // Half-way, the in-out curves stand half-way.
  EXPECT_NEAR(EaseBackInOut(0.5, 0, 1, 1, kOvershoot), 0.5, 1e-12);
  EXPECT_NEAR(EaseBounceInOut(0.5, 0, 1, 1), 0.5, 1e-12);
}

TEST(Easing, BackOvershootsAndBounceIsContinuous) {
  double lowest = 0;
  for (int i = 0; i <= 1000; ++i) lowest = std::min(lowest, EaseBackIn(i / 1000.0, 0, 1, 1, kOvershoot));
  // The dip of about a tenth of the change lies near t = 0.42.
  EXPECT_NEAR(lowest, -0.1, 1e-3);
  double highest = 0;
  for (int i = 0; i <= 1000; ++i) highest = std::max(highest, EaseBackOut(i / 1000.0, 0, 1, 1, kOvershoot));
  EXPECT_NEAR(highest, 1.1, 1e-3);
  // The bounce pieces meet at these times, so both sides of each joint are compared.
  for (double edge : {1 / 2.75, 2 / 2.75, 2.5 / 2.75}) {
    double before = EaseBounceOut(edge - 1e-9, 0, 1, 1);
    double after = EaseBounceOut(edge, 0, 1, 1);
    EXPECT_NEAR(before, after, 1e-6) << edge;
    EXPECT_NEAR(after, 1.0, 1e-12) << edge;  // each bounce touches the end value
  }
}

}  // namespace
}  // namespace qel
