// The display of interface 0: it makes the Direct3D 12 device and an engine for its window, shows what
// the device clears, drops a frame whose drawing or present fails with one line a run of failures, and
// fails to start (with a line) when the device cannot be made.
#include "D3D12DeviceFixture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using D3D12Display = test::D3D12DeviceTest;

// The display's client pixel once the server shows the expected one, or the last one read.
uint32_t DisplayPixel(const std::string& title, int32_t x, int32_t y, uint32_t expected) {
  uint32_t rgb = 0xDEADBEEF;
  test::PumpMessagesUntil(
      [&] {
        Display* server = XOpenDisplay(nullptr);
        if (!server) return false;
        const std::vector<uint32_t> pixels = test::ReadWindowPixels(server, title, x, y, 1, 1);
        XCloseDisplay(server);
        if (pixels.empty()) return false;
        rgb = pixels[0] & 0xFFFFFF;
        return rgb == expected;
      },
      3000);
  return rgb;
}

TEST_F(D3D12Display, InterfaceZeroMakesTheDeviceAndEngineAndAFailedPresentDropsOneFrame) {
  GraphicsDisplay* display =
      GetDisplayAccessController().CreateGraphicsDisplayD3D("d3d12 display", 160, 120, 0, nullptr);
  ASSERT_NE(display, nullptr);
  GpuDeviceD3D* device = display->GetGpuDeviceD3D();
  ASSERT_NE(device, nullptr);
  test::KeepVulkanDriverLoaded();
  EXPECT_EQ(display->GetGpuDevice(), device);
  EXPECT_EQ(display->GetGpuDeviceVulkan(), nullptr);
  ASSERT_NE(display->GetGraphicsEngine(), nullptr);
  EXPECT_EQ(display->GetGraphicsEngine()->GetGraphicsAPI(), kGraphicsApiD3D12);
  EXPECT_EQ(GetCurrentD3DDevice(), device);
  display->ShowWindow();
  const Color blue(0.0f, 0.0f, 1.0f, 1.0f);
  for (int frame = 0; frame < 3; ++frame) {
    device->Clear(blue, 1.0f, 0, true, true, false);
    display->SwapBuffer(true);
  }
  EXPECT_EQ(DisplayPixel("d3d12 display", 80, 60, 0x0000FF), 0x0000FFu);

  test::LogRecorder log;
  for (int frame = 0; frame < 2; ++frame) {
    platform::d3d12::InjectNextResult("IDXGISwapChain::Present", E_FAIL);
    device->Clear(Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, true, false);
    EXPECT_NO_THROW(display->SwapBuffer(true));
  }
  // One line for the run of failures, not one a frame.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, "[D3D12DisplayBackend] Frame dropped: IDXGISwapChain::Present failed (0x80004005).");
  EXPECT_FALSE(device->IsRemoved());
  const Color green(0.0f, 1.0f, 0.0f, 1.0f);
  device->Clear(green, 1.0f, 0, true, true, false);
  display->SwapBuffer(true);
  EXPECT_EQ(DisplayPixel("d3d12 display", 80, 60, 0x00FF00), 0x00FF00u);
  display->WaitForGpuIdle();
  delete display;
  EXPECT_EQ(GetCurrentD3DDevice(), nullptr);
}

TEST_F(D3D12Display, AFrameWhoseDrawingFailsIsDroppedWithOneLineAndTheNextOneIsShown) {
  GraphicsDisplay* display =
      GetDisplayAccessController().CreateGraphicsDisplayD3D("d3d12 dropped frame", 160, 120, 0, nullptr);
  ASSERT_NE(display, nullptr);
  GpuDeviceD3D* device = display->GetGpuDeviceD3D();
  test::KeepVulkanDriverLoaded();
  display->ShowWindow();
  const char* dropped =
      "[D3D12DisplayBackend] Frame dropped: ID3D12GraphicsCommandList::Close failed (0x80070057).";
  test::LogRecorder log;
  for (int frame = 0; frame < 2; ++frame) {
    bool drawn = true;
    EXPECT_NO_THROW(drawn = display->DrawFrame([&] {
      device->Clear(Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
      // A command the device refuses voids the list; executing it throws.
      device->GetCommandList()->CopyBufferRegion(nullptr, 0, nullptr, 0, 4);
      device->ExecuteCommandList();
      device->ResetCommandList();
    }));
    EXPECT_FALSE(drawn) << frame;
  }
  EXPECT_EQ(log.Count(dropped), 1);
  const Color green(0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_TRUE(display->DrawFrame([&] { device->Clear(green, 1.0f, 0, true, false, false); }));
  display->SwapBuffer(true);
  EXPECT_EQ(DisplayPixel("d3d12 dropped frame", 80, 60, 0x00FF00), 0x00FF00u);
  EXPECT_EQ(log.Count(dropped), 1);
  delete display;
}

TEST_F(D3D12Display, ADeviceThatCannotStartFailsTheDisplayWithALine) {
  test::LogRecorder log;
  platform::d3d12::InjectNextResult("D3D12CreateDevice", DXGI_ERROR_UNSUPPORTED);
  GraphicsDisplay* display =
      GetDisplayAccessController().CreateGraphicsDisplayD3D("d3d12 refused", 160, 120, 0, nullptr);
  EXPECT_EQ(display, nullptr);
  EXPECT_EQ(log.Count("[CreateD3D12DisplayBackend] The Direct3D 12 device could not start: D3D12CreateDevice failed "
                      "(0x887A0004)."),
            1);
  EXPECT_EQ(GetThreadGraphicsDisplay(), nullptr);
}

}  // namespace
}  // namespace qel
