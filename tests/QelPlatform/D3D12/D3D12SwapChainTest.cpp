// Swap chains of the Direct3D 12-shaped layer on a toolkit window under the private X server: cleared
// back buffers shown in turn and read back from the server, a resize followed by ResizeBuffers, and the
// errors of bad input. The validation layer watches every test.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "QelPlatform/D3D12/D3D12Fixture.h"
#include "QelPlatform/Vulkan/WindowPixels.h"
#include "QelPlatform/Window.h"
#include "support/PrivateXServer.h"
#include "support/TestWindow.h"

namespace {

using namespace d3d12_test;
using qel::platform::WindowPresentation;

// Drives real frames from a cleared back buffer to pixels in an X window and checks them there.
// The fixture builds one queue, allocator, single-slot render target heap, fence and factory per
// test, and the tests add a window and a swap chain. ClearAndPresent records and presents a frame,
// and its closing wait makes the shared allocator and descriptor free for the next one. Pixels
// then come back by polling or in one direct read. How frames may reach the window is a setting
// outside any chain, so it has to be chosen before the chain is created.
DRAV_USE_PRIVATE_X_SERVER();

// What swap chains made in the scope may use; every other test gets the default back.
class ScopedPresentation {
 public:
  // Declare the guard before the chain it is meant for: the setting is made through a free
  // function, not on a chain.
  explicit ScopedPresentation(WindowPresentation allowed) { qel::platform::SetAllowedWindowPresentation(allowed); }
  // Goes back to the default, not to the value found on entry, so an inner scope would also end
  // the effect of an outer one.
  ~ScopedPresentation() { qel::platform::SetAllowedWindowPresentation(WindowPresentation::kFromMemory); }
  // A copy would reset the setting when it died, while the original scope was still open.
  ScopedPresentation(const ScopedPresentation&) = delete;
  ScopedPresentation& operator=(const ScopedPresentation&) = delete;
};

const char* Name(WindowPresentation presentation) {
  return presentation == WindowPresentation::kFromMemory ? "from memory" : "swap chain";
}

class D3D12SwapChain : public D3D12Layer {
 protected:
  // The base SetUp runs first because the calls below need its device. A fatal failure here makes
  // GoogleTest skip the test body, so tests use these members without checking them.
  void SetUp() override {
    D3D12Layer::SetUp();
    // A zeroed description asks for a direct queue, the type that the allocator and the command
    // lists also use.
    D3D12_COMMAND_QUEUE_DESC queue_desc{};
    ASSERT_EQ(device->CreateCommandQueue(&queue_desc, __uuidof(ID3D12CommandQueue), queue.out()), S_OK);
    ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                             allocator.out()),
              S_OK);
    // One descriptor is enough, since ClearAndPresent rewrites it for whichever buffer is current.
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heap_desc, __uuidof(ID3D12DescriptorHeap), rtvs.out()), S_OK);
    // Starts at 0 like fence_value, so the first signalled value, 1, is not yet reached.
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence.out()), S_OK);
    ASSERT_EQ(CreateDXGIFactory2(0, __uuidof(IDXGIFactory4), factory.out()), S_OK);
  }

  // Width and Height stay zero, which leaves the size to the window unless the caller fills them
  // in. The flip model takes single-sampled buffers, hence a sample count of 1.
  static DXGI_SWAP_CHAIN_DESC1 Desc(UINT buffers, DXGI_FORMAT format) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = buffers;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    return desc;
  }

  // Clears the current back buffer (the rectangle, by default the left half, to `left` when given), waits
  // for the queue and presents it.
  void ClearAndPresent(IDXGISwapChain3* chain, const float colour[4], const float* left = nullptr,
                       const D3D12_RECT* rect = nullptr) {
    // This reference ends with the call. ResizeBuffers fails while a back buffer is held, so none
    // may outlive a frame.
    Ref<ID3D12Resource> buffer;
    ASSERT_EQ(chain->GetBuffer(chain->GetCurrentBackBufferIndex(), __uuidof(ID3D12Resource), buffer.out()), S_OK);
    const D3D12_RESOURCE_DESC desc = buffer->GetDesc();
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
    device->CreateRenderTargetView(buffer.p, nullptr, rtv);
    // An allocator may be reset only when the GPU has finished the lists recorded from it; the
    // fence wait at the end of the previous call ensures that.
    ASSERT_EQ(allocator->Reset(), S_OK);
    Ref<ID3D12GraphicsCommandList> list;
    ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.p, nullptr,
                                        __uuidof(ID3D12GraphicsCommandList), list.out()),
              S_OK);
    // A back buffer rests in the present state between frames and can be cleared only as a render
    // target, so the same barrier is recorded once each way.
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {buffer.p, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_PRESENT,
                          D3D12_RESOURCE_STATE_RENDER_TARGET};
    list->ResourceBarrier(1, &barrier);
    list->ClearRenderTargetView(rtv, colour, 0, nullptr);
    // Drawn over the full clear, so the rest of the buffer keeps `colour`. Right and bottom edges
    // are exclusive: a buffer 96 wide gets columns 0 to 47.
    if (left) {
      const D3D12_RECT half{0, 0, static_cast<LONG>(desc.Width / 2), static_cast<LONG>(desc.Height)};
      list->ClearRenderTargetView(rtv, left, 1, rect ? rect : &half);
    }
    // Swapping the two states turns the barrier round, back to the state Present needs.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list->ResourceBarrier(1, &barrier);
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.p};
    queue->ExecuteCommandLists(1, lists);
    // Queued behind the clears but waited for only after Present, so Present is handed a frame the
    // GPU may still be drawing. Each call signals a new, higher value; a reused one would count as
    // reached at once.
    ASSERT_EQ(queue->Signal(fence.p, ++fence_value), S_OK);
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    // With no event given, the call blocks until the fence reaches the value.
    ASSERT_EQ(fence->SetEventOnCompletion(fence_value, nullptr), S_OK);
  }

  // The window's pixel once the server shows the expected one, or the last one read (presenting is
  // asynchronous).
  static uint32_t PixelWhenShown(qel::test::TestWindow& window, int32_t x, int32_t y, uint32_t expected) {
    // Equals none of the colours the tests expect, so a pixel that was never read cannot pass.
    uint32_t rgb = 0xDEADBEEF;
    // The result of the wait is dropped on purpose: after a timeout the caller's comparison fails
    // and prints the colour that was there instead.
    qel::test::PumpMessagesUntil([&] { return window.ReadPixel(x, y, &rgb) && rgb == expected; }, 3000);
    return rgb;
  }

  void ShowEachBackBufferInTurnAndFollowAResize(WindowPresentation presentation);

  Ref<ID3D12CommandQueue> queue;
  Ref<ID3D12CommandAllocator> allocator;
  Ref<ID3D12DescriptorHeap> rtvs;
  Ref<ID3D12Fence> fence;
  uint64_t fence_value = 0;
  Ref<IDXGIFactory4> factory;
};

// Exact bytes: a unorm channel k/255 shows as k.
constexpr float kRed[4] = {204 / 255.0f, 17 / 255.0f, 34 / 255.0f, 1.0f};
constexpr float kGreen[4] = {0.0f, 1.0f, 51 / 255.0f, 1.0f};
// Shows as 0x4455FF, as 68 is 0x44 and 85 is 0x55. The three channels differ, so exchanged red and
// blue would give 0xFF5544 and be noticed.
constexpr float kBlue[4] = {68 / 255.0f, 85 / 255.0f, 1.0f, 1.0f};

TEST_F(D3D12SwapChain, ShowsEachBackBufferInTurnAndFollowsAResize) {
  for (const WindowPresentation presentation : {WindowPresentation::kFromMemory, WindowPresentation::kSwapChain}) {
    SCOPED_TRACE(Name(presentation));
    // Lives until the helper has returned, so the window and chain made there are gone before the
    // default comes back.
    ScopedPresentation allowed(presentation);
    ShowEachBackBufferInTurnAndFollowAResize(presentation);
  }
}

// A fatal assertion leaves only this function, so the caller's loop still goes on to the other
// presentation.
void D3D12SwapChain::ShowEachBackBufferInTurnAndFollowAResize(WindowPresentation presentation) {
  qel::test::TestWindow window(96, 64, std::string("d3d12 swap chain ") + Name(presentation));
  ASSERT_NE(window.hwnd(), nullptr);
  qel::platform::RECT client{};
  ASSERT_TRUE(qel::platform::GetClientRect(window.hwnd(), &client));
  // The buffers' format differs from the surface's: Present converts. Zero sizes take the window's.
  const DXGI_SWAP_CHAIN_DESC1 desc = Desc(3, DXGI_FORMAT_R8G8B8A8_UNORM);
  Ref<IDXGISwapChain1> chain1;
  ASSERT_EQ(factory->CreateSwapChainForHwnd(queue.p, window.hwnd(), &desc, nullptr, nullptr, &chain1.p), S_OK);
  Ref<IDXGISwapChain3> chain;
  ASSERT_EQ(chain1->QueryInterface(__uuidof(IDXGISwapChain3), chain.out()), S_OK);
  // Confirms which path is in use; otherwise both passes could take the same one and still show
  // correct pixels.
  EXPECT_EQ(qel::platform::d3d12::ShowsFramesFromMemory(chain.p), presentation == WindowPresentation::kFromMemory);
  DXGI_SWAP_CHAIN_DESC1 got{};
  ASSERT_EQ(chain->GetDesc1(&got), S_OK);
  EXPECT_EQ(got.Width, static_cast<UINT>(client.right - client.left));
  EXPECT_EQ(got.Height, static_cast<UINT>(client.bottom - client.top));
  EXPECT_EQ(got.BufferCount, 3u);
  qel::platform::HWND shown_on = nullptr;
  EXPECT_EQ(chain->GetHwnd(&shown_on), S_OK);
  EXPECT_EQ(shown_on, window.hwnd());

  // Each frame its own colour, so that the buffer shown is the one just cleared; the left half of the
  // first differs, so that the picture is neither mirrored nor upside down.
  const float* colours[] = {kRed, kGreen, kBlue, kRed};
  const uint32_t rgbs[] = {0xCC1122, 0x00FF33, 0x4455FF, 0xCC1122};
  // Four frames on three buffers make the index wrap: frame 3 uses buffer 0 again. Its red
  // replaces the blue of frame 2, so a stale picture is told apart.
  for (UINT frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), frame % 3);
    ClearAndPresent(chain.p, colours[frame], frame == 0 ? kBlue : nullptr);
    // Column 80 is in the right half of the 96, which keeps the main colour; column 10 below is in
    // the left half, blue in the first frame only.
    EXPECT_EQ(PixelWhenShown(window, 80, 50, rgbs[frame]), rgbs[frame]) << frame;
    if (frame == 0) {
      EXPECT_EQ(PixelWhenShown(window, 10, 50, 0x4455FF), 0x4455FFu);
    }
  }

  // The window grows; while a back buffer is held the buffers stay, then they take the new size.
  qel::platform::MoveWindow(window.hwnd(), 0, 0, 160, 120, true);
  // Gives the new size time to reach the window before the chain is asked to follow it.
  qel::test::PumpMessages(nullptr, 100);
  {
    // The inner scope drops this reference before the second ResizeBuffers, which has to succeed.
    Ref<ID3D12Resource> held;
    ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D12Resource), held.out()), S_OK);
    testing::internal::CaptureStderr();
    // Zero count and unknown format mean keep the present ones, and zero sizes mean take the
    // window's, so the held buffer is the only ground for refusal.
    EXPECT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[IDXGISwapChain::ResizeBuffers] a back buffer is still"),
              std::string::npos);
  }
  ASSERT_EQ(chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0), S_OK);
  ASSERT_EQ(chain->GetDesc1(&got), S_OK);
  EXPECT_EQ(got.Width, 160u);
  EXPECT_EQ(got.Height, 120u);
  EXPECT_EQ(got.BufferCount, 2u);
  EXPECT_EQ(got.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  // Four frames on three buffers had left the index at 1, so 0 shows that resizing starts the
  // count again.
  EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
  EXPECT_EQ(qel::platform::d3d12::ShowsFramesFromMemory(chain.p), presentation == WindowPresentation::kFromMemory);
  ClearAndPresent(chain.p, kGreen, kRed);
  // The last pixel of the new size. The next check, at column 70 and row 110, lies in the new left
  // half of 80 columns but outside the old 96x64 picture's left half and height, so a frame of the
  // old size would fail.
  EXPECT_EQ(PixelWhenShown(window, 159, 119, 0x00FF33), 0x00FF33u);
  EXPECT_EQ(PixelWhenShown(window, 70, 110, 0xCC1122), 0xCC1122u);
  EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 1u);
}

// A frame shown from memory is whole in the window once Present returns, row for row at odd sizes, in
// both 8-bit orders; a format memory does not take, and a forced swap chain, show the same frames later.
TEST_F(D3D12SwapChain, FramesShownFromMemoryAreInTheWindowWhenPresentReturns) {
  struct Case {
    WindowPresentation allowed;
    DXGI_FORMAT format;
    int32_t width, height;
    bool from_memory;
  };
  // At four bytes a pixel the first three rows take 404, 28 and 256 bytes. Only 256 is a multiple
  // of the row pitch alignment Direct3D 12 sets for texture copies, so tight and uneven rows are
  // both tried.
  const Case cases[] = {{WindowPresentation::kFromMemory, DXGI_FORMAT_R8G8B8A8_UNORM, 101, 37, true},
                        {WindowPresentation::kFromMemory, DXGI_FORMAT_B8G8R8A8_UNORM, 7, 130, true},
                        {WindowPresentation::kFromMemory, DXGI_FORMAT_R8G8B8A8_UNORM, 64, 64, true},
                        {WindowPresentation::kFromMemory, DXGI_FORMAT_R16G16B16A16_FLOAT, 33, 17, false},
                        {WindowPresentation::kSwapChain, DXGI_FORMAT_R8G8B8A8_UNORM, 101, 37, false}};
  // Channels of 0 and 1 are exact in the 8-bit and the half-float formats alike, so pixels can be
  // compared for equality.
  constexpr float kPureBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  constexpr float kPureRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // A separate connection reads the server's own picture without pumping the window's messages.
  Display* reader = XOpenDisplay(nullptr);
  ASSERT_NE(reader, nullptr);
  for (const Case& c : cases) {
    // The reader finds the window by this title, so it spells out the whole case to stay distinct.
    const std::string title = std::string("d3d12 shown ") + Name(c.allowed) + " " + std::to_string(c.format) + " " +
                              std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(title);
    ScopedPresentation allowed(c.allowed);
    qel::test::TestWindow window(c.width, c.height, title);
    ASSERT_NE(window.hwnd(), nullptr);
    // The window must be on screen before the first frame, because the from-memory cases read it
    // once without retrying.
    ASSERT_NE(qel::test::WaitUntilViewable(reader, title), 0u);
    DXGI_SWAP_CHAIN_DESC1 desc = Desc(3, c.format);
    desc.Width = static_cast<UINT>(c.width);
    desc.Height = static_cast<UINT>(c.height);
    Ref<IDXGISwapChain1> chain1;
    ASSERT_EQ(factory->CreateSwapChainForHwnd(queue.p, window.hwnd(), &desc, nullptr, nullptr, &chain1.p), S_OK);
    Ref<IDXGISwapChain3> chain;
    ASSERT_EQ(chain1->QueryInterface(__uuidof(IDXGISwapChain3), chain.out()), S_OK);
    ASSERT_EQ(qel::platform::d3d12::ShowsFramesFromMemory(chain.p), c.from_memory);
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(chain->GetCurrentBackBufferIndex(), static_cast<UINT>(frame));
      // A red block that moves each frame, touching the last column and row.
      const int32_t left = c.width - 3 - frame, top = c.height - 2 - frame;
      // The far corner stays put while the near one moves out, so the block grows from 3x2 to 5x4
      // pixels. At 101x37 the first frame's block starts at column 98, row 35. A frame left over
      // from before therefore differs.
      const D3D12_RECT block{left, top, c.width, c.height};
      ClearAndPresent(chain.p, kPureBlue, kPureRed, &block);
      const auto expected = [&](int32_t x, int32_t y) { return x >= left && y >= top ? 0xFF0000u : 0x0000FFu; };
      std::vector<uint32_t> pixels;
      const auto shown = [&] {
        pixels = qel::test::ReadWindowPixels(reader, title, 0, 0, c.width, c.height);
        if (pixels.size() != static_cast<size_t>(c.width) * c.height) return false;
        // Pixels are compared in row order: at width 101, index 3633 is column 98 of row 35, the
        // first red one of frame 0.
        for (int32_t i = 0; i < c.width * c.height; ++i) {
          if (pixels[i] != expected(i % c.width, i / c.width)) return false;
        }
        return true;
      };
      // One read with no waiting is the point of the test here; polling would hide a frame that
      // arrived after Present returned.
      if (c.from_memory) {
        EXPECT_TRUE(shown()) << "frame " << frame;
      } else {
        EXPECT_TRUE(qel::test::PumpMessagesUntil(shown, 3000)) << "frame " << frame;
      }
    }
  }
  XCloseDisplay(reader);
}

TEST_F(D3D12SwapChain, RefusesBadInputWithAnErrorAndALogLine) {
  qel::test::TestWindow window(64, 48, "d3d12 swap chain errors");
  ASSERT_NE(window.hwnd(), nullptr);
  const DXGI_SWAP_CHAIN_DESC1 good = Desc(2, DXGI_FORMAT_B8G8R8A8_UNORM);
  // Returns only the result code; a chain made by mistake is released on return and cannot disturb
  // later cases.
  auto make = [&](IUnknown* on, qel::platform::HWND hwnd, const DXGI_SWAP_CHAIN_DESC1& desc) {
    Ref<IDXGISwapChain1> chain;
    return factory->CreateSwapChainForHwnd(on, hwnd, &desc, nullptr, nullptr, &chain.p);
  };
  // Changes a copy of the good description, so each case built with it is wrong in one field only.
  auto with = [&](const std::function<void(DXGI_SWAP_CHAIN_DESC1&)>& change) {
    DXGI_SWAP_CHAIN_DESC1 desc = good;
    change(desc);
    return desc;
  };
  // A valid two-buffer chain for the GetBuffer, Present and ResizeBuffers cases, which need
  // something that works to refuse them.
  Ref<IDXGISwapChain1> chain;
  ASSERT_EQ(factory->CreateSwapChainForHwnd(queue.p, window.hwnd(), &good, nullptr, nullptr, &chain.p), S_OK);
  // Each entry holds a label, the call, the expected error and a piece of the log line. Numbers in
  // the text are the arguments or enum values passed: format 71 is BC1_UNORM, swap effect 4 is
  // FLIP_DISCARD. The resize case passes 0 buffers to keep the count, so its format is what gets
  // refused.
  const Refusal cases[] = {
      {"no window", [&] { return make(queue.p, nullptr, good); }, DXGI_ERROR_INVALID_CALL,
       "[IDXGIFactory2::CreateSwapChainForHwnd] no window"},
      {"a device in place of a queue", [&] { return make(device.p, window.hwnd(), good); }, E_INVALIDARG,
       "[IDXGIFactory2::CreateSwapChainForHwnd] the device must be a command queue"},
      {"no buffers", [&] { return make(queue.p, window.hwnd(), with([](auto& d) { d.BufferCount = 0; })); },
       DXGI_ERROR_INVALID_CALL, "[IDXGIFactory2::CreateSwapChainForHwnd] cannot show 0 buffers"},
      {"one buffer", [&] { return make(queue.p, window.hwnd(), with([](auto& d) { d.BufferCount = 1; })); },
       DXGI_ERROR_INVALID_CALL, "[IDXGIFactory2::CreateSwapChainForHwnd] cannot show 1 buffers"},
      {"17 buffers", [&] { return make(queue.p, window.hwnd(), with([](auto& d) { d.BufferCount = 17; })); },
       DXGI_ERROR_INVALID_CALL, "[IDXGIFactory2::CreateSwapChainForHwnd] cannot show 17 buffers"},
      {"a format no window shows",
       [&] { return make(queue.p, window.hwnd(), with([](auto& d) { d.Format = DXGI_FORMAT_BC1_UNORM; })); },
       DXGI_ERROR_INVALID_CALL, "[IDXGIFactory2::CreateSwapChainForHwnd] cannot show 2 buffers of format 71"},
      {"the blit model",
       [&] { return make(queue.p, window.hwnd(), with([](auto& d) { d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD; })); },
       DXGI_ERROR_INVALID_CALL, "(swap effect 0, 1 samples)"},
      {"multisampled buffers",
       [&] { return make(queue.p, window.hwnd(), with([](auto& d) { d.SampleDesc.Count = 4; })); },
       DXGI_ERROR_INVALID_CALL, "(swap effect 4, 4 samples)"},
      {"a buffer past the last", [&] { Ref<ID3D12Resource> r; return chain->GetBuffer(2, __uuidof(ID3D12Resource), r.out()); },
       DXGI_ERROR_INVALID_CALL, "[IDXGISwapChain::GetBuffer] buffer 2 of 2"},
      {"a sync interval above 4", [&] { return chain->Present(5, 0); }, DXGI_ERROR_INVALID_CALL,
       "[IDXGISwapChain::Present] sync interval 5 is above 4"},
      {"a format no window shows on resize",
       [&] { return chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_R32_FLOAT, 0); }, DXGI_ERROR_INVALID_CALL,
       "[IDXGISwapChain::ResizeBuffers] 0 buffers of format 41 cannot be shown"},
      {"a method the layer leaves out", [&] { return chain->SetFullscreenState(TRUE, nullptr); }, E_NOTIMPL,
       "[IDXGISwapChain::SetFullscreenState] not implemented"},
  };
  ExpectRefused(cases);
  // The chain still shows frames after the refusals.
  Ref<IDXGISwapChain3> chain3;
  ASSERT_EQ(chain->QueryInterface(__uuidof(IDXGISwapChain3), chain3.out()), S_OK);
  // No second colour is given, so the whole buffer is blue and any pixel inside the window would
  // do.
  ClearAndPresent(chain3.p, kBlue);
  EXPECT_EQ(PixelWhenShown(window, 30, 30, 0x4455FF), 0x4455FFu);
}

}  // namespace
