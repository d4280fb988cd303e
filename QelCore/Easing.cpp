/*
 * Computes eased values from elapsed time, without state or clamping of t; d must not be zero. The
 * bounce-in and in-out curves are mirrored or halved from EaseBounceOut.
 */
#include "QelCore/Easing.h"

namespace qel {

double EaseBackIn(double t, double b, double c, double d, double s) {
  double u = t / d;
  return c * u * u * ((s + 1) * u - s) + b;
}

double EaseBackOut(double t, double b, double c, double d, double s) {
  double u = t / d - 1;
  return c * (u * u * ((s + 1) * u + s) + 1) + b;
}

double EaseBackInOut(double t, double b, double c, double d, double s) {
  double s2 = s * 1.525;
  // Here u runs from 0 to 2, one unit for each half of the curve.
  double u = t / (d / 2);
  if (u < 1) return (c / 2) * (u * u * ((s2 + 1) * u - s2)) + b;
  u -= 2;
  return (c / 2) * (u * u * ((s2 + 1) * u + s2) + 2) + b;
}

// Four parabolas with the same curvature. 7.5625 is 2.75 squared, so the first reaches 1 at u = 1
// / 2.75; the later ones dip to 0.75, 0.9375 and 0.984375.
double EaseBounceOut(double t, double b, double c, double d) {
  double u = t / d;
  if (u < 1 / 2.75) return c * (7.5625 * u * u) + b;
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
}

double EaseBounceIn(double t, double b, double c, double d) { return c - EaseBounceOut(d - t, 0, c, d) + b; }

double EaseBounceInOut(double t, double b, double c, double d) {
  if (t < d / 2) return (c - EaseBounceOut(d - 2 * t, 0, c, d)) * 0.5 + b;
  return EaseBounceOut(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b;
}

}  // namespace qel
