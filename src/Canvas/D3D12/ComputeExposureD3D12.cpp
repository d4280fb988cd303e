/*
 * Measures the exposure of a texture in a chain of compute dispatches that hand partial sums back
 * and forth between two buffers. Compute plans the chain, grows the buffers if needed, records the
 * dispatches and queues a copy of the result for the CPU. The result also stays on the GPU, in the
 * state GetResultState reports.
 */
#include "Canvas/D3D12/ComputeExposureD3D12.h"

#include "Canvas/D3D12/CanvasDxilFiles.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace dravolith {

ComputeExposureD3D12::ComputeExposureD3D12(qel::GraphicsEngine* engine, qel::View* owner)
    : ComputeReadBackDX(engine, owner, kDxilCsCanvasExposure, sizeof(Constants) / 4, kExposureResultBytes, 0) {}

ComputeExposureD3D12::~ComputeExposureD3D12() {
  // The base releases them once the last measurement has completed.
  for (BufferDX& buffer : buffers_) RetireBuffer(buffer);
}

D3D12_RESOURCE_STATES ComputeExposureD3D12::GetResultState() const {
  // Matched by pointer, since result_ does not say which of the two buffers it came from. With no
  // result held the answer is the common state.
  for (const BufferDX& buffer : buffers_) {
    if (buffer.resource && buffer.resource == result_) return buffer.state;
  }
  return D3D12_RESOURCE_STATE_COMMON;
}

void ComputeExposureD3D12::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width,
                                   int32_t height) {
  if (!IsReady()) return;
  if (!AcceptMeasurementInput("ComputeExposureD3D12::Compute", texture.Get(), IsReadable, width, height)) return;
  const ExposurePlan plan = PlanExposure(width, height);
  // The buffers only grow: a plan that needs fewer partial sums reuses the larger ones.
  if (plan.partial_sums > capacity_) {
    // Cleared first, so that if either replacement fails the next call tries both again.
    capacity_ = 0;
    // The last result goes with its buffer: the transform reads no retired buffer if this measurement
    // cannot start.
    result_ = nullptr;
    for (BufferDX& buffer : buffers_) {
      if (!ReplaceBuffer(buffer, static_cast<uint64_t>(plan.partial_sums) * kExposureResultBytes,
                         "ComputeExposureD3D12::Compute")) {
        return;
      }
    }
    capacity_ = plan.partial_sums;
  }
  const int32_t slot = BeginMeasurement("ComputeExposureD3D12::Compute");
  if (slot < 0) return;

  texture->TransitionResourceState(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  // Whatever read or copied them last (the transform, the read-back copy), both are written now.
  for (BufferDX& buffer : buffers_) Transition(buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  Constants constants;
  constants.dimensions[0] = static_cast<uint32_t>(width);
  constants.dimensions[1] = static_cast<uint32_t>(height);
  for (const ExposureDispatch& step : plan.dispatches) {
    constants.group_count[0] = static_cast<uint32_t>(step.groups_x);
    constants.group_count[1] = static_cast<uint32_t>(step.groups_y);
    constants.mode = step.mode;
    constants.elements = static_cast<uint32_t>(step.elements);
    constants.scale = step.scale;
    // The two buffers swap roles by index: a step with output 0 reads buffer 1, and one with
    // output 1 reads buffer 0.
    BindInputs(*texture, &constants, buffers_[step.output], buffers_[1 - step.output]);
    if (!RecordDispatch(static_cast<uint32_t>(step.groups_x), static_cast<uint32_t>(step.groups_y), 1)) return;
    ++dispatches_;
    // The next pass reads what this one wrote.
    Transition(buffers_[step.output], D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  }
  reduction_passes_ = plan.reduction_passes;
  BufferDX& result = buffers_[plan.result];
  // Borrowed without a reference; buffers_ owns it, which is why growing the buffers clears it.
  result_ = result.resource;
  RecordReadBackCopy(slot, result, kExposureResultBytes, 0);
  // Comes after the copy is recorded, so the buffer ends in the state its readers expect.
  Transition(result, kResultState);
  FinishMeasurement(slot);
}

bool ComputeExposureD3D12::TakeReadBack(const uint8_t* bytes) { return readout_.Take(bytes); }

int64_t ComputeExposureD3D12::GetBufferBytes() const {
  // Two buffers of capacity_ results each, plus one result per read-back slot: a capacity of 100
  // counts 200 results and kSlotCount more.
  return 2 * capacity_ * int64_t{kExposureResultBytes} + int64_t{kExposureResultBytes} * kSlotCount;
}

}  // namespace dravolith
