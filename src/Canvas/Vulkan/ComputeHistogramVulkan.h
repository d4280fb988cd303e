#pragma once
// Counts on the GPU a 256-bin histogram of the red, green and blue values of an RGBA16F texture over a
// colour range, and of its log2 luminance over [-4, 0], as the OpenGL histogram does: each 128 x 128 tile
// counts in shared memory and adds into the 256 bins with atomics, so the buffers (4 KiB of bins, 32 bytes
// of statistics) do not depend on the input's size. One command buffer per count zeroes the bins with a
// fill, counts, finds the largest counts and copies both out for the CPU, with a barrier at each hand-over.
#include <array>
#include <cstdint>
#include <vector>

#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/MeasurementBlocks.h"
#include "Canvas/MeasurementRules.h"
#include "Canvas/Vulkan/ComputeReadBackVk.h"

namespace dravolith {

class ComputeHistogramVulkan : public ComputeHistogramVk, public ComputeReadBackVk {
 public:
  static constexpr int32_t kBinCount = kHistogramBinCount;
  static constexpr int32_t kTileSize = kHistogramTileSize;
  static constexpr int32_t kLargestSide = kMeasuredLargestSide;
  static constexpr uint32_t kBinsBytes = kHistogramBinsBytes;
  static constexpr uint32_t kStatisticsBytes = kHistogramStatisticsBytes;

  // The push-constant block, the OpenGL pass's constant block.
  using Constants = HistogramConstants;

  ComputeHistogramVulkan(qel::GraphicsEngine* engine, qel::View* owner);
  ~ComputeHistogramVulkan() override;

  // Counts width x height texels over the range between low and high, either way round; an empty range
  // is taken as [low, low + 1]. Nothing is dispatched (one log line) for ends that are not finite, an empty
  // or oversized region, an input that is not an RGBA16F image of that size, without a window thread, or
  // while the count eight before is still running.
  void Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height, float low,
               float high) override;
  // Red, green, blue and log-luminance counts of each bin of the last read-back (zeros before the first).
  void GetHistogram(std::vector<float>& bins) const override;
  const std::vector<uint32_t>& GetCounts() const { return readout_.GetCounts(); }
  // Record 0: the largest count per channel; record 1: the first bin holding it.
  const std::array<uint32_t, 8>& GetStatistics() const { return readout_.GetStatistics(); }
  float GetMinValue() const { return constants_.min_value; }
  float GetMaxValue() const { return constants_.max_value; }
  int64_t GetBufferBytes() const;

 private:
  bool TakeReadBack(const uint8_t* bytes) override;

  Constants constants_;
  DeviceBufferVk bins_;
  DeviceBufferVk statistics_buffer_;
  HistogramReadout readout_;
};

}  // namespace dravolith
