// The measurement rules every interface follows: which regions and ranges are measured, the exposure
// reduction's dispatches and buffer sizes, and which read-backs are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Canvas/MeasurementRules.h"

namespace dravolith {
namespace {

// One partial sum covers each started 64 x 64 block of texels: 1040 x 1040 needs 17 x 17 = 289,
// and 65 x 64 already needs 2. The table also fixes when reductions begin, as 64 sums go straight
// to the last pass while 256 take one reduction first.
TEST(MeasurementRules, ExposureDispatchesFollowThePartialSums) {
  const struct {
    int32_t width, height;
    int64_t partial_sums;
    int32_t reductions;
  } cases[] = {
      {1, 1, 1, 0},          {64, 64, 1, 0},        {65, 64, 2, 0},        {4080, 16, 64, 0},
      {1024, 1024, 256, 1},  {1040, 1040, 289, 1},  {4096, 4096, 4096, 1}, {16384, 2, 256, 1},
      {16384, 16384, 65536, 2},
  };
  for (const auto& c : cases) {
    const ExposurePlan plan = PlanExposure(c.width, c.height);
    EXPECT_EQ(plan.partial_sums, c.partial_sums) << c.width << " x " << c.height;
    EXPECT_EQ(plan.reduction_passes, c.reductions) << c.width << " x " << c.height;
    // The two extra dispatches are the first pass over the texels and the final one, so 1040 x
    // 1040 with one reduction takes three. This must hold before the entries are indexed below.
    ASSERT_EQ(plan.dispatches.size(), static_cast<size_t>(c.reductions) + 2);
    // The first pass scales by the texel count; each later pass reads what the one before wrote.
    EXPECT_FLOAT_EQ(plan.dispatches[0].scale, static_cast<float>(1.0 / (double(c.width) * c.height)));
    EXPECT_EQ(plan.dispatches.back().mode, 3u);
    EXPECT_LT(plan.dispatches.back().elements, kExposureReductionWidth);
    for (size_t i = 1; i < plan.dispatches.size(); ++i) {
      // A pass must not write the buffer it reads, so neighbouring dispatches name different
      // outputs.
      EXPECT_NE(plan.dispatches[i].output, plan.dispatches[i - 1].output);
      const ExposureDispatch& before = plan.dispatches[i - 1];
      // Each group leaves one element, so the group count of one pass is the input length of the
      // next.
      EXPECT_EQ(plan.dispatches[i].elements, before.groups_x * before.groups_y);
    }
    EXPECT_EQ(plan.result, plan.dispatches.back().output);
  }
  // 4096 x 4096 needs 64 KiB of partial sums, far under 16 MiB.
  EXPECT_LE(2 * PlanExposure(4096, 4096).partial_sums * int64_t{kExposureResultBytes}, int64_t{16} << 20);
  // Sides run from 1 to 16384. Outside that the plan is empty rather than partly filled, so a
  // caller looping over it dispatches nothing.
  for (const auto& size : {std::array<int32_t, 2>{0, 0}, {0, 1}, {1, 0}, {-1, 5}, {16385, 1}, {1, 16385}}) {
    EXPECT_FALSE(IsMeasurableRegion(size[0], size[1])) << size[0] << " x " << size[1];
    EXPECT_TRUE(PlanExposure(size[0], size[1]).dispatches.empty());
  }
  EXPECT_TRUE(IsMeasurableRegion(16384, 16384));
}

// The expected rows fit a budget of 1024 x 1024 texels, rounded down to a multiple of 64 rows: at
// width 1025 the budget allows 1023 rows, which becomes 960. A picture within the budget is one
// band of its own height, even when that is no multiple of 64, and a region that cannot be
// measured gives 0.
TEST(MeasurementRules, APictureIsMeasuredInBandsOfWholeGroupRows) {
  const struct {
    int32_t width, height, rows;
  } cases[] = {
      {4096, 4096, 256},  {16384, 16384, 64}, {16384, 1, 1},     {8192, 8192, 128}, {1025, 2000, 960},
      {1024, 1024, 1024}, {1024, 1025, 1024}, {300, 200, 200},   {1, 16384, 16384}, {2048, 1300, 512},
      {0, 5, 0},          {5, 0, 0},          {16385, 64, 0},    {-1, 64, 0},
  };
  for (const auto& c : cases) {
    const int32_t rows = MeasurementBandRows(c.width, c.height);
    EXPECT_EQ(rows, c.rows) << c.width << " x " << c.height;
    if (rows <= 0) continue;
    // One band holds the picture, or the band holds whole group rows within the texel budget.
    EXPECT_TRUE(rows == c.height || (rows % kMeasurementBandGranule == 0 && rows < c.height)) << c.width;
    EXPECT_LE(int64_t{rows} * c.width, std::max<int64_t>(kMeasurementBandTexels, int64_t{c.width} * c.height));
  }
}

// Reversed ends are swapped and an empty range is widened by one. At 1e30 adding one changes
// nothing in a float, so the next representable value keeps the maximum above the minimum. From
// -3e38 to 3e38 both ends are finite, but the width overflows a float.
TEST(MeasurementRules, HistogramRanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float low, high;
    bool ok;
    float min_value, max_value;
  } cases[] = {
      {0.0f, 1.0f, true, 0.0f, 1.0f},  {1.0f, 0.0f, true, 0.0f, 1.0f},   {0.5f, 0.5f, true, 0.5f, 1.5f},
      {-2.0f, 6.0f, true, -2.0f, 6.0f}, {1e30f, 1e30f, true, 1e30f, std::nextafter(1e30f, inf)},
      {nan, 1.0f, false, 0, 0},         {0.0f, inf, false, 0, 0},         {-inf, 0.0f, false, 0, 0},
      {-3e38f, 3e38f, false, 0, 0},
  };
  for (const auto& c : cases) {
    // No case expects -7, so an output left unwritten on success shows up as a mismatch.
    float min_value = -7.0f, max_value = -7.0f;
    EXPECT_EQ(HistogramRange(c.low, c.high, &min_value, &max_value), c.ok) << c.low << " to " << c.high;
    if (!c.ok) continue;
    EXPECT_EQ(min_value, c.min_value) << c.low << " to " << c.high;
    EXPECT_EQ(max_value, c.max_value) << c.low << " to " << c.high;
  }
}

// Only a change is taken as one; an earlier measurement's result never replaces a later one's.
TEST(MeasurementRules, ReadBacksTakeChangesInOrder) {
  ExposureReadout readout;
  const float first[2] = {-1.5f, 0.25f}, second[2] = {-1.0f, 0.5f};
  EXPECT_TRUE(readout.Take(reinterpret_cast<const uint8_t*>(first)));
  EXPECT_FALSE(readout.Take(reinterpret_cast<const uint8_t*>(first)));
  EXPECT_TRUE(readout.Take(reinterpret_cast<const uint8_t*>(second)));
  EXPECT_EQ(readout.GetLogMean(), -1.0f);
  EXPECT_EQ(readout.GetMean(), 0.5);

  HistogramReadout histogram;
  std::vector<uint32_t> bytes((kHistogramBinsBytes + kHistogramStatisticsBytes) / 4, 0u);
  // A new readout already holds zeros, so an all-zero first result is no change.
  EXPECT_FALSE(histogram.Take(reinterpret_cast<const uint8_t*>(bytes.data())));
  bytes.back() = 3;  // a statistic alone
  EXPECT_TRUE(histogram.Take(reinterpret_cast<const uint8_t*>(bytes.data())));
  bytes[5] = 9;
  EXPECT_TRUE(histogram.Take(reinterpret_cast<const uint8_t*>(bytes.data())));
  std::vector<float> bins;
  histogram.GetBins(bins);
  ASSERT_EQ(bins.size(), 1024u);
  EXPECT_EQ(bins[5], 9.0f);

  ReadBackOrder order;
  const uint64_t a = order.Issue(), b = order.Issue(), c = order.Issue();
  // Read-backs can arrive out of order: once b is taken, a is stale, while b itself is still
  // accepted because only older numbers are refused.
  EXPECT_TRUE(order.Accept(b));
  EXPECT_FALSE(order.Accept(a));
  EXPECT_TRUE(order.Accept(b));
  EXPECT_TRUE(order.Accept(c));
}

}  // namespace
}  // namespace dravolith
