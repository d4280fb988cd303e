/*
 * Builds a cubic spline from knots and evaluates it. Set() checks and copies the knots, then
 * solves a tridiagonal system for the second derivative at each knot; Evaluate() needs just those
 * and the knots to form the cubic of one interval. Every failure, in the input or in the solver,
 * ends in MakeEmpty(), so a rejected Set() also discards the curve held before.
 */
#include "QelCore/CubicSpline.h"

#include <algorithm>
#include <optional>

namespace qel {

namespace {

// The matrix is stored column by column, three values each: above the diagonal, the diagonal,
// below it. No pivoting: the systems built here are diagonally dominant or close to it.
std::optional<std::vector<double>> SolveTridiagonal(int n, std::vector<double> matrix, std::vector<double> rhs) {
  // Row j has its elements in below(j - 1), diagonal(j) and above(j + 1). The first column's above
  // slot and the last column's below slot lie outside the matrix and are not used.
  auto above = [&](int column) -> double& { return matrix[column * 3]; };
  auto diagonal = [&](int column) -> double& { return matrix[column * 3 + 1]; };
  auto below = [&](int column) -> double& { return matrix[column * 3 + 2]; };
  for (int j = 0; j < n; ++j) {
    if (diagonal(j) == 0.0) return std::nullopt;
  }
  // Forward elimination subtracts a multiple of the previous row from each row. The below values
  // are not zeroed, as back substitution does not read them.
  for (int j = 1; j < n; ++j) {
    double factor = below(j - 1) / diagonal(j - 1);
    diagonal(j) -= factor * above(j);
    rhs[j] -= factor * rhs[j - 1];
    // Elimination can still cancel a diagonal out; dividing by it would fill the spline with infinities.
    if (diagonal(j) == 0.0) return std::nullopt;
  }
  std::vector<double> result(n);
  result[n - 1] = rhs[n - 1] / diagonal(n - 1);
  // Runs upwards from the last row, since each unknown depends on the one after it.
  for (int j = n - 2; j >= 0; --j) result[j] = (rhs[j] - result[j + 1] * above(j + 1)) / diagonal(j);
  return result;
}

}  // namespace

CubicSpline::CubicSpline() { Set(2, {0.0, 1.0}, {0.0, 1.0}, 0, 0.0, 0, 0.0); }

void CubicSpline::MakeEmpty() {
  x_.clear();
  y_.clear();
  second_derivatives_.clear();
  count_ = 0;
}

void CubicSpline::Set(int count, const std::vector<double>& x, const std::vector<double>& y, int first_condition,
                      double first_value, int last_condition, double last_value) {
  bool valid = count >= 2 && x.size() == static_cast<size_t>(count) && y.size() == static_cast<size_t>(count) &&
               first_condition >= 0 && first_condition <= 2 && last_condition >= 0 && last_condition <= 2;
  for (int i = 0; valid && i + 1 < count; ++i) {
    if (!(x[i] < x[i + 1])) valid = false;  // also refuses NaN
  }
  if (!valid) {
    MakeEmpty();
    return;
  }
  x_ = x;
  y_ = y;
  count_ = count;
  ComputeSecondDerivatives(first_condition, first_value, last_condition, last_value);
}

void CubicSpline::ComputeSecondDerivatives(int first_condition, double first_value, int last_condition,
                                           double last_value) {
  const int n = count_;
  // With two knots, both end rows would say the same thing, that the two second derivatives are
  // equal. That system is singular and would empty the spline; zeros give the straight line
  // instead.
  if (n == 2 && first_condition == 0 && last_condition == 0) {
    second_derivatives_.assign(2, 0.0);
    return;
  }
  auto h = [&](int i) { return x_[i + 1] - x_[i]; };
  std::vector<double> matrix(static_cast<size_t>(n) * 3, 0.0);
  std::vector<double> rhs(n, 0.0);
  // Element (row, column) of the tridiagonal system, in its column-wise storage.
  auto at = [&](int row, int column) -> double& { return matrix[column * 3 + 1 + (row - column)]; };

  // The first row. Condition 1 sets the slope of the first cubic at its left knot equal to
  // first_value; condition 0 says m0 - m1 = 0.
  switch (first_condition) {
    case 0:
      at(0, 0) = 1.0;
      at(0, 1) = -1.0;
      break;
    case 1:
      at(0, 0) = h(0) / 3.0;
      at(0, 1) = h(0) / 6.0;
      rhs[0] = (y_[1] - y_[0]) / h(0) - first_value;
      break;
    default:
      at(0, 0) = 1.0;
      rhs[0] = first_value;
      break;
  }
  // Each inner row makes the slopes of the two neighbouring cubics meet at knot i; the right side
  // is the change in chord slope. Knots (0, 0), (1, 1), (2, 0) with natural ends give 2/3 * m =
  // -2, so m = -3.
  for (int i = 1; i < n - 1; ++i) {
    at(i, i - 1) = h(i - 1) / 6.0;
    at(i, i) = (x_[i + 1] - x_[i - 1]) / 3.0;
    at(i, i + 1) = h(i) / 6.0;
    rhs[i] = (y_[i + 1] - y_[i]) / h(i) - (y_[i] - y_[i - 1]) / h(i - 1);
  }
  switch (last_condition) {
    case 0:
      at(n - 1, n - 2) = -1.0;
      at(n - 1, n - 1) = 1.0;
      break;
    case 1:
      at(n - 1, n - 2) = h(n - 2) / 6.0;
      at(n - 1, n - 1) = h(n - 2) / 3.0;
      rhs[n - 1] = last_value - (y_[n - 1] - y_[n - 2]) / h(n - 2);
      break;
    default:
      at(n - 1, n - 1) = 1.0;
      rhs[n - 1] = last_value;
      break;
  }
  std::optional<std::vector<double>> solved = SolveTridiagonal(n, std::move(matrix), std::move(rhs));
  if (!solved) {
    MakeEmpty();
    return;
  }
  second_derivatives_ = std::move(*solved);
}

double CubicSpline::Evaluate(double x) const {
  if (count_ < 2) return 0.0;
  const int n = count_;
  x = std::clamp(x, x_[0], x_[n - 1]);
  int i = 0;
  while (i < n - 1 && !(x < x_[i + 1])) ++i;
  // At the last knot the search runs past the final interval, so it steps back to that one.
  if (i >= n - 1) i = n - 2;
  const double h = x_[i + 1] - x_[i];
  const double t = x - x_[i];
  const double* m = second_derivatives_.data();
  // The interval's cubic in powers of t, nested. For the knots (0, 0), (1, 1), (2, 0) with natural
  // ends, x = 0.5 gives 0.5 * (1.5 - 0.125) = 0.6875.
  return y_[i] + t * ((y_[i + 1] - y_[i]) / h - (m[i] / 3.0 + m[i + 1] / 6.0) * h +
                      t * (m[i] / 2.0 + t * (m[i + 1] - m[i]) / (6.0 * h)));
}

}  // namespace qel
