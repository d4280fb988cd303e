#pragma once
// An interpolating cubic spline through knots (x strictly increasing), with a condition at each end:
// 0 the second derivative equals its neighbour's, 1 the slope equals the value, 2 the second
// derivative equals the value (0 gives the natural spline). Invalid knots leave the spline empty,
// and an empty spline evaluates to 0.
#include <vector>

namespace qel {

class CubicSpline {
 public:
  // The straight line y = x through (0, 0) and (1, 1).
  CubicSpline();

  void Set(int count, const std::vector<double>& x, const std::vector<double>& y, int first_condition,
           double first_value, int last_condition, double last_value);
  // x is clamped to the knots' range.
  double Evaluate(double x) const;

  bool IsEmpty() const { return count_ == 0; }
  const std::vector<double>& GetSecondDerivatives() const { return second_derivatives_; }

 private:
  void ComputeSecondDerivatives(int first_condition, double first_value, int last_condition, double last_value);
  void MakeEmpty();

  std::vector<double> x_;
  std::vector<double> y_;
  std::vector<double> second_derivatives_;
  int count_ = 0;
};

}  // namespace qel
