#pragma once
// The layer's objects: COM reference counting, the methods every object shares, the stubs of the methods
// the layer leaves out (E_NOTIMPL and a log line), and the Vulkan state behind each interface.
#include <vulkan/vulkan.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QelPlatform/D3D12/D3D12.h"
#include "QelPlatform/D3D12/D3D12Formats.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform::d3d12 {

// Logs "[Interface::Method] not implemented" and answers E_NOTIMPL.
HRESULT NotImplemented(const char* method);

// The Vulkan device identifier of an adapter the factory made; false for anything else.
bool AdapterDeviceUuid(IUnknown* adapter, uint8_t uuid[VK_UUID_SIZE]);

class Device;

// IUnknown for an interface I: reference counting, and queries for what Implements names.
template <class I>
class UnknownObject : public I {
 public:
  virtual ~UnknownObject() = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!Implements(riid)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<I*>(this);
    return S_OK;
  }

 protected:
  // True for the interface itself and every interface it derives from.
  virtual bool Implements(REFIID riid) const { return riid == __uuidof(I) || riid == __uuidof(IUnknown); }

 private:
  std::atomic<ULONG> references_{1};
};

// IUnknown and ID3D12Object for an interface I.
template <class I>
class ComObject : public UnknownObject<I> {
 public:
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override {
    return NotImplemented("ID3D12Object::GetPrivateData");
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
    return NotImplemented("ID3D12Object::SetPrivateData");
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
    return NotImplemented("ID3D12Object::SetPrivateDataInterface");
  }
  // Names only help debuggers; they are accepted and dropped.
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }

 protected:
  bool Implements(REFIID riid) const override {
    return UnknownObject<I>::Implements(riid) || riid == __uuidof(ID3D12Object);
  }
};

// ID3D12DeviceChild on top: the object keeps its device alive.
template <class I>
class DeviceChild : public ComObject<I> {
 public:
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;
  Device* device() const { return device_; }

 protected:
  explicit DeviceChild(Device* device);
  ~DeviceChild() override;
  bool Implements(REFIID riid) const override {
    return ComObject<I>::Implements(riid) || riid == __uuidof(ID3D12DeviceChild) ||
           riid == __uuidof(ID3D12Pageable);
  }
  Device* device_;
};

#include "QelPlatform/D3D12/D3D12Stubs.inc"

// IUnknown and IDXGIObject for an interface I of the graphics infrastructure.
template <class I>
class DxgiObject : public UnknownObject<I> {
 public:
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
    return NotImplemented("IDXGIObject::SetPrivateData");
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
    return NotImplemented("IDXGIObject::SetPrivateDataInterface");
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override {
    return NotImplemented("IDXGIObject::GetPrivateData");
  }

 protected:
  bool Implements(REFIID riid) const override {
    return UnknownObject<I>::Implements(riid) || riid == __uuidof(IDXGIObject);
  }
};

// A swap chain on a window for a command queue of the layer; the factory is its parent.
HRESULT MakeSwapChain(IDXGIFactory* factory, IUnknown* queue, qel::platform::HWND window,
                        const DXGI_SWAP_CHAIN_DESC1* desc, IDXGISwapChain1** swap_chain);

// A view that command lists keep alive until their allocator is reset: descriptors may be overwritten
// as soon as a command is recorded.
struct ImageView {
  VkDevice device = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  ~ImageView();
};

class Resource;

// One slot of a descriptor heap.
struct Descriptor {
  enum class Kind : uint8_t { kEmpty, kRenderTarget, kDepthStencil, kConstantBuffer, kShaderResource,
                              kUnorderedAccess, kSampler };
  Kind kind = Kind::kEmpty;
  Resource* resource = nullptr;  // not owned: the application keeps it alive while it is used
  std::shared_ptr<ImageView> view;
  uint32_t mip = 0, first_layer = 0, layers = 1;
  D3D12_GPU_VIRTUAL_ADDRESS address = 0;  // buffers: where the view starts
  uint64_t size = 0;
  VkSampler sampler = VK_NULL_HANDLE;
  VkImageViewType view_type = VK_IMAGE_VIEW_TYPE_MAX_ENUM;  // shader views of textures
};

class DescriptorHeap final : public DescriptorHeapStubs {
 public:
  DescriptorHeap(Device* device, const D3D12_DESCRIPTOR_HEAP_DESC& desc, uint64_t gpu_base);
  ~DescriptorHeap() override;
  D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override;
  D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override;

  const D3D12_DESCRIPTOR_HEAP_DESC& desc() const { return desc_; }
  Descriptor* slots() { return slots_.data(); }
  size_t cpu_base() const { return reinterpret_cast<size_t>(slots_.data()); }
  uint64_t gpu_base() const { return gpu_base_; }
  void Clear(Descriptor& slot);

 private:
  D3D12_DESCRIPTOR_HEAP_DESC desc_;
  std::vector<Descriptor> slots_;
  uint64_t gpu_base_;
};

class Resource final : public ResourceStubs {
 public:
  Resource(Device* device, const D3D12_RESOURCE_DESC& desc, D3D12_HEAP_TYPE heap, D3D12_RESOURCE_STATES state);
  ~Resource() override;
  HRESULT Init(const FormatInfo* format);

  HRESULT STDMETHODCALLTYPE Map(UINT subresource, const D3D12_RANGE* read_range, void** data) override;
  void STDMETHODCALLTYPE Unmap(UINT subresource, const D3D12_RANGE* written_range) override;
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override { return address_; }
  HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) override;

  bool is_buffer() const { return desc_.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }
  const D3D12_RESOURCE_DESC& desc() const { return desc_; }
  const FormatInfo* format() const { return format_; }
  VkBuffer buffer() const { return buffer_; }
  VkImage image() const { return image_; }
  uint32_t layers() const { return desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc_.DepthOrArraySize; }
  uint32_t subresource_count() const { return desc_.MipLevels * layers(); }
  // The layout a subresource is in while the commands being recorded run (states change at barriers).
  VkImageLayout layout(uint32_t subresource) const { return layouts_[subresource]; }
  void set_layout(uint32_t subresource, VkImageLayout layout) { layouts_[subresource] = layout; }

 private:
  D3D12_RESOURCE_DESC desc_;
  D3D12_HEAP_TYPE heap_;
  D3D12_RESOURCE_STATES initial_state_;
  const FormatInfo* format_ = nullptr;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  void* mapped_ = nullptr;
  uint32_t map_count_ = 0;
  D3D12_GPU_VIRTUAL_ADDRESS address_ = 0;
  std::vector<VkImageLayout> layouts_;
};

class Fence final : public FenceStubs {
 public:
  Fence(Device* device, VkSemaphore semaphore) : FenceStubs(device), semaphore_(semaphore) {}
  ~Fence() override;
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) override;
  HRESULT STDMETHODCALLTYPE Signal(UINT64 value) override;
  VkSemaphore semaphore() const { return semaphore_; }

 private:
  VkSemaphore semaphore_;
};

class CommandAllocator final : public DeviceChild<ID3D12CommandAllocator> {
 public:
  CommandAllocator(Device* device, D3D12_COMMAND_LIST_TYPE type, VkCommandPool pool)
      : DeviceChild(device), type_(type), pool_(pool) {}
  ~CommandAllocator() override;
  HRESULT STDMETHODCALLTYPE Reset() override;

  // A command buffer of the pool, ready to begin; null on failure.
  VkCommandBuffer Take();
  void Keep(std::shared_ptr<ImageView> view) { kept_.push_back(std::move(view)); }
  // The queue's submission that last ran this allocator's commands.
  void set_submission(uint64_t value) { submission_ = value; }
  // A descriptor set of the layout, valid until the allocator is reset; null (logged) on failure.
  VkDescriptorSet AllocateSet(VkDescriptorSetLayout layout);
  // Copies bytes into host memory the GPU reads (root constants); false (logged) on failure.
  bool Upload(const void* data, uint32_t size, VkBuffer* buffer, VkDeviceSize* offset);
  D3D12_COMMAND_LIST_TYPE type() const { return type_; }
  bool recording = false;  // a list records into it now

 private:
  D3D12_COMMAND_LIST_TYPE type_;
  VkCommandPool pool_;
  std::vector<VkCommandBuffer> buffers_;
  size_t used_ = 0;
  std::vector<std::shared_ptr<ImageView>> kept_;
  uint64_t submission_ = 0;
  std::vector<VkDescriptorPool> set_pools_;
  size_t set_pool_ = 0;  // the pool sets come from now
  struct Chunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* mapped = nullptr;
  };
  std::vector<Chunk> chunks_;
  size_t chunk_ = 0;
  VkDeviceSize chunk_used_ = 0;
};

class PipelineState;
class RootSignature;

class CommandList final : public GraphicsCommandListStubs {
 public:
  CommandList(Device* device, D3D12_COMMAND_LIST_TYPE type) : GraphicsCommandListStubs(device), type_(type) {}
  ~CommandList() override;
  HRESULT Begin(CommandAllocator* allocator);

  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return type_; }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* state) override;
  void STDMETHODCALLTYPE ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) override;
  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src,
                                          UINT64 src_offset, UINT64 bytes) override;
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT x, UINT y, UINT z,
                                           const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) override;
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override;
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT color[4], UINT rect_count,
                                               const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags,
                                               FLOAT depth, UINT8 stencil, UINT rect_count,
                                               const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* state) override;
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) override;
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature* signature) override;
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* signature) override;
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE table) override;
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE table) override;
  void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT index, UINT value, UINT offset) override;
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT index, UINT value, UINT offset) override;
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT index, UINT count, const void* values, UINT offset) override;
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT index, UINT count, const void* values, UINT offset) override;
  void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) override;
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) override;
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override;
  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) override;
  void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D12_RECT* rects) override;
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT factor[4]) override;
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single_range,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* depth) override;
  void STDMETHODCALLTYPE DrawInstanced(UINT vertices, UINT instances, UINT first_vertex, UINT first_instance) override;
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT indices, UINT instances, UINT first_index, INT base_vertex,
                                              UINT first_instance) override;
  void STDMETHODCALLTYPE Dispatch(UINT x, UINT y, UINT z) override;

  VkCommandBuffer buffer() const { return buffer_; }
  CommandAllocator* allocator() const { return allocator_; }
  bool Implements(REFIID riid) const override {
    return GraphicsCommandListStubs::Implements(riid) || riid == __uuidof(ID3D12CommandList);
  }
  bool closed() const { return state_ == State::kClosed; }

 private:
  enum class State { kRecording, kClosed, kFailed };
  // Marks the list broken: Close answers E_INVALIDARG, as the recorded commands are incomplete.
  void Fail(const char* method, const char* why);
  // True while recording; a command on a closed list fails it.
  bool Recording(const char* method);
  void Clear(const Descriptor& target, VkImageAspectFlags aspects, const VkClearValue& value, UINT rect_count,
             const D3D12_RECT* rects);

  // What the root parameters of one pipeline kind hold.
  struct RootArgument {
    bool set = false;
    uint64_t handle = 0;  // a table's first GPU handle, or a root descriptor's GPU address
    std::vector<uint32_t> constants;
  };
  struct Root {
    RootSignature* signature = nullptr;
    std::vector<RootArgument> arguments;
  };
  // The argument of a parameter of the type, or null (the list fails) when there is none.
  RootArgument* Argument(Root& root, UINT index, D3D12_ROOT_PARAMETER_TYPE type, const char* method);
  void SetRootSignature(Root& root, ID3D12RootSignature* signature, const char* method);
  void SetConstants(Root& root, UINT index, UINT count, const void* values, UINT offset, const char* method);
  void SetRootView(Root& root, UINT index, D3D12_ROOT_PARAMETER_TYPE type, D3D12_GPU_VIRTUAL_ADDRESS address,
                   const char* method);
  // Binds the pipeline and descriptor sets written from the root arguments; false when the list failed.
  bool Prepare(bool compute, const char* method);
  bool Draw(const char* method, const std::function<void()>& draw);
  // Records the texture transitions held back since the last command that needed them, in one barrier,
  // and ends the open rendering instance first. Every command other than a draw settles before it records.
  void Settle();
  void EndRendering();
  // Moves a texture subresource to the layout, held until the next settle.
  void Hold(Resource* resource, uint32_t subresource, VkImageLayout to);

  D3D12_COMMAND_LIST_TYPE type_;
  Root graphics_, compute_;
  PipelineState* pipeline_ = nullptr;
  // The pipelines this recording bound last (graphics, compute): binding one again is skipped, as the
  // driver would set all of its state up again for each draw.
  VkPipeline bound_pipelines_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  D3D12_PRIMITIVE_TOPOLOGY topology_ = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::vector<VkViewport> viewports_;
  std::vector<VkRect2D> scissors_;
  struct VertexBuffer {
    Resource* resource = nullptr;
    uint64_t offset = 0, size = 0, stride = 0;
  };
  VertexBuffer vertex_buffers_[D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  VertexBuffer index_buffer_;
  VkIndexType index_type_ = VK_INDEX_TYPE_UINT16;
  std::vector<Descriptor> targets_;
  Descriptor depth_target_;
  float blend_factor_[4] = {};
  // A texture transition not recorded yet: the layout the image was last left in by a recorded barrier
  // (its resource's own layout is where the application moved it since). A transition that moves a
  // subresource back where it was recorded drops out, so draws into the same targets keep their rendering
  // instance; the resource is referenced while held.
  struct HeldTransition {
    Resource* resource;
    uint32_t subresource;
    VkImageLayout recorded;
  };
  std::vector<HeldTransition> held_;
  std::vector<VkImageMemoryBarrier> settle_barriers_;  // kept between settles: no allocation per draw
  // The dynamic state this recording set last, set again only when a draw needs another.
  struct SetState {
    bool viewport = false, scissor = false, topology_set = false, blend = false;
    VkViewport viewports{};
    VkRect2D scissors{};
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    float blend_factor[4] = {};
    VertexBuffer vertex_buffers[D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  };
  SetState set_;
  // The rendering instance left open by the last draw, and what it draws into.
  bool rendering_ = false;
  std::vector<VkImageView> rendering_views_;
  VkExtent2D rendering_extent_{};
  CommandAllocator* allocator_ = nullptr;  // a reference while recording or closed
  VkCommandBuffer buffer_ = VK_NULL_HANDLE;
  State state_ = State::kClosed;
};

class CommandQueue final : public CommandQueueStubs {
 public:
  CommandQueue(Device* device, const D3D12_COMMAND_QUEUE_DESC& desc) : CommandQueueStubs(device), desc_(desc) {}
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) override;
  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override;
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override;
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override { return desc_; }

 private:
  D3D12_COMMAND_QUEUE_DESC desc_;
};

// A fence value that signals an event once the fence reaches it.
struct FenceWaiter {
  VkSemaphore semaphore;
  uint64_t value;
  HANDLE event;
};

class Device final : public DeviceStubs {
 public:
  Device() = default;
  ~Device() override;
  // On the Vulkan device of the identifier, or the first that fits when null.
  HRESULT Init(const uint8_t* device_uuid);

  UINT STDMETHODCALLTYPE GetNodeCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                               void** queue) override;
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                                   void** allocator) override;
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type,
                                              ID3D12CommandAllocator* allocator, ID3D12PipelineState* state,
                                              REFIID riid, void** list) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) override;
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid,
                                                 void** heap) override;
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) override;
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                                D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                                                    const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                                    const D3D12_CLEAR_VALUE* clear, REFIID riid,
                                                    void** resource) override;
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64 value, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) override;
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT node_mask, const void* blob, SIZE_T size, REFIID riid,
                                                void** signature) override;
  HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                                        void** state) override;
  HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                                       void** state) override;
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                                   const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                   D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count,
                                               UINT64 base_offset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts,
                                               UINT* rows, UINT64* row_sizes, UINT64* total) override;

  VkDevice vk() const { return device_; }
  VkQueue queue() const { return queue_; }
  uint32_t queue_family() const { return queue_family_; }
  // The memory type for the properties (preferring those first given); UINT32_MAX when none fits.
  uint32_t FindMemoryType(uint32_t allowed, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) const;

  // The slot a CPU handle names, when it names one of a heap of the type on this device; null (logged
  // with the method) otherwise.
  Descriptor* FindSlot(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type, const char* method);
  // The slot a GPU handle names in a shader-visible heap of the type, with the slots left after it; null
  // (logged with the method) otherwise.
  Descriptor* FindGpuSlot(uint64_t handle, D3D12_DESCRIPTOR_HEAP_TYPE type, const char* method);
  void Forget(DescriptorHeap* heap);
  // The buffer that owns a GPU address and the offset into it; null when no buffer does.
  Resource* FindAddress(D3D12_GPU_VIRTUAL_ADDRESS address, uint64_t* offset);
  VkPhysicalDevice physical() const { return physical_; }
  // GPU addresses of buffers: each committed buffer owns a range.
  D3D12_GPU_VIRTUAL_ADDRESS MapAddress(Resource* buffer, uint64_t size);
  void UnmapAddress(D3D12_GPU_VIRTUAL_ADDRESS address);
  // Runs one command buffer now and waits for it (initial layouts of new textures).
  bool RunNow(const std::function<void(VkCommandBuffer)>& record);

  // Submits command buffers, after a wait for a fence value and before a signal of one when given; answers
  // the submission's number on the device's own timeline, 0 (logged) on failure.
  struct SemaphoreValue {
    VkSemaphore semaphore;
    uint64_t value;
  };
  uint64_t Submit(uint32_t buffer_count, const VkCommandBuffer* buffers, const SemaphoreValue* wait,
                  const SemaphoreValue* signal, const char* method);
  uint64_t CompletedSubmission() const;
  // Waits until the device's timeline reaches a submission; false when the wait fails.
  bool WaitSubmission(uint64_t value) const;
  uint64_t LastSubmission() {
    std::lock_guard lock(queue_mutex);
    return submitted_;
  }
  VkInstance instance() const { return instance_; }
  // Whether the instance has window surfaces and the device swap chains.
  bool presentable() const { return presentable_; }
  // Whether views of cube arrays can be made (the Vulkan device's imageCubeArray feature).
  bool cube_arrays() const { return cube_arrays_; }
  void AddWaiter(const FenceWaiter& waiter);
  // Drops a fence's waiters before its semaphore goes.
  void ForgetWaiters(VkSemaphore semaphore);
  // Wakes the waiting thread: a fence was signalled from the CPU, or a submission made, with the fence
  // value it signals when given.
  void NoteFenceMoved(const SemaphoreValue* queued = nullptr, uint64_t submission = 0);
  std::mutex queue_mutex;

 private:
  void WaitLoop();
  void FireReachedWaiters();

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  VkSemaphore submissions_ = VK_NULL_HANDLE;
  uint64_t submitted_ = 0;
  VkCommandPool internal_pool_ = VK_NULL_HANDLE;
  bool presentable_ = false;
  bool cube_arrays_ = false;

  std::mutex heaps_mutex_;
  std::map<size_t, DescriptorHeap*> heaps_;  // by the CPU address of their first slot
  std::map<uint64_t, DescriptorHeap*> gpu_heaps_;  // shader-visible ones by their first GPU handle
  uint64_t next_heap_gpu_ = uint64_t{1} << 48;
  std::mutex addresses_mutex_;
  std::map<D3D12_GPU_VIRTUAL_ADDRESS, std::pair<Resource*, uint64_t>> addresses_;
  D3D12_GPU_VIRTUAL_ADDRESS next_address_ = 0x10000;

  // Fence events: while any are owed, a thread sleeps until the first submission queued to signal one of
  // them completes or, with none queued, until something is submitted or a fence is signalled from the
  // CPU (moves_ counts those), then checks the owed fences. It never waits on several semaphores at once:
  // the driver spins on such waits.
  struct QueuedSignal {
    uint64_t value;
    uint64_t submission;
  };
  std::mutex waiters_mutex_;
  std::condition_variable waiters_moved_;
  std::vector<FenceWaiter> waiters_;
  std::map<VkSemaphore, QueuedSignal> queued_signals_;  // each fence's last signal queued
  uint64_t moves_ = 0;
  bool stopping_ = false;
  std::thread waiter_thread_;
};

template <class I>
DeviceChild<I>::DeviceChild(Device* device) : device_(device) {
  device_->AddRef();
}

template <class I>
DeviceChild<I>::~DeviceChild() {
  device_->Release();
}

template <class I>
HRESULT STDMETHODCALLTYPE DeviceChild<I>::GetDevice(REFIID riid, void** device) {
  return device_->QueryInterface(riid, device);
}

// Answers an object's interface through an out-pointer as the API does: a null out-pointer only asks
// whether the object could be made (S_FALSE).
template <class T>
HRESULT Hand(T* object, REFIID riid, void** out) {
  if (!out) {
    object->Release();
    return S_FALSE;
  }
  const HRESULT result = object->QueryInterface(riid, out);
  object->Release();
  return result;
}

// The process's counts, raised where the commands are recorded or done.
enum class Counted { kBarrier, kRenderingInstance, kClear, kCopy, kDescriptorSet, kDescriptorWrite, kDescriptorBind,
                     kSubmission, kHostWait };
void Count(Counted what, uint64_t amount = 1);

// An injected result for the method, taken once; false when none waits.
bool TakeInjectedResult(const char* method, HRESULT* result);

}  // namespace qel::platform::d3d12
