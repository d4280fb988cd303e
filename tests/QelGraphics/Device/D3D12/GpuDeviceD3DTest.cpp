// The Direct3D 12 device: the native-format column, texture level limits, descriptor indexes (reuse,
// neighbouring pairs, full heaps, the views kept for text), Clear's flags, presents and their fences, resizes (a storm of them, a
// removed device) and a failed start.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "D3D12DeviceFixture.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelPlatform/Memory.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using D3D12Device = test::D3D12DeviceTest;

uint32_t Rgb(const Color& c) {
  auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

TEST_F(D3D12Device, TheNativeColumnHoldsTheDxgiNumberOfListedIdsAndNothingForTheOthers) {
  GetPixelFormatInfo(RGBA8_UNORM).gl_format = 0x1908;
  Headless();
  const std::pair<PixelFormatId, int32_t> rows[] = {
      {0, 0},   {1, 1},   {2, 2},   {26, 26}, {27, 0},  {28, 28}, {38, 38}, {39, 0},  {40, 40},  {43, 0},
      {45, 45}, {46, 0},  {48, 0},  {49, 49}, {50, 0},  {53, 0},  {60, 0},  {61, 61}, {66, 0},   {68, 0},
      {71, 71}, {73, 0},  {76, 0},  {79, 0},  {82, 0},  {87, 87}, {88, 0},  {89, 0},  {94, 0},   {95, 95},
      {97, 0},  {98, 98}, {99, 99}, {100, 0}, {114, 0}, {115, 115}, {116, 0}, {167, 0}};
  for (const auto& [id, native] : rows) EXPECT_EQ(GetPixelFormatInfo(id).native_format, native) << id;
  EXPECT_EQ(GetPixelFormatInfo(BC7_UNORM).native_format, DXGI_FORMAT_BC7_UNORM);
  EXPECT_EQ(GetPixelFormatInfo(BC7_UNORM_SRGB).native_format, DXGI_FORMAT_BC7_UNORM_SRGB);
  EXPECT_EQ(GetPixelFormatInfo(RGBA8_UNORM).gl_format, 0);
  int listed = 0;
  for (PixelFormatId id = 0; id < kPixelFormatRowCount; ++id) listed += HasD3D12Format(id) ? 1 : 0;
  EXPECT_EQ(listed, 77);
  // A format without one cannot back a texture.
  test::LogRecorder log;
  EXPECT_FALSE(Headless()->CreateTexture2D(4, 4, 1, 27, 0, "", 0));
  EXPECT_FALSE(Headless()->CreateTexture2D(4, 4, 1, 116, 0, "", 0));
  EXPECT_EQ(log.Count("[D3D12TextureBackend] Format 27 has no Direct3D 12 format."), 1);
  // The heap keeps what the driver under the layer frees with every frame.
  EXPECT_TRUE(platform::WasFreedHeapMemoryAsked());
}

TEST_F(D3D12Device, TexturesRefuseMoreLevelsThanTheChainAndZeroTakesTheWholeChain) {
  GpuDeviceD3D* device = Headless();
  const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
      // width, height, levels asked, levels made (0: none)
      {16, 16, 5, 5}, {16, 16, 6, 0}, {16, 16, 0, 5}, {16, 4, 0, 5}, {1, 1, 1, 1}, {1, 1, 2, 0}, {0, 4, 1, 0},
      {5, 3, 0, 3},   {4, 4, -1, 0}};
  for (const auto& [width, height, asked, made] : cases) {
    ObjectRef<IOpenGLTexture2D> texture = device->CreateTexture2D(width, height, asked, RGBA8_UNORM, 0, "", 0);
    EXPECT_EQ(static_cast<bool>(texture), made != 0) << width << " x " << height << " / " << asked;
    if (texture) {
      EXPECT_EQ(texture->GetNumMipLevel(), made);
      ASSERT_NE(GetD3D12Resource(*texture), nullptr);
      EXPECT_EQ(GetD3D12Resource(*texture)->GetDesc().MipLevels, made);
    }
  }
  EXPECT_FALSE(device->CreateTexture1D(8, 5, RGBA8_UNORM, 0, "", 0));
  ObjectRef<IOpenGLTexture1D> line = device->CreateTexture1D(8, 0, RGBA8_UNORM, 0, "", 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->GetNumMipLevel(), 4);
}

TEST_F(D3D12Device, FreedIndexesOfEveryHeapAreTakenBeforeNewOnesInTheOrderTheyWereFreed) {
  GpuDeviceD3D* device = Headless();
  // The swap chain's two views hold RTV and DSV 0 and 1, with or without a window.
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kRtvHeap), 2u);
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kDsvHeap), 2u);
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kCbvSrvUavHeap), 0u);
  auto target = [&] { return device->CreateTexture2D(4, 4, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0); };
  auto depth = [&] { return device->CreateTexture2D(4, 4, 1, D32_FLOAT, kTextureDepthTarget, "", 0); };
  ObjectRef<IOpenGLTexture2D> a = target(), b = target(), c = target(), d = depth(), e = depth();
  ASSERT_TRUE(a && b && c && d && e);
  EXPECT_EQ(a->GetRtvIndex(), 2);
  EXPECT_EQ(a->GetSRVIndex(), 0);
  EXPECT_EQ(c->GetSRVIndex(), 2);
  EXPECT_EQ(d->GetDsvIndex(), 2);
  EXPECT_EQ(d->GetSRVIndex(), -1);
  const int32_t freed_srv[] = {c->GetSRVIndex(), a->GetSRVIndex()};
  const int32_t freed_rtv[] = {c->GetRtvIndex(), a->GetRtvIndex()};
  const int32_t freed_dsv = e->GetDsvIndex();
  c.Release();
  a.Release();
  e.Release();
  ObjectRef<IOpenGLTexture2D> f = target(), g = target(), h = target(), i = depth(), j = depth();
  ASSERT_TRUE(f && g && h && i && j);
  EXPECT_EQ(f->GetSRVIndex(), freed_srv[0]);
  EXPECT_EQ(f->GetRtvIndex(), freed_rtv[0]);
  EXPECT_EQ(g->GetSRVIndex(), freed_srv[1]);
  EXPECT_EQ(g->GetRtvIndex(), freed_rtv[1]);
  EXPECT_EQ(h->GetSRVIndex(), 3);
  EXPECT_EQ(h->GetRtvIndex(), 5);
  EXPECT_EQ(i->GetDsvIndex(), freed_dsv);
  EXPECT_EQ(j->GetDsvIndex(), 4);
  // Samplers hand theirs back too, so that samplers made again and again stay within the heap.
  SamplerDescription description;
  ObjectRef<IOpenGLSampler> s0 = device->CreateSampler(description, "", 0);
  ObjectRef<IOpenGLSampler> s1 = device->CreateSampler(description, "", 0);
  ASSERT_TRUE(s0 && s1);
  EXPECT_EQ(s0->GetDescriptorIndex(), 0);
  EXPECT_EQ(s1->GetDescriptorIndex(), 1);
  s0.Release();
  EXPECT_EQ(device->CreateSampler(description, "", 0)->GetDescriptorIndex(), 0);
  for (int round = 0; round < 2000; ++round) ASSERT_TRUE(device->CreateSampler(description, "", 0)) << round;
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kSamplerHeap), 1u);
}

TEST_F(D3D12Device, APairOfNeighbouringIndexesComesFromTheFreeListOrTheCounterAndAFullHeapRefuses) {
  GpuDeviceD3D* device = Headless();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(device->AllocateCbvSrvUavIndex(), i);
  device->ReleaseCbvSrvUavIndex(1);
  device->ReleaseCbvSrvUavIndex(4);
  device->ReleaseCbvSrvUavIndex(3);
  EXPECT_EQ(device->AllocateCbvSrvUavPair(), 3);  // 1 has no free neighbour
  EXPECT_EQ(device->AllocateCbvSrvUavPair(), 6);  // from the counter
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), 1);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), 8);
  // Fill the heap but its last descriptor, then free two that are not neighbours.
  while (device->GetIndexesInUse(GpuDeviceD3D::kCbvSrvUavHeap) < GpuDeviceD3D::kHeapCapacity - 1) {
    ASSERT_GE(device->AllocateCbvSrvUavIndex(), 0);
  }
  device->ReleaseCbvSrvUavIndex(10);
  device->ReleaseCbvSrvUavIndex(20);
  test::LogRecorder log;
  EXPECT_EQ(device->AllocateCbvSrvUavPair(), -1);
  EXPECT_EQ(log.Count("[GpuDeviceD3D] The CBV/SRV/UAV descriptor heap holds no two neighbouring free descriptors."),
            1);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), 10);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), 20);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), 999);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), -1);
  EXPECT_EQ(log.Count("[GpuDeviceD3D] The CBV/SRV/UAV descriptor heap is full (1000 descriptors)."), 1);
  // Handing back an index twice, or one never handed out, does not let it out twice.
  device->ReleaseCbvSrvUavIndex(999);
  device->ReleaseCbvSrvUavIndex(999);
  device->ReleaseCbvSrvUavIndex(1000);
  device->ReleaseCbvSrvUavIndex(-1);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), 999);
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), -1);
  // One line per run of refusals: retries stay quiet, a refusal after room was made is told again.
  EXPECT_EQ(device->AllocateCbvSrvUavIndex(), -1);
  EXPECT_EQ(log.Count("[GpuDeviceD3D] The CBV/SRV/UAV descriptor heap is full (1000 descriptors)."), 2);
}

TEST_F(D3D12Device, ThreeThousandSmallTexturesFillTheHeapAndTheRestAreRefusedWithoutHarm) {
  GpuDeviceD3D* device = Headless();
  test::LogRecorder log;
  std::vector<ObjectRef<IOpenGLTexture2D>> made;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    ObjectRef<IOpenGLTexture2D> texture = device->CreateTexture2D(2, 2, 1, RGBA8_UNORM, 0, "", 0);
    if (texture) {
      made.push_back(std::move(texture));
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(made.size(), GpuDeviceD3D::kHeapCapacity);
  EXPECT_EQ(refused, 2000);
  // One line for the whole run of refusals, not one per texture.
  EXPECT_EQ(log.Count("[D3D12TextureBackend] No descriptor left for a 2 x 2 texture."), 1);
  // Every texture kept a view of its own.
  std::vector<int32_t> indexes;
  for (const auto& texture : made) indexes.push_back(texture->GetSRVIndex());
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(std::unique(indexes.begin(), indexes.end()), indexes.end());
  // The device runs on: frees make room, and work still reaches the GPU.
  made.resize(10);
  ObjectRef<IOpenGLTexture2D> more = device->CreateTexture2D(2, 2, 1, RGBA8_UNORM, 0, "", 0);
  EXPECT_TRUE(more);
  // Full again after room was made: that refusal is told.
  while (made.size() < GpuDeviceD3D::kHeapCapacity - 1) {
    made.push_back(device->CreateTexture2D(2, 2, 1, RGBA8_UNORM, 0, "", 0));
  }
  EXPECT_FALSE(device->CreateTexture2D(2, 2, 1, RGBA8_UNORM, 0, "", 0));
  EXPECT_EQ(log.Count("[D3D12TextureBackend] No descriptor left for a 2 x 2 texture."), 2);
  device->Present();
  device->WaitForGpuIdle();
}

TEST_F(D3D12Device, TextTexturesTakeTheReservePastAFullHeapAndOnlyThey) {
  GpuDeviceD3D* device = Headless();
  test::LogRecorder log;
  auto make = [&](int32_t flags) { return device->CreateTexture2D(2, 2, 1, BGRA8_UNORM, flags, "", 0); };
  std::vector<ObjectRef<IOpenGLTexture2D>> pictures, texts;
  // While the heap has room, text takes from it like anything else.
  texts.push_back(make(kTextureInterfaceText));
  ASSERT_TRUE(texts.back());
  EXPECT_LT(texts.back()->GetSRVIndex(), static_cast<int32_t>(GpuDeviceD3D::kHeapCapacity));
  while (ObjectRef<IOpenGLTexture2D> picture = make(0)) pictures.push_back(std::move(picture));
  EXPECT_EQ(pictures.size() + 1, GpuDeviceD3D::kHeapCapacity);
  EXPECT_EQ(device->GetTextReserveInUse(), 0u);
  // Full: text goes on into the reserve, each with a view of its own past the heap's capacity, until it too
  // is full; pictures stay refused, and a refusal is counted only where nothing was left.
  const uint64_t refusals = device->GetDescriptorRefusals();
  for (uint32_t i = 0; i < GpuDeviceD3D::kTextReserve; ++i) {
    texts.push_back(make(kTextureInterfaceText));
    ASSERT_TRUE(texts.back()) << i;
    EXPECT_EQ(texts.back()->GetSRVIndex(), static_cast<int32_t>(GpuDeviceD3D::kHeapCapacity + i));
  }
  EXPECT_EQ(device->GetDescriptorRefusals(), refusals);
  EXPECT_FALSE(make(kTextureInterfaceText));
  EXPECT_FALSE(make(0));
  EXPECT_EQ(device->GetDescriptorRefusals(), refusals + 2);
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kCbvSrvUavHeap), GpuDeviceD3D::kHeapCapacity);
  // A reserved view that comes back is for text again, never room for a picture, and told to nobody.
  int calls = 0;
  auto watcher = std::make_shared<const std::function<void()>>([&] { ++calls; });
  device->WatchDescriptorReleases(watcher);
  const int32_t reserved = texts[5]->GetSRVIndex();
  texts[5].Release();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(make(0));
  texts[5] = make(kTextureInterfaceText);
  ASSERT_TRUE(texts[5]);
  EXPECT_EQ(texts[5]->GetSRVIndex(), reserved);
  // One of the heap's own back: taken by the first that asks, text or not.
  const int32_t own = pictures[7]->GetSRVIndex();
  pictures[7].Release();
  EXPECT_EQ(calls, 1);
  ObjectRef<IOpenGLTexture2D> text = make(kTextureInterfaceText);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetSRVIndex(), own);
  EXPECT_EQ(device->GetTextReserveInUse(), GpuDeviceD3D::kTextReserve);
  // Only one line for the heap's whole run of refusals.
  EXPECT_EQ(log.Count("[GpuDeviceD3D] The CBV/SRV/UAV descriptor heap is full (1000 descriptors)."), 1);
  device->Present();
  device->WaitForGpuIdle();
}

TEST_F(D3D12Device, ClearTouchesOnlyWhatItsFlagsNameAndUsesTheTargetsOwnColour) {
  GpuDeviceD3D* device = Headless();
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device->CreateFrameBufferObject();
  ObjectRef<IOpenGLTexture2D> colour = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  ObjectRef<IOpenGLTexture2D> depth = device->CreateTexture2D(8, 8, 1, D32_FLOAT, kTextureDepthTarget, "", 0);
  ASSERT_TRUE(frame_buffer && colour && depth);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, colour, 0), 1);
  ASSERT_EQ(frame_buffer->SetDepthTextureAttachment(depth, 0), 1);
  device->SetCurrentFrameBufferObject(frame_buffer);
  const float own[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  std::memcpy(colour->GetClearValue()->colour, own, sizeof(own));
  auto read = [&](IOpenGLBaseTexture& texture) {
    return ReadD3D12Subresource(*device, GetD3D12Resource(texture), 0,
                                static_cast<D3D12_RESOURCE_STATES>(texture.GetResourceState()));
  };
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // Each case starts from a red colour and a depth of 1.
  struct Case {
    bool colour, depth, stencil;
    bool colour_changes, depth_changes;
  };
  const Case cases[] = {{false, false, false, false, false}, {false, false, true, false, false},
                        {true, false, false, true, false},   {false, true, false, false, true},
                        {true, true, true, true, true}};
  for (const Case& c : cases) {
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    colour->TransitionResourceState(D3D12_RESOURCE_STATE_RENDER_TARGET);
    device->GetCommandList()->ClearRenderTargetView(device->GetRtvCpuHandle(colour->GetRtvIndex()), red, 0, nullptr);
    depth->TransitionResourceState(D3D12_RESOURCE_STATE_DEPTH_WRITE);
    device->GetCommandList()->ClearDepthStencilView(device->GetDsvCpuHandle(depth->GetDsvIndex()),
                                                    D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
    device->Clear(Color(one[0], one[1], one[2], one[3]), 0.25f, 3, c.colour, c.depth, c.stencil);
    const std::vector<uint8_t> texels = read(*colour);
    const std::vector<uint8_t> depths = read(*depth);
    ASSERT_EQ(texels.size(), 256u);
    ASSERT_EQ(depths.size(), 256u);
    // The colour argument is not used: the target's own colour is green.
    const uint8_t expected_colour[4] = {static_cast<uint8_t>(c.colour_changes ? 0 : 255),
                                        static_cast<uint8_t>(c.colour_changes ? 255 : 0), 0, 255};
    float depth_value = 0.0f;
    std::memcpy(&depth_value, depths.data() + 4 * 27, 4);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin() + 4 * 27, texels.begin() + 4 * 28),
              std::vector<uint8_t>(expected_colour, expected_colour + 4))
        << c.colour << c.depth << c.stencil;
    EXPECT_EQ(depth_value, c.depth_changes ? 0.25f : 1.0f) << c.colour << c.depth << c.stencil;
  }
  device->DeactivateFrameBuffer();
}

TEST_F(D3D12Device, ATextureLetGoWhileTheListNamesItLivesUntilTheWorkIsDone) {
  GpuDeviceD3D* device = Headless();
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device->CreateFrameBufferObject();
  ObjectRef<IOpenGLTexture2D> colour = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  ASSERT_TRUE(frame_buffer && colour);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, colour, 0), 1);
  device->SetCurrentFrameBufferObject(frame_buffer);
  device->Clear(Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
  device->DeactivateFrameBuffer();
  frame_buffer.Release();
  colour.Release();
  EXPECT_EQ(device->GetRetiredCount(), 1u);
  // Waiting while the clear is still only recorded keeps it.
  device->WaitForGpuIdle();
  EXPECT_EQ(device->GetRetiredCount(), 1u);
  device->Present();
  EXPECT_EQ(device->GetRetiredCount(), 0u);
}

TEST_F(D3D12Device, EachPresentWaitsForItsFrameAndTheFenceValuesGrowByOne) {
  GpuDeviceD3D* device = OnWindow(160, 120, "d3d12 presents");
  ASSERT_TRUE(device->HasSwapChain());
  EXPECT_FALSE(device->GetAdapterName().empty());
  for (int frame = 0; frame < 6; ++frame) {
    const uint32_t index = device->GetFrameIndex();
    const uint64_t signalled = device->GetFenceValue(static_cast<int>(index));
    // Channels of whole steps, so that no rounding stands between the colour and the pixel.
    const Color colour(frame * 40 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1.0f);
    device->Clear(colour, 1.0f, 0, true, true, false);
    EXPECT_EQ(device->GetBackBufferState(static_cast<int>(index)), D3D12_RESOURCE_STATE_COMMON);
    device->Present();
    // The GPU has finished the frame by the time Present returns.
    EXPECT_GE(device->GetFence()->GetCompletedValue(), signalled);
    EXPECT_NE(device->GetFrameIndex(), index);
    EXPECT_EQ(device->GetFenceValue(static_cast<int>(device->GetFrameIndex())), signalled + 1);
    if (frame == 5) { EXPECT_EQ(PixelWhenShown(80, 60, Rgb(colour)), Rgb(colour)); }
  }
}

TEST_F(D3D12Device, ResizesKeepTheSwapChainViewsAtZeroAndOneAndAStormEndsAtTheLastSize) {
  GpuDeviceD3D* device = OnWindow(160, 120, "d3d12 resizes");
  ObjectRef<IOpenGLTexture2D> target = device->CreateTexture2D(4, 4, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetRtvIndex(), 2);
  device->Resize(200, 100);
  EXPECT_EQ(device->GetWidth(), 200u);
  EXPECT_EQ(device->GetFenceValue(0), device->GetFenceValue(1));
  EXPECT_EQ(device->GetRenderTargetView().ptr, device->GetRtvCpuHandle(static_cast<int32_t>(device->GetFrameIndex())).ptr);
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kRtvHeap), 3u);
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kDsvHeap), 2u);
  EXPECT_EQ(GetD3D12Resource(*target) != nullptr, true);
  EXPECT_EQ(device->GetDepthBuffer(0)->GetDesc().Width, 200u);
  // A zero size changes nothing.
  device->Resize(0, 0);
  device->Resize(0, 50);
  EXPECT_EQ(device->GetWidth(), 200u);
  EXPECT_EQ(device->GetHeight(), 100u);
  // Twenty sizes in a row, each with a frame or without.
  for (int i = 0; i < 20; ++i) {
    const int32_t width = 60 + 13 * i;
    const int32_t height = 40 + 7 * (19 - i);
    platform::SetWindowPos(window_->hwnd(), nullptr, 0, 0, width, height, platform::SWP_NOMOVE | platform::SWP_NOZORDER);
    device->Resize(width, height);
    if (i % 3 == 0) {
      device->Clear(Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0, true, false, false);
      device->Present();
    }
  }
  EXPECT_EQ(device->GetWidth(), 60u + 13u * 19u);
  EXPECT_EQ(device->GetHeight(), 40u);
  EXPECT_EQ(device->GetBackBuffer(1)->GetDesc().Width, device->GetWidth());
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kRtvHeap), 3u);
  const Color yellow(1.0f, 1.0f, 0.0f, 1.0f);
  device->Clear(yellow, 1.0f, 0, true, true, false);
  device->Present();
  EXPECT_EQ(PixelWhenShown(10, 10, Rgb(yellow)), Rgb(yellow));
}

TEST_F(D3D12Device, ARemovedDeviceDuringAResizeOrPresentLeavesTheListOpenAndNothingEscapes) {
  const HRESULT lost[] = {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_RESET};
  for (const char* method : {"IDXGISwapChain::ResizeBuffers", "IDXGISwapChain::Present"}) {
    for (HRESULT result : lost) {
      GpuDeviceD3D* device = OnWindow(120, 90, "d3d12 removed");
      test::LogRecorder log;
      platform::d3d12::InjectNextResult(method, result);
      if (std::strcmp(method, "IDXGISwapChain::Present") == 0) {
        EXPECT_NO_THROW(device->Present()) << method;
      } else {
        EXPECT_NO_THROW(device->Resize(140, 100)) << method;
      }
      EXPECT_TRUE(device->IsRemoved()) << method;
      ASSERT_EQ(log.lines().size(), 1u) << method;
      EXPECT_NE(log.lines()[0].text.find("The device was removed"), std::string::npos) << log.lines()[0].text;
      // Recording goes on: clears, textures, presents and resizes neither throw nor touch freed buffers.
      for (int frame = 0; frame < 3; ++frame) {
        EXPECT_NO_THROW(device->Clear(Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, true, true));
        EXPECT_TRUE(device->CreateTexture2D(4, 4, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0));
        EXPECT_NO_THROW(device->Present());
        EXPECT_NO_THROW(device->Resize(100 + frame, 80));
      }
      EXPECT_EQ(log.lines().size(), 1u);
      window_device_.reset();
    }
  }
}

TEST_F(D3D12Device, AFailedStartThrowsWithTheCallAndLeavesNothingBehind) {
  test::LogRecorder log;
  platform::d3d12::InjectNextResult("D3D12CreateDevice", E_OUTOFMEMORY);
  try {
    GpuDeviceD3D device(nullptr, 64, 64, RGBA8_UNORM);
    ADD_FAILURE() << "the device started";
  } catch (const D3D12CallFailed& failure) {
    EXPECT_EQ(failure.result(), E_OUTOFMEMORY);
    EXPECT_STREQ(failure.what(), "D3D12CreateDevice failed (0x8007000E)");
  }
  EXPECT_EQ(GetCurrentD3DDevice(), nullptr);
  // The next start is unaffected.
  EXPECT_NO_THROW(Headless());
}

TEST_F(D3D12Device, AWindowWithoutAreaGetsBuffersOfOnePixelAndPresents) {
  window_ = std::make_unique<test::TestWindow>(1, 1, "d3d12 empty");
  window_device_ = std::make_unique<GpuDeviceD3D>(window_->hwnd(), 0, 0, RGBA8_UNORM);
  EXPECT_EQ(window_device_->GetWidth(), 1u);
  EXPECT_EQ(window_device_->GetHeight(), 1u);
  window_device_->Clear(Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, true, true, false);
  EXPECT_NO_THROW(window_device_->Present());
  window_device_->Resize(0, 0);
  EXPECT_EQ(window_device_->GetWidth(), 1u);
}

}  // namespace
}  // namespace qel
