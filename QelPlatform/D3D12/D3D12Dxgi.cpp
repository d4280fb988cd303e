// The factory and its adapters: one adapter per Vulkan physical device of version 1.3.
#include <atomic>
#include <cstring>
#include <vector>

#include "QelPlatform/D3D12/D3D12Objects.h"

namespace qel::platform::d3d12 {

namespace {

class Factory;

// A copy of what Factory::Init learned about one device. It holds a reference to the factory,
// while the factory keeps no pointer back, so there is no cycle. Each enumeration makes a new
// object: compare adapters by AdapterLuid, not by pointer.
class Adapter final : public DxgiObject<IDXGIAdapter1> {
 public:
  Adapter(IDXGIFactory4* factory, const DXGI_ADAPTER_DESC1& desc, const uint8_t uuid[VK_UUID_SIZE])
      : factory_(factory), desc_(desc) {
    // Paired with the Release in the destructor; it lets an application drop its factory and still
    // call GetParent on the adapter.
    factory_->AddRef();
    std::memcpy(uuid_, uuid, VK_UUID_SIZE);
  }
  ~Adapter() override { factory_->Release(); }
  // The query adds a reference to the factory, which the caller has to release.
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override { return factory_->QueryInterface(riid, parent); }
  HRESULT STDMETHODCALLTYPE EnumOutputs(UINT, IDXGIOutput** output) override {
    // Outputs are not listed: swap chains go to windows, not to outputs.
    if (output) *output = nullptr;
    return DXGI_ERROR_NOT_FOUND;
  }
  // The assignment relies on DXGI_ADAPTER_DESC1 converting to the older struct.
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override {
    return NotImplemented("IDXGIAdapter::CheckInterfaceSupport");
  }
  // Points into the adapter, so it is valid only while a reference to the adapter is held.
  const uint8_t* uuid() const { return uuid_; }
  const DXGI_ADAPTER_DESC1& desc() const { return desc_; }
  bool Implements(REFIID riid) const override {
    return DxgiObject::Implements(riid) || riid == __uuidof(IDXGIAdapter) || riid == __uuidof(IDXGIAdapter1);
  }

 private:
  IDXGIFactory4* factory_;
  DXGI_ADAPTER_DESC1 desc_;
  uint8_t uuid_[VK_UUID_SIZE];
};

// Plain values without Vulkan handles, because the instance they were read from is gone once Init
// returns.
struct AdapterInfo {
  DXGI_ADAPTER_DESC1 desc;
  uint8_t uuid[VK_UUID_SIZE];
};

// The adapter list is filled by Init and not changed afterwards, so an index names the same device
// for the factory's whole life. CreateDXGIFactory2 runs Init before it hands the factory out.
class Factory final : public DxgiObject<IDXGIFactory4> {
 public:
  explicit Factory(UINT flags) : flags_(flags) {}
  HRESULT Init();
  // The factory is the top of the parent chain: adapters lead to it, and it leads nowhere.
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    return Enumerate(index, __uuidof(IDXGIAdapter), reinterpret_cast<void**>(adapter));
  }
  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
    return Enumerate(index, __uuidof(IDXGIAdapter1), reinterpret_cast<void**>(adapter));
  }
  // Both halves of the identifier must match. It also finds the made-up identifiers Init gives to
  // devices without one, which hold only within this list.
  HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) override {
    for (UINT i = 0; i < adapters_.size(); ++i) {
      const LUID& own = adapters_[i].desc.AdapterLuid;
      if (own.LowPart == luid.LowPart && own.HighPart == luid.HighPart) return Enumerate(i, riid, adapter);
    }
    if (adapter) *adapter = nullptr;
    return DXGI_ERROR_NOT_FOUND;
  }
  // The first adapter that Init flagged as software, that is a Vulkan device of the CPU type; not
  // found when the machine has none.
  HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID riid, void** adapter) override {
    for (UINT i = 0; i < adapters_.size(); ++i) {
      if (adapters_[i].desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) return Enumerate(i, riid, adapter);
    }
    if (adapter) *adapter = nullptr;
    return DXGI_ERROR_NOT_FOUND;
  }
  // A fixed answer: the list is not read again, so seeing a changed set of devices takes a new
  // factory.
  BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }
  UINT STDMETHODCALLTYPE GetCreationFlags() override { return flags_; }
  BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return FALSE; }
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(::HWND, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowAssociation(::HWND*) override {
    return NotImplemented("IDXGIFactory::GetWindowAssociation");
  }
  HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) override {
    return NotImplemented("IDXGIFactory::CreateSwapChain");
  }
  HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(void*, IDXGIAdapter**) override {
    return NotImplemented("IDXGIFactory::CreateSoftwareAdapter");
  }
  // The fullscreen description and the output are ignored; the factory passes itself on as the
  // swap chain's parent.
  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* queue, qel::platform::HWND window,
                                                   const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                                   IDXGISwapChain1** swap_chain) override {
    return MakeSwapChain(this, queue, window, desc, swap_chain);
  }
  HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown*, IUnknown*, const DXGI_SWAP_CHAIN_DESC1*,
                                                         IDXGIOutput*, IDXGISwapChain1**) override {
    return NotImplemented("IDXGIFactory2::CreateSwapChainForCoreWindow");
  }
  HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE, LUID*) override {
    return NotImplemented("IDXGIFactory2::GetSharedResourceAdapterLuid");
  }
  HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(::HWND, UINT, DWORD*) override {
    return NotImplemented("IDXGIFactory2::RegisterStereoStatusWindow");
  }
  HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE, DWORD*) override {
    return NotImplemented("IDXGIFactory2::RegisterStereoStatusEvent");
  }
  // With no result to return, the log line is the only trace of the call.
  void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD) override { NotImplemented("IDXGIFactory2::UnregisterStereoStatus"); }
  HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(::HWND, UINT, DWORD*) override {
    return NotImplemented("IDXGIFactory2::RegisterOcclusionStatusWindow");
  }
  HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE, DWORD*) override {
    return NotImplemented("IDXGIFactory2::RegisterOcclusionStatusEvent");
  }
  void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD) override {
    NotImplemented("IDXGIFactory2::UnregisterOcclusionStatus");
  }
  HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                                          IDXGISwapChain1**) override {
    return NotImplemented("IDXGIFactory2::CreateSwapChainForComposition");
  }
  bool Implements(REFIID riid) const override {
    return DxgiObject::Implements(riid) || riid == __uuidof(IDXGIFactory) || riid == __uuidof(IDXGIFactory1) ||
           riid == __uuidof(IDXGIFactory2) || riid == __uuidof(IDXGIFactory3) || riid == __uuidof(IDXGIFactory4);
  }

 private:
  // All four enumeration methods end here. With two adapters, indices 0 and 1 succeed and 2 gives
  // DXGI_ERROR_NOT_FOUND, which is how callers looping over the list know to stop.
  HRESULT Enumerate(UINT index, REFIID riid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
    auto* adapter = new Adapter(this, adapters_[index].desc, adapters_[index].uuid);
    const HRESULT result = adapter->QueryInterface(riid, out);
    // Drops the creation reference: the caller's remains after a successful query, and after a
    // failed one the adapter is deleted and gives back its hold on the factory.
    adapter->Release();
    return result;
  }

  UINT flags_;
  std::vector<AdapterInfo> adapters_;
};

HRESULT Factory::Init() {
  // A short-lived instance lists the devices; each device the layer makes has an instance of its own.
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
    LogPlatformError("[CreateDXGIFactory2] vkCreateInstance failed");
    return E_FAIL;
  }
  uint32_t count = 0;
  // The first call asks for the count, the second fills the array. With no devices the loop is
  // skipped and Init still succeeds, leaving an empty list.
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(instance, &count, physicals.data());
  for (uint32_t i = 0; i < count; ++i) {
    VkPhysicalDeviceIDProperties id{};
    id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // Chained so that the one query below also fills in the UUID and the LUID.
    properties.pNext = &id;
    vkGetPhysicalDeviceProperties2(physicals[i], &properties);
    const VkPhysicalDeviceProperties& p = properties.properties;
    // Skipped devices leave no gap, so adapter indices can differ from Vulkan's: of devices with
    // versions 1.3, 1.2 and 1.3, the third becomes adapter 1.
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    AdapterInfo adapter{};
    // Stops at 127 characters so that the last of Description's 128 stays zero and ends the
    // string. The cast through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (size_t c = 0; c < 127 && p.deviceName[c]; ++c) {
      adapter.desc.Description[c] = static_cast<WCHAR>(static_cast<unsigned char>(p.deviceName[c]));
    }
    adapter.desc.VendorId = p.vendorID;
    adapter.desc.DeviceId = p.deviceID;
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physicals[i], &memory);
    for (uint32_t h = 0; h < memory.memoryHeapCount; ++h) {
      const auto size = static_cast<SIZE_T>(memory.memoryHeaps[h].size);
      // Heaps of one kind add up. A CPU device's memory counts as shared even where Vulkan marks
      // it device-local.
      if ((memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) && p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) {
        adapter.desc.DedicatedVideoMemory += size;
      } else {
        adapter.desc.SharedSystemMemory += size;
      }
    }
    // The device's own identifier when it has one, its place in the list otherwise.
    if (id.deviceLUIDValid) {
      std::memcpy(&adapter.desc.AdapterLuid, id.deviceLUID, sizeof(LUID));
    } else {
      // Counts from one so that the identifier is never all zero: the device at i = 2 gets LowPart
      // 3 and HighPart 0.
      adapter.desc.AdapterLuid.LowPart = i + 1;
    }
    adapter.desc.Flags = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? DXGI_ADAPTER_FLAG_SOFTWARE : DXGI_ADAPTER_FLAG_NONE;
    std::memcpy(adapter.uuid, id.deviceUUID, VK_UUID_SIZE);
    adapters_.push_back(adapter);
  }
  // Ends the physical device handles too, so it must come after the last query on them.
  vkDestroyInstance(instance, nullptr);
  return S_OK;
}

}  // namespace

// On false the uuid buffer is left untouched.
bool AdapterDeviceUuid(IUnknown* object, uint8_t uuid[VK_UUID_SIZE]) {
  IDXGIAdapter1* asked = nullptr;
  if (!object || FAILED(object->QueryInterface(__uuidof(IDXGIAdapter1), reinterpret_cast<void**>(&asked)))) return false;
  // Only the factory's adapters answer to the interface in this process.
  std::memcpy(uuid, static_cast<Adapter*>(asked)->uuid(), VK_UUID_SIZE);
  // Released only after the copy, as this may be the adapter's last reference.
  asked->Release();
  return true;
}

}  // namespace qel::platform::d3d12

extern "C" HRESULT CreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
  using namespace qel::platform;
  if (!factory) {
    LogPlatformError("[CreateDXGIFactory2] no out-pointer");
    return E_INVALIDARG;
  }
  *factory = nullptr;
  auto* made = new d3d12::Factory(flags);
  HRESULT result = made->Init();
  // Skipped when Init failed, so *factory stays null and the Release below deletes the factory.
  if (SUCCEEDED(result)) result = made->QueryInterface(riid, factory);
  made->Release();
  return result;
}

extern "C" HRESULT CreateDXGIFactory1(REFIID riid, void** factory) { return CreateDXGIFactory2(0, riid, factory); }
