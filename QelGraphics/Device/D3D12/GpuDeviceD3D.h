#pragma once
// The toolkit's device for graphics interface 0, one per window thread: DXGI factory and adapter, the
// Direct3D 12 device, one direct queue, one graphics command list that stays open for recording, the
// two-buffer flip swap chain with a depth buffer and a command allocator per buffer, four descriptor
// heaps with index allocation, the frame fence with its event, and the render-state block.
//
// Failing Direct3D 12 and DXGI calls throw D3D12CallFailed; the display catches it where it makes the
// device and at the frame boundary. A device made without a window has no swap chain: it draws into
// frame-buffer objects only, and indexes 0 and 1 of the RTV and DSV heaps stay reserved all the same.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelPlatform/D3D12/D3D12.h"
#include "QelPlatform/WindowTypes.h"

namespace qel {

class BasePassDX;
class CPUResourceManagerDX;
class GpuRSDirectX;

// A Direct3D 12 or DXGI call that failed: its name and result.
class D3D12CallFailed : public std::runtime_error {
 public:
  D3D12CallFailed(const char* call, HRESULT result);
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// Throws D3D12CallFailed for a failing result.
void ThrowIfFailed(HRESULT result, const char* call);

// A transition barrier of every subresource.
D3D12_RESOURCE_BARRIER TransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after);

// Writes the pixel-format table's native column for Direct3D 12: the listed ids take the DXGI format of
// their own number, with the OpenGL format and type cleared; the others keep 0 (no Direct3D 12 texture).
void FillNativeFormatsD3D12();
// Whether the id has a DXGI format of its own number.
bool HasD3D12Format(PixelFormatId id);

class GpuDeviceD3D : public GpuDevice {
 public:
  enum Heap { kRtvHeap, kDsvHeap, kCbvSrvUavHeap, kSamplerHeap, kHeapCount };
  static constexpr uint32_t kHeapCapacity = 1000;
  static constexpr uint32_t kSamplerHeapCapacity = 512;
  // Shader-resource views kept past the CBV/SRV/UAV heap's capacity for the toolkit's own text, so that a
  // message (a memory failure among them) still shows once pictures have taken every other view.
  static constexpr uint32_t kTextReserve = 16;
  static constexpr int kBufferCount = 2;

  // window null: no swap chain. Throws D3D12CallFailed when a step fails; nothing is left behind.
  GpuDeviceD3D(platform::HWND window, int32_t width, int32_t height, PixelFormatId format);
  ~GpuDeviceD3D() override;

  // ---- GpuDevice ----
  // Null for more levels than the full chain of the size, for a format without a DXGI format, or when
  // the texture could not be made (a full descriptor heap included; logged).
  ObjectRef<IOpenGLTexture1D> CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags,
                                              const char* file, int line) override;
  ObjectRef<IOpenGLTexture2D> CreateTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                              int32_t flags, const char* file, int line) override;
  // The layered kinds, so that array, cube and volume images are shown on this interface too.
  ObjectRef<IOpenGLTexture2DArray> CreateTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels,
                                                        PixelFormatId format, int32_t flags, const char* file,
                                                        int line) override;
  ObjectRef<IOpenGLCubeTexture> CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                  int32_t flags) override;
  ObjectRef<IOpenGLTextureCubeArray> CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                            PixelFormatId format, int32_t flags, const char* file,
                                                            int line) override;
  ObjectRef<IOpenGLVolumeTexture> CreateVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                                      PixelFormatId format, int32_t flags) override;
  ObjectRef<IOpenGLFrameBufferObject> CreateFrameBufferObject() override;
  ObjectRef<IOpenGLSampler> CreateSampler(const SamplerDescription& description, const char* file, int line) override;
  ObjectRef<IOpenGLFrameBufferObject> GetCurrentFrameBufferObject() override { return frame_buffer_; }
  void SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) override;
  ObjectRef<IOpenGLBaseTexture> GetCurrentColorAttachment(int index) override;
  ObjectRef<IOpenGLBaseTexture> GetCurrentDepthAttachment() override;
  void ActivateDefaultFrameBuffer() override {}
  void DeactivateFrameBuffer() override { frame_buffer_.Release(); }
  // Makes this the calling thread's Direct3D 12 device (see GetCurrentD3DDevice).
  void MakeCurrent() override;
  void Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
             bool clear_stencil) override;
  // The flag is kept and read by nothing: presents always wait for one vertical blank.
  void EnableVSync() override { vsync_ = 1; }
  void DisableVSync() override { vsync_ = 0; }
  int32_t GetVSyncFlag() const { return vsync_; }

  // ---- Frames ----
  // Ends the frame and waits until the GPU has finished it; the list is open again after. On a removed
  // device nothing is shown (logged once) and the list is reopened.
  void Present();
  // Rebuilds the swap-chain and depth buffers at the size, keeping RTV and DSV indexes 0 and 1. A zero
  // size changes nothing. When the device was removed or reset the list is reopened, frames are no
  // longer shown, and nothing escapes.
  void Resize(int32_t width, int32_t height);
  // Executes the draws recorded into the open list first (and reopens it), then waits until the GPU has
  // finished everything executed.
  void WaitForGpuIdle();
  // Closes the list and executes it, then fences the ring pages it read: the texel-upload ring's and those
  // of every pass that recorded into it; the caller resets it before recording again.
  void ExecuteCommandList();
  // Executions of the list since the device was made. Draws are recorded into the open list and executed
  // together (at present, read-backs, uploads, a ring's page change), so a frame takes a few.
  uint64_t GetExecutionCount() const { return executions_; }
  // Draws recorded since the device was made, and those in the open list not yet executed.
  uint64_t GetDrawCount() const { return draws_; }
  uint32_t GetPendingDrawCount() const { return pending_draws_; }
  // A pass recorded a draw into the open list: the draw is counted, and the pass is told (ListExecuted)
  // after the list's next execution, or when the list is dropped.
  void DrawRecorded(BasePassDX* pass);
  // The pass's ranges sit in the open list: it is told after the next execution (or drop) of the list.
  void TellAfterExecution(BasePassDX* pass);
  // The pass goes: it is told nothing more.
  void ForgetPass(BasePassDX* pass) noexcept;
  // Resets the list with the current allocator and no pipeline state.
  void ResetCommandList();
  // After a failed frame: waits for the queue and reopens the list, whatever state it was left in. Never
  // throws.
  void RecoverCommandList() noexcept;
  void TransitionBackBuffer(D3D12_RESOURCE_STATES state);
  D3D12_CPU_DESCRIPTOR_HANDLE GetRenderTargetView();
  bool IsRemoved() const { return removed_; }
  // Keeps one reference of a resource a texture let go until the GPU has finished the work recorded so
  // far (the list may still name it).
  void Retire(D3D12Resource* resource);
  size_t GetRetiredCount() const { return retired_.size(); }
  bool HasSwapChain() const { return swap_chain_ != nullptr; }
  // The ring texel uploads are staged in, made on first use; null when it cannot be had (logged).
  CPUResourceManagerDX* GetTextureUploadRing();

  // ---- Descriptor heaps ----
  // An index of the heap: the oldest freed one, else a new one; -1 (logged) when the heap is full.
  int32_t AllocateRtvIndex() { return AllocateIndex(kRtvHeap); }
  int32_t AllocateDsvIndex() { return AllocateIndex(kDsvHeap); }
  int32_t AllocateCbvSrvUavIndex() { return AllocateIndex(kCbvSrvUavHeap); }
  int32_t AllocateSamplerIndex() { return AllocateIndex(kSamplerHeap); }
  // For a text texture's view: a CBV/SRV/UAV index as above, else one of the text reserve; -1 (logged)
  // when both are full.
  int32_t AllocateTextViewIndex();
  // Two neighbouring CBV/SRV/UAV indexes (the first is answered), freed ones first; -1 (logged) when the
  // heap holds no such pair. For the blur's two constant-buffer views, which one table binds.
  int32_t AllocateCbvSrvUavPair();
  // Hands an index back; indexes outside the heap or already free are ignored.
  void ReleaseRtvIndex(int32_t index) { ReleaseIndex(kRtvHeap, index); }
  void ReleaseDsvIndex(int32_t index) { ReleaseIndex(kDsvHeap, index); }
  void ReleaseCbvSrvUavIndex(int32_t index) { ReleaseIndex(kCbvSrvUavHeap, index); }
  void ReleaseSamplerIndex(int32_t index) { ReleaseIndex(kSamplerHeap, index); }
  int32_t AllocateIndex(Heap heap);
  void ReleaseIndex(Heap heap, int32_t index);
  uint32_t GetHeapCapacity(Heap heap) const { return heap == kSamplerHeap ? kSamplerHeapCapacity : kHeapCapacity; }
  // Indexes handed out and not back, the text reserve's apart.
  uint32_t GetIndexesInUse(Heap heap) const;
  uint32_t GetTextReserveInUse() const { return text_next_ - static_cast<uint32_t>(text_free_.size()); }
  // Heap-full lines logged so far; a caller that logs its own line for a refusal does so only when this
  // moved, so a full heap gives one line per run of refusals, not one per retry.
  uint64_t GetReportedRefusals() const { return refusals_reported_; }
  // Every allocation a heap answered with -1, logged or not: a caller that reads it before and after
  // asking for textures knows whether a refusal was for want of descriptors.
  uint64_t GetDescriptorRefusals() const { return descriptor_refusals_; }
  // Called after every index that comes back, for callers waiting for room after a refusal. Held weakly:
  // the watch ends when the caller lets go of its function.
  void WatchDescriptorReleases(std::weak_ptr<const std::function<void()>> watcher);
  D3D12_CPU_DESCRIPTOR_HANDLE GetRtvCpuHandle(int32_t index) const { return CpuHandle(kRtvHeap, index); }
  D3D12_CPU_DESCRIPTOR_HANDLE GetDsvCpuHandle(int32_t index) const { return CpuHandle(kDsvHeap, index); }
  D3D12_CPU_DESCRIPTOR_HANDLE GetCbvSrvUavCpuHandle(int32_t index) const { return CpuHandle(kCbvSrvUavHeap, index); }
  D3D12_CPU_DESCRIPTOR_HANDLE GetSamplerCpuHandle(int32_t index) const { return CpuHandle(kSamplerHeap, index); }
  D3D12_GPU_DESCRIPTOR_HANDLE GetCbvSrvUavGpuHandle(int32_t index) const;
  D3D12_GPU_DESCRIPTOR_HANDLE GetSamplerGpuHandle(int32_t index) const;

  // ---- Accessors ----
  DXGI_FORMAT GetBackBufferFormat() const { return back_buffer_format_; }
  DXGI_FORMAT GetDepthFormat() const { return depth_format_; }
  ID3D12Device* GetDevice() const { return device_; }
  ID3D12CommandQueue* GetCommandQueue() const { return queue_; }
  ID3D12GraphicsCommandList* GetCommandList() const { return list_; }
  ID3D12CommandAllocator* GetCurrentCommandAllocator() const { return allocators_[frame_index_]; }
  ID3D12DescriptorHeap* GetHeap(Heap heap) const { return heaps_[heap]; }
  ID3D12Fence* GetFence() const { return fence_; }
  IDXGISwapChain3* GetSwapChain() const { return swap_chain_; }
  ID3D12Resource* GetBackBuffer(int index) const { return back_buffers_[index]; }
  ID3D12Resource* GetDepthBuffer(int index) const { return depth_buffers_[index]; }
  D3D12_RESOURCE_STATES GetBackBufferState(int index) const { return back_buffer_states_[index]; }
  uint32_t GetFrameIndex() const { return frame_index_; }
  uint64_t GetFenceValue(int frame) const { return fence_values_[frame].load(); }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  // The adapter's description, and whether it is the software one.
  const std::string& GetAdapterName() const { return adapter_name_; }
  bool IsSoftwareAdapter() const { return software_adapter_; }

 private:
  void ChooseAdapter(IDXGIFactory4* factory, IDXGIAdapter1** adapter);
  void CreateSwapChain(IDXGIFactory4* factory);
  void CreateHeaps();
  // The oldest freed index of the heap, else a new one; -1 when full (neither counted nor logged).
  int32_t TakeIndex(Heap heap);
  // Counts (and, once per run, logs) a refusal of the heap; answers -1.
  int32_t Refuse(Heap heap);
  // Back buffer i's view at RTV index i and depth buffer i with its view at DSV index i.
  void CreateBufferViews(int buffer);
  void CreateDepthBuffer(int buffer);
  void ReleaseAll() noexcept;
  D3D12_CPU_DESCRIPTOR_HANDLE CpuHandle(Heap heap, int32_t index) const;
  // Waits on the fence for a value without throwing when the event cannot be armed.
  void WaitForFence(uint64_t value);
  void ReleaseRetired() noexcept;
  // Tells the passes waiting for the list's execution; never throws (a ring that cannot fence drains).
  void TellPassesExecuted() noexcept;

  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  platform::HWND window_;
  ID3D12Device* device_ = nullptr;
  ID3D12CommandQueue* queue_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  ID3D12DescriptorHeap* heaps_[kHeapCount] = {};
  uint32_t increments_[kHeapCount] = {};
  std::atomic<uint32_t> next_index_[kHeapCount];
  std::deque<int32_t> free_[kHeapCount];
  uint32_t text_next_ = 0;
  std::deque<int32_t> text_free_;
  // Set when a full heap was reported, cleared when an index comes back: one line per run of refusals,
  // however often a caller retries.
  bool full_reported_[kHeapCount] = {};
  uint64_t refusals_reported_ = 0;
  uint64_t descriptor_refusals_ = 0;
  std::vector<std::weak_ptr<const std::function<void()>>> release_watchers_;
  std::vector<D3D12Resource*> retired_;
  std::unique_ptr<CPUResourceManagerDX> texture_uploads_;
  D3D12_RESOURCE_STATES back_buffer_states_[kBufferCount] = {};
  IDXGISwapChain3* swap_chain_ = nullptr;
  ID3D12Resource* back_buffers_[kBufferCount] = {};
  ID3D12CommandAllocator* allocators_[kBufferCount] = {};
  ID3D12Resource* depth_buffers_[kBufferCount] = {};
  uint32_t frame_index_ = 0;
  void* fence_event_ = nullptr;
  std::atomic<uint64_t> fence_values_[kBufferCount];
  uint32_t width_;
  uint32_t height_;
  DXGI_FORMAT back_buffer_format_ = DXGI_FORMAT_R8G8B8A8_UNORM;
  DXGI_FORMAT depth_format_ = DXGI_FORMAT_D24_UNORM_S8_UINT;
  int32_t vsync_ = 0;
  bool list_open_ = false;
  bool removed_ = false;
  uint64_t executions_ = 0;
  uint64_t draws_ = 0;
  uint32_t pending_draws_ = 0;
  std::vector<BasePassDX*> passes_to_tell_;
  bool software_adapter_ = false;
  std::string adapter_name_;
};

// The Direct3D 12 device made or made current last on the calling thread (textures made on a thread
// without a display find their device here); null when none.
GpuDeviceD3D* GetCurrentD3DDevice();

}  // namespace qel
