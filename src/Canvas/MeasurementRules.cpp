/*
 * Decides what the exposure and histogram measurements may read, how their work is divided, and
 * whether values read back are news. A region is checked first, then cut into bands of rows or
 * planned as a chain of dispatches that alternate between two buffers. The readouts keep the last
 * values taken and report whether new bytes differ, while a serial number turns away results older
 * than one already accepted.
 */
#include "Canvas/MeasurementRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace dravolith {
namespace {

// Holds for a value of zero or more and a positive divisor: 17 over 8 gives 24 / 8 = 3.
int64_t DivideRoundingUp(int64_t value, int64_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

bool IsMeasurableRegion(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMeasuredLargestSide && height <= kMeasuredLargestSide;
}

bool AcceptMeasurementInput(const char* caller, const qel::IOpenGLBaseTexture* texture,
                            bool (*readable)(const qel::IOpenGLBaseTexture&), int32_t width, int32_t height) {
  if (!IsMeasurableRegion(width, height)) {
    qel::LogPrintf(1, "[%s] Nothing to measure in %d x %d texels.", caller, width, height);
    return false;
  }
  // The order matters: the null test guards the calls after it, and the caller's own test runs
  // only on a texture of the right format and size.
  if (!texture || texture->GetPixelFormat() != qel::RGBA16_FLOAT || texture->GetWidth() < width ||
      texture->GetHeight() < height || !readable(*texture)) {
    qel::LogPrintf(1, "[%s] The input is not a readable RGBA16F image of at least %d x %d texels.", caller, width,
                   height);
    return false;
  }
  return true;
}

// Returns whole granules of rows, at least one even if that exceeds the texel budget, then cuts
// the band to the height, which need not be a multiple. An unmeasurable region gives 0.
int32_t MeasurementBandRows(int32_t width, int32_t height) {
  if (!IsMeasurableRegion(width, height)) return 0;
  const int64_t granules = std::max<int64_t>(kMeasurementBandTexels / (int64_t{width} * kMeasurementBandGranule), 1);
  return static_cast<int32_t>(std::min<int64_t>(granules * kMeasurementBandGranule, height));
}

ExposurePlan PlanExposure(int32_t width, int32_t height) {
  ExposurePlan plan;
  if (!IsMeasurableRegion(width, height)) return plan;
  const int64_t groups_x = DivideRoundingUp(width, kExposureGroupSide * kExposureBlockSide);
  const int64_t groups_y = DivideRoundingUp(height, kExposureGroupSide * kExposureBlockSide);
  int64_t count = groups_x * groups_y;
  plan.partial_sums = count;
  // The first pass into buffer 0, one partial sum per group already divided by the texel count; then
  // reductions while one group cannot add up what is left; the last group's sum is the result.
  int output = 0;
  plan.dispatches.push_back({0, groups_x, groups_y, 0, static_cast<float>(1.0 / (static_cast<double>(width) * height)),
                             output});
  // A count equal to the reduction width still gets a reduction, so the final pass is left with
  // fewer. Without reductions the result lands in buffer 1, with one in buffer 0.
  while (count >= kExposureReductionWidth) {
    const int64_t groups = DivideRoundingUp(count, kExposureReductionWidth);
    output = 1 - output;
    plan.dispatches.push_back({1, groups, 1, count, 1.0f, output});
    count = groups;
    ++plan.reduction_passes;
  }
  output = 1 - output;
  plan.dispatches.push_back({3, 1, 1, count, 1.0f, output});
  plan.result = output;
  return plan;
}

bool HistogramRange(float low, float high, float* min_value, float* max_value) {
  // The difference is tested too, since two finite ends such as -3e38 and 3e38 overflow a float
  // when subtracted.
  if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(low - high)) return false;
  // An empty range would divide by zero in the shader: it becomes one unit wide.
  *min_value = std::min(low, high);
  *max_value = low == high ? low + 1.0f : std::max(low, high);
  // For large values adding one is lost in rounding, as at 16777216, so the next float above is
  // taken.
  if (*max_value == *min_value) *max_value = std::nextafter(low, INFINITY);
  return true;
}

bool ExposureReadout::Take(const uint8_t* bytes) {
  float values[2];
  std::memcpy(values, bytes, sizeof(values));
  // Compares bits, so a repeated NaN counts as unchanged.
  if (std::memcmp(values, values_, sizeof(values)) == 0) return false;
  std::memcpy(values_, values, sizeof(values));
  return true;
}

bool HistogramReadout::Take(const uint8_t* bytes) {
  std::vector<uint32_t> counts(counts_.size());
  std::memcpy(counts.data(), bytes, kHistogramBinsBytes);
  std::array<uint32_t, 8> statistics;
  std::memcpy(statistics.data(), bytes + kHistogramBinsBytes, kHistogramStatisticsBytes);
  if (counts == counts_ && statistics == statistics_) return false;
  counts_.swap(counts);
  statistics_ = statistics;
  return true;
}

void HistogramReadout::GetBins(std::vector<float>& bins) const {
  bins.resize(counts_.size());
  for (size_t i = 0; i < counts_.size(); ++i) bins[i] = static_cast<float>(counts_[i]);
}

bool ReadBackOrder::Accept(uint64_t serial) {
  // An equal serial passes: after 5, 4 is refused but 5 is accepted again.
  if (serial < taken_) return false;
  taken_ = serial;
  return true;
}

}  // namespace dravolith
