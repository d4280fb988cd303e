/*
 * Ties a pass to its device and command list, and manages its root signature, its rings of
 * streamed data and the end of its work. Stream copies data into an upload ring and, unless the
 * memory is unified, records a copy into a default ring; the address it returns is for the draw
 * that follows. EndDraw leaves that draw in the open list unless a ring has pages to signal, in
 * which case ExecuteAndReset runs the list at once. The device calls back through ListExecuted so
 * that the rings can signal those pages. FinishWork drains the GPU before any of this is released.
 */
#include "QelGraphics/Device/D3D12/BasePassDX.h"

#include <cstring>
#include <exception>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// A null engine, or one whose device is not a Direct3D 12 one, falls back to the current Direct3D
// device, which may be null as well.
GpuDeviceD3D* FindDevice(GraphicsEngine* engine) {
  GpuDeviceD3D* device = engine ? dynamic_cast<GpuDeviceD3D*>(engine->GetGpuDevice()) : nullptr;
  return device ? device : GetCurrentD3DDevice();
}

}  // namespace

BasePassDX::BasePassDX(GraphicsEngine* engine) : device_(FindDevice(engine)), engine_(engine) {
  if (!device_ || !device_->GetDevice() || !device_->GetCommandList()) {
    // Cleared even when only its list is missing, so that later methods need to test just this one
    // pointer.
    device_ = nullptr;
    SetNotReady("No Direct3D 12 device on this thread.");
    return;
  }
  d3d_device_ = device_->GetDevice();
  list_ = device_->GetCommandList();
  D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
  // A failed query counts as separate memories, which costs an extra copy in Stream but still
  // gives correct data.
  uma_ = SUCCEEDED(d3d_device_->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture))) &&
         architecture.UMA;
}

BasePassDX::~BasePassDX() {
  FinishWork();
  // The device is given this pass's pointer by Stream, EndDraw and ExecuteAndReset, so it has to
  // drop it before the object is gone.
  if (device_) device_->ForgetPass(this);
  upload_rings_.clear();
  default_rings_.clear();
  if (root_signature_) root_signature_->Release();
}

void BasePassDX::FinishWork() noexcept {
  if (!device_ || !recorded_) return;
  // Cleared before the work, so a second call, as when a derived destructor has already made one,
  // returns at once. Failures are caught below because an exception leaving a noexcept function
  // would end the program.
  recorded_ = false;
  // Pipeline states, shaders and ring pages go with the pass: work recorded or queued that uses them must
  // be done first.
  try {
    device_->ExecuteCommandList();
    device_->WaitForGpuIdle();
    device_->ResetCommandList();
  } catch (const std::exception& failure) {
    LogPrintf(0, "[BasePassDX] %s while letting a pass go.", failure.what());
    device_->RecoverCommandList();
  }
}

void BasePassDX::SetNotReady(const std::string& error) {
  // Only the first error is kept and logged; later ones are often just consequences of it.
  if (ready_) {
    error_ = error;
    LogPrintf(0, "[BasePassDX] %s", error.c_str());
  }
  ready_ = false;
}

bool BasePassDX::CreateOneBlockRootSignature() {
  D3D12_ROOT_PARAMETER1 parameter{};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  // Register b0 in space 0, bound as a root descriptor: a draw passes the block's GPU address
  // directly and needs no descriptor heap for it.
  parameter.Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return CreateRootSignatureFrom({1, &parameter, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT});
}

bool BasePassDX::CreateRootSignatureFrom(const D3D12_ROOT_SIGNATURE_DESC1& desc) {
  if (!d3d_device_) return false;
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC versioned{};
  versioned.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  versioned.Desc_1_1 = desc;
  ID3DBlob* blob = nullptr;
  ID3DBlob* messages = nullptr;
  const HRESULT serialised = D3D12SerializeVersionedRootSignature(&versioned, &blob, &messages);
  std::string reason;
  if (FAILED(serialised) || !blob) {
    reason = "The root signature does not serialise";
    if (messages && messages->GetBufferSize() > 0) {
      const char* text = static_cast<const char*>(messages->GetBufferPointer());
      // The length is bounded by the blob's size, so the text is read correctly even without a
      // terminating zero.
      reason += ": " + std::string(text, strnlen(text, messages->GetBufferSize()));
    }
  }
  if (messages) messages->Release();
  ID3D12RootSignature* signature = nullptr;
  if (blob) {
    const HRESULT made = d3d_device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                          __uuidof(ID3D12RootSignature),
                                                          reinterpret_cast<void**>(&signature));
    blob->Release();
    if (FAILED(made) || !signature) reason = "CreateRootSignature failed";
  }
  if (!signature) {
    SetNotReady(reason + ".");
    return false;
  }
  // The old signature is released only once the new one exists; a failure above keeps it but marks
  // the pass not ready.
  if (root_signature_) root_signature_->Release();
  root_signature_ = signature;
  return true;
}

CPUResourceManagerDX* BasePassDX::AddUploadRing() {
  if (!device_) return nullptr;
  upload_rings_.push_back(std::make_unique<CPUResourceManagerDX>(d3d_device_, device_->GetCommandQueue(),
                                                                 D3D12_HEAP_TYPE_UPLOAD,
                                                                 D3D12_RESOURCE_STATE_GENERIC_READ));
  // The ring is returned even when it has no pages, so callers must check the pass's readiness and
  // not just the pointer.
  if (!upload_rings_.back()->GetState().ready) SetNotReady("An upload ring has no pages.");
  return upload_rings_.back().get();
}

GPUResourceManagerDX* BasePassDX::AddDefaultRing() {
  if (!device_) return nullptr;
  // The starting state given here is the one that Stream's first barrier names as the state before
  // the copy.
  default_rings_.push_back(std::make_unique<GPUResourceManagerDX>(d3d_device_, device_->GetCommandQueue(),
                                                                  D3D12_HEAP_TYPE_DEFAULT,
                                                                  D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER));
  if (!default_rings_.back()->GetState().ready) SetNotReady("A default ring has no pages.");
  return default_rings_.back().get();
}

// Writes size bytes into a reserved range of range_size bytes, so size must not be larger. With
// 200 bytes and a range of 256, the other 56 bytes are reserved and copied along but not written
// here. Returns 0 when either ring cannot allocate, so callers must test the address before
// binding it.
D3D12_GPU_VIRTUAL_ADDRESS BasePassDX::Stream(CPUResourceManagerDX& upload, GPUResourceManagerDX& ring,
                                             const void* data, uint64_t size, uint64_t range_size) {
  recorded_ = true;
  device_->TellAfterExecution(this);
  ID3D12Resource* source = nullptr;
  uint32_t source_offset = 0;
  void* address = upload.Allocate(&source, nullptr, &source_offset, range_size);
  if (!address) return 0;
  std::memcpy(address, data, static_cast<size_t>(size));
  // With one memory for both, a copy gains nothing, and on a processor-drawn device the copy and its
  // barriers make the driver finish the draws before it, draw by draw.
  if (uma_) return source->GetGPUVirtualAddress() + source_offset;
  ID3D12Resource* destination = nullptr;
  uint32_t offset = 0;
  if (!ring.Allocate(&destination, &offset, range_size)) return 0;
  D3D12_RESOURCE_BARRIER barrier = TransitionBarrier(destination, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
                                                     D3D12_RESOURCE_STATE_COPY_DEST);
  list_->ResourceBarrier(1, &barrier);
  list_->CopyBufferRegion(destination, offset, source, source_offset, range_size);
  // Swapping the two states turns the same barrier round, which puts the page back into the state
  // that the draw and the next Stream call expect.
  std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  list_->ResourceBarrier(1, &barrier);
  return destination->GetGPUVirtualAddress() + offset;
}

void BasePassDX::ExecuteAndReset() {
  // Told by the device right after the execution: the pages these rings left are signalled behind the
  // list that read them.
  device_->TellAfterExecution(this);
  device_->ExecuteCommandList();
  ++executions_;
  device_->ResetCommandList();
}

// Draws share one list for as long as their data fits the rings' current pages; the first draw
// after which a ring reports pages to signal has the list executed.
void BasePassDX::EndDraw() {
  recorded_ = true;
  device_->DrawRecorded(this);
  bool page_left = false;
  for (auto& ring : upload_rings_) page_left = page_left || ring->GetState().HasPagesToSignal();
  for (auto& ring : default_rings_) page_left = page_left || ring->GetState().HasPagesToSignal();
  if (page_left) ExecuteAndReset();
}

void BasePassDX::ListExecuted() {
  for (auto& ring : upload_rings_) ring->ListExecuted();
  for (auto& ring : default_rings_) ring->ListExecuted();
}

}  // namespace qel
