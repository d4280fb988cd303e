#pragma once
// Counts on the GPU a 256-bin histogram of the red, green and blue values of an RGBA16F texture over a
// colour range, and of its log2 luminance over [-4, 0], with the largest count of each channel and the
// first bin holding it. Each 128 x 128 tile counts in shared memory and adds its counts straight into the
// 256 bins, so the memory used does not depend on the input's size. The results reach the CPU through
// fenced read-backs that the window thread polls, one or more frames later.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/trackable.h>

#include "Canvas/MeasurementBlocks.h"
#include "Canvas/OpenGL/ComputePassGL.h"
#include "QelCore/Object.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"

namespace qel {
class GraphicsDisplay;
class IOpenGLBaseTexture;
class View;
}  // namespace qel

namespace dravolith {

// Four counts (or four bin indices) of one bin: red, green, blue, log luminance.
struct HistogramCounts {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  uint32_t log_luminance = 0;
  bool operator==(const HistogramCounts&) const = default;
};
static_assert(sizeof(HistogramCounts) == 16);

// Record 0: the largest count per channel; record 1: the first bin holding it.
using HistogramStatistics = std::array<HistogramCounts, 2>;

class ComputeHistogramGL : public sigc::trackable {
 public:
  static constexpr int32_t kBinCount = 256;
  // Texels a side of the tile one group counts.
  static constexpr int32_t kTileSize = 128;
  static constexpr float kMinLogLuminance = -4.0f;
  static constexpr float kMaxLogLuminance = 0.0f;

  // The constant block of the shader (std140, binding 0).
  using Constants = HistogramConstants;

  // Builds the program on an OpenGL display; on any other it builds nothing and Compute refuses. owner,
  // when given, is redrawn when a read-back brings new values; it must outlive the pass.
  ComputeHistogramGL(qel::GraphicsDisplay* display, qel::View* owner);
  ~ComputeHistogramGL();
  ComputeHistogramGL(const ComputeHistogramGL&) = delete;
  ComputeHistogramGL& operator=(const ComputeHistogramGL&) = delete;

  // Counts width x height texels of the input from its bottom-left corner over the colour range between a
  // and b, either way round; an empty range is taken as [a, a + 1]. False, with one log line and nothing
  // dispatched, without a program or a window thread, for an input CheckComputeInputGL refuses, or for
  // ends that are not finite numbers.
  bool Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& input, int32_t width, int32_t height, float a, float b);

  // The bins of the last completed read-back (zeros before the first).
  const std::vector<HistogramCounts>& GetHistogram() const { return bins_; }
  HistogramStatistics GetStatistics() const { return statistics_; }
  float GetMinValue() const { return constants_.min_value; }
  float GetMaxValue() const { return constants_.max_value; }

  bool HasProgram() const { return program_.program.IsValid(); }
  // Bytes of the read-back rings on the GPU.
  int64_t GetBufferBytes() const;

 private:
  int OnHistogramReadBack(void* unused, qel::RingFence fence, uint64_t range);
  int OnStatisticsReadBack(void* unused, qel::RingFence fence, uint64_t range);

  Constants constants_;
  qel::GraphicsDisplay* display_;
  qel::View* owner_;
  ComputeProgramGL program_;
  std::unique_ptr<qel::StorageBufferRing> bins_ring_;
  std::unique_ptr<qel::StorageBufferRing> statistics_ring_;
  uint64_t bins_ranges_ = 0;
  uint64_t statistics_ranges_ = 0;
  std::vector<HistogramCounts> bins_;
  HistogramStatistics statistics_{};
};

}  // namespace dravolith
