// The Direct3D 12-shaped layer: the shader-free scenario byte for byte against the reference
// implementation, what each method answers, fence events, and the errors of bad input. The validation
// layer watches every test and must report nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "QelPlatform/D3D12/D3D12Fixture.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Wait.h"
#include "support/ScratchDir.h"

#define SCENARIO_IID(type) __uuidof(type)
#include "QelPlatform/D3D12/D3D12Scenario.h"

namespace {

using namespace d3d12_test;

TEST_F(D3D12Layer, ShaderFreeScenarioReadsBackWhatTheReferenceDoes) {
  d3d12_scenario::Outcome ours;
  {
    d3d12_scenario::Run run(device.p);
    ours = run.Go();
  }
  ASSERT_EQ(ours.failure, "");

  // The reference runs without the validation layer: its own messages are not ours to judge. Nor has it
  // a display: its driver's brief connection would end the private X server of the window tests.
  qel::test::ScratchDir dir;
  const std::string path = dir.Path("reference.bin");
  const std::string command = std::string("env -u VK_INSTANCE_LAYERS -u VK_LAYER_SETTINGS_PATH -u DISPLAY ") +
                              DRAV_D3D12_REFERENCE + " " + path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> reference{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(ours.bytes.size(), reference.size());
  size_t first_difference = 0;
  while (first_difference < reference.size() && ours.bytes[first_difference] == reference[first_difference]) {
    ++first_difference;
  }
  EXPECT_EQ(first_difference, reference.size()) << "the read-backs differ first at byte " << first_difference;
}

}  // namespace

namespace {

TEST_F(D3D12Layer, AnswersFeaturesHeapsHandlesAndAddresses) {
  D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5{};
  options5.RaytracingTier = D3D12_RAYTRACING_TIER_1_1;
  EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)), S_OK);
  EXPECT_EQ(options5.RaytracingTier, D3D12_RAYTRACING_TIER_NOT_SUPPORTED);
  D3D12_FEATURE_DATA_ROOT_SIGNATURE root{static_cast<D3D_ROOT_SIGNATURE_VERSION>(D3D_ROOT_SIGNATURE_VERSION_1_1 + 1)};
  EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_ROOT_SIGNATURE, &root, sizeof(root)), S_OK);
  EXPECT_EQ(root.HighestVersion, D3D_ROOT_SIGNATURE_VERSION_1_1);
  const D3D_FEATURE_LEVEL asked[] = {D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
  D3D12_FEATURE_DATA_FEATURE_LEVELS levels{3, asked, {}};
  EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof(levels)), S_OK);
  EXPECT_EQ(levels.MaxSupportedFeatureLevel, D3D_FEATURE_LEVEL_11_0);

  // Shader-visible heaps hand out GPU handles that step like their CPU handles, and never overlap.
  D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  Ref<ID3D12DescriptorHeap> first, second;
  ASSERT_EQ(device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap), first.out()), S_OK);
  ASSERT_EQ(device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap), second.out()), S_OK);
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  EXPECT_GT(increment, 0u);
  const uint64_t a = first->GetGPUDescriptorHandleForHeapStart().ptr, b = second->GetGPUDescriptorHandleForHeapStart().ptr;
  EXPECT_NE(a, 0u);
  EXPECT_TRUE(a + 3 * increment <= b || b + 3 * increment <= a);
  EXPECT_EQ(first->GetDesc().NumDescriptors, 3u);

  // Each buffer owns its own range of addresses.
  Ref<ID3D12Resource> one, two;
  one.p = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 100000);
  two.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 256);
  ASSERT_TRUE(one.p && two.p);
  const uint64_t x = one->GetGPUVirtualAddress(), y = two->GetGPUVirtualAddress();
  EXPECT_TRUE(x + 100000 <= y || y + 256 <= x);
  EXPECT_EQ(one->GetDesc().Width, 100000u);
}

// Fence events: already reached, reached later by the queue or the CPU, a timed wait that runs out, and
// no event (the call waits).
TEST_F(D3D12Layer, FenceEventsSignalWithAndWithoutTimeouts) {
  using qel::platform::WaitForSingleObject;
  Ref<ID3D12Fence> fence;
  ASSERT_EQ(device->CreateFence(1, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence.out()), S_OK);
  D3D12_COMMAND_QUEUE_DESC queue_desc{};
  Ref<ID3D12CommandQueue> queue;
  ASSERT_EQ(device->CreateCommandQueue(&queue_desc, __uuidof(ID3D12CommandQueue), queue.out()), S_OK);
  qel::platform::Handle event = qel::platform::CreateEvent(false, false);
  // Long enough for any machine; a lost event fails the test instead of hanging it.
  constexpr uint32_t kLong = 60000;

  EXPECT_EQ(fence->SetEventOnCompletion(1, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), qel::platform::kWaitObject0);

  EXPECT_EQ(fence->SetEventOnCompletion(2, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 20), qel::platform::kWaitTimeout);
  EXPECT_EQ(queue->Signal(fence.p, 2), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, kLong), qel::platform::kWaitObject0);
  EXPECT_EQ(fence->GetCompletedValue(), 2u);

  EXPECT_EQ(fence->SetEventOnCompletion(5, event), S_OK);
  EXPECT_EQ(fence->Signal(4), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 20), qel::platform::kWaitTimeout);
  EXPECT_EQ(fence->Signal(5), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, kLong), qel::platform::kWaitObject0);

  // A queue that waits on the fence runs once the CPU signals it; the null event waits in the call.
  EXPECT_EQ(queue->Wait(fence.p, 6), S_OK);
  EXPECT_EQ(queue->Signal(fence.p, 7), S_OK);
  EXPECT_EQ(fence->Signal(6), S_OK);
  EXPECT_EQ(fence->SetEventOnCompletion(7, nullptr), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 7u);
  qel::platform::CloseHandle(event);
}

// Events of several fences owed at once fire each as its own fence moves, whatever the order: signalled by
// the queue in the reverse order of the waits, by a submission held back behind a fence the CPU signals
// later, and right after the queue signalled (set many times in a row, so that an event lost between the
// signal and the check shows). A fence released with an event still owed takes the event with it.
TEST_F(D3D12Layer, EventsOfSeveralFencesFireAsEachFenceMoves) {
  using qel::platform::WaitForSingleObject;
  constexpr uint32_t kLong = 60000;  // a lost event fails the test instead of hanging it
  D3D12_COMMAND_QUEUE_DESC queue_desc{};
  Ref<ID3D12CommandQueue> queue;
  ASSERT_EQ(device->CreateCommandQueue(&queue_desc, __uuidof(ID3D12CommandQueue), queue.out()), S_OK);
  Ref<ID3D12Fence> first, second, gate, dropped;
  for (Ref<ID3D12Fence>* fence : {&first, &second, &gate, &dropped}) {
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence->out()), S_OK);
  }
  qel::platform::Handle a = qel::platform::CreateEvent(false, false);
  qel::platform::Handle b = qel::platform::CreateEvent(false, false);
  qel::platform::Handle c = qel::platform::CreateEvent(false, false);

  EXPECT_EQ(dropped->SetEventOnCompletion(1, c), S_OK);
  dropped = Ref<ID3D12Fence>();
  EXPECT_EQ(first->SetEventOnCompletion(1, a), S_OK);
  EXPECT_EQ(second->SetEventOnCompletion(1, b), S_OK);
  EXPECT_EQ(queue->Signal(second.p, 1), S_OK);
  EXPECT_EQ(WaitForSingleObject(b, kLong), qel::platform::kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(a, 0), qel::platform::kWaitTimeout);
  EXPECT_EQ(queue->Signal(first.p, 1), S_OK);
  EXPECT_EQ(WaitForSingleObject(a, kLong), qel::platform::kWaitObject0);

  // The queue's signals of both wait behind the gate; the CPU opens it after both events are owed.
  EXPECT_EQ(queue->Wait(gate.p, 1), S_OK);
  EXPECT_EQ(queue->Signal(first.p, 2), S_OK);
  EXPECT_EQ(queue->Signal(second.p, 2), S_OK);
  EXPECT_EQ(first->SetEventOnCompletion(2, a), S_OK);
  EXPECT_EQ(second->SetEventOnCompletion(2, b), S_OK);
  EXPECT_EQ(WaitForSingleObject(a, 20), qel::platform::kWaitTimeout);
  EXPECT_EQ(gate->Signal(1), S_OK);
  EXPECT_EQ(WaitForSingleObject(a, kLong), qel::platform::kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(b, kLong), qel::platform::kWaitObject0);

  for (UINT64 value = 3; value < 203; ++value) {
    ASSERT_EQ(queue->Signal(first.p, value), S_OK);
    ASSERT_EQ(first->SetEventOnCompletion(value, a), S_OK);
    ASSERT_EQ(WaitForSingleObject(a, kLong), qel::platform::kWaitObject0) << "value " << value;
  }
  EXPECT_EQ(WaitForSingleObject(c, 0), qel::platform::kWaitTimeout);
  for (qel::platform::Handle event : {a, b, c}) qel::platform::CloseHandle(event);
}

// Bad input: each answers an error and one log line naming the method, never a crash.
TEST_F(D3D12Layer, RefusesBadInputWithAnErrorAndALogLine) {
  D3D12_COMMAND_QUEUE_DESC queue_desc{};
  Ref<ID3D12CommandQueue> queue;
  Ref<ID3D12CommandAllocator> allocator;
  Ref<ID3D12GraphicsCommandList> list;
  Ref<ID3D12DescriptorHeap> rtvs, other_rtvs, samplers;
  ASSERT_EQ(device->CreateCommandQueue(&queue_desc, __uuidof(ID3D12CommandQueue), queue.out()), S_OK);
  ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                           allocator.out()),
            S_OK);
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&heap_desc, __uuidof(ID3D12DescriptorHeap), rtvs.out()), S_OK);
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
  ASSERT_EQ(device->CreateDescriptorHeap(&heap_desc, __uuidof(ID3D12DescriptorHeap), samplers.out()), S_OK);
  Ref<ID3D12Device> other_device;
  ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), other_device.out()), S_OK);
  heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  ASSERT_EQ(other_device->CreateDescriptorHeap(&heap_desc, __uuidof(ID3D12DescriptorHeap), other_rtvs.out()), S_OK);
  Ref<ID3D12Resource> target, gpu_buffer, upload;
  gpu_buffer.p = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 1024);
  upload.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 1024);
  {
    const D3D12_HEAP_PROPERTIES properties = HeapOf(D3D12_HEAP_TYPE_DEFAULT);
    D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, 4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                             D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET};
    ASSERT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc,
                                              D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, __uuidof(ID3D12Resource),
                                              target.out()),
              S_OK);
  }
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  device->CreateRenderTargetView(target.p, nullptr, rtv);

  // A list that records one bad command fails to close; the command itself is void.
  auto recorded = [&](const std::function<void(ID3D12GraphicsCommandList*)>& record) {
    Ref<ID3D12GraphicsCommandList> bad;
    if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                         __uuidof(ID3D12GraphicsCommandList), bad.out()))) {
      return E_UNEXPECTED;
    }
    record(bad.p);
    const HRESULT result = bad->Close();
    allocator->Reset();
    return result;
  };
  auto resource = [&](D3D12_HEAP_TYPE heap, D3D12_RESOURCE_DIMENSION dimension, uint64_t width, uint32_t height,
                      DXGI_FORMAT format) {
    const D3D12_HEAP_PROPERTIES properties = HeapOf(heap);
    D3D12_RESOURCE_DESC desc{dimension, 0, width, height, 1, 1, format, {1, 0},
                             dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                                                                          : D3D12_TEXTURE_LAYOUT_UNKNOWN,
                             D3D12_RESOURCE_FLAG_NONE};
    Ref<ID3D12Resource> made;
    return device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                           nullptr, __uuidof(ID3D12Resource), made.out());
  };
  const FLOAT black[4] = {};
  const Refusal cases[] = {
      {"a heap of no descriptors",
       [&] {
         D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 0, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
         Ref<ID3D12DescriptorHeap> heap;
         return device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap), heap.out());
       },
       E_INVALIDARG, "[ID3D12Device::CreateDescriptorHeap]"},
      {"a descriptor past the heap's end",
       [&] { return recorded([&](auto* l) { l->ClearRenderTargetView({rtv.ptr + 2 * increment}, black, 0, nullptr); }); },
       E_INVALIDARG, "[ID3D12GraphicsCommandList::ClearRenderTargetView]"},
      {"a descriptor of another device's heap",
       [&] {
         return recorded(
             [&](auto* l) { l->ClearRenderTargetView(other_rtvs->GetCPUDescriptorHandleForHeapStart(), black, 0, nullptr); });
       },
       E_INVALIDARG, "names no descriptor of this device"},
      {"a descriptor of a heap of another type",
       [&] {
         return recorded(
             [&](auto* l) { l->ClearRenderTargetView(samplers->GetCPUDescriptorHandleForHeapStart(), black, 0, nullptr); });
       },
       E_INVALIDARG, "a heap of another type"},
      {"a copy past a buffer's end",
       [&] { return recorded([&](auto* l) { l->CopyBufferRegion(gpu_buffer.p, 1000, upload.p, 0, 25); }); },
       E_INVALIDARG, "[ID3D12GraphicsCommandList::CopyBufferRegion]"},
      {"a map of a default-heap buffer",
       [&] {
         void* data = nullptr;
         return gpu_buffer->Map(0, nullptr, &data);
       },
       E_INVALIDARG, "[ID3D12Resource::Map]"},
      {"a zero-sized buffer",
       [&] { return resource(D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_DIMENSION_BUFFER, 0, 1, DXGI_FORMAT_UNKNOWN); },
       E_INVALIDARG, "[ID3D12Device::CreateCommittedResource]"},
      {"a zero-sized texture",
       [&] {
         return resource(D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
       },
       E_INVALIDARG, "[ID3D12Device::CreateCommittedResource]"},
      {"a texture past 16384 texels a side",
       [&] {
         return resource(D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_DIMENSION_TEXTURE2D, 16385, 16, DXGI_FORMAT_R8_UNORM);
       },
       E_INVALIDARG, "[ID3D12Device::CreateCommittedResource]"},
      {"a texture on the upload heap",
       [&] {
         return resource(D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_DIMENSION_TEXTURE2D, 4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
       },
       E_INVALIDARG, "default heap only"},
      {"a close of a closed list",
       [&] {
         Ref<ID3D12GraphicsCommandList> twice;
         device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                   __uuidof(ID3D12GraphicsCommandList), twice.out());
         twice->Close();
         return twice->Close();
       },
       E_FAIL, "[ID3D12GraphicsCommandList::Close] the list is already closed"},
      {"a reset of an allocator whose list records",
       [&] {
         Ref<ID3D12GraphicsCommandList> open;
         device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                   __uuidof(ID3D12GraphicsCommandList), open.out());
         const HRESULT result = allocator->Reset();
         open->Close();
         return result;
       },
       E_FAIL, "[ID3D12CommandAllocator::Reset]"},
      {"a method the layer leaves out",
       [&] {
         Ref<ID3D12Heap> heap;
         D3D12_HEAP_DESC desc{65536, HeapOf(D3D12_HEAP_TYPE_DEFAULT), 0, D3D12_HEAP_FLAG_NONE};
         return device->CreateHeap(&desc, __uuidof(ID3D12Heap), heap.out());
       },
       E_NOTIMPL, "[ID3D12Device::CreateHeap] not implemented"},
  };
  ExpectRefused(cases);

  // An allocator whose list is in flight refuses a reset until the queue is done with it.
  Ref<ID3D12Fence> fence;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence.out()), S_OK);
  ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                      __uuidof(ID3D12GraphicsCommandList), list.out()),
            S_OK);
  list->CopyBufferRegion(gpu_buffer.p, 0, upload.p, 0, 1024);
  ASSERT_EQ(list->Close(), S_OK);
  EXPECT_EQ(queue->Wait(fence.p, 1), S_OK);  // holds the list back until the CPU signals
  ID3D12CommandList* lists[] = {list.p};
  queue->ExecuteCommandLists(1, lists);
  testing::internal::CaptureStderr();
  EXPECT_EQ(allocator->Reset(), E_FAIL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still running"), std::string::npos);
  EXPECT_EQ(fence->Signal(1), S_OK);
  EXPECT_EQ(queue->Signal(fence.p, 2), S_OK);
  EXPECT_EQ(fence->SetEventOnCompletion(2, nullptr), S_OK);
  EXPECT_EQ(allocator->Reset(), S_OK);
}

// The factory lists the Vulkan devices as adapters; the CPU device carries the software flag, is the
// one asked for as the software adapter, and makes a device.
TEST_F(D3D12Layer, FactoryListsAdaptersWithTheSoftwareFlag) {
  Ref<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory2(0, __uuidof(IDXGIFactory4), factory.out()), S_OK);
  std::vector<DXGI_ADAPTER_DESC1> descs;
  UINT index = 0;
  for (;; ++index) {
    Ref<IDXGIAdapter1> adapter;
    const HRESULT result = factory->EnumAdapters1(index, reinterpret_cast<IDXGIAdapter1**>(adapter.out()));
    if (result == DXGI_ERROR_NOT_FOUND) break;
    ASSERT_EQ(result, S_OK);
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
    descs.push_back(desc);
  }
  ASSERT_FALSE(descs.empty());
  Ref<IDXGIAdapter1> beyond;
  EXPECT_EQ(factory->EnumAdapters1(index, reinterpret_cast<IDXGIAdapter1**>(beyond.out())), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(beyond.p, nullptr);

  Ref<IDXGIAdapter1> software;
  ASSERT_EQ(factory->EnumWarpAdapter(__uuidof(IDXGIAdapter1), software.out()), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(software->GetDesc1(&desc), S_OK);
  EXPECT_TRUE(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE);
  const std::wstring name(desc.Description);
  EXPECT_NE(name.find(L"llvmpipe"), std::wstring::npos);
  for (const DXGI_ADAPTER_DESC1& other : descs) {
    EXPECT_EQ(std::wstring(other.Description).find(L"llvmpipe") != std::wstring::npos,
              (other.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0);
  }
  Ref<IDXGIAdapter1> by_luid;
  ASSERT_EQ(factory->EnumAdapterByLuid(desc.AdapterLuid, __uuidof(IDXGIAdapter1), by_luid.out()), S_OK);
  DXGI_ADAPTER_DESC1 same{};
  by_luid->GetDesc1(&same);
  EXPECT_EQ(std::wstring(same.Description), name);

  // A device on that adapter; anything else given as an adapter is refused.
  Ref<ID3D12Device> on_adapter;
  EXPECT_EQ(D3D12CreateDevice(software.p, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), on_adapter.out()), S_OK);
  EXPECT_NE(on_adapter.p, nullptr);
  testing::internal::CaptureStderr();
  Ref<ID3D12Device> on_factory;
  EXPECT_EQ(D3D12CreateDevice(factory.p, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), on_factory.out()),
            E_INVALIDARG);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[D3D12CreateDevice] the adapter"), std::string::npos);
}

// A texture is viewed through its own format; a typeless one through the typed formats of its family (an
// sRGB view beside the linear one), never through its typeless format or another family's.
TEST_F(D3D12Drawing, ViewsTakeTheTexturesFormatOrATypedOneOfItsTypelessFamily) {
  Ref<ID3D12DescriptorHeap> views = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, false);
  const struct {
    DXGI_FORMAT texture, view;  // view unknown: no description
    bool made;
  } cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_UNKNOWN, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, false},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM, true},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, true},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_TYPELESS, false},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_UNKNOWN, false},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, false},
      {DXGI_FORMAT_BC7_TYPELESS, DXGI_FORMAT_BC7_UNORM_SRGB, true},
      {DXGI_FORMAT_BC7_TYPELESS, DXGI_FORMAT_BC1_UNORM_SRGB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "texture " << c.texture << ", view " << c.view);
    Ref<ID3D12Resource> texture =
        Texture(4, 4, c.texture, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    ASSERT_NE(texture.p, nullptr);
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = c.view;
    desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    desc.Texture2D.MipLevels = 1;
    testing::internal::CaptureStderr();
    device->CreateShaderResourceView(texture.p, c.view == DXGI_FORMAT_UNKNOWN ? nullptr : &desc,
                                     views->GetCPUDescriptorHandleForHeapStart());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("cannot view a texture of format") == std::string::npos, c.made) << log;
  }
}

}  // namespace

namespace {

// A bare instance asked about an image type or format that does not exist: one validation error, whose
// name the answer holds. The instance is gone before the caller goes on.
std::string CauseValidationError(bool bad_format) {
  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return "no instance";
  uint32_t count = 1;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(instance, &count, &physical);
  VkImageFormatProperties properties{};
  if (physical) {
    vkGetPhysicalDeviceImageFormatProperties(physical, bad_format ? static_cast<VkFormat>(12345) : VK_FORMAT_R8G8B8A8_UNORM,
                                             bad_format ? VK_IMAGE_TYPE_2D : static_cast<VkImageType>(77),
                                             VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_SAMPLED_BIT, 0, &properties);
  }
  vkDestroyInstance(instance, nullptr);
  return bad_format ? "VUID-vkGetPhysicalDeviceImageFormatProperties-format-parameter"
                    : "VUID-vkGetPhysicalDeviceImageFormatProperties-type-parameter";
}

// Two layer tests one after the other in one program, as a run of the whole program makes them: each sees
// the error caused in its own time, and that alone, even when a device is made after the error.
TEST(D3D12ValidationLog, EachTestOfAProgramSeesTheErrorsCausedInItsOwnTime) {
  std::string earlier;
  for (const bool bad_format : {true, false}) {
    SCOPED_TRACE(bad_format);
    qel::test::ValidationLayer validation;
    const std::string caused = CauseValidationError(bad_format);
    {
      Ref<ID3D12Device> device;
      ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), device.out()), S_OK);
      qel::test::KeepVulkanDriverLoaded();
    }
    const std::string messages = validation.Messages();
    EXPECT_NE(messages.find(caused), std::string::npos) << messages;
    if (!earlier.empty()) {
      EXPECT_EQ(messages.find(earlier), std::string::npos) << messages;
    }
    earlier = caused;
  }
}

}  // namespace
