/*
 * Checks the cubic spline through its knots, its end conditions and its handling of bad input.
 * Each test loads knots with Set and then reads the curve through Evaluate or the second
 * derivatives at the knots. Set replaces the whole curve, so one object can be loaded repeatedly,
 * even after a rejected call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QelCore/CubicSpline.h"

namespace qel {
namespace {

// Central difference over 1e-6 on each side. Callers stay 1e-5 inside the end knots, because the
// curve is clamped outside them and would flatten the result.
double Slope(const CubicSpline& s, double x) { return (s.Evaluate(x + 1e-6) - s.Evaluate(x - 1e-6)) / 2e-6; }

TEST(CubicSpline, NewSplineIsTheClampedLine) {
  CubicSpline s;
  struct Case {
    double x, y;
  };
  for (Case c : {Case{0.25, 0.25}, Case{-3, 0}, Case{7, 1}, Case{1, 1}, Case{0, 0}}) EXPECT_DOUBLE_EQ(s.Evaluate(c.x), c.y);
}

TEST(CubicSpline, EndConditions) {
  CubicSpline s;
  // Each end takes a condition and a value: 2 fixes the second derivative, 1 fixes the slope, and
  // 0 copies the neighbour's second derivative.
  s.Set(2, {0, 1}, {0, 2}, 2, 0, 2, 0);
  EXPECT_DOUBLE_EQ(s.Evaluate(0.3), 0.6);

  s.Set(3, {0, 1, 2}, {0, 1, 0}, 2, 0, 2, 0);
  ASSERT_EQ(s.GetSecondDerivatives().size(), 3u);
  // With unit steps and zero ends, 4 * m = 6 * (-1 - 1), so m = -3. At 0.5 the chord's 0.5 then
  // gains 3 * 0.375 / 6 = 0.1875.
  EXPECT_NEAR(s.GetSecondDerivatives()[1], -3, 1e-12);
  EXPECT_NEAR(s.Evaluate(0.5), 0.6875, 1e-12);
  EXPECT_DOUBLE_EQ(s.Evaluate(2), 0);  // exactly at the last knot: the last interval

  // Slope 0 at both ends, and a given slope where asked.
  s.Set(4, {0, 1, 2, 4}, {1, 3, 2, 5}, 1, 0, 1, 0);
  EXPECT_NEAR(Slope(s, 1e-5), 0, 1e-3);
  EXPECT_NEAR(Slope(s, 4 - 1e-5), 0, 1e-3);
  s.Set(4, {0, 1, 2, 4}, {1, 3, 2, 5}, 1, -2, 1, 0.5);
  EXPECT_NEAR(Slope(s, 1e-5), -2, 1e-3);
  EXPECT_NEAR(Slope(s, 4 - 1e-5), 0.5, 1e-3);

  // Condition 0: the end second derivatives equal their neighbours'.
  s.Set(5, {0, 0.5, 1.5, 2, 3}, {0, 1, -1, 0.5, 2}, 0, 0, 0, 0);
  const std::vector<double>& m = s.GetSecondDerivatives();
  EXPECT_NEAR(m[0], m[1], 1e-12);
  EXPECT_NEAR(m[4], m[3], 1e-12);
  // A given second derivative at each end.
  s.Set(4, {0, 1, 2, 3}, {0, 1, 0, 1}, 2, 1.5, 2, -2);
  EXPECT_DOUBLE_EQ(s.GetSecondDerivatives().front(), 1.5);
  EXPECT_DOUBLE_EQ(s.GetSecondDerivatives().back(), -2);
}

TEST(CubicSpline, InterpolatesEveryKnotAndIsSmooth) {
  const std::vector<double> x = {0, 0.1, 0.35, 0.5, 0.8, 1};
  const std::vector<double> y = {0, 0.3, 0.2, 0.6, 0.9, 1};
  for (int first = 0; first <= 2; ++first) {
    for (int last = 0; last <= 2; ++last) {
      CubicSpline s;
      s.Set(6, x, y, first, 0, last, 0);
      ASSERT_FALSE(s.IsEmpty());
      for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(s.Evaluate(x[i]), y[i], 1e-12) << first << last << i;
      // The first derivative is continuous through the inner knots.
      for (size_t i = 1; i + 1 < x.size(); ++i) {
        // One-sided quotients differ by about the second derivative times 1e-7 even on a smooth
        // curve, hence the looser tolerance.
        double left = (s.Evaluate(x[i]) - s.Evaluate(x[i] - 1e-7)) / 1e-7;
        double right = (s.Evaluate(x[i] + 1e-7) - s.Evaluate(x[i])) / 1e-7;
        EXPECT_NEAR(left, right, 1e-4) << first << last << i;
      }
    }
  }
}

TEST(CubicSpline, InvalidKnotsLeaveItEmpty) {
  struct Case {
    const char* what;
    int count;
    std::vector<double> x, y;
    int first, last;
  };
  // Each row breaks one rule. NaN needs its own row because every ordering comparison with it is
  // false.
  const Case cases[] = {
      {"one knot", 1, {0}, {0}, 0, 0},
      {"equal x", 3, {0, 1, 1}, {0, 1, 2}, 0, 0},
      {"decreasing x", 2, {1, 0}, {0, 1}, 0, 0},
      {"NaN x", 2, {0, NAN}, {0, 1}, 0, 0},
      {"count does not match", 3, {0, 1}, {0, 1}, 0, 0},
      {"y too short", 2, {0, 1}, {0}, 0, 0},
      {"bad first condition", 2, {0, 1}, {0, 1}, 3, 0},
      {"bad last condition", 2, {0, 1}, {0, 1}, 0, -1},
  };
  for (const Case& c : cases) {
    CubicSpline s;
    s.Set(c.count, c.x, c.y, c.first, 0, c.last, 0);
    EXPECT_TRUE(s.IsEmpty()) << c.what;
    EXPECT_EQ(s.Evaluate(0.5), 0.0) << c.what;
    s.Set(2, {0, 1}, {1, 1}, 0, 0, 0, 0);  // valid knots bring it back
    EXPECT_DOUBLE_EQ(s.Evaluate(0.5), 1.0) << c.what;
  }
}

}  // namespace
}  // namespace qel
