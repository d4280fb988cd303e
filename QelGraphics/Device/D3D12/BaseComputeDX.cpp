/*
 * Builds compute pipeline states from stored shader blobs and records dispatches with them. A blob
 * and the root signature must both be in place before CreatePipelineState, which takes them from
 * the pass, and RecordDispatch then sets the state that was made first. Dispatch adds an immediate
 * execution and reopens the list, so bindings recorded for one Dispatch do not last to the next.
 */
#include "QelGraphics/Device/D3D12/BaseComputeDX.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"

namespace qel {

BaseComputeDX::BaseComputeDX(GraphicsEngine* engine) : BasePassDX(engine) {}

BaseComputeDX::~BaseComputeDX() {
  // Called here because the base destructor runs only after these releases, while the GPU may
  // still be using the states.
  FinishWork();
  for (Entry& entry : pipelines_) entry.state->Release();
  for (auto& [entry, blob] : compute_blobs_) blob->Release();
}

void BaseComputeDX::StoreComputeBlob(const std::string& entry, ID3DBlob* blob) {
  ID3DBlob*& slot = compute_blobs_[entry];
  if (slot) slot->Release();
  slot = blob;
}

bool BaseComputeDX::CreatePipelineState(const std::string& entry) {
  // An entry found here returns before its blob is looked up, so a blob replaced later does not
  // change a state already made.
  for (const Entry& made : pipelines_) {
    if (made.name == entry) return true;
  }
  auto blob = compute_blobs_.find(entry);
  if (blob == compute_blobs_.end() || !root_signature_ || !d3d_device_) {
    LogPrintf(0, "[BaseComputeDX::CreatePipelineState] No compute shader is stored under \"%s\".", entry.c_str());
    return false;
  }
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = root_signature_;
  desc.CS = {blob->second->GetBufferPointer(), blob->second->GetBufferSize()};
  ID3D12PipelineState* state = nullptr;
  ThrowIfFailed(d3d_device_->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                        reinterpret_cast<void**>(&state)),
                "ID3D12Device::CreateComputePipelineState");
  if (pipelines_.empty()) {
    current_entry_ = entry;
    current_state_ = state;
  }
  pipelines_.push_back({entry, state});
  return true;
}

bool BaseComputeDX::Dispatch(uint32_t groups_x, uint32_t groups_y, uint32_t groups_z) {
  if (!RecordDispatch(groups_x, groups_y, groups_z)) return false;
  ExecuteAndReset();
  return true;
}

bool BaseComputeDX::RecordDispatch(uint32_t groups_x, uint32_t groups_y, uint32_t groups_z) {
  if (!IsReady() || !current_state_) return false;
  NoteRecorded();
  list_->SetPipelineState(current_state_);
  list_->Dispatch(groups_x, groups_y, groups_z);
  return true;
}

}  // namespace qel
