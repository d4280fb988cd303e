#pragma once
// Back and Bounce easing curves: time t, begin value b, change c, duration d, overshoot s.
namespace qel {

double EaseBackIn(double t, double b, double c, double d, double s);
double EaseBackOut(double t, double b, double c, double d, double s);
double EaseBackInOut(double t, double b, double c, double d, double s);
double EaseBounceOut(double t, double b, double c, double d);
double EaseBounceIn(double t, double b, double c, double d);
double EaseBounceInOut(double t, double b, double c, double d);

}  // namespace qel
