/*
 * Maps scene luminance to display luminance through two segmented splines in a row: the fixed C5
 * and a C9 belonging to the output transform. C9 starts as constant source rows, gets its points'
 * x by running scene luminances through C5, may be adapted to another range and peak, and is then
 * packed. The packed form feeds both the direct base-10 evaluation and the log2 tables, one of
 * which fits a cubic per cell to C9 after C5.
 */
#include "Canvas/Aces/AcesToneScale.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Canvas/Aces/AcesColor.h"

namespace dravolith::aces {

namespace {

// One side of a segmented spline: a quadratic B-spline through `intervals` + 3 coefficients read with a
// stride, between two points in log-log space.
struct SplineSide {
  // Borrowed, not owned. Plain arrays use a stride of 1, the packed OdtParameters 4, which walks
  // down one column of coefs.
  const float* coefs;
  int stride;
};

float Pow10(float x) { return std::pow(10.0f, x); }

// Takes a straight line beyond either end and a quadratic segment between them. Segment j reads
// coefficients j to j + 2, so seven intervals use entries 0 to 8. The points' x must rise strictly
// from above 0, since their logarithms' spans divide.
float EvaluateSegmentedSpline(float x, float floor, int intervals, SplineSide low, SplineSide high,
                              SplineMapPoint min_point, SplineMapPoint mid_point, SplineMapPoint max_point,
                              float slope_low, float slope_high) {
  if (!(x > 0.0f)) x = floor;  // NaN as well
  x = std::min(x, HALF_MAX);
  const float log_x = std::log10(x);
  const float log_min = std::log10(min_point.x);
  const float log_mid = std::log10(mid_point.x);
  const float log_max = std::log10(max_point.x);
  float log_y;
  if (log_x <= log_min) {
    log_y = std::log10(min_point.y) + slope_low * (log_x - log_min);
  } else if (log_x >= log_max) {
    log_y = std::log10(max_point.y) + slope_high * (log_x - log_max);
  } else {
    // The mid point itself belongs to the high side, at knot 0. For C5 at 0.18 that gives log y =
    // 0.5 * (-0.71855 + 2.08103) = 0.68124, so y = 4.8, the value on which the low side ends too.
    const bool below_mid = log_x < log_mid;
    const SplineSide side = below_mid ? low : high;
    const float from = below_mid ? log_min : log_mid;
    const float to = below_mid ? log_mid : log_max;
    const float knot = static_cast<float>(intervals) * (log_x - from) / (to - from);
    // Just below an end, rounding can bring knot up to intervals; the limit then reads the last
    // segment at t = 1 and not a coefficient further on.
    const int j = std::min(static_cast<int>(knot), intervals - 1);
    const float t = knot - static_cast<float>(j);
    const float c0 = side.coefs[j * side.stride];
    const float c1 = side.coefs[(j + 1) * side.stride];
    const float c2 = side.coefs[(j + 2) * side.stride];
    log_y = t * t * (0.5f * c0 - c1 + 0.5f * c2) + t * (c1 - c0) + 0.5f * (c0 + c1);
  }
  return Pow10(log_y);
}

constexpr float kRrtCoefsLow[6] = {-4.0f, -4.0f, -3.1573765773f, -0.4852499958f, 1.8477324706f, 1.8477324706f};
constexpr float kRrtCoefsHigh[6] = {-0.7185482425f, 2.0810307172f, 3.6681241237f, 4.0f, 4.0f, 4.0f};

// The stops count from a scene luminance of 0.18. The coefficients have to agree with the y
// values: in the first row the high side ends at 0.5 * (1.67461 + 1.68787) = 1.68124, the
// logarithm of 48.
struct OdtTableSource {
  const float* coefs_low;  // ten each
  float coefs_high[10];
  double min_stops, max_stops;
  float min_y, mid_y, max_y;
  float slope_low, slope_high;
};

// The first ACES 1.0 release's output transforms.
constexpr float kLow48[10] = {-1.6989700043f, -1.6989700043f, -1.4779f, -1.2291f, -0.8648f,
                              -0.4480f,       0.00518f,       0.4511080334f, 0.9113744414f, 0.9113744414f};
constexpr float kLow1000To4000[10] = {-2.3010299957f, -2.3010299957f, -1.9312f,      -1.5205f,      -1.0578f,
                                      -0.4668f,       0.11938f,       0.7088134201f, 1.2911865799f, 1.2911865799f};

constexpr OdtTableSource kOdtSources[4] = {
    {kLow48,
     {0.5154386965f, 0.8470437783f, 1.1358f, 1.3802f, 1.5197f, 1.5985f, 1.6467f, 1.6746091357f, 1.6878733390f,
      1.6878733390f},
     -6.5, 6.5, 0.02f, 4.8f, 48.0f, 0.0f, 0.04f},
    {kLow1000To4000,
     {0.8089132070f, 1.1910867930f, 1.5683f, 1.9483f, 2.3083f, 2.6384f, 2.8595f, 2.9872608805f, 3.0127391195f,
      3.0127391195f},
     -12.0, 10.0, 0.005f, 10.0f, 1000.0f, 0.0f, 0.06f},
    {kLow1000To4000,
     {0.8019952042f, 1.1980047958f, 1.5943f, 1.9973f, 2.3783f, 2.7684f, 3.0515f, 3.2746293562f, 3.3274306351f,
      3.3274306351f},
     -12.0, 11.0, 0.005f, 10.0f, 2000.0f, 0.0f, 0.12f},
    {kLow1000To4000,
     {0.7973186613f, 1.2026813387f, 1.6093f, 2.0108f, 2.4148f, 2.8179f, 3.1725f, 3.5344995451f, 3.6696204376f,
      3.6696204376f},
     -12.0, 12.0, 0.005f, 10.0f, 4000.0f, 0.0f, 0.3f},
};

// C9 takes C5's output, so its points' x are scene luminances sent through C5: 0.18 becomes 4.8,
// which the first table maps to 4.8 and the others to 10. The two luminances must be set before
// the points that read them.
OdtSplineTable MakeOdtTable(const OdtTableSource& source) {
  OdtSplineTable table;
  std::copy(source.coefs_low, source.coefs_low + 10, table.coefsLow);
  std::copy(std::begin(source.coefs_high), std::end(source.coefs_high), table.coefsHigh);
  table.minLuminance = MidGreyTimesStops(source.min_stops);
  table.maxLuminance = MidGreyTimesStops(source.max_stops);
  table.minPoint = {SegmentedSplineC5Forward(table.minLuminance), source.min_y};
  table.midPoint = {SegmentedSplineC5Forward(0.18f), source.mid_y};
  table.maxPoint = {SegmentedSplineC5Forward(table.maxLuminance), source.max_y};
  table.slopeLow = source.slope_low;
  table.slopeHigh = source.slope_high;
  return table;
}

OdtParameters Pack(const OdtSplineTable& table) {
  OdtParameters packed;
  for (int i = 0; i < 10; ++i) {
    packed.coefs[i][0] = table.coefsLow[i];
    packed.coefs[i][1] = table.coefsHigh[i];
  }
  packed.minPoint = table.minPoint;
  packed.midPoint = table.midPoint;
  packed.maxPoint = table.maxPoint;
  packed.slopeLow = table.slopeLow;
  packed.slopeHigh = table.slopeHigh;
  packed.minLuminance = table.minLuminance;
  packed.maxLuminance = table.maxLuminance;
  return packed;
}

// log2 10: the tables' base-10 logarithms turned into the base 2 of exp2.
constexpr double kLog2Of10 = 3.32192809488736234787;

// coefs read with a stride, intervals + 2 of them per side.
Log2SplineTable MakeLog2SplineTable(int intervals, float floor, const float* low, const float* high, int stride,
                                    SplineMapPoint min_point, SplineMapPoint mid_point, SplineMapPoint max_point,
                                    float slope_low, float slope_high) {
  Log2SplineTable table;
  table.intervals = intervals;
  table.floor = floor;
  const double log_min = std::log2(static_cast<double>(min_point.x));
  const double log_mid = std::log2(static_cast<double>(mid_point.x));
  const double log_max = std::log2(static_cast<double>(max_point.x));
  // Knots per stop. C5 has 3 intervals over 15 stops below its mid point and 3 over 18 above: 0.2
  // and 1/6.
  const double knots_low = intervals / (log_mid - log_min);
  const double knots_high = intervals / (log_max - log_mid);
  table.knots[0] = static_cast<float>(log_min);
  table.knots[1] = static_cast<float>(log_mid);
  table.knots[2] = static_cast<float>(knots_low);
  table.knots[3] = static_cast<float>(knots_high);

  // Of the two lines stored below, entry 0 is read with t = knot + 1, so t is 1 at the minimum and
  // C has one step taken off; the last entry has t = 0 at the maximum.
  auto set = [&table](int entry, double a, double b, double c) {
    table.segments[entry][0] = static_cast<float>(a);
    table.segments[entry][1] = static_cast<float>(b);
    table.segments[entry][2] = static_cast<float>(c);
    table.segments[entry][3] = 0.0f;
  };
  // The slopes are in log y per log x, the same in any base; t runs in knots.
  const double line_low = slope_low / knots_low;
  set(0, 0.0, line_low, std::log2(static_cast<double>(min_point.y)) - line_low);
  for (int side = 0; side < 2; ++side) {
    const float* coefs = side == 0 ? low : high;
    for (int j = 0; j < intervals; ++j) {
      const double c0 = coefs[j * stride], c1 = coefs[(j + 1) * stride], c2 = coefs[(j + 2) * stride];
      set(1 + side * intervals + j, (0.5 * c0 - c1 + 0.5 * c2) * kLog2Of10, (c1 - c0) * kLog2Of10,
          0.5 * (c0 + c1) * kLog2Of10);
    }
  }
  set(2 * intervals + 1, 0.0, slope_high / knots_high, std::log2(static_cast<double>(max_point.y)));
  return table;
}

// log2 y of a table's spline at u = log2 x: in float as the GPU computes it, in double for the samples the
// combined table is fitted to.
template <typename Real>
Real EvaluateLog2SplineAt(const Log2SplineTable& table, Real u) {
  // One index covers lines and segments. The low side's j runs from -1, the line, to n - 1, the
  // high side's from 0 to n, the line: with n = 3, entries 0 to 3 and 4 to 7.
  const bool high = u >= table.knots[1];
  const Real n = static_cast<Real>(table.intervals);
  const Real knot = high ? (u - table.knots[1]) * table.knots[3] : (u - table.knots[0]) * table.knots[2];
  const Real j = high ? std::min(std::floor(knot), n) : std::clamp(std::floor(knot), Real(-1), n - Real(1));
  const Real t = knot - j;
  const float* s = table.segments[static_cast<int>(j) + (high ? table.intervals + 1 : 1)];
  return (s[0] * t + s[1]) * t + s[2];
}

}  // namespace

// The points and the floor repeat those of SegmentedSplineC5Forward; a change to one needs the
// same change in the other.
Log2SplineTable MakeLog2SplineTableC5() {
  return MakeLog2SplineTable(3, 0x1p-14f, kRrtCoefsLow, kRrtCoefsHigh, 1, {MidGreyTimesStops(-15.0), 0.0001f},
                             {0.18f, 4.8f}, {MidGreyTimesStops(18.0), 10000.0f}, 0.0f, 0.0f);
}

Log2SplineTable MakeLog2SplineTableC9(const OdtParameters& parameters) {
  return MakeLog2SplineTable(7, 0.0001f, &parameters.coefs[0][0], &parameters.coefs[0][1], 4, parameters.minPoint,
                             parameters.midPoint, parameters.maxPoint, parameters.slopeLow, parameters.slopeHigh);
}

float EvaluateLog2Spline(const Log2SplineTable& table, float x) {
  if (!(x > 0.0f)) x = table.floor;  // NaN as well
  return std::exp2(EvaluateLog2SplineAt(table, std::log2(std::min(x, HALF_MAX))));
}

// Samples C9 after C5 at four places in each cell and stores the cubic through them. C5 yields a
// finite logarithm here, which goes straight into C9 without exp2, log2 or C9's floor.
Log2ToneScaleTable MakeLog2ToneScaleTable(const OdtParameters& parameters) {
  const Log2SplineTable c5 = MakeLog2SplineTableC5();
  const Log2SplineTable c9 = MakeLog2SplineTableC9(parameters);
  Log2ToneScaleTable table;
  table.floor = c5.floor;
  table.origin = c5.knots[0];
  // The cubic through four points of a cell, in powers of t: the sum of each value times its Lagrange basis.
  // The ends are read a little inside the cell: where an adapted output spline's end point falls on a
  // cell edge, the spline jumps to its line there (to within the rounding of its knot), and each cell must
  // hold its own side.
  constexpr double kNodes[4] = {1e-3, 0.25, 0.75, 1.0 - 1e-3};
  // basis[k] is the cubic that is 1 at node k and 0 at the other three; it depends on the nodes
  // alone, so the cells share it.
  double basis[4][4] = {};
  for (int k = 0; k < 4; ++k) {
    double poly[4] = {1.0, 0.0, 0.0, 0.0};  // by ascending power
    int degree = 0;
    for (int m = 0; m < 4; ++m) {
      if (m == k) continue;
      const double scale = 1.0 / (kNodes[k] - kNodes[m]);
      ++degree;
      // Multiplies by (t - node m) * scale in place. p runs downwards because poly[p - 1] must
      // still hold its old value when poly[p] is formed.
      for (int p = degree; p >= 0; --p) poly[p] = ((p > 0 ? poly[p - 1] : 0.0) - kNodes[m] * poly[p]) * scale;
    }
    std::copy(std::begin(poly), std::end(poly), basis[k]);
  }
  for (int cell = 0; cell < Log2ToneScaleTable::kCells; ++cell) {
    double coefficients[4] = {};
    for (int k = 0; k < 4; ++k) {
      const double u = table.origin + (cell + kNodes[k]) / Log2ToneScaleTable::kCellsPerStop;
      const double value = EvaluateLog2SplineAt(c9, EvaluateLog2SplineAt(c5, u));
      for (int p = 0; p < 4; ++p) coefficients[p] += value * basis[k][p];
    }
    for (int p = 0; p < 4; ++p) table.cells[cell][p] = static_cast<float>(coefficients[3 - p]);
  }
  return table;
}

float EvaluateLog2ToneScale(const Log2ToneScaleTable& table, float x) {
  if (!(x > 0.0f)) x = table.floor;  // NaN as well
  const float u = std::log2(std::min(x, HALF_MAX));
  constexpr float kCells = static_cast<float>(Log2ToneScaleTable::kCells);
  // The clamp keeps both ends flat. An x of 65504 lies about 33.47 stops above the origin, so c is
  // cut from about 535.6 to 528, j is 527 and t is 1.
  const float c = std::clamp((u - table.origin) * static_cast<float>(Log2ToneScaleTable::kCellsPerStop), 0.0f, kCells);
  const float j = std::min(std::floor(c), kCells - 1.0f);
  const float t = c - j;
  const float* s = table.cells[static_cast<int>(j)];
  return std::exp2(((s[0] * t + s[1]) * t + s[2]) * t + s[3]);
}

float MidGreyTimesStops(double stops) { return static_cast<float>(static_cast<double>(0.18f) * std::exp2(stops)); }

float SegmentedSplineC5Forward(float x) {
  static const SplineMapPoint min_point = {MidGreyTimesStops(-15.0), 0.0001f};
  static const SplineMapPoint max_point = {MidGreyTimesStops(18.0), 10000.0f};
  return EvaluateSegmentedSpline(x, 0x1p-14f, 3, {kRrtCoefsLow, 1}, {kRrtCoefsHigh, 1}, min_point, {0.18f, 4.8f},
                                 max_point, 0.0f, 0.0f);
}

float SegmentedSplineC9Forward(float x, const OdtParameters& parameters) {
  return EvaluateSegmentedSpline(x, 0.0001f, 7, {&parameters.coefs[0][0], 4}, {&parameters.coefs[0][1], 4},
                                 parameters.minPoint, parameters.midPoint, parameters.maxPoint, parameters.slopeLow,
                                 parameters.slopeHigh);
}

const OdtSplineTable& GetOdtSplineTable(int index) {
  // Set up on the first call, once even with several threads; the returned reference stays valid
  // for the life of the process.
  static const OdtSplineTable tables[4] = {MakeOdtTable(kOdtSources[0]), MakeOdtTable(kOdtSources[1]),
                                           MakeOdtTable(kOdtSources[2]), MakeOdtTable(kOdtSources[3])};
  return tables[index >= 0 && index < 4 ? index : 0];
}

// Keeps minPoint.y, midPoint.x and both slopes of the table. The luminances and the scale must be
// above 0, and the scaled mid must lie above minPoint.y and below the new peak, or the spans
// divided by below vanish or turn negative.
OdtSplineTable AdaptOdtSpline(const OdtSplineTable& table, float min_luminance, float max_scene_luminance,
                              float max_display_luminance, float mid_grey_scale) {
  OdtSplineTable adapted = table;
  adapted.maxPoint = {SegmentedSplineC5Forward(max_scene_luminance), max_display_luminance};
  adapted.maxLuminance = max_scene_luminance;
  adapted.minPoint.x = SegmentedSplineC5Forward(min_luminance);
  adapted.minLuminance = min_luminance;
  adapted.midPoint.y = table.midPoint.y * mid_grey_scale;

  // Stretch each half about its fixed end so that it meets the new mid and maximum luminances.
  const double log_min_y = std::log10(static_cast<double>(table.minPoint.y));
  const double log_old_mid_y = std::log10(static_cast<double>(table.midPoint.y));
  const double log_new_mid_y = std::log10(static_cast<double>(adapted.midPoint.y));
  const double log_old_max_y = std::log10(static_cast<double>(table.maxPoint.y));
  const double log_new_max_y = std::log10(static_cast<double>(adapted.maxPoint.y));
  // Old span over new, so dividing by it stretches. Doubling a mid of 10 over a minimum of 0.005
  // gives 3.30103 / 3.60206 = 0.91643, and a coefficient of 1 moves to 1.30103, the logarithm of
  // 20.
  const float s_low = static_cast<float>((log_old_mid_y - log_min_y) / (log_new_mid_y - log_min_y));
  for (int i = 0; i < 10; ++i) {
    adapted.coefsLow[i] = static_cast<float>((table.coefsLow[i] - log_min_y) / s_low + log_min_y);
  }
  const float s_high = static_cast<float>((log_old_max_y - log_old_mid_y) / (log_new_max_y - log_new_mid_y));
  float h[10];
  for (int i = 0; i < 10; ++i) h[i] = static_cast<float>((table.coefsHigh[i] - log_old_mid_y) / s_high + log_new_mid_y);

  // The high half starts where the low half ends, with its slope, and eases into the stretched
  // coefficients by the last one.
  const float l7 = adapted.coefsLow[7];
  const float l8 = adapted.coefsLow[8];
  const float log_min_x = std::log10(adapted.minPoint.x);
  const float log_mid_x = std::log10(adapted.midPoint.x);
  const float log_max_x = std::log10(adapted.maxPoint.x);
  // The low half ends on this mean, rising by l8 - l7 per knot. Knots of the high half have
  // another width in log x, so the rise is scaled by the ratio of the spans; high[0] and high[1]
  // then take this mean and this difference.
  const float value = (l7 + l8) / 2.0f;
  const float slope = (l8 - l7) * (log_max_x - log_mid_x) / (log_mid_x - log_min_x);
  float* high = adapted.coefsHigh;
  high[0] = value - slope / 2.0f;
  high[1] = value + slope / 2.0f;
  high[2] = high[1] + (7.0f * (h[2] - h[1]) + slope + (h[0] - 2.0f * h[1] + h[2])) / 8.0f;
  // Rearranged, high[i + 2] = h[i + 2] + (7 - i) / 8 * (high[i + 1] - h[i + 1]). The offset from
  // the plain stretch h shrinks by 6/8, then 5/8, down to 0, so high[9] lands on h[9]. Each step
  // reads the one before, so the order is fixed.
  for (int i = 1; i <= 7; ++i) {
    const float fi = static_cast<float>(i);
    high[i + 2] = high[i + 1] + ((fi + 1.0f) * (h[i + 2] - high[i + 1]) + (7.0f - fi) * (h[i + 2] - h[i + 1])) / 8.0f;
  }
  return adapted;
}

// Kinds 0 to 3 ignore the other four arguments and return the table unadapted.
OdtParameters BuildOdtParameters(int odt_kind, float min_stops, float max_stops, float max_luminance,
                                 float mid_grey_scale) {
  if (odt_kind < 0 || odt_kind >= kOdtKindCount) odt_kind = 0;
  if (odt_kind < 4) return Pack(GetOdtSplineTable(odt_kind));
  // Kind 5 starts from row 1, for example; minimum stops of 0 then become -12, a scene luminance
  // of 0.18 / 4096, about 0.000044.
  const int table = odt_kind - 4;
  const OdtTableSource& defaults = kOdtSources[table];
  // The comparisons also send NaN to the defaults.
  const double min = min_stops < 0.0f ? min_stops : defaults.min_stops;
  const double max = max_stops > 0.0f ? max_stops : defaults.max_stops;
  const float peak = max_luminance > 0.0f ? max_luminance : defaults.max_y;
  const float scale = mid_grey_scale > 0.0f ? mid_grey_scale : 1.0f;
  return Pack(AdaptOdtSpline(GetOdtSplineTable(table), MidGreyTimesStops(min), MidGreyTimesStops(max), peak, scale));
}

}  // namespace dravolith::aces
