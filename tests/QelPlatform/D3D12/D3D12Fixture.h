/*
 * Supplies the device, the command submission and the resource helpers that the layer's tests are
 * written with. Ref owns what the COM calls hand out, and the raw pointers from MakeBuffer are
 * meant to be put into one. Commands gather in a Runner's single open list until Run submits them,
 * waits and reopens it, so Upload and ReadBuffer also execute whatever the test recorded earlier.
 * Each fixture test ends by releasing the device and then requiring an empty validation log, so
 * anything a test creates from the device should be released by the end of its body.
 */
#pragma once
// The Direct3D 12 layer's tests: a device per test, watched by the validation layer, and small helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "QelPlatform/D3D12/D3D12.h"

namespace d3d12_test {

// The other fields stay zero: unknown page property and memory pool, which the standard heap types
// require, and the default node masks.
inline D3D12_HEAP_PROPERTIES HeapOf(D3D12_HEAP_TYPE type) {
  D3D12_HEAP_PROPERTIES properties{};
  properties.Type = type;
  return properties;
}

// Releases a COM object at the end of a scope.
template <class T>
struct Ref {
  // Owned reference or null. It is public so that a typed out-parameter or a raw result can be
  // stored directly; that adds no reference and releases nothing held before.
  T* p = nullptr;
  Ref() = default;
  Ref(Ref&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    // Without this check, moving a Ref onto itself would release the object and then keep the
    // dangling pointer.
    if (this != &other) {
      // Assigning an empty Ref is therefore a way to release an object before the scope ends.
      if (p) p->Release();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }
  // A copy would hold the same pointer without a reference of its own, and the object would be
  // released twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Gives creation calls the void** they expect. The call overwrites p without releasing it, so
  // use this on an empty Ref.
  void** out() { return reinterpret_cast<void**>(&p); }
};

// A call that must fail with this result and log a line holding this text.
struct Refusal {
  const char* what;
  std::function<HRESULT()> run;
  HRESULT expected;
  // Looked for anywhere in the captured output, so a method name or part of the message is enough.
  const char* logged;
};

// The array's length is deduced, so adding a case needs no count to be updated.
template <size_t N>
void ExpectRefused(const Refusal (&cases)[N]) {
  for (const Refusal& c : cases) {
    // Capturing anew for each case keeps one case's log line from satisfying the next. GoogleTest
    // allows one stderr capture at a time, so a case must not start its own.
    testing::internal::CaptureStderr();
    const HRESULT result = c.run();
    const std::string log = testing::internal::GetCapturedStderr();
    // EXPECT lets the remaining cases run after a failure; the case's name tells them apart.
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
  }
}

// A queue, an allocator, one list and a fence: records, runs and waits.
struct Runner {
  explicit Runner(ID3D12Device* device) {
    // A zeroed description means a direct queue of normal priority, matching the direct allocator
    // and list below.
    D3D12_COMMAND_QUEUE_DESC desc{};
    EXPECT_EQ(device->CreateCommandQueue(&desc, __uuidof(ID3D12CommandQueue), queue.out()), S_OK);
    EXPECT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                             allocator.out()),
              S_OK);
    // A new command list is already open for recording, so a test can record at once and Run can
    // begin with Close.
    EXPECT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                        __uuidof(ID3D12GraphicsCommandList), list.out()),
              S_OK);
    // The fence starts at 0, like value, so the first Run signals and awaits 1.
    EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence.out()), S_OK);
  }
  // Closes the list, runs it, waits, and opens it again; the result of Close.
  HRESULT Run() {
    // Recording calls return nothing; a bad command shows up as a failed Close. Such a list is not
    // executed.
    const HRESULT closed = list->Close();
    if (SUCCEEDED(closed)) {
      ID3D12CommandList* lists[] = {list.p};
      queue->ExecuteCommandLists(1, lists);
      queue->Signal(fence.p, ++value);
      // With a null event the call itself blocks until the fence reaches the value.
      fence->SetEventOnCompletion(value, nullptr);
    }
    // An allocator may be reset only when its lists are closed and no longer running, which the
    // wait above ensures. It comes before the list's reset, which starts recording into it again.
    // After a failed Close nothing was submitted, so both are reset just the same and the rejected
    // commands are dropped.
    allocator->Reset();
    list->Reset(allocator.p, nullptr);
    return closed;
  }
  Ref<ID3D12CommandQueue> queue;
  Ref<ID3D12CommandAllocator> allocator;
  Ref<ID3D12GraphicsCommandList> list;
  Ref<ID3D12Fence> fence;
  // Last value signalled. It only grows, so a wait can never be met by an earlier run's signal.
  uint64_t value = 0;
};

class D3D12Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null adapter picks the default one. If this fails, GoogleTest skips the test body but
    // still calls TearDown, hence the null check there.
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), device.out()), S_OK);
    qel::test::KeepVulkanDriverLoaded();
  }
  void TearDown() override {
    // Released by hand, before the messages are read, so that complaints raised while the device
    // is destroyed count too.
    if (device.p) device.p->Release();
    // Keeps the Ref's destructor from releasing the device a second time.
    device.p = nullptr;
    qel::test::KeepVulkanDriverLoaded();
    const std::string messages = validation.Messages();
    EXPECT_TRUE(messages.empty()) << "The validation layer reported:\n" << messages;
  }

  // The caller owns the returned reference; the result is null if creation failed, which is also
  // reported as a test failure.
  ID3D12Resource* MakeBuffer(D3D12_HEAP_TYPE heap, uint64_t size) {
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = heap;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    // Direct3D 12 demands these fixed values for a buffer: one row, one layer, one mip, one
    // sample, row-major layout and an unknown format, which is the zero left here.
    desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* resource = nullptr;
    EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                              nullptr, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource)),
              S_OK);
    return resource;
  }

  // Declared before the device, so it exists before SetUp creates one and is destroyed after it.
  qel::test::ValidationLayer validation;
  Ref<ID3D12Device> device;
};

// Compiles HLSL at run time; fails the test with the compiler's messages when it does not compile.
inline Ref<ID3DBlob> Compile(const std::string& source, const char* target, const char* entry = "main") {
  Ref<ID3DBlob> code, errors;
  const HRESULT result = D3DCompile(source.data(), source.size(), "test.hlsl", nullptr, nullptr, entry, target, 0, 0,
                                    reinterpret_cast<ID3DBlob**>(code.out()), reinterpret_cast<ID3DBlob**>(errors.out()));
  // The errors blob can be null, so it is checked before its text is printed.
  EXPECT_EQ(result, S_OK) << (errors.p ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  return code;
}

// A failed compile gives an empty blob and so empty bytecode instead of a null dereference. The
// result points into the blob, which must outlive its use.
inline D3D12_SHADER_BYTECODE Bytecode(const Ref<ID3DBlob>& blob) {
  return blob.p ? D3D12_SHADER_BYTECODE{blob->GetBufferPointer(), blob->GetBufferSize()} : D3D12_SHADER_BYTECODE{};
}

inline Ref<ID3D12RootSignature> MakeRoot(ID3D12Device* device, const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& desc) {
  Ref<ID3DBlob> blob, errors;
  Ref<ID3D12RootSignature> signature;
  EXPECT_EQ(D3D12SerializeVersionedRootSignature(&desc, reinterpret_cast<ID3DBlob**>(blob.out()),
                                                 reinterpret_cast<ID3DBlob**>(errors.out())),
            S_OK);
  // Serialising may have failed, and then an empty signature is returned. The blob is needed only
  // until the signature is created.
  if (blob.p) {
    EXPECT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                          __uuidof(ID3D12RootSignature), signature.out()),
              S_OK);
  }
  return signature;
}

// A triangle pipeline drawing into one RGBA8 target, without blending or depth.
inline D3D12_GRAPHICS_PIPELINE_STATE_DESC TrianglePipelineDesc(ID3D12RootSignature* root, const Ref<ID3DBlob>& vs,
                                                               const Ref<ID3DBlob>& ps,
                                                               const D3D12_INPUT_ELEMENT_DESC* elements, UINT count,
                                                               D3D12_CULL_MODE cull) {
  // Everything not set below is zero, which turns blending, depth and stencil off. The description
  // borrows the root signature, both shader blobs and the elements, so they must live until the
  // pipeline is made.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = root;
  desc.VS = Bytecode(vs);
  desc.PS = Bytecode(ps);
  // A zero mask would let no colour channel be written.
  desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  // A zero mask would discard every sample and leave the target untouched.
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = cull;
  desc.InputLayout = {elements, count};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  return desc;
}

inline D3D12_STATIC_SAMPLER_DESC PointSampler(UINT shader_register) {
  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  // Left at zero, this would hold sampling to the most detailed mip.
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  sampler.ShaderRegister = shader_register;
  return sampler;
}

// A layer test that draws: textures, uploads, transitions, read-backs and descriptor heaps.
class D3D12Drawing : public D3D12Layer {
 protected:
  Ref<ID3D12Resource> Texture(UINT width, UINT height, DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags,
                              D3D12_RESOURCE_STATES state) {
    const D3D12_HEAP_PROPERTIES properties = HeapOf(D3D12_HEAP_TYPE_DEFAULT);
    // One layer, one mip and one sample; the zero after the dimension asks for the default
    // alignment.
    D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_TEXTURE2D, 0, width, height, 1, 1, format, {1, 0},
                             D3D12_TEXTURE_LAYOUT_UNKNOWN, flags};
    Ref<ID3D12Resource> texture;
    EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                              __uuidof(ID3D12Resource), texture.out()),
              S_OK);
    return texture;
  }
  // Fills a texture from bytes (rows of `row_bytes`) through an upload buffer; it ends in `after`.
  void Upload(Runner& runner, ID3D12Resource* texture, const void* texels, UINT row_bytes, UINT rows,
              D3D12_RESOURCE_STATES after) {
    Ref<ID3D12Resource> upload;
    // Texture rows in a buffer must start at multiples of 256 bytes. One such slot is reserved per
    // row, so row_bytes must not exceed 256.
    upload.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 256 * rows);
    uint8_t* mapped = nullptr;
    ASSERT_EQ(upload->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
    // Spreads tightly packed rows out: with 16-byte rows, row 2 moves from byte 32 to byte 512.
    for (UINT y = 0; y < rows; ++y) std::memcpy(mapped + 256 * y, static_cast<const uint8_t*>(texels) + row_bytes * y, row_bytes);
    upload->Unmap(0, nullptr);
    const D3D12_RESOURCE_DESC desc = texture->GetDesc();
    D3D12_TEXTURE_COPY_LOCATION to{texture, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    D3D12_TEXTURE_COPY_LOCATION from{upload.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    // The footprint takes its size from the texture while the buffer was sized by rows, so for
    // uncompressed formats rows has to equal the texture's height.
    from.PlacedFootprint = {0, {desc.Format, static_cast<UINT>(desc.Width), desc.Height, 1, 256}};
    runner.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // The texture must be in the copy-destination state on entry; this moves it on after the copy.
    Transition(runner, texture, D3D12_RESOURCE_STATE_COPY_DEST, after);
    // Waits for the copy, so the local upload buffer can be released on return.
    ASSERT_EQ(runner.Run(), S_OK);
  }
  void Transition(Runner& runner, ID3D12Resource* resource, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    // The zeroed type already means a transition barrier. It is only recorded here and takes
    // effect when the list runs.
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, from, to};
    runner.list->ResourceBarrier(1, &barrier);
  }
  // Reads a buffer back through a read-back copy.
  std::vector<uint8_t> ReadBuffer(Runner& runner, ID3D12Resource* buffer, uint64_t size) {
    Ref<ID3D12Resource> readback;
    readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, size);
    // No barrier is recorded here, so the caller must have made the buffer readable as a copy
    // source.
    runner.list->CopyBufferRegion(readback.p, 0, buffer, 0, size);
    EXPECT_EQ(runner.Run(), S_OK);
    // Zero-filled, so a failed Map still gives a vector of the requested size.
    std::vector<uint8_t> bytes(size);
    void* mapped = nullptr;
    if (readback->Map(0, nullptr, &mapped) == S_OK) {
      std::memcpy(bytes.data(), mapped, size);
      readback->Unmap(0, nullptr);
    }
    return bytes;
  }
  Ref<ID3D12DescriptorHeap> Heap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count, bool visible) {
    // Only view and sampler heaps can be shader-visible; Direct3D 12 does not allow it for
    // render-target or depth heaps.
    D3D12_DESCRIPTOR_HEAP_DESC desc{type, count, visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    Ref<ID3D12DescriptorHeap> heap;
    EXPECT_EQ(device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap), heap.out()), S_OK);
    return heap;
  }
};

}  // namespace d3d12_test
