#pragma once
// Measures on the GPU the mean natural logarithm of luminance and the mean luminance of an RGBA16F
// texture, with the same dispatches and sums as the other interfaces. A measurement's dispatches and its
// read-back copy go into one list, executed once; a UAV barrier separates the dispatches. The partial-sum buffers are sized from the input (grown, never shrunk): 8
// bytes per 64 x 64 texels each. The result buffer is left readable by pixel and compute shaders.
#include <cstdint>

#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/D3D12/ComputeReadBackDX.h"
#include "Canvas/MeasurementBlocks.h"

namespace dravolith {

class ComputeExposureD3D12 : public ComputeExposureDX, public ComputeReadBackDX {
 public:
  using Constants = ExposureConstants;
  // The state the result buffer is left in after a measurement.
  static constexpr D3D12_RESOURCE_STATES kResultState =
      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;

  // owner, when given, is redrawn when a read-back brings values that differ from the last; it must
  // outlive the pass.
  ComputeExposureD3D12(qel::GraphicsEngine* engine, qel::View* owner);
  ~ComputeExposureD3D12() override;

  // Measures width x height texels of the input. Nothing is dispatched (one log line) for an empty region
  // or one over 16384 a side, an input that is not an RGBA16F 2D texture of at least that size, without a
  // window thread to poll the result, or while eight measurements are still running.
  void Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height) override;
  float GetReadbackValue() const override { return readout_.GetLogMean(); }
  double GetMeanLuminance() const override { return readout_.GetMean(); }
  // The ID3D12Resource whose first 8 bytes hold the last dispatched result; null before the first.
  void* GetResultBuffer() override { return result_; }
  D3D12_RESOURCE_STATES GetResultState() const;

  int32_t GetReductionPassCount() const { return reduction_passes_; }
  int64_t GetDispatchCount() const override { return dispatches_; }
  // Bytes of the partial-sum buffers and the read-back slots.
  int64_t GetBufferBytes() const;

 private:
  bool TakeReadBack(const uint8_t* bytes) override;

  BufferDX buffers_[2];
  int64_t capacity_ = 0;  // partial sums each buffer holds
  ID3D12Resource* result_ = nullptr;
  int32_t reduction_passes_ = 0;
  int64_t dispatches_ = 0;
  ExposureReadout readout_;
};

}  // namespace dravolith
