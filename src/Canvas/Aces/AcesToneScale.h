#pragma once
// The ACES 1.0 tone scales: the reference rendering's six-coefficient segmented spline (c5) and the
// output transforms' ten-coefficient splines (c9) for 48, 1000, 2000 and 4000 cd/m^2, adapted on request
// to a chosen range of scene luminance and a peak display luminance. Spline coefficients are base-10
// logarithms of luminance; the points' y are luminances.
#include <cstdint>

namespace dravolith::aces {

struct SplineMapPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// The nine-knot spline of one output transform.
struct OdtSplineTable {
  float coefsLow[10] = {};
  float coefsHigh[10] = {};
  SplineMapPoint minPoint;
  SplineMapPoint midPoint;
  SplineMapPoint maxPoint;
  float slopeLow = 0.0f;
  float slopeHigh = 0.0f;
  // The scene luminances at the two ends of the range.
  float minLuminance = 0.0f;
  float maxLuminance = 0.0f;
};

// The spline packed as the parameterised pass's constants take it.
struct OdtParameters {
  float coefs[10][4] = {};  // (coefsLow[i], coefsHigh[i], 0, 0)
  SplineMapPoint minPoint;
  SplineMapPoint midPoint;
  SplineMapPoint maxPoint;
  float slopeLow = 0.0f;
  float slopeHigh = 0.0f;
  float minLuminance = 0.0f;
  float maxLuminance = 0.0f;
};
static_assert(sizeof(OdtParameters) == 200);

// ODT kinds: 0 to 3 the 48, 1000, 2000 and 4000 cd/m^2 tables as they stand, 4 to 7 the same tables
// adapted to a range. Any other kind acts as 0.
inline constexpr int kOdtKindCount = 8;

// The tables of kinds 0 to 3, built once per process; an index outside 0..3 reads the 48 cd/m^2 one.
const OdtSplineTable& GetOdtSplineTable(int index);

// 0.18 * 2^stops, in double, rounded once to single precision.
float MidGreyTimesStops(double stops);

// Both splines take x <= 0 and NaN at their floors (2^-14 and 0.0001) and values above 65504 as 65504, so
// the result is always finite.
float SegmentedSplineC5Forward(float x);
float SegmentedSplineC9Forward(float x, const OdtParameters& parameters);

// A segmented spline laid out for the GPU, which evaluates it in log2 space with one table read: a value
// x goes to u = log2 x, below log2 mid.x to the low side's knot (u - log2 min.x) * knots below, else to
// the high side's (u - log2 mid.x) * knots above; the entry of its segment gives, for the knot's fraction
// t, log2 y = (A t + B) t + C. Entry 0 is the straight line below the minimum (t = knot + 1), 1 to n the
// low side's n segments, n + 1 to 2n the high side's, 2n + 1 the straight line above the maximum
// (t = knot - n).
struct Log2SplineTable {
  static constexpr int kMaxIntervals = 7;
  int intervals = 0;
  float floor = 0.0f;  // what x <= 0 and NaN read as
  // log2 min.x, log2 mid.x, knots per log2 unit below and above the mid point.
  float knots[4] = {};
  float segments[2 * kMaxIntervals + 2][4] = {};  // (A, B, C, 0)
};

Log2SplineTable MakeLog2SplineTableC5();
Log2SplineTable MakeLog2SplineTableC9(const OdtParameters& parameters);
// The table's spline at x, computed as the GPU computes it: the twin of SegmentedSplineC5Forward and
// SegmentedSplineC9Forward to within float rounding.
float EvaluateLog2Spline(const Log2SplineTable& table, float x);

// Both tone scales of the parameterised pass, an output transform's spline after the reference
// rendering's, as one table over u = log2 x: one read per channel instead of one per spline. Its cells are
// 1/16 stop wide from the reference spline's minimum, so that spline's knots (5 and 6 stops apart) fall on
// cell edges; each cell holds a cubic in its fraction t, log2 y = ((A t + B) t + C) t + D, that meets the
// two splines at the cell's ends and a quarter and three quarters in (within about 6e-6 in log2 beside the
// output spline's knots). The reference spline is flat beyond both of its ends, and so is the table.
struct Log2ToneScaleTable {
  static constexpr int kCellsPerStop = 16;
  static constexpr int kStops = 33;
  static constexpr int kCells = kStops * kCellsPerStop;
  float floor = 0.0f;   // what x <= 0 and NaN read as
  float origin = 0.0f;  // log2 of the reference spline's minimum x
  float cells[kCells][4] = {};
};

Log2ToneScaleTable MakeLog2ToneScaleTable(const OdtParameters& parameters);
// SegmentedSplineC9Forward(SegmentedSplineC5Forward(x)) from the table, computed as the GPU computes it.
float EvaluateLog2ToneScale(const Log2ToneScaleTable& table, float x);

OdtSplineTable AdaptOdtSpline(const OdtSplineTable& table, float min_luminance, float max_scene_luminance,
                              float max_display_luminance, float mid_grey_scale);

// Kinds 4 to 7 take minimum stops below 0, maximum stops above 0 and maximum luminance above 0 as given
// and otherwise the kind's defaults (-6.5 / -12 / -12 / -12, 6.5 / 10 / 11 / 12, 48 / 1000 / 2000 / 4000);
// a mid-grey scale that is not above 0 counts as 1.
OdtParameters BuildOdtParameters(int odt_kind, float min_stops, float max_stops, float max_luminance,
                                 float mid_grey_scale);

}  // namespace dravolith::aces
