#pragma once
// The Direct3D 12 layer's tests: a device per test, watched by the validation layer, and small helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "QelPlatform/D3D12/D3D12.h"

namespace d3d12_test {

D3D12_HEAP_PROPERTIES HeapOf(D3D12_HEAP_TYPE type) {
  D3D12_HEAP_PROPERTIES properties{};
  properties.Type = type;
  return properties;
}

// Releases a COM object at the end of a scope.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
};

// A call that must fail with this result and log a line holding this text.
struct Refusal {
  const char* what;
  std::function<HRESULT()> run;
  HRESULT expected;
  const char* logged;
};

template <size_t N>
void ExpectRefused(const Refusal (&cases)[N]) {
  for (const Refusal& c : cases) {
    testing::internal::CaptureStderr();
    const HRESULT result = c.run();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
  }
}

// A queue, an allocator, one list and a fence: records, runs and waits.
struct Runner {
  explicit Runner(ID3D12Device* device) {
    D3D12_COMMAND_QUEUE_DESC desc{};
    EXPECT_EQ(device->CreateCommandQueue(&desc, __uuidof(ID3D12CommandQueue), queue.out()), S_OK);
    EXPECT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                             allocator.out()),
              S_OK);
    EXPECT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                        __uuidof(ID3D12GraphicsCommandList), list.out()),
              S_OK);
    EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence.out()), S_OK);
  }
  // Closes the list, runs it, waits, and opens it again; the result of Close.
  HRESULT Run() {
    const HRESULT closed = list->Close();
    if (SUCCEEDED(closed)) {
      ID3D12CommandList* lists[] = {list.p};
      queue->ExecuteCommandLists(1, lists);
      queue->Signal(fence.p, ++value);
      fence->SetEventOnCompletion(value, nullptr);
    }
    allocator->Reset();
    list->Reset(allocator.p, nullptr);
    return closed;
  }
  Ref<ID3D12CommandQueue> queue;
  Ref<ID3D12CommandAllocator> allocator;
  Ref<ID3D12GraphicsCommandList> list;
  Ref<ID3D12Fence> fence;
  uint64_t value = 0;
};

class D3D12Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), device.out()), S_OK);
    qel::test::KeepVulkanDriverLoaded();
  }
  void TearDown() override {
    if (device.p) device.p->Release();
    device.p = nullptr;
    qel::test::KeepVulkanDriverLoaded();
    const std::string messages = validation.Messages();
    EXPECT_TRUE(messages.empty()) << "The validation layer reported:\n" << messages;
  }

  ID3D12Resource* MakeBuffer(D3D12_HEAP_TYPE heap, uint64_t size) {
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = heap;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                              nullptr, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource)),
              S_OK);
    return resource;
  }

  qel::test::ValidationLayer validation;
  Ref<ID3D12Device> device;
};

}  // namespace d3d12_test
