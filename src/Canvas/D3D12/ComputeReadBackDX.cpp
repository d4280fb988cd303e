/*
 * Carries a GPU measurement from recorded commands to bytes on the CPU. A derived pass takes a
 * slot with BeginMeasurement, binds and dispatches, records its copies into that slot and submits
 * with FinishMeasurement; OnPoll later hands the bytes to TakeReadBack. A slot's fence doubles as
 * its in-use mark: it is set when the work is submitted and null again once the poll, a takeover
 * or the destructor has released it. Buffers being replaced go through the retired list, because
 * submitted work may still use them.
 */
#include "Canvas/D3D12/ComputeReadBackDX.h"

#include <cstring>

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include "Qel/Areas/View.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/D3D12/QuadShadersDX.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Wait.h"

namespace dravolith {

ID3D12Resource* MakeBufferDX(ID3D12Device* device, D3D12_HEAP_TYPE heap, uint64_t bytes, D3D12_RESOURCE_FLAGS flags,
                           D3D12_RESOURCE_STATES state) {
  D3D12_HEAP_PROPERTIES properties{};
  properties.Type = heap;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = bytes;
  // Direct3D 12 accepts a buffer only with these values: height, depth and mip count 1, no format,
  // one sample and row-major layout.
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = flags;
  ID3D12Resource* resource = nullptr;
  if (FAILED(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                             __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource)))) {
    return nullptr;
  }
  return resource;
}

ComputeReadBackDX::ComputeReadBackDX(qel::GraphicsEngine* engine, qel::View* owner, const qel::SpirvFile& shader,
                                     uint32_t constant_words, uint32_t read_back_bytes, uint32_t zero_bytes)
    : qel::BaseComputeDX(engine),
      owner_(owner),
      shader_(shader),
      constant_words_(constant_words),
      read_back_bytes_(read_back_bytes),
      zero_bytes_(zero_bytes) {
  // Each step needs the ones before it: the pipeline state is built from the root signature and
  // the stored shader. A pass that ends up not ready stays usable as an object, but
  // BeginMeasurement answers -1.
  if (!IsReady()) return;
  CreateBuffers();
  if (!IsReady() || !CreateRootSignature() || !LoadShaders()) return;
  // A refusal can come as a false return or as an exception; both end as not ready, so the
  // exception does not leave the constructor.
  try {
    if (!CreatePipelineState(kEntry)) SetNotReady("The measurement's pipeline state could not be made.");
  } catch (const qel::D3D12CallFailed&) {
    SetNotReady("The device refused the measurement's pipeline state.");
  }
}

ComputeReadBackDX::~ComputeReadBackDX() {
  // The base waits for recorded work only; the measurements' own fences are waited for here.
  for (Slot& slot : slots_) {
    // With a null event this call blocks until the fence reaches 1. The read-back buffer must
    // outlive the copy the GPU makes into it.
    if (slot.fence) slot.fence->SetEventOnCompletion(1, nullptr);
    ReleaseFence(slot);
    if (slot.read_back) slot.read_back->Release();
  }
  ReleaseRetired(true);
  if (zeros_) zeros_->Release();
}

void ComputeReadBackDX::CreateBuffers() {
  for (Slot& slot : slots_) {
    // Read-back heap buffers must be created as copy destinations and stay so, which is why
    // RecordReadBackCopy puts a barrier on the source only.
    slot.read_back = MakeBufferDX(d3d_device_, D3D12_HEAP_TYPE_READBACK, read_back_bytes_ * uint64_t{1},
                                D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!slot.read_back) {
      SetNotReady("A read-back buffer of the measurement could not be made.");
      return;
    }
  }
  if (zero_bytes_ == 0) return;
  // An upload heap buffer has to stay in the generic-read state, which includes copy source, so
  // RecordZero needs no barrier for it.
  zeros_ = MakeBufferDX(d3d_device_, D3D12_HEAP_TYPE_UPLOAD, zero_bytes_, D3D12_RESOURCE_FLAG_NONE,
                      D3D12_RESOURCE_STATE_GENERIC_READ);
  void* mapped = nullptr;
  if (!zeros_ || FAILED(zeros_->Map(0, nullptr, &mapped)) || !mapped) {
    SetNotReady("The measurement's buffer of zeros could not be made.");
    return;
  }
  // Written once: the zeros are only ever copied from afterwards, so each clear can reuse them,
  // even while earlier lists still read them.
  std::memset(mapped, 0, zero_bytes_);
  zeros_->Unmap(0, nullptr);
}

bool ComputeReadBackDX::CreateRootSignature() {
  const D3D12_DESCRIPTOR_RANGE1 texture{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0,
                                        D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
  // The order of the parameters is the index BindInputs uses: 0 constants, 1 texture table, 2 and
  // 3 the buffers. A root signature may cost 64 words; the table takes 1 and each root view 2,
  // which leaves 64 - 1 - 4 = 59 for constant_words_.
  D3D12_ROOT_PARAMETER1 parameters[4] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters[0].Constants = {0, 0, constant_words_};
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[1].DescriptorTable = {1, &texture};
  for (UINT i = 0; i < 2; ++i) {
    parameters[2 + i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
    parameters[2 + i].Descriptor = {i, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
  }
  for (D3D12_ROOT_PARAMETER1& parameter : parameters) parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return CreateRootSignatureFrom({4, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE});
}

bool ComputeReadBackDX::LoadShaders() {
  std::string error;
  ID3DBlob* blob = qel::ReadCompiledShaderFileDX(shader_.folder, shader_.name, &error);
  if (!blob) {
    SetNotReady(error);
    return false;
  }
  StoreComputeBlob(kEntry, blob);
  return true;
}

// Counts finished slots too, as long as neither their poll nor a takeover has released the fence.
int32_t ComputeReadBackDX::GetPendingCount() const {
  int32_t count = 0;
  for (const Slot& slot : slots_) count += slot.fence ? 1 : 0;
  return count;
}

// A slot without a fence is free. The fence starts at 0 and is signalled to 1; on a removed device
// it reports the largest value, which counts as completed as well.
bool ComputeReadBackDX::SlotCompleted(const Slot& slot) const { return !slot.fence || slot.fence->GetCompletedValue() >= 1; }

void ComputeReadBackDX::ReleaseFence(Slot& slot) {
  // The device sets an armed event from a thread of its own: it must have done so before the event goes.
  if (slot.armed) qel::platform::WaitForSingleObject(slot.event, qel::platform::kInfinite);
  slot.armed = false;
  if (slot.event) qel::platform::CloseHandle(slot.event);
  slot.event = nullptr;
  if (slot.fence) slot.fence->Release();
  slot.fence = nullptr;
}

// Without wait, entries still in use are kept for a later call; BeginMeasurement calls it that
// way, so retired buffers are freed as new measurements start. With wait, as in the destructor,
// the list ends empty.
void ComputeReadBackDX::ReleaseRetired(bool wait) {
  for (size_t i = 0; i < retired_.size();) {
    Retired& retired = retired_[i];
    if (retired.fence && wait) retired.fence->SetEventOnCompletion(1, nullptr);
    if (!retired.fence || retired.fence->GetCompletedValue() >= 1) {
      retired.resource->Release();
      if (retired.fence) retired.fence->Release();
      // The next entry moves into position i, so the index stays where it is.
      retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void ComputeReadBackDX::RetireBuffer(BufferDX& buffer) {
  if (buffer.resource) {
    // The queue runs its lists in order, so the latest measurement's fence also covers earlier
    // uses of the buffer. It is null when that measurement has already been read back, and the
    // buffer may then go at once.
    ID3D12Fence* fence = last_slot_ >= 0 ? slots_[last_slot_].fence : nullptr;
    // The retired entry needs a reference of its own: the slot may release its fence before
    // ReleaseRetired looks at this entry.
    if (fence) fence->AddRef();
    retired_.push_back({buffer.resource, fence});
  }
  buffer = {};
}

bool ComputeReadBackDX::ReplaceBuffer(BufferDX& buffer, uint64_t bytes, const char* caller) {
  // The old buffer goes first, so a refusal leaves the caller with an empty buffer, not the
  // previous one. The old contents are not carried over.
  RetireBuffer(buffer);
  buffer.resource = MakeBufferDX(d3d_device_, D3D12_HEAP_TYPE_DEFAULT, bytes,
                               D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON);
  if (!buffer.resource) {
    qel::LogPrintf(1, "[%s] No buffer of %llu bytes can be made.", caller, static_cast<unsigned long long>(bytes));
    buffer = {};
    return false;
  }
  buffer.bytes = bytes;
  return true;
}

bool ComputeReadBackDX::IsReadable(const qel::IOpenGLBaseTexture& texture) {
  return texture.IsA(qel::IOpenGLTexture2D::kTypeInfo) && texture.GetSRVIndex() >= 0 &&
         qel::GetD3D12Resource(texture) != nullptr;
}

int32_t ComputeReadBackDX::BeginMeasurement(const char* caller) {
  if (!IsReady()) return -1;
  if (!qel::GetCurrentWindowThread()) {
    qel::LogPrintf(1, "[%s] No window thread runs here to take the results.", caller);
    return -1;
  }
  for (int32_t k = 0; k < kSlotCount; ++k) {
    // Starts behind the slot taken last and wraps round: with next_slot_ 6 the order is 6, 7, 0 to
    // 5. The slot used longest ago, the likeliest to be done, is tried first.
    const int32_t index = (next_slot_ + k) % kSlotCount;
    Slot& slot = slots_[index];
    if (!SlotCompleted(slot)) continue;
    // A completed slot whose poll has not come yet is taken over: that poll finds a later serial.
    ReleaseFence(slot);
    next_slot_ = (index + 1) % kSlotCount;
    ReleaseRetired(false);
    return index;
  }
  ++busy_skips_;
  qel::LogPrintf(1, "[%s] Eight measurements are still running; this one is skipped.", caller);
  return -1;
}

void ComputeReadBackDX::BindInputs(qel::IOpenGLBaseTexture& texture, const void* constants, const BufferDX& u0,
                                   const BufferDX& u1) {
  NoteRecorded();
  // The order matters: setting a different root signature discards the root arguments, and the
  // descriptor heap must be set before a table that points into it. The caller must have brought
  // both buffers into the unordered-access state.
  list_->SetComputeRootSignature(root_signature_);
  ID3D12DescriptorHeap* heap = device_->GetHeap(qel::GpuDeviceD3D::kCbvSrvUavHeap);
  list_->SetDescriptorHeaps(1, &heap);
  list_->SetComputeRoot32BitConstants(0, constant_words_, constants, 0);
  list_->SetComputeRootDescriptorTable(1, device_->GetCbvSrvUavGpuHandle(texture.GetSRVIndex()));
  list_->SetComputeRootUnorderedAccessView(2, u0.resource->GetGPUVirtualAddress());
  list_->SetComputeRootUnorderedAccessView(3, u1.resource->GetGPUVirtualAddress());
}

void ComputeReadBackDX::Transition(BufferDX& buffer, D3D12_RESOURCE_STATES state) {
  NoteRecorded();
  D3D12_RESOURCE_BARRIER barrier{};
  // A buffer that is cleared, dispatched on twice and read back passes through copy destination,
  // unordered access, a UAV barrier in between, and copy source. The next measurement's first
  // barrier starts from that copy source, so state must follow each recorded barrier.
  if (buffer.state == state) {
    if (state != D3D12_RESOURCE_STATE_UNORDERED_ACCESS) return;
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = buffer.resource;
  } else {
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {buffer.resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, buffer.state, state};
    buffer.state = state;
  }
  list_->ResourceBarrier(1, &barrier);
}

void ComputeReadBackDX::RecordZero(BufferDX& buffer, uint64_t bytes) {
  // A copy may not read past the end of the zeros, so a larger request records nothing. Afterwards
  // the buffer is left as a copy destination; the caller makes the transition for the dispatch.
  if (!zeros_ || bytes > zero_bytes_) return;
  Transition(buffer, D3D12_RESOURCE_STATE_COPY_DEST);
  list_->CopyBufferRegion(buffer.resource, 0, zeros_, 0, bytes);
}

void ComputeReadBackDX::RecordReadBackCopy(int32_t slot, BufferDX& buffer, uint64_t bytes, uint64_t offset) {
  Transition(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list_->CopyBufferRegion(slots_[slot].read_back, offset, buffer.resource, 0, bytes);
}

void ComputeReadBackDX::FinishMeasurement(int32_t slot_index) {
  Slot& slot = slots_[slot_index];
  // The list must be on the queue before the signal: only then does a fence value of 1 mean that
  // the dispatches and copies are done.
  ExecuteAndReset();
  ID3D12CommandQueue* queue = device_->GetCommandQueue();
  slot.event = qel::platform::CreateEvent(false, false);
  if (!slot.event ||
      FAILED(d3d_device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                      reinterpret_cast<void**>(&slot.fence))) ||
      FAILED(queue->Signal(slot.fence, 1)) ||
      FAILED(slot.fence->SetEventOnCompletion(1, static_cast<HANDLE>(slot.event)))) {
    qel::LogPrintf(0, "[ComputeReadBackDX::FinishMeasurement] The measurement's fence could not be armed.");
    // Nothing to poll: the work is waited for, and its result dropped.
    if (slot.fence) slot.fence->SetEventOnCompletion(1, nullptr);
    ReleaseFence(slot);
    return;
  }
  // Set only once the event is sure to be signalled, because ReleaseFence waits without limit on
  // an armed event.
  slot.armed = true;
  slot.serial = order_.Issue();
  last_slot_ = slot_index;
  qel::SyncObject object;
  // The poll carries its slot and serial, so it can tell later whether the slot is still its own.
  // As the pass is a sigc::trackable, destroying it empties the connection and no poll reaches a
  // dead object.
  object.poll.connect(sigc::bind(sigc::mem_fun(*this, &ComputeReadBackDX::OnPoll), slot_index, slot.serial));
  qel::GetCurrentWindowThread()->AddSyncObject(object);
}

// Returns 1 to be polled again and 0 when it is finished, whether or not a result was taken.
int ComputeReadBackDX::OnPoll(void*, int32_t slot_index, uint64_t serial) {
  Slot& slot = slots_[slot_index];
  // A later measurement took the slot: its own poll reads it.
  if (slot.serial != serial || !slot.fence) return 0;
  if (qel::platform::WaitForSingleObject(slot.event, 0) != qel::platform::kWaitObject0) {
    ++busy_polls_;
    return 1;
  }
  // The wait above has used up the event's signal; were armed still set, ReleaseFence would wait
  // for a second one that never comes.
  slot.armed = false;
  ReleaseFence(slot);
  ++read_backs_;
  // What an earlier measurement found is not shown over a later one's.
  if (!order_.Accept(serial)) return 0;
  void* mapped = nullptr;
  const D3D12_RANGE range{0, read_back_bytes_};
  if (FAILED(slot.read_back->Map(0, &range, &mapped)) || !mapped) {
    qel::LogPrintf(1, "[ComputeReadBackDX::OnPoll] The read-back buffer cannot be mapped.");
    return 0;
  }
  // Copied out so that the buffer is unmapped before TakeReadBack runs. The empty range given to
  // Unmap says that the CPU wrote nothing.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + read_back_bytes_);
  const D3D12_RANGE written{0, 0};
  slot.read_back->Unmap(0, &written);
  // Only a change is worth a frame: a redraw that measured again would otherwise never end.
  if (TakeReadBack(bytes.data()) && owner_) owner_->RequestRedraw();
  return 0;
}

}  // namespace dravolith
