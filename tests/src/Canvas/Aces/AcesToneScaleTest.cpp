// The ACES tone scales: the reference rendering's spline, the four output-transform tables and their
// adaptation to a range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "Canvas/Aces/AcesToneScale.h"

namespace dravolith::aces {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float C9(float x, const OdtParameters& p) { return SegmentedSplineC9Forward(x, p); }

// log10 of the spline against log10 x, for slopes.
double LogC9(double log_x, const OdtParameters& p) {
  return std::log10(C9(static_cast<float>(std::pow(10.0, log_x)), p));
}

bool SameBytes(const OdtParameters& a, const OdtParameters& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(AcesToneScale, ReferenceSplineMapsMidGreyAndTakesBadInputAtItsEnds) {
  EXPECT_FLOAT_EQ(SegmentedSplineC5Forward(0.18f), 4.8f);
  EXPECT_NEAR(SegmentedSplineC5Forward(MidGreyTimesStops(-15)), 0.0001f, 1e-9f);
  EXPECT_NEAR(SegmentedSplineC5Forward(MidGreyTimesStops(18)), 10000.0f, 0.01f);

  const float floor = SegmentedSplineC5Forward(0x1p-14f);
  for (float x : {0.0f, -1.0f, -kInf, kNaN}) EXPECT_EQ(SegmentedSplineC5Forward(x), floor) << x;
  for (float x : {65504.0f, 1e6f, 3e38f, kInf}) EXPECT_NEAR(SegmentedSplineC5Forward(x), 10000.0f, 0.01f) << x;

  // Rising from end to end, without steps between knots.
  float previous = SegmentedSplineC5Forward(MidGreyTimesStops(-16));
  for (double stops = -16; stops <= 19; stops += 1.0 / 64) {
    const float y = SegmentedSplineC5Forward(MidGreyTimesStops(stops));
    EXPECT_GE(y, previous) << stops;
    EXPECT_LT(y, previous * 1.08f) << stops;
    previous = y;
  }
}

struct TableCase {
  int kind;
  double min_stops, max_stops;
  float min_y, mid_y, max_y, slope_high;
};

constexpr TableCase kTables[] = {
    {0, -6.5, 6.5, 0.02f, 4.8f, 48.0f, 0.04f},
    {1, -12, 10, 0.005f, 10.0f, 1000.0f, 0.06f},
    {2, -12, 11, 0.005f, 10.0f, 2000.0f, 0.12f},
    {3, -12, 12, 0.005f, 10.0f, 4000.0f, 0.3f},
};

TEST(AcesToneScale, OutputTablesMeetTheirPoints) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.kind);
    const OdtSplineTable& table = GetOdtSplineTable(c.kind);
    // Each coefficient array starts and ends at the logarithm of the luminance at its ends.
    EXPECT_NEAR((table.coefsLow[0] + table.coefsLow[1]) / 2, std::log10(c.min_y), 1e-6);
    EXPECT_NEAR((table.coefsLow[7] + table.coefsLow[8]) / 2, std::log10(c.mid_y), 1e-6);
    EXPECT_NEAR((table.coefsHigh[0] + table.coefsHigh[1]) / 2, std::log10(c.mid_y), 1e-6);
    EXPECT_NEAR((table.coefsHigh[7] + table.coefsHigh[8]) / 2, std::log10(c.max_y), 1e-6);

    EXPECT_EQ(table.minLuminance, static_cast<float>(0.18f * std::exp2(c.min_stops)));
    EXPECT_EQ(table.maxLuminance, static_cast<float>(0.18f * std::exp2(c.max_stops)));
    EXPECT_EQ(table.minPoint.x, SegmentedSplineC5Forward(table.minLuminance));
    EXPECT_EQ(table.maxPoint.x, SegmentedSplineC5Forward(table.maxLuminance));

    const OdtParameters p = BuildOdtParameters(c.kind, 0, 0, 0, 1);
    EXPECT_NEAR(C9(SegmentedSplineC5Forward(0.18f), p), c.mid_y, 1e-3);
    EXPECT_NEAR(C9(p.maxPoint.x, p), c.max_y, 0.01);
    EXPECT_NEAR(C9(p.minPoint.x, p), c.min_y, 1e-6);
    // Flat below the range, rising at the table's slope above it.
    EXPECT_NEAR(C9(p.minPoint.x / 100, p), c.min_y, 1e-6);
    EXPECT_NEAR(C9(p.maxPoint.x * 5, p), c.max_y * std::pow(5.0f, c.slope_high), c.max_y * 1e-5);
    // Bad input lands on the floor; nothing overflows.
    const float floor = C9(0.0001f, p);
    for (float x : {0.0f, -5.0f, kNaN}) EXPECT_EQ(C9(x, p), floor) << x;
    EXPECT_TRUE(std::isfinite(C9(kInf, p)));
  }
}

// Value and slope of the spline on both sides of the mid point, in log-log terms.
void ExpectJoinedAtMid(const OdtParameters& p) {
  const double mid = std::log10(p.midPoint.x);
  const double step = 1e-3;
  const double below = (LogC9(mid, p) - LogC9(mid - step, p)) / step;
  const double above = (LogC9(mid + step, p) - LogC9(mid, p)) / step;
  EXPECT_NEAR(LogC9(mid - 1e-6, p), LogC9(mid, p), 1e-4);
  EXPECT_NEAR(below, above, 5e-3);
}

// The join rebuilds the high coefficients from the low half; on the tables' own range it gives back the
// tables' coefficients, to the last bits of single precision.
TEST(AcesToneScale, DefaultAdaptationKeepsTheTable) {
  for (int kind = 4; kind < 8; ++kind) {
    SCOPED_TRACE(kind);
    const OdtParameters table = BuildOdtParameters(kind - 4, 0, 0, 0, 1);
    const OdtParameters adapted = BuildOdtParameters(kind, 0, 0, -1, 1);
    EXPECT_EQ(std::memcmp(&adapted.minPoint, &table.minPoint, 40), 0) << "points, slopes and luminances";
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(adapted.coefs[i][0], table.coefs[i][0]) << "low " << i;
      EXPECT_NEAR(adapted.coefs[i][1], table.coefs[i][1], 2e-6f) << "high " << i;
    }
    EXPECT_FLOAT_EQ(adapted.coefs[9][1], table.coefs[9][1]);
    ExpectJoinedAtMid(adapted);
  }
  // The kind's own range given explicitly is the default.
  EXPECT_TRUE(SameBytes(BuildOdtParameters(5, -12, 10, -1, 1), BuildOdtParameters(5, 0, 0, 1000, 1)));
}

TEST(AcesToneScale, AdaptedSplinesSpanTheRequestedRange) {
  struct Case {
    int kind;
    float min_stops, max_stops, max_luminance, mid_grey_scale;
  };
  const Case cases[] = {
      {4, -8, 8, 100, 1}, {5, -10, 12, 600, 1.5f}, {6, -12, 11, 2000, 0.8f}, {7, -5, 5, 300, 1}, {5, -14, 3, 4000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stops " << c.min_stops << ".." << c.max_stops);
    const OdtParameters table = BuildOdtParameters(c.kind - 4, 0, 0, 0, 1);
    const OdtParameters p = BuildOdtParameters(c.kind, c.min_stops, c.max_stops, c.max_luminance, c.mid_grey_scale);
    EXPECT_EQ(p.minLuminance, MidGreyTimesStops(c.min_stops));
    EXPECT_EQ(p.maxLuminance, MidGreyTimesStops(c.max_stops));
    EXPECT_EQ(p.minPoint.x, SegmentedSplineC5Forward(p.minLuminance));
    EXPECT_EQ(p.maxPoint.x, SegmentedSplineC5Forward(p.maxLuminance));
    EXPECT_NEAR(C9(p.minPoint.x, p), table.minPoint.y, table.minPoint.y * 1e-4);
    EXPECT_NEAR(C9(p.midPoint.x, p), table.midPoint.y * c.mid_grey_scale, table.midPoint.y * 1e-4);
    EXPECT_NEAR(C9(p.maxPoint.x, p), c.max_luminance, c.max_luminance * 1e-4);
    ExpectJoinedAtMid(p);
    // The scene luminance range maps onto the display range, rising throughout. The eased high half
    // ends a little off the peak, which the linear part above the range then takes.
    float previous = 0;
    for (double stops = c.min_stops; stops < c.max_stops; stops += 0.125) {
      const float y = C9(SegmentedSplineC5Forward(MidGreyTimesStops(stops)), p);
      EXPECT_GT(y, previous) << stops;
      previous = y;
    }
    EXPECT_NEAR(C9(p.maxPoint.x * 0.9999f, p), c.max_luminance, c.max_luminance * 5e-3);
  }
}

TEST(AcesToneScale, OutOfRangeKindsAndSettingsFallBackToDefaults) {
  for (int index : {-1, 4}) EXPECT_EQ(&GetOdtSplineTable(index), &GetOdtSplineTable(0)) << index;
  const OdtParameters kind0 = BuildOdtParameters(0, 0, 0, 0, 1);
  for (int kind : {-1, 8, 1000}) EXPECT_TRUE(SameBytes(BuildOdtParameters(kind, -3, 3, 500, 2), kind0)) << kind;
  // Kinds 0 to 3 ignore the range.
  EXPECT_TRUE(SameBytes(BuildOdtParameters(2, -3, 3, 500, 2), BuildOdtParameters(2, 0, 0, 0, 1)));

  const OdtParameters defaults = BuildOdtParameters(6, -12, 11, 2000, 1);
  EXPECT_TRUE(SameBytes(BuildOdtParameters(6, kNaN, kNaN, kNaN, kNaN), defaults));
  EXPECT_TRUE(SameBytes(BuildOdtParameters(6, 0, 0, 0, 0), defaults));
  EXPECT_TRUE(SameBytes(BuildOdtParameters(6, 2, -2, -5, -1), defaults));
}

// The GPU's form of both splines (log2 space, one table entry per segment, the lines beyond the ends as
// entries too) against the reference evaluation: from far below the minimum to far above the maximum,
// the knots and the bad inputs included.
TEST(AcesToneScale, Log2SegmentTablesFollowTheSplines) {
  struct Case {
    const char* what;
    Log2SplineTable table;
    std::function<float(float)> reference;
  };
  std::vector<Case> cases = {{"c5", MakeLog2SplineTableC5(), [](float x) { return SegmentedSplineC5Forward(x); }}};
  const OdtParameters parameters[] = {
      BuildOdtParameters(0, 0, 0, 0, 1), BuildOdtParameters(1, 0, 0, 0, 1),        BuildOdtParameters(3, 0, 0, 0, 1),
      BuildOdtParameters(5, -10, 12, 600, 1.5f), BuildOdtParameters(7, -5, 5, 300, 1),
      // A slope below the minimum, which no table has: the line below must follow it too.
      [] {
        OdtParameters p = BuildOdtParameters(4, 0, 0, 0, 1);
        p.slopeLow = 0.3f;
        return p;
      }(),
  };
  for (const OdtParameters& p : parameters) {
    cases.push_back({"c9", MakeLog2SplineTableC9(p), [p](float x) { return SegmentedSplineC9Forward(x, p); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> xs = {0.0f, -2.0f, kNaN, -kInf, 1e-30f, 65504.0f, 1e9f, kInf};
    for (double l = -24; l <= 20; l += 1.0 / 32) xs.push_back(static_cast<float>(std::exp2(l)));
    // The knots themselves, where a segment ends and the next begins.
    const float n = static_cast<float>(c.table.intervals);
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k <= c.table.intervals; ++k) {
        const float u = c.table.knots[side] + static_cast<float>(k) / c.table.knots[2 + side];
        xs.push_back(std::exp2(u));
        xs.push_back(std::nextafter(std::exp2(u), 0.0f));
      }
    }
    EXPECT_EQ(c.table.segments[0][0], 0.0f);
    EXPECT_EQ(c.table.segments[2 * c.table.intervals + 1][0], 0.0f);
    for (float x : xs) {
      const float expected = c.reference(x);
      EXPECT_NEAR(EvaluateLog2Spline(c.table, x), expected, expected * 2e-5f) << x << " of " << n << " intervals";
    }
  }
}

// Both splines as the one table the parameterised pass reads, against the reference splines one after
// the other: every output transform, adapted ones (whose splines jump to their lines at whole stops, on
// cell edges), a slope below the minimum; far below the reference spline's minimum to far above its
// maximum, its knots and the bad inputs included. 1e-4 is a fifth of a half float's step; the output
// transforms as they stand stay within 1e-5.
TEST(AcesToneScale, CombinedToneScaleTableFollowsBothSplines) {
  struct Case {
    OdtParameters parameters;
    float tolerance;
  };
  // Short adapted ranges bend the output spline hardest between its knots.
  std::vector<Case> cases = {{BuildOdtParameters(5, -10, 12, 600, 1.5f), 1e-4f},
                             {BuildOdtParameters(7, -5, 5, 300, 1), 1e-4f},
                             {BuildOdtParameters(4, -3, 9, 100, 0.7f), 1e-4f}};
  for (int kind = 0; kind < kOdtKindCount; ++kind) cases.push_back({BuildOdtParameters(kind, 0, 0, 0, 1), 1e-5f});
  cases.push_back(cases.back());
  cases.back().parameters.slopeLow = 0.3f;

  std::vector<float> xs = {0.0f, -2.0f, kNaN, -kInf, 1e-30f, 0x1p-14f, 0.18f, 65504.0f, 1e9f, kInf};
  for (double l = -24; l <= 20; l += 1.0 / 1024) xs.push_back(static_cast<float>(std::exp2(l)));
  const Log2SplineTable c5 = MakeLog2SplineTableC5();
  for (int side = 0; side < 2; ++side) {
    for (int k = 0; k <= c5.intervals; ++k) {
      const float x = std::exp2(c5.knots[side] + static_cast<float>(k) / c5.knots[2 + side]);
      xs.insert(xs.end(), {x, std::nextafter(x, 0.0f), std::nextafter(x, kInf)});
    }
  }
  for (const Case& c : cases) {
    const OdtParameters& p = c.parameters;
    const Log2ToneScaleTable table = MakeLog2ToneScaleTable(p);
    SCOPED_TRACE(testing::Message() << "max " << p.maxPoint.y << ", slope low " << p.slopeLow);
    for (float x : xs) {
      const float expected = C9(SegmentedSplineC5Forward(x), p);
      ASSERT_NEAR(EvaluateLog2ToneScale(table, x), expected, expected * c.tolerance) << x;
    }
  }
}

}  // namespace
}  // namespace dravolith::aces
