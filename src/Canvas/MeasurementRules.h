#pragma once
// What the exposure measurement and the histogram decide the same way on every interface: which regions
// and ranges are measured, the dispatches of the exposure reduction and the sizes of its partial-sum
// buffers, and how a read-back's bytes become the values shown - only a change asks for another frame, and
// what an earlier measurement found is never shown over a later one's.
#include <array>
#include <cstdint>
#include <vector>

namespace qel {
class IOpenGLBaseTexture;
}  // namespace qel

namespace dravolith {

// The largest side either measurement takes.
inline constexpr int32_t kMeasuredLargestSide = 16384;
// A region of at least one texel and at most the largest side each way.
bool IsMeasurableRegion(int32_t width, int32_t height);
// Whether a pass measures width x height texels of the texture: a measurable region of an RGBA16F texture
// at least that large which the interface can read (readable, asked of a texture only). Otherwise one log
// line under the caller's name says why.
bool AcceptMeasurementInput(const char* caller, const qel::IOpenGLBaseTexture* texture,
                            bool (*readable)(const qel::IOpenGLBaseTexture&), int32_t width, int32_t height);

// A picture is flattened for its measurement in bands of whole rows, never in a texture of its own size:
// a band holds at most this many texels, in whole groups of kMeasurementBandGranule rows (the exposure
// reduction's group height), and a picture no taller than one band is one band.
inline constexpr int64_t kMeasurementBandTexels = int64_t{1} << 20;
inline constexpr int32_t kMeasurementBandGranule = 64;
// The rows of the band a width x height picture is measured in: the picture's height when one band holds
// it, else a multiple of kMeasurementBandGranule (at least one). 0 for a region IsMeasurableRegion refuses.
int32_t MeasurementBandRows(int32_t width, int32_t height);

// The exposure reduction: groups of 16 x 16 invocations, each adding 4 x 4 texels in the first pass and
// 256 partial sums (two floats each) in every pass after it.
inline constexpr int32_t kExposureGroupSide = 16;
inline constexpr int32_t kExposureBlockSide = 4;
inline constexpr int32_t kExposureReductionWidth = kExposureGroupSide * kExposureGroupSide;
inline constexpr uint32_t kExposureResultBytes = 2 * sizeof(float);
static_assert(kMeasurementBandGranule == kExposureGroupSide * kExposureBlockSide, "a band holds whole groups");

struct ExposureDispatch {
  uint32_t mode = 0;  // 0 first pass, 1 reduction pass, 3 final pass
  int64_t groups_x = 0, groups_y = 0;
  int64_t elements = 0;  // partial sums read (0 in the first pass)
  float scale = 1.0f;
  int output = 0;  // the buffer written (0 or 1); the other one is read
};
struct ExposurePlan {
  int64_t partial_sums = 0;  // what each of the two buffers must hold
  std::vector<ExposureDispatch> dispatches;
  int result = 0;  // the buffer holding the result at its start
  int32_t reduction_passes = 0;
};
// The dispatches measuring a region IsMeasurableRegion accepts.
ExposurePlan PlanExposure(int32_t width, int32_t height);

// The histogram: 256 bins of red, green, blue and log2 luminance, counted by 128 x 128 tiles.
inline constexpr int32_t kHistogramBinCount = 256;
inline constexpr int32_t kHistogramTileSize = 128;
inline constexpr uint32_t kHistogramBinsBytes = kHistogramBinCount * 4 * sizeof(uint32_t);
inline constexpr uint32_t kHistogramStatisticsBytes = 2 * 4 * sizeof(uint32_t);
// The range counted between low and high, either way round; an empty range is [low, low + 1] (or the next
// float up where adding 1 changes nothing). False for ends that are not finite or too far apart.
bool HistogramRange(float low, float high, float* min_value, float* max_value);

// The values of the last exposure read-back: the mean of ln(Y + 0.0001) and the mean of Y.
class ExposureReadout {
 public:
  // Takes kExposureResultBytes; true when the values differ from those held.
  bool Take(const uint8_t* bytes);
  float GetLogMean() const { return values_[0]; }
  double GetMean() const { return values_[1]; }

 private:
  float values_[2] = {0.0f, 0.0f};
};

// The counts of the last histogram read-back and its statistics (record 0: the largest count per channel;
// record 1: the first bin holding it).
class HistogramReadout {
 public:
  HistogramReadout() : counts_(kHistogramBinCount * 4, 0u) {}
  // Takes kHistogramBinsBytes of counts followed by kHistogramStatisticsBytes; true when anything changed.
  bool Take(const uint8_t* bytes);
  const std::vector<uint32_t>& GetCounts() const { return counts_; }
  const std::array<uint32_t, 8>& GetStatistics() const { return statistics_; }
  void GetBins(std::vector<float>& bins) const;

 private:
  std::vector<uint32_t> counts_;
  std::array<uint32_t, 8> statistics_{};
};

// The order of read-backs: each measurement gets a serial; one that completes after a later one's was
// taken is counted but not shown.
class ReadBackOrder {
 public:
  uint64_t Issue() { return ++issued_; }
  // True when the serial's result is to be taken.
  bool Accept(uint64_t serial);

 private:
  uint64_t issued_ = 0;
  uint64_t taken_ = 0;
};

}  // namespace dravolith
