// The window side of the Direct3D 12 device: swap chain, depth buffers, fences, Present, Resize, Clear.
#include <algorithm>
#include <cstdio>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/BasePassDX.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelPlatform/Wait.h"

namespace qel {
namespace {

// Only these two results take the quiet path in Present and Resize, where frames stop being shown
// and recording goes on. Every other failing result goes to ThrowIfFailed there.
bool IsDeviceLost(HRESULT result) { return result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET; }

}  // namespace

// The two states must differ, since Direct3D 12 rejects a transition from a state to itself. The
// barrier only holds the resource pointer and takes no reference.
D3D12_RESOURCE_BARRIER TransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

void GpuDeviceD3D::CreateSwapChain(IDXGIFactory4* factory) {
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = width_;
  desc.Height = height_;
  desc.Format = back_buffer_format_;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = kBufferCount;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  IDXGISwapChain1* chain = nullptr;
  // For Direct3D 12 the swap chain is made on the command queue, not on the device, because
  // presents are ordered with that queue's work. queue_ must therefore exist before this call.
  ThrowIfFailed(factory->CreateSwapChainForHwnd(queue_, window_, &desc, nullptr, nullptr, &chain),
                "IDXGIFactory2::CreateSwapChainForHwnd");
  const HRESULT query = chain->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&swap_chain_));
  // Released before the query's result is checked, so that a failing query does not leak the first
  // interface. On success swap_chain_ holds its own reference.
  chain->Release();
  ThrowIfFailed(query, "IDXGISwapChain1::QueryInterface");
  frame_index_ = swap_chain_->GetCurrentBackBufferIndex();
}

void GpuDeviceD3D::CreateBufferViews(int buffer) {
  // GetBuffer hands back a reference that the device owns. Resize must let go of it before the
  // chain can change its buffers.
  ThrowIfFailed(swap_chain_->GetBuffer(static_cast<UINT>(buffer), __uuidof(ID3D12Resource),
                                       reinterpret_cast<void**>(&back_buffers_[buffer])),
                "IDXGISwapChain::GetBuffer");
  wchar_t name[32];
  std::swprintf(name, 32, L"SwapChainRT %u", static_cast<unsigned>(buffer));
  back_buffers_[buffer]->SetName(name);
  device_->CreateRenderTargetView(back_buffers_[buffer], nullptr, GetRtvCpuHandle(buffer));
  CreateDepthBuffer(buffer);
}

void GpuDeviceD3D::CreateDepthBuffer(int buffer) {
  // The old buffer goes at once rather than through Retire, so the GPU must be done with it. The
  // pointer is nulled so that a failing creation below leaves no dangling one.
  if (depth_buffers_[buffer]) depth_buffers_[buffer]->Release();
  depth_buffers_[buffer] = nullptr;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Alignment = 65536;
  desc.Width = width_;
  desc.Height = height_;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = depth_format_;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  // The clear value the driver may optimise for is depth 1 and stencil 0; clearing to other values
  // works but can be slower.
  D3D12_CLEAR_VALUE clear{};
  clear.Format = depth_format_;
  clear.DepthStencil.Depth = 1.0f;
  // The buffer starts in the COMMON state, and Clear relies on that: its barriers go from COMMON
  // to DEPTH_WRITE and back, with no state tracked for depth buffers.
  ThrowIfFailed(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                                 &clear, __uuidof(ID3D12Resource),
                                                 reinterpret_cast<void**>(&depth_buffers_[buffer])),
                "ID3D12Device::CreateCommittedResource");
  device_->CreateDepthStencilView(depth_buffers_[buffer], nullptr, GetDsvCpuHandle(buffer));
}

void GpuDeviceD3D::WaitForFence(uint64_t value) {
  // A value already reached returns without touching the event. Otherwise the event must be armed
  // first, and a failure there throws, since the endless wait after it would have nothing to wake
  // it.
  if (fence_->GetCompletedValue() >= value) return;
  ThrowIfFailed(fence_->SetEventOnCompletion(value, fence_event_), "ID3D12Fence::SetEventOnCompletion");
  platform::WaitForSingleObject(static_cast<platform::Handle>(fence_event_), platform::kInfinite);
}

void GpuDeviceD3D::WaitForGpuIdle() {
  if (list_open_ && pending_draws_ > 0) {
    // Idle means the recorded draws have run too.
    ExecuteCommandList();
    // The allocator is not reset here, so its memory keeps growing until a present, resize or
    // recovery. Reopening the list on an allocator whose commands still run is allowed; resetting
    // that allocator is not.
    ResetCommandList();
  }
  // The current frame's slot holds the next value to signal, not the last one signalled. With 5 in
  // the slot, 5 is signalled and awaited, and the slot then moves to 6, so values on the fence
  // keep rising.
  const uint64_t value = fence_values_[frame_index_].load();
  ThrowIfFailed(queue_->Signal(fence_, value), "ID3D12CommandQueue::Signal");
  WaitForFence(value);
  fence_values_[frame_index_].fetch_add(1);
  // Only what was executed is done: a list still open may name the retired resources.
  if (!list_open_) ReleaseRetired();
}

// Takes over the caller's reference without adding one; ReleaseRetired gives it back. Null is
// ignored.
void GpuDeviceD3D::Retire(D3D12Resource* resource) {
  if (resource) retired_.push_back(resource);
}

void GpuDeviceD3D::ReleaseRetired() noexcept {
  // The list is swapped out first, so that a resource retired during the loop lands in the emptied
  // member and not in the vector being walked.
  std::vector<D3D12Resource*> retired;
  retired.swap(retired_);
  for (D3D12Resource* resource : retired) resource->Release();
}

void GpuDeviceD3D::ExecuteCommandList() {
  // Cleared before Close, so that if Close throws, RecoverCommandList does not close the list a
  // second time.
  list_open_ = false;
  ThrowIfFailed(list_->Close(), "ID3D12GraphicsCommandList::Close");
  ID3D12CommandList* lists[] = {list_};
  queue_->ExecuteCommandLists(1, lists);
  ++executions_;
  pending_draws_ = 0;
  // Every execution of the list may carry texel copies out of the ring's pages.
  if (texture_uploads_) texture_uploads_->ListExecuted();
  TellPassesExecuted();
}

// Three draws by one pass raise both counters by 3 but leave a single entry in the list of passes
// to tell.
void GpuDeviceD3D::DrawRecorded(BasePassDX* pass) {
  ++draws_;
  ++pending_draws_;
  TellAfterExecution(pass);
}

void GpuDeviceD3D::TellAfterExecution(BasePassDX* pass) {
  if (std::find(passes_to_tell_.begin(), passes_to_tell_.end(), pass) == passes_to_tell_.end()) {
    passes_to_tell_.push_back(pass);
  }
}

void GpuDeviceD3D::ForgetPass(BasePassDX* pass) noexcept {
  passes_to_tell_.erase(std::remove(passes_to_tell_.begin(), passes_to_tell_.end(), pass), passes_to_tell_.end());
}

void GpuDeviceD3D::TellPassesExecuted() noexcept {
  // Swapped out before the calls, so that a pass registering again from ListExecuted is kept for
  // the next execution.
  std::vector<BasePassDX*> passes;
  passes.swap(passes_to_tell_);
  for (BasePassDX* pass : passes) pass->ListExecuted();
}

void GpuDeviceD3D::ResetCommandList() {
  ThrowIfFailed(list_->Reset(allocators_[frame_index_], nullptr), "ID3D12GraphicsCommandList::Reset");
  list_open_ = true;
}

void GpuDeviceD3D::RecoverCommandList() noexcept {
  if (!list_ || !queue_ || !fence_) return;
  if (list_open_) {
    // Whatever it holds belongs to the dropped frame.
    list_->Close();
    list_open_ = false;
  }
  pending_draws_ = 0;
  // Takes the slot's value and moves the slot on in one step, so the number is not used again even
  // when the signal fails.
  const uint64_t value = fence_values_[frame_index_].fetch_add(1);
  // With a null event, SetEventOnCompletion itself blocks until the fence reaches the value, so
  // this is the wait. Retired resources are released only when both calls succeed.
  if (SUCCEEDED(queue_->Signal(fence_, value)) && SUCCEEDED(fence_->SetEventOnCompletion(value, nullptr))) {
    ReleaseRetired();
  }
  allocators_[frame_index_]->Reset();
  list_open_ = SUCCEEDED(list_->Reset(allocators_[frame_index_], nullptr));
  if (!list_open_) LogPrintf(0, "[GpuDeviceD3D] The command list could not be reopened.");
}

// Records a barrier only when the tracked state differs, which avoids an invalid same-state
// transition. The list must be open, and other code that moves the back buffer must do so through
// here or the tracked state goes stale.
void GpuDeviceD3D::TransitionBackBuffer(D3D12_RESOURCE_STATES state) {
  if (!back_buffers_[frame_index_] || back_buffer_states_[frame_index_] == state) return;
  const D3D12_RESOURCE_BARRIER barrier =
      TransitionBarrier(back_buffers_[frame_index_], back_buffer_states_[frame_index_], state);
  list_->ResourceBarrier(1, &barrier);
  back_buffer_states_[frame_index_] = state;
}

D3D12_CPU_DESCRIPTOR_HANDLE GpuDeviceD3D::GetRenderTargetView() {
  if (frame_buffer_) {
    if (ObjectRef<IOpenGLBaseTexture> target = frame_buffer_->GetTextureAttachment(0)) {
      return GetRtvCpuHandle(target->GetRtvIndex());
    }
  }
  // Without a colour attachment the frame index doubles as the heap index, which works because
  // back buffer i has its view at RTV index i.
  return GetRtvCpuHandle(static_cast<int32_t>(frame_index_));
}

void GpuDeviceD3D::Present() {
  if (!swap_chain_ || removed_) {
    // Nothing to show: the recorded work still runs, so that resources it wrote are ready.
    ExecuteCommandList();
    WaitForGpuIdle();
    ThrowIfFailed(allocators_[frame_index_]->Reset(), "ID3D12CommandAllocator::Reset");
    ResetCommandList();
    return;
  }
  ID3D12CommandAllocator* allocator = allocators_[frame_index_];
  allocator->AddRef();
  // Drops the extra reference on every way out, the throwing ones included.
  struct Hold {
    ID3D12CommandAllocator* allocator;
    ~Hold() { allocator->Release(); }
  } hold{allocator};
  // COMMON and PRESENT are the same state value in Direct3D 12, so this leaves the buffer ready to
  // show.
  TransitionBackBuffer(D3D12_RESOURCE_STATE_COMMON);
  ExecuteCommandList();
  const HRESULT presented = swap_chain_->Present(1, 0);
  if (IsDeviceLost(presented)) {
    removed_ = true;
    LogPrintf(0, "[GpuDeviceD3D] The device was removed (0x%08X); frames are no longer shown.",
              static_cast<unsigned>(presented));
    RecoverCommandList();
    return;
  }
  ThrowIfFailed(presented, "IDXGISwapChain::Present");
  // Read before the frame index moves. If buffer 0 signals 5 and buffer 1 comes next, slot 1 is
  // set to 6; slot 0 keeps 5 until it is current again and is then set to 7.
  const uint64_t value = fence_values_[frame_index_].load();
  ThrowIfFailed(queue_->Signal(fence_, value), "ID3D12CommandQueue::Signal");
  frame_index_ = swap_chain_->GetCurrentBackBufferIndex();
  // Every present waits until the GPU has finished the frame it just submitted.
  WaitForFence(value);
  fence_values_[frame_index_].store(value + 1);
  ReleaseRetired();
  // This is the new frame's allocator. It may be reset only because the wait above has covered all
  // earlier submissions on the queue.
  ThrowIfFailed(allocators_[frame_index_]->Reset(), "ID3D12CommandAllocator::Reset");
  ResetCommandList();
}

void GpuDeviceD3D::Resize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !swap_chain_ || removed_) return;
  ExecuteCommandList();
  WaitForGpuIdle();
  // Both allocators can be reset, as the GPU is idle and the list is closed.
  for (ID3D12CommandAllocator* allocator : allocators_) allocator->Reset();
  // ResizeBuffers fails while any reference to a back buffer is held, so all are released first.
  // The other slot takes the current fence value because the chain may come back with a different
  // current index, and a lower value there would already count as reached.
  for (int i = 0; i < kBufferCount; ++i) {
    if (back_buffers_[i]) back_buffers_[i]->Release();
    back_buffers_[i] = nullptr;
    back_buffer_states_[i] = D3D12_RESOURCE_STATE_COMMON;
    if (i != static_cast<int>(frame_index_)) fence_values_[i].store(fence_values_[frame_index_].load());
  }
  DXGI_SWAP_CHAIN_DESC1 desc{};
  swap_chain_->GetDesc1(&desc);
  const HRESULT resized = swap_chain_->ResizeBuffers(kBufferCount, static_cast<UINT>(width),
                                                     static_cast<UINT>(height), desc.Format, desc.Flags);
  if (IsDeviceLost(resized)) {
    // Left closed, the next recording would fail: reopen the list and stop showing frames.
    removed_ = true;
    LogPrintf(0, "[GpuDeviceD3D] The device was removed (0x%08X); frames are no longer shown.",
              static_cast<unsigned>(resized));
    frame_index_ = swap_chain_->GetCurrentBackBufferIndex() % kBufferCount;
    // Draws to the window still name RTV 0 and 1: they keep a buffer where the chain still gives one.
    for (int i = 0; i < kBufferCount; ++i) {
      if (SUCCEEDED(swap_chain_->GetBuffer(static_cast<UINT>(i), __uuidof(ID3D12Resource),
                                           reinterpret_cast<void**>(&back_buffers_[i])))) {
        device_->CreateRenderTargetView(back_buffers_[i], nullptr, GetRtvCpuHandle(i));
      }
    }
    ResetCommandList();
    return;
  }
  if (FAILED(resized)) {
    // The old buffers are gone; without new ones nothing can be shown, but recording goes on.
    removed_ = true;
    ResetCommandList();
    ThrowIfFailed(resized, "IDXGISwapChain::ResizeBuffers");
  }
  // Set before the views are made, because CreateDepthBuffer takes its size from these members.
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  for (int i = 0; i < kBufferCount; ++i) CreateBufferViews(i);
  frame_index_ = swap_chain_->GetCurrentBackBufferIndex();
  ResetCommandList();
}

void GpuDeviceD3D::Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
                         bool clear_stencil) {
  D3D12_CLEAR_FLAGS flags = static_cast<D3D12_CLEAR_FLAGS>(0);
  // Depth and stencil combine into one flag set; with neither asked for it stays 0 and the
  // depth-stencil clear is skipped.
  if (clear_depth) flags = D3D12_CLEAR_FLAG_DEPTH;
  if (clear_stencil) flags = static_cast<D3D12_CLEAR_FLAGS>(flags | D3D12_CLEAR_FLAG_STENCIL);
  const auto stencil_value = static_cast<UINT8>(stencil);
  if (frame_buffer_) {
    ObjectRef<IOpenGLBaseTexture> target = frame_buffer_->GetTextureAttachment(0);
    if (clear_colour && target && target->GetRtvIndex() >= 0) {
      target->TransitionResourceState(D3D12_RESOURCE_STATE_RENDER_TARGET);
      // An attached target is cleared to its own stored clear value; the colour argument applies
      // only to the window's buffer. Just attachment 0 is cleared, and it stays in the
      // RENDER_TARGET state, while the depth target goes back to COMMON.
      list_->ClearRenderTargetView(GetRtvCpuHandle(target->GetRtvIndex()), target->GetClearValue()->colour, 0,
                                   nullptr);
    }
    ObjectRef<IOpenGLBaseTexture> depth_target = frame_buffer_->GetDepthTextureAttachment();
    if (flags != 0 && depth_target && depth_target->GetDsvIndex() >= 0) {
      depth_target->TransitionResourceState(D3D12_RESOURCE_STATE_DEPTH_WRITE);
      list_->ClearDepthStencilView(GetDsvCpuHandle(depth_target->GetDsvIndex()), flags, depth, stencil_value, 0,
                                   nullptr);
      depth_target->TransitionResourceState(D3D12_RESOURCE_STATE_COMMON);
    }
    return;
  }
  // Without a back buffer, as on a device made without a window, there is nothing to clear, and
  // the depth buffer is left alone too.
  if (!back_buffers_[frame_index_]) return;
  if (clear_colour) {
    TransitionBackBuffer(D3D12_RESOURCE_STATE_RENDER_TARGET);
    const float rgba[4] = {colour.red, colour.green, colour.blue, colour.alpha};
    list_->ClearRenderTargetView(GetRtvCpuHandle(static_cast<int32_t>(frame_index_)), rgba, 0, nullptr);
    TransitionBackBuffer(D3D12_RESOURCE_STATE_COMMON);
  }
  if (flags != 0) {
    ID3D12Resource* depth_buffer = depth_buffers_[frame_index_];
    D3D12_RESOURCE_BARRIER barrier =
        TransitionBarrier(depth_buffer, D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    list_->ResourceBarrier(1, &barrier);
    list_->ClearDepthStencilView(GetDsvCpuHandle(static_cast<int32_t>(frame_index_)), flags, depth, stencil_value, 0,
                                 nullptr);
    // Returns the buffer to COMMON, the state the next clear's first barrier names as its starting
    // point.
    barrier = TransitionBarrier(depth_buffer, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COMMON);
    list_->ResourceBarrier(1, &barrier);
  }
}

}  // namespace qel
