#pragma once
// Measures on the GPU the mean natural logarithm of luminance and the mean luminance of an RGBA16F
// texture, as the OpenGL measurement does and in the same order of sums. One command buffer per measurement
// zeroes the partial-sum buffers, runs the first pass, the reductions and the final pass with a barrier at
// each hand-over, and copies the result out for the CPU. The partial-sum buffers are sized from the input
// (grown, never shrunk): 8 bytes per 64 x 64 texels each.
#include <cstdint>

#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/MeasurementBlocks.h"
#include "Canvas/MeasurementRules.h"
#include "Canvas/Vulkan/ComputeReadBackVk.h"

namespace dravolith {

class ComputeExposureVulkan : public ComputeExposureVk, public ComputeReadBackVk {
 public:
  static constexpr int32_t kGroupSide = kExposureGroupSide;
  static constexpr int32_t kBlockSide = kExposureBlockSide;
  static constexpr int32_t kReductionWidth = kExposureReductionWidth;
  // The largest side measured.
  static constexpr int32_t kLargestSide = kMeasuredLargestSide;

  // The push-constant block, the OpenGL pass's constant block.
  using Constants = ExposureConstants;

  // owner, when given, is redrawn when a read-back brings values that differ from the last; it must
  // outlive the pass.
  ComputeExposureVulkan(qel::GraphicsEngine* engine, qel::View* owner);
  ~ComputeExposureVulkan() override;

  // Measures width x height texels of the input. Nothing is dispatched (one log line) for an empty region
  // or one over 16384 a side, an input that is not an RGBA16F image of at least that size, without a window
  // thread to poll the result, or while the measurement eight before is still running.
  void Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height) override;
  // The mean of ln(Y + 0.0001) of the last read-back; 0 before the first.
  float GetReadbackValue() const override { return readout_.GetLogMean(); }
  double GetMeanLuminance() const override { return readout_.GetMean(); }
  // The VkBuffer whose first 8 bytes hold the last dispatched result (mean logarithm, mean); null before
  // the first measurement.
  void* GetResultBuffer() override;

  int32_t GetReductionPassCount() const { return reduction_passes_; }
  int64_t GetDispatchCount() const override { return dispatches_; }
  // Bytes of the partial-sum buffers and the read-back slots.
  int64_t GetBufferBytes() const;

 private:
  bool TakeReadBack(const uint8_t* bytes) override;

  DeviceBufferVk buffers_[2];
  int64_t capacity_ = 0;  // partial sums each buffer holds
  VkBuffer result_buffer_ = VK_NULL_HANDLE;
  int32_t reduction_passes_ = 0;
  int64_t dispatches_ = 0;
  ExposureReadout readout_;
};

}  // namespace dravolith
