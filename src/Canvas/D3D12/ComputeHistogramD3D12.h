#pragma once
// Counts on the GPU the 256-bin histogram of an RGBA16F texture's red, green and blue over a colour range
// and of its log2 luminance over [-4, 0], as the other interfaces do: each 128 x 128 tile counts in
// group-shared memory and adds into the bins with atomics, so the buffers (4 KiB of bins, 32 bytes of
// statistics) do not depend on the input's size. A count zeroes the bins by a copy, counts, finds the
// largest counts and copies both out for the CPU, with an explicit barrier at each hand-over.
#include <array>
#include <cstdint>
#include <vector>

#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/D3D12/ComputeReadBackDX.h"
#include "Canvas/MeasurementBlocks.h"

namespace dravolith {

class ComputeHistogramD3D12 : public ComputeHistogramDX, public ComputeReadBackDX {
 public:
  using Constants = HistogramConstants;

  ComputeHistogramD3D12(qel::GraphicsEngine* engine, qel::View* owner);
  ~ComputeHistogramD3D12() override;

  // Counts width x height texels over the range between low and high, either way round; an empty range
  // is taken as [low, low + 1]. Nothing is dispatched (one log line) for ends that are not finite, an empty
  // or oversized region, an input that is not an RGBA16F 2D texture of that size, without a window thread,
  // or while eight counts are still running.
  void Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height, float low,
               float high) override;
  void GetHistogram(std::vector<float>& bins) const override { readout_.GetBins(bins); }
  const std::vector<uint32_t>& GetCounts() const { return readout_.GetCounts(); }
  const std::array<uint32_t, 8>& GetStatistics() const { return readout_.GetStatistics(); }
  float GetMinValue() const { return constants_.min_value; }
  float GetMaxValue() const { return constants_.max_value; }
  int64_t GetDispatchCount() const { return dispatches_; }
  int64_t GetBufferBytes() const;

 private:
  bool TakeReadBack(const uint8_t* bytes) override;

  Constants constants_;
  BufferDX bins_;
  BufferDX statistics_;
  int64_t dispatches_ = 0;
  HistogramReadout readout_;
};

}  // namespace dravolith
