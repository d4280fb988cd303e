/*
 * Brings up a Direct3D 12 device and hands out the descriptor indexes, textures and samplers that
 * live on it. The constructor builds adapter, device, queue, optional swap chain, heaps,
 * allocators, list and fence in dependency order; a throw on the way and the destructor both end
 * in ReleaseAll. Descriptor indexes come from a per-heap queue of freed ones first and from a
 * rising counter after that, with a reserve behind the CBV/SRV/UAV range for text views. Texture
 * and sampler creation makes the device current on the calling thread, then answers null if the
 * new object got no resource or descriptor.
 */
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/CurrentD3DDevice.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Handle.h"
#include "QelPlatform/Memory.h"

namespace qel {
namespace {

// One slot per thread: MakeCurrent on one thread leaves the current device of the others as it
// was.
thread_local GpuDeviceD3D* t_current_device = nullptr;

// Ids whose DXGI format is their own number; every other id has none.
bool IsListedD3D12Id(PixelFormatId id) {
  // Id 0 is not listed, which lets a native_format of 0 mean "none" in the constructor's
  // back-buffer choice.
  if (id >= 1 && id <= 26) return true;
  if (id >= 28 && id <= 38) return true;
  switch (id) {
    case 40: case 41: case 42: case 45: case 49: case 51: case 52: case 54: case 56: case 57: case 58: case 59:
    case 61: case 62: case 63: case 64: case 65: case 67: case 71: case 72: case 74: case 75: case 77: case 78:
    case 80: case 81: case 83: case 84: case 85: case 86: case 87: case 90: case 91: case 92: case 93: case 95:
    case 96: case 98: case 99: case 115:
      return true;
    default:
      return false;
  }
}

// The size is tested before the casts, which would turn a negative width into a huge unsigned one.
// Zero levels pass for any size of at least 1 by 1.
bool LevelsFit(int32_t levels, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || levels < 0) return false;
  return levels <= GetNumMipLevels(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1);
}

// A texture whose interface resource could not be made is no texture.
template <class T>
ObjectRef<T> KeepWithResource(T* made) {
  // Adopt takes over the reference from new, so returning null lets the texture go. GetD3DResource
  // hands out a counted reference; the one taken for this test is given back at once.
  ObjectRef<T> texture = ObjectRef<T>::Adopt(made);
  D3D12Resource* resource = texture->GetD3DResource();
  if (!resource) return nullptr;
  resource->Release();
  return texture;
}

const char* HeapName(GpuDeviceD3D::Heap heap) {
  switch (heap) {
    case GpuDeviceD3D::kRtvHeap: return "RTV";
    case GpuDeviceD3D::kDsvHeap: return "DSV";
    case GpuDeviceD3D::kCbvSrvUavHeap: return "CBV/SRV/UAV";
    default: return "sampler";
  }
}

}  // namespace

// The base class needs its text before the constructor body runs, so a lambda formats it in the
// initializer. For example, "CreateEvent" with E_FAIL reads "CreateEvent failed (0x80004005)";
// longer text is cut at 159 characters.
D3D12CallFailed::D3D12CallFailed(const char* call, HRESULT result)
    : std::runtime_error([&] {
        char text[160];
        std::snprintf(text, sizeof(text), "%s failed (0x%08X)", call, static_cast<unsigned>(result));
        return std::string(text);
      }()),
      result_(result) {}

// Tests for failure rather than for S_OK, so other success codes such as S_FALSE pass.
void ThrowIfFailed(HRESULT result, const char* call) {
  if (FAILED(result)) throw D3D12CallFailed(call, result);
}

// Asks the list and not the format table, so the answer does not depend on FillNativeFormatsD3D12
// having run.
bool HasD3D12Format(PixelFormatId id) { return IsListedD3D12Id(id); }

// Writes into the table rows themselves; rows of unlisted ids keep what they held. Each device
// constructor runs it, and a repeat writes the same values.
void FillNativeFormatsD3D12() {
  for (PixelFormatId id = 0; id < kPixelFormatRowCount; ++id) {
    if (!IsListedD3D12Id(id)) continue;
    PixelFormatInfo& info = GetPixelFormatInfo(id);
    info.native_format = id;
    info.gl_format = 0;
    info.gl_type = 0;
  }
}

GpuDeviceD3D* GetCurrentD3DDevice() { return t_current_device; }

GpuDevice* GetCurrentD3DGpuDevice() { return t_current_device; }

// A null device, or one of another API, counts as 0: dynamic_cast gives null for both.
uint64_t GetD3DExecutionCount(GpuDevice* device) {
  const auto* d3d = dynamic_cast<GpuDeviceD3D*>(device);
  return d3d ? d3d->GetExecutionCount() : 0;
}

uint64_t GetD3DDrawCount(GpuDevice* device) {
  const auto* d3d = dynamic_cast<GpuDeviceD3D*>(device);
  return d3d ? d3d->GetDrawCount() : 0;
}

// Takes no device, unlike the two functions above: the counts come from the platform layer. The
// braces fill the result by position, so their order has to follow that of its fields.
D3DRecordedCounts GetD3DRecordedCounts() {
  const platform::d3d12::CommandCounts counts = platform::d3d12::RecordedCommandCounts();
  return {counts.barriers, counts.rendering_instances, counts.descriptor_writes};
}

// Sizes are raised to at least 1 before the cast, so a zero or negative size becomes 1 and not a
// huge unsigned number.
GpuDeviceD3D::GpuDeviceD3D(platform::HWND window, int32_t width, int32_t height, PixelFormatId format)
    : window_(window), width_(static_cast<uint32_t>(std::max(width, 1))),
      height_(static_cast<uint32_t>(std::max(height, 1))) {
  // Both arrays must be zero before the heaps and the fence are made: the swap chain's fixed
  // indexes and the fence's starting value are read from them.
  for (auto& value : fence_values_) value.store(0);
  for (auto& next : next_index_) next.store(0);
  // The layer runs on the Vulkan driver, whose software queue thread fills and frees megabytes of draw
  // state with every frame; handed back to the system each time, they were faulted in again every frame
  // (most of the frame's time), as on the Vulkan device.
  platform::HoldFreedHeapMemory();
  // Has to come before the lookup below, which reads the native_format this fills in.
  FillNativeFormatsD3D12();
  const int32_t native = GetPixelFormatInfo(format).native_format;
  back_buffer_format_ = native != 0 ? static_cast<DXGI_FORMAT>(native) : DXGI_FORMAT_R8G8B8A8_UNORM;
  // Declared outside the try block so that the catch below can release whichever of the two was
  // obtained.
  IDXGIFactory4* factory = nullptr;
  IDXGIAdapter1* adapter = nullptr;
  try {
    ThrowIfFailed(CreateDXGIFactory2(0, __uuidof(IDXGIFactory4), reinterpret_cast<void**>(&factory)),
                  "CreateDXGIFactory2");
    ChooseAdapter(factory, &adapter);
    // Checked: a device that was not made ends in the start-up box, not in a null dereference.
    ThrowIfFailed(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                    reinterpret_cast<void**>(&device_)),
                  "D3D12CreateDevice");
    if (!device_) throw D3D12CallFailed("D3D12CreateDevice", E_POINTER);
    D3D12_COMMAND_QUEUE_DESC queue{};
    queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ThrowIfFailed(device_->CreateCommandQueue(&queue, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue_)),
                  "ID3D12Device::CreateCommandQueue");
    // Without a window there is no swap chain and there are no buffer views, but the rest of the
    // device is built all the same.
    if (window_) CreateSwapChain(factory);
    CreateHeaps();
    // RTV and DSV indexes 0 and 1 belong to the swap chain's buffers, with or without a swap chain.
    for (int i = 0; i < kBufferCount; ++i) {
      // The counters start at 0 and nothing has been freed yet, so pass i receives index i from
      // both heaps. Allocating from either heap before this loop would shift the buffers' indexes.
      AllocateRtvIndex();
      AllocateDsvIndex();
      ThrowIfFailed(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                                    reinterpret_cast<void**>(&allocators_[i])),
                    "ID3D12Device::CreateCommandAllocator");
      // Swap-chain buffers start in the common state, which has the same value as the present
      // state.
      back_buffer_states_[i] = D3D12_RESOURCE_STATE_COMMON;
      if (window_) CreateBufferViews(i);
    }
    // Direct3D 12 creates a command list already recording, hence list_open_ is set without a
    // Reset.
    ThrowIfFailed(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocators_[frame_index_], nullptr,
                                             __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&list_)),
                  "ID3D12Device::CreateCommandList");
    list_open_ = true;
    // The fence starts at this frame's value, 0, and the value is raised to 1 below. A wait for
    // the starting value would be met at once, without the queue having done anything.
    ThrowIfFailed(device_->CreateFence(fence_values_[frame_index_].load(), D3D12_FENCE_FLAG_NONE,
                                       __uuidof(ID3D12Fence), reinterpret_cast<void**>(&fence_)),
                  "ID3D12Device::CreateFence");
    fence_event_ = platform::CreateEvent(false, false);
    if (!fence_event_) throw D3D12CallFailed("CreateEvent", E_FAIL);
    fence_values_[frame_index_].fetch_add(1);
    render_states_ = new GpuRSDirectX(this, device_);
    WaitForGpuIdle();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so what was built so far
    // is released here before the exception goes on.
    if (adapter) adapter->Release();
    if (factory) factory->Release();
    ReleaseAll();
    throw;
  }
  adapter->Release();
  factory->Release();
}

// A list still open is executed first, so that the wait covers its commands too; the objects they
// use are released after that.
GpuDeviceD3D::~GpuDeviceD3D() {
  try {
    if (list_open_) ExecuteCommandList();
    WaitForGpuIdle();
  } catch (const std::exception& failure) {
    // A destructor cannot throw: what the queue still holds is waited for without the event.
    LogPrintf(0, "[GpuDeviceD3D] %s while closing the device.", failure.what());
    RecoverCommandList();
  }
  ReleaseAll();
}

// Also runs on a half-built device: pointers are tested before their release and nulled
// afterwards. The back end forgets the device first, so textures that die further down, for
// instance with frame_buffer_, hand no descriptor index back to a device being taken apart.
void GpuDeviceD3D::ReleaseAll() noexcept {
  if (t_current_device == this) t_current_device = nullptr;
  GetD3D12TextureBackend()->ForgetDevice(this);
  ReleaseRetired();
  texture_uploads_.reset();
  // Cast back to the type the constructor created, so that the right destructor runs; deleting
  // null does nothing.
  delete static_cast<GpuRSDirectX*>(render_states_);
  render_states_ = nullptr;
  frame_buffer_.Release();
  for (int i = 0; i < kBufferCount; ++i) {
    if (allocators_[i]) allocators_[i]->Release();
    if (back_buffers_[i]) back_buffers_[i]->Release();
    if (depth_buffers_[i]) depth_buffers_[i]->Release();
    allocators_[i] = nullptr;
    back_buffers_[i] = nullptr;
    depth_buffers_[i] = nullptr;
  }
  if (list_) list_->Release();
  if (fence_) fence_->Release();
  // The loop variable is a reference to the pointer, so the null is written into heaps_ itself.
  for (ID3D12DescriptorHeap*& heap : heaps_) {
    if (heap) heap->Release();
    heap = nullptr;
  }
  if (swap_chain_) swap_chain_->Release();
  // The queue and the device go after the objects that were made from them.
  if (queue_) queue_->Release();
  if (device_) device_->Release();
  if (fence_event_) platform::CloseHandle(static_cast<platform::Handle>(fence_event_));
  list_ = nullptr;
  fence_ = nullptr;
  swap_chain_ = nullptr;
  queue_ = nullptr;
  device_ = nullptr;
  fence_event_ = nullptr;
}

// The first usable hardware adapter wins at once; the first usable software one is held as a
// fallback. With software at 0 and hardware at 1, the software adapter is released and the
// hardware one returned. The caller owns one reference to the result.
void GpuDeviceD3D::ChooseAdapter(IDXGIFactory4* factory, IDXGIAdapter1** chosen) {
  IDXGIAdapter1* software = nullptr;
  std::string software_name;
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* adapter = nullptr;
    if (factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND || !adapter) break;
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    std::string name;
    // Characters outside ASCII become '?', and the name stops at 127 characters.
    for (const WCHAR* c = desc.Description; *c && name.size() < 127; ++c) {
      name.push_back(*c < 128 ? static_cast<char>(*c) : '?');
    }
    // With a null output pointer the call creates nothing and just tells whether a device could be
    // made. It answers S_FALSE when it could, which SUCCEEDED accepts.
    const bool usable = SUCCEEDED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr));
    if (usable && !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) {
      if (software) software->Release();
      *chosen = adapter;
      adapter_name_ = name;
      return;
    }
    // Keeps the reference from EnumAdapters1; an adapter that is neither chosen nor kept is
    // released in the other branch.
    if (usable && !software) {
      software = adapter;
      software_name = name;
    } else {
      adapter->Release();
    }
  }
  if (!software) throw D3D12CallFailed("IDXGIFactory1::EnumAdapters1", DXGI_ERROR_NOT_FOUND);
  // Skipping software adapters would leave such machines without Direct3D 12 at all.
  LogPrintf(0, "[GpuDeviceD3D] No hardware adapter; using the software adapter \"%s\".", software_name.c_str());
  *chosen = software;
  adapter_name_ = software_name;
  software_adapter_ = true;
}

void GpuDeviceD3D::CreateHeaps() {
  // Indexed by Heap, so the order here must follow the enumerators' values.
  static constexpr D3D12_DESCRIPTOR_HEAP_TYPE kTypes[kHeapCount] = {
      D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
      D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER};
  for (Heap heap : {kRtvHeap, kSamplerHeap, kCbvSrvUavHeap, kDsvHeap}) {
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = kTypes[heap];
    // The text reserve lies on top of the capacity that TakeIndex checks against, so ordinary
    // allocations stop before they reach it. Shaders can see just the CBV/SRV/UAV and sampler
    // heaps; Direct3D 12 does not allow that flag on RTV and DSV heaps.
    desc.NumDescriptors = GetHeapCapacity(heap) + (heap == kCbvSrvUavHeap ? kTextReserve : 0);
    desc.Flags = heap == kCbvSrvUavHeap || heap == kSamplerHeap ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE
                                                                : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    ThrowIfFailed(device_->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap),
                                                reinterpret_cast<void**>(&heaps_[heap])),
                  "ID3D12Device::CreateDescriptorHeap");
    // The step between descriptors depends on the hardware, so it is asked for once per heap and
    // kept for the handle arithmetic.
    increments_[heap] = device_->GetDescriptorHandleIncrementSize(kTypes[heap]);
  }
}

// ---- Descriptor indexes ----

int32_t GpuDeviceD3D::TakeIndex(Heap heap) {
  // The index freed longest ago is reused first; the counter moves only when none is waiting.
  std::deque<int32_t>& free = free_[heap];
  if (!free.empty()) {
    const int32_t index = free.front();
    free.pop_front();
    return index;
  }
  // A failed exchange reloads next, so the capacity is checked again on each attempt. With the
  // counter at 7 the caller gets 7 and leaves 8; at capacity the answer is -1 and the counter
  // stays.
  uint32_t next = next_index_[heap].load();
  do {
    if (next >= GetHeapCapacity(heap)) return -1;
  } while (!next_index_[heap].compare_exchange_weak(next, next + 1));
  return static_cast<int32_t>(next);
}

// Each refusal is counted, but a full heap is logged once, until ReleaseIndex takes an index back
// and clears the flag.
int32_t GpuDeviceD3D::Refuse(Heap heap) {
  ++descriptor_refusals_;
  if (!std::exchange(full_reported_[heap], true)) {
    ++refusals_reported_;
    LogPrintf(0, "[GpuDeviceD3D] The %s descriptor heap is full (%u descriptors).", HeapName(heap),
              GetHeapCapacity(heap));
  }
  return -1;
}

int32_t GpuDeviceD3D::AllocateIndex(Heap heap) {
  const int32_t index = TakeIndex(heap);
  return index >= 0 ? index : Refuse(heap);
}

// Uses up the ordinary range first, then freed reserve indexes, then fresh ones. Reserve indexes
// start at kHeapCapacity: with text_next_ at 3 the answer is kHeapCapacity + 3. By that offset
// ReleaseIndex tells them apart.
int32_t GpuDeviceD3D::AllocateTextViewIndex() {
  if (const int32_t index = TakeIndex(kCbvSrvUavHeap); index >= 0) return index;
  if (!text_free_.empty()) {
    const int32_t index = text_free_.front();
    text_free_.pop_front();
    return index;
  }
  if (text_next_ < kTextReserve) return static_cast<int32_t>(kHeapCapacity + text_next_++);
  return Refuse(kCbvSrvUavHeap);
}

// Finds two neighbouring descriptors and returns the lower index. Freed ones are searched first:
// from 9, 4, 7, 5 it skips 9, as 10 is not free, then takes 4 and 5 and leaves 9 and 7.
int32_t GpuDeviceD3D::AllocateCbvSrvUavPair() {
  std::deque<int32_t>& free = free_[kCbvSrvUavHeap];
  for (auto first = free.begin(); first != free.end(); ++first) {
    auto second = std::find(free.begin(), free.end(), *first + 1);
    if (second == free.end()) continue;
    // Copied before the erase, which invalidates the deque's iterators; the lower index is then
    // looked up afresh.
    const int32_t index = *first;
    free.erase(second);
    free.erase(std::find(free.begin(), free.end(), index));
    return index;
  }
  const uint32_t capacity = GetHeapCapacity(kCbvSrvUavHeap);
  uint32_t next = next_index_[kCbvSrvUavHeap].load();
  do {
    // Both must fit: with a capacity of 10, a counter at 8 yields 8 and 9, while 9 is refused
    // although a single descriptor would still fit. That is why Refuse, which reports the heap as
    // full, is not used here.
    if (next + 2 > capacity) {
      ++descriptor_refusals_;
      LogPrintf(0, "[GpuDeviceD3D] The CBV/SRV/UAV descriptor heap holds no two neighbouring free descriptors.");
      return -1;
    }
  } while (!next_index_[kCbvSrvUavHeap].compare_exchange_weak(next, next + 2));
  return static_cast<int32_t>(next);
}

// Ignores an index that was never handed out or is already free, so a -1 from a failed allocation
// may be passed in. Otherwise the index is queued for reuse and the watchers are called, whichever
// heap it belongs to.
void GpuDeviceD3D::ReleaseIndex(Heap heap, int32_t index) {
  if (heap == kCbvSrvUavHeap && index >= static_cast<int32_t>(kHeapCapacity)) {
    // The text reserve's: it makes no room for anything else, so the heap's refusals stay told and
    // nobody waiting is called.
    if (static_cast<uint32_t>(index) < kHeapCapacity + text_next_ &&
        std::find(text_free_.begin(), text_free_.end(), index) == text_free_.end()) {
      text_free_.push_back(index);
    }
    return;
  }
  if (index < 0 || static_cast<uint32_t>(index) >= next_index_[heap].load()) return;
  std::deque<int32_t>& free = free_[heap];
  // Queued twice, an index would later be given to two owners that overwrite each other's
  // descriptor.
  if (std::find(free.begin(), free.end(), index) != free.end()) return;
  free.push_back(index);
  full_reported_[heap] = false;
  if (release_watchers_.empty()) return;
  // A copy: a watcher may let go of its function, or watch again, while it is called.
  const std::vector<std::weak_ptr<const std::function<void()>>> watchers = release_watchers_;
  std::erase_if(release_watchers_, [](const auto& watcher) { return watcher.expired(); });
  for (const auto& watcher : watchers) {
    // The shared pointer keeps the function alive for the length of the call, even if its owner
    // drops it meanwhile.
    if (const std::shared_ptr<const std::function<void()>> call = watcher.lock()) (*call)();
  }
}

// Only a weak pointer is held, so a watcher stops watching by letting go of its function. Expired
// entries are cleared here as well, which keeps the list from growing when nothing is released.
void GpuDeviceD3D::WatchDescriptorReleases(std::weak_ptr<const std::function<void()>> watcher) {
  std::erase_if(release_watchers_, [](const auto& held) { return held.expired(); });
  release_watchers_.push_back(std::move(watcher));
}

// Indexes ever taken from the counter less those waiting for reuse: a counter at 10 with 3 freed
// gives 7. Text reserve indexes are not included.
uint32_t GpuDeviceD3D::GetIndexesInUse(Heap heap) const {
  return next_index_[heap].load() - static_cast<uint32_t>(free_[heap].size());
}

// Start of the heap plus index times step: index 3 with a step of 32 lies 96 bytes in. A heap that
// does not exist gives a zero handle; the index itself is not checked.
D3D12_CPU_DESCRIPTOR_HANDLE GpuDeviceD3D::CpuHandle(Heap heap, int32_t index) const {
  D3D12_CPU_DESCRIPTOR_HANDLE handle{};
  if (!heaps_[heap]) return handle;
  handle = heaps_[heap]->GetCPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<SIZE_T>(index) * increments_[heap];
  return handle;
}

// Needs the heap to exist, and the index is not checked. Text reserve indexes work too, as they
// lie in the same heap.
D3D12_GPU_DESCRIPTOR_HANDLE GpuDeviceD3D::GetCbvSrvUavGpuHandle(int32_t index) const {
  D3D12_GPU_DESCRIPTOR_HANDLE handle = heaps_[kCbvSrvUavHeap]->GetGPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<UINT64>(index) * increments_[kCbvSrvUavHeap];
  return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE GpuDeviceD3D::GetSamplerGpuHandle(int32_t index) const {
  D3D12_GPU_DESCRIPTOR_HANDLE handle = heaps_[kSamplerHeap]->GetGPUDescriptorHandleForHeapStart();
  handle.ptr += static_cast<UINT64>(index) * increments_[kSamplerHeap];
  return handle;
}

// ---- Resources ----

ObjectRef<IOpenGLTexture1D> GpuDeviceD3D::CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format,
                                                          int32_t flags, const char* file, int line) {
  if (!LevelsFit(levels, width, 1)) return nullptr;
  // The texture's constructor is told the API but not the device; made current first, this device
  // is what GetCurrentD3DDevice answers on this thread meanwhile. The other creators below do the
  // same.
  MakeCurrent();
  return KeepWithResource(new IOpenGLTexture1D(width, levels, format, flags, GRAPHICS_API_D3D12, file, line));
}

ObjectRef<IOpenGLTexture2D> GpuDeviceD3D::CreateTexture2D(int32_t width, int32_t height, int32_t levels,
                                                          PixelFormatId format, int32_t flags, const char* file,
                                                          int line) {
  if (!LevelsFit(levels, width, height)) return nullptr;
  MakeCurrent();
  return KeepWithResource(
      new IOpenGLTexture2D(width, height, levels, format, flags, GRAPHICS_API_D3D12, file, line));
}

ObjectRef<IOpenGLTexture2DArray> GpuDeviceD3D::CreateTexture2DArray(int32_t width, int32_t height, int32_t layers,
                                                                    int32_t levels, PixelFormatId format,
                                                                    int32_t flags, const char* file, int line) {
  // Direct3D 12 holds at most 2048 layers.
  if (!LevelsFit(levels, width, height) || layers < 1 || layers > 2048) return nullptr;
  MakeCurrent();
  return KeepWithResource(
      new IOpenGLTexture2DArray(width, height, layers, levels, format, flags, GRAPHICS_API_D3D12, file, line));
}

ObjectRef<IOpenGLCubeTexture> GpuDeviceD3D::CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                              int32_t flags) {
  if (!LevelsFit(levels, size, size)) return nullptr;
  MakeCurrent();
  return KeepWithResource(new IOpenGLCubeTexture(size, levels, format, flags, GRAPHICS_API_D3D12));
}

ObjectRef<IOpenGLTextureCubeArray> GpuDeviceD3D::CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                                        PixelFormatId format, int32_t flags,
                                                                        const char* file, int line) {
  // Each cube takes six of the 2048 layers: 2048 / 6 is 341 cubes, or 2046 faces, where 342 would
  // need 2052.
  if (!LevelsFit(levels, size, size) || cubes < 1 || cubes > 2048 / 6) return nullptr;
  MakeCurrent();
  return KeepWithResource(
      new IOpenGLTextureCubeArray(size, cubes, levels, format, flags, GRAPHICS_API_D3D12, file, line));
}

ObjectRef<IOpenGLVolumeTexture> GpuDeviceD3D::CreateVolumeTexture(int32_t width, int32_t height, int32_t depth,
                                                                  int32_t levels, PixelFormatId format,
                                                                  int32_t flags) {
  // The larger of width and depth stands in for the width, so the level limit takes all three
  // sizes into account.
  if (depth < 1 || depth > 2048 || !LevelsFit(levels, std::max(width, depth), height)) return nullptr;
  // Tested apart because the maximum above hides it: width 0 with depth 4 would pass as 4.
  if (width < 1) return nullptr;
  MakeCurrent();
  return KeepWithResource(new IOpenGLVolumeTexture(width, height, depth, levels, format, flags, GRAPHICS_API_D3D12,
                                                   __FILE__, __LINE__));
}

ObjectRef<IOpenGLFrameBufferObject> GpuDeviceD3D::CreateFrameBufferObject() {
  // Starts at 8 by 8 with no attachments passed in; unlike the textures it is returned without a
  // resource check.
  auto frame_buffer = ObjectRef<IOpenGLFrameBufferObject>::Adopt(
      new IOpenGLFrameBufferObject(8, 8, GRAPHICS_API_D3D12, "<undefined>", 0));
  frame_buffer->SetSizeAndFormat(8, 8, RGBA8_UNORM);
  return frame_buffer;
}

ObjectRef<IOpenGLSampler> GpuDeviceD3D::CreateSampler(const SamplerDescription& description, const char* file,
                                                      int line) {
  MakeCurrent();
  auto sampler = ObjectRef<IOpenGLSampler>::Adopt(new IOpenGLSampler(description, GRAPHICS_API_D3D12, file, line));
  // A negative index means the sampler got no descriptor; returning null drops the adopted
  // reference.
  if (sampler->GetDescriptorIndex() < 0) return nullptr;
  return sampler;
}

// Replaces the held reference, so the previous frame buffer is let go here. After an empty one is
// set, both attachment getters below answer null.
void GpuDeviceD3D::SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) {
  frame_buffer_ = std::move(frame_buffer);
}

ObjectRef<IOpenGLBaseTexture> GpuDeviceD3D::GetCurrentColorAttachment(int index) {
  return frame_buffer_ ? frame_buffer_->GetTextureAttachment(index) : nullptr;
}

ObjectRef<IOpenGLBaseTexture> GpuDeviceD3D::GetCurrentDepthAttachment() {
  return frame_buffer_ ? frame_buffer_->GetDepthTextureAttachment() : nullptr;
}

void GpuDeviceD3D::MakeCurrent() { t_current_device = this; }

// Built on first use, as an upload heap whose resources Direct3D 12 requires to be in the
// generic-read state. A ring that is not ready is kept and not built again, and callers get null
// for as long as it stays so.
CPUResourceManagerDX* GpuDeviceD3D::GetTextureUploadRing() {
  if (!texture_uploads_) {
    texture_uploads_ = std::make_unique<CPUResourceManagerDX>(device_, queue_, D3D12_HEAP_TYPE_UPLOAD,
                                                              D3D12_RESOURCE_STATE_GENERIC_READ);
  }
  return texture_uploads_->GetState().ready ? texture_uploads_.get() : nullptr;
}

// Null when the display runs another API or its device is not of this class.
GpuDeviceD3D* GraphicsDisplay::GetGpuDeviceD3D() const {
  return api_ == kGraphicsApiD3D12 ? dynamic_cast<GpuDeviceD3D*>(GetGpuDevice()) : nullptr;
}

}  // namespace qel
