// The window side of the Vulkan device under Xvfb: presented frames, the cleared colour against OpenGL's
// in the server's pixels, rebuilds on resizes and v-sync changes, recovery from a swap chain that no
// longer fits, and failures at start-up and during a run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"
#include "QelPlatform/Window.h"
#include "support/KeepDriverLoaded.h"
#include "support/LogRecorder.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

// Runs the device on real X windows and judges it by the pixels the server holds, by the number of
// swap-chain builds and by the layouts of the images. OnWindow fills window_ and window_device_;
// tests that loop over cases reset the device first and the window second before opening the next
// pair. A scoped presentation chooses between frames shown from memory and a driver swap chain,
// and has to be in place before OnWindow. Failures come from scoped hooks that answer chosen
// Vulkan calls, so a hook's lifetime decides which calls it affects.
DRAV_USE_PRIVATE_X_SERVER();

class VulkanWindow : public test::VulkanTest {
 protected:
  // The window's pixel once the server shows the expected one, or the last one read (presenting is
  // asynchronous).
  uint32_t PixelWhenShown(test::TestWindow& window, int32_t x, int32_t y, uint32_t expected) {
    // The start value has its top byte set, which no 24-bit colour from Rgb has, so a window that
    // could never be read cannot pass as a match.
    uint32_t rgb = 0xDEADBEEF;
    // Waiting ends on a successful read of the expected colour or at the limit of 3000. After a
    // timeout rgb still holds the last pixel read, so the caller's failure message shows the real
    // colour.
    test::PumpMessagesUntil([&] { return window.ReadPixel(x, y, &rgb) && rgb == expected; }, 3000);
    return rgb;
  }
  // Colour and depth images are tracked separately per swap image, and one of either kind in
  // another layout is enough for false.
  bool AllLayoutsUndefined(const GpuDeviceVulkan& device) {
    for (uint32_t i = 0; i < device.GetSwapImageCount(); ++i) {
      if (device.GetSwapImageLayout(i) != VK_IMAGE_LAYOUT_UNDEFINED) return false;
      if (device.GetDepthImageLayout(i) != VK_IMAGE_LAYOUT_UNDEFINED) return false;
    }
    return true;
  }
};

using Presentation = GpuDeviceVulkan::WindowPresentation;
constexpr Presentation kPresentations[] = {Presentation::kFromMemory, Presentation::kSwapChain};

const char* Name(Presentation presentation) {
  return presentation == Presentation::kFromMemory ? "from memory" : "swap chain";
}

// Rounds to the nearest byte and packs as 0xRRGGBB, dropping alpha: 0.2, 0.4, 0.6 become 51, 102,
// 153, that is 0x336699. Nothing is clamped, so channels must lie in 0 to 1.
uint32_t Rgb(const Color& c) {
  auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

TEST_F(VulkanWindow, StartsOnTheWindowWithAUnormSurfaceAndPresentsFrames) {
  for (const Presentation presentation : kPresentations) {
    SCOPED_TRACE(Name(presentation));
    // Set before the device is made, and kept until the end of this pass of the loop.
    test::ScopedWindowPresentation allowed(presentation);
    GpuDeviceVulkan* device = OnWindow(200, 150, "vulkan frames");
    ASSERT_NE(device, nullptr);
    // The software driver draws on the processor: its frames are shown from memory unless told otherwise.
    EXPECT_EQ(device->GetWindowPresentation(), presentation);
    EXPECT_TRUE(device->HasSwapChain());
    EXPECT_TRUE(device->IsImageAcquired());
    // The whole list is compared, so the swap-chain extension must be enabled in both
    // presentations and nothing else beside it.
    EXPECT_EQ(device->GetEnabledExtensions(), (std::vector<std::string>{"VK_KHR_swapchain"}));
    // The driver lists the sRGB form first; the UNORM one is taken wherever it is.
    EXPECT_EQ(device->GetSurfaceFormat().format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(device->GetSwapExtent().width, 200u);
    EXPECT_EQ(device->GetSwapExtent().height, 150u);
    EXPECT_NE(device->GetRenderPass(), VK_NULL_HANDLE);
    EXPECT_NE(device->GetCurrentFramebuffer(), VK_NULL_HANDLE);
    EXPECT_NE(device->GetCurrentImageCommandBuffer(), VK_NULL_HANDLE);
    for (int frame = 0; frame < 300; ++frame) {
      // Red climbs from 0 to 299/300, and the depth clear is requested on even frames only, so
      // frames with and without it alternate.
      device->Clear(Color(frame / 300.0f, 0.5f, 0.25f, 1.0f), 1.0f, 0, true, frame % 2 == 0, false);
      device->Present();
      ASSERT_TRUE(device->IsImageAcquired()) << frame;
    }
    // The one build is the one at start-up: 300 frames at an unchanged size must not cause
    // another.
    EXPECT_EQ(device->GetSwapChainBuildCount(), 1);
    // A swap-chain image ends its frame ready to present, while one shown from memory ends it as
    // the source of a copy.
    const VkImageLayout shown = presentation == Presentation::kSwapChain ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR
                                                                         : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    const VkImageLayout layout = device->GetSwapImageLayout(device->GetCurrentImageIndex());
    // The current image is the one acquired for the next frame, and it may not have been drawn to
    // since the build, so undefined is valid as well.
    EXPECT_TRUE(layout == shown || layout == VK_IMAGE_LAYOUT_UNDEFINED) << layout;
    // The device goes first because it presents to the window.
    window_device_.reset();
    window_.reset();
  }
}

TEST_F(VulkanWindow, TheClearedColourEqualsOpenGLsByteForByte) {
  // The last colour tests rounding and a partial alpha: 0.01, 0.99 and 0.5 scale to 2.55, 252.45
  // and 127.5, which Rgb turns into 3, 252 and 128.
  const Color colours[] = {Color(0.2f, 0.4f, 0.6f, 1.0f), Color(1.0f, 0.0f, 0.5f, 1.0f),
                           Color(0.01f, 0.99f, 0.5f, 0.3f)};
  std::vector<uint32_t> opengl;
  {
    test::GlTestDevice gl(64, 48, "opengl clear");
    ASSERT_TRUE(gl.ok());
    test::KeepOpenGLDriverLoaded();
    for (const Color& colour : colours) {
      gl.device()->Clear(colour, 1.0f, 0, true, true, false);
      platform::SwapBuffers(gl.window().hwnd());
      // Rgb only tells the wait when to stop. What is stored is the pixel actually read, so
      // OpenGL's own result is the reference for Vulkan below.
      opengl.push_back(PixelWhenShown(gl.window(), 10, 10, Rgb(colour)));
    }
  }
  for (const Presentation presentation : kPresentations) {
    SCOPED_TRACE(Name(presentation));
    test::ScopedWindowPresentation allowed(presentation);
    GpuDeviceVulkan* device = OnWindow(64, 48, "vulkan clear");
    ASSERT_NE(device, nullptr);
    for (size_t i = 0; i < std::size(colours); ++i) {
      // Colour only. The clear that follows passes black with its colour flag off, so a black
      // pixel would show that it had touched the colour.
      device->Clear(colours[i], 1.0f, 0, true, false, false);
      // A depth-only clear of the same frame leaves the colour alone.
      device->Clear(Color(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, 0, false, true, true);
      device->Present();
      EXPECT_EQ(PixelWhenShown(*window_, 10, 10, opengl[i]), opengl[i]) << i;
    }
    // A frame that drew nothing shows black, not what its image held.
    device->Present();
    // The last colour shown was not black, so reading 0 means that the empty frame really arrived.
    EXPECT_EQ(PixelWhenShown(*window_, 10, 10, 0), 0u);
    window_device_.reset();
    window_.reset();
  }
}

TEST_F(VulkanWindow, EveryResizeRebuildsAndTheLayoutsStartOver) {
  GpuDeviceVulkan* device = OnWindow(120, 90, "vulkan resizes");
  ASSERT_NE(device, nullptr);
  const int32_t builds = device->GetSwapChainBuildCount();
  for (int i = 0; i < 20; ++i) {
    // Sizes run from 100x80 to 233x137. The first already differs from the starting 120x90, so no
    // step repeats the size before it.
    const int32_t width = 100 + 7 * i, height = 80 + 3 * i;
    platform::MoveWindow(window_->hwnd(), 0, 0, width, height, true);
    // Drawing before the resize takes the current image out of the undefined layout, which gives
    // the check after the rebuild something to detect.
    device->Clear(Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0, true, true, false);
    device->Resize(width, height);
    // One rebuild per Resize: after step i there must be i + 1 more than at the start.
    EXPECT_EQ(device->GetSwapChainBuildCount(), builds + i + 1);
    EXPECT_TRUE(AllLayoutsUndefined(*device)) << i;
    EXPECT_TRUE(device->IsImageAcquired());
  }
  device->Clear(Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, true, true, false);
  // Only the clear has run since the last rebuild, so these are the layouts that a clear alone
  // leaves on the current image.
  EXPECT_EQ(device->GetSwapImageLayout(device->GetCurrentImageIndex()), VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(device->GetDepthImageLayout(device->GetCurrentImageIndex()),
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
  device->Present();
}

TEST_F(VulkanWindow, VSyncChangesRebuildOnlyWhenTheModeChanges) {
  GpuDeviceVulkan* device = OnWindow(64, 64, "vulkan vsync");
  ASSERT_NE(device, nullptr);
  const int32_t builds = device->GetSwapChainBuildCount();
  device->DisableVSync();  // the mode it starts in
  EXPECT_EQ(device->GetSwapChainBuildCount(), builds);
  device->EnableVSync();
  // The second call finds the mode already set, so the two together may add only one build.
  device->EnableVSync();
  EXPECT_EQ(device->GetSwapChainBuildCount(), builds + 1);
  // FIFO is the mode that waits for the vertical blank.
  EXPECT_EQ(device->GetPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  device->DisableVSync();
  EXPECT_EQ(device->GetSwapChainBuildCount(), builds + 2);
  device->Present();
  EXPECT_TRUE(device->IsImageAcquired());
}

// A swap chain the surface no longer matches is rebuilt within one frame, without a resize.
TEST_F(VulkanWindow, OutOfDateAndSuboptimalRecoverWithinAFrame) {
  struct Case {
    VulkanCall call;
    VulkanHookAnswer answer;
  };
  // Vulkan counts suboptimal as a success, so such an acquire still hands over an image, whereas
  // out of date hands over none. That is why the cases may need a different number of frames to
  // recover.
  const Case cases[] = {
      {VulkanCall::kAcquireNextImage, {false, VK_ERROR_OUT_OF_DATE_KHR}},
      {VulkanCall::kAcquireNextImage, {true, VK_SUBOPTIMAL_KHR}},
      {VulkanCall::kQueuePresent, {true, VK_ERROR_OUT_OF_DATE_KHR}},
      {VulkanCall::kQueuePresent, {true, VK_SUBOPTIMAL_KHR}},
      {VulkanCall::kQueuePresent, {false, VK_ERROR_OUT_OF_DATE_KHR}},
  };
  // The driver's swap chain answers these; a window shown from memory has none.
  test::ScopedWindowPresentation swap_chain(GpuDeviceVulkan::WindowPresentation::kSwapChain);
  GpuDeviceVulkan* device = OnWindow(96, 64, "vulkan out of date");
  ASSERT_NE(device, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.call) << " " << GetVkResultName(c.answer.result));
    // Only the first matching call gets the injected answer. The acquire and present calls made
    // while recovering must go through normally, or the device could never recover.
    bool armed = true;
    test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo&) {
      if (call != c.call || !armed) return VulkanHookAnswer{};
      armed = false;
      return c.answer;
    });
    const int32_t builds = device->GetSwapChainBuildCount();
    device->Clear(Color(1.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
    device->Present();  // the injected answer comes here
    if (device->GetSwapChainBuildCount() == builds) {
      // A suboptimal acquire keeps its image for this frame and rebuilds once it is shown.
      device->Clear(Color(1.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
      device->Present();
    }
    // Proves that the injected answer was really used and that the rebuild counted next has a
    // cause.
    EXPECT_FALSE(armed);
    EXPECT_EQ(device->GetSwapChainBuildCount(), builds + 1);
    EXPECT_TRUE(device->IsImageAcquired());
    // Another frame must not rebuild again, which shows that the new swap chain is accepted as it
    // is.
    device->Present();
    EXPECT_EQ(device->GetSwapChainBuildCount(), builds + 1);
  }
}

TEST_F(VulkanWindow, TinyAndMinimisedWindowsPresent) {
  struct Case {
    int32_t width, height;
    bool minimise;
  };
  // Covers the smallest window, an empty size, and a window that is minimised only after its
  // device exists.
  for (const Case& c : {Case{1, 1, false}, Case{0, 0, false}, Case{80, 60, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.minimise ? " minimised" : ""));
    GpuDeviceVulkan* device = OnWindow(c.width, c.height, "vulkan tiny");
    ASSERT_NE(device, nullptr);
    if (c.minimise) platform::ShowWindow(window_->hwnd(), platform::SW_MINIMIZE);
    // No pixels are compared here: the calls only have to return whatever the window's size or
    // state.
    for (int frame = 0; frame < 3; ++frame) {
      device->Clear(Color(0.5f, 0.5f, 0.5f, 1.0f), 1.0f, 0, true, true, true);
      device->Present();
    }
    // Resizes to the size the window was opened with, so 0x0 is passed here too.
    device->Resize(c.width, c.height);
    device->Present();
    window_device_.reset();
    window_.reset();
  }
}

TEST_F(VulkanWindow, AFailingAcquireEndsTheStartButNotARun) {
  // Frames shown from memory make no acquire call, so the failure could not be injected there.
  test::ScopedWindowPresentation swap_chain(GpuDeviceVulkan::WindowPresentation::kSwapChain);
  {
    bool fail = true;
    test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo&) {
      if (call == VulkanCall::kAcquireNextImage && fail) return VulkanHookAnswer{false, VK_ERROR_SURFACE_LOST_KHR};
      return VulkanHookAnswer{};
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(OnWindow(64, 64, "vulkan lost"), nullptr);
    // The whole stream is compared, so exactly one line is allowed. The number is the value of
    // VK_ERROR_SURFACE_LOST_KHR.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to acquire next image ErrorCode: -1000000000\n");
    // Clears what the failed start may have left in the fixture before the next OnWindow.
    window_device_.reset();
    window_.reset();
    fail = false;
  }
  GpuDeviceVulkan* device = OnWindow(64, 64, "vulkan lost later");
  ASSERT_NE(device, nullptr);
  // One failure only, so the second Present below can acquire again. The hook is installed after
  // OnWindow, which leaves the start-up acquire alone.
  int failures = 1;
  test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo&) {
    if (call == VulkanCall::kAcquireNextImage && failures > 0) {
      --failures;
      return VulkanHookAnswer{false, VK_ERROR_DEVICE_LOST};
    }
    return VulkanHookAnswer{};
  });
  testing::internal::CaptureStderr();
  device->Present();  // shown; the next acquire fails
  EXPECT_FALSE(device->IsImageAcquired());
  device->Clear(Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, true, false);  // nothing to clear into
  device->Present();                                                         // acquires again
  // A single line for the whole sequence: neither the Clear without an image nor the second
  // Present may add one. VK_ERROR_DEVICE_LOST is -4.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to acquire next image ErrorCode: -4\n");
  EXPECT_TRUE(device->IsImageAcquired());
  device->Present();
}

// A frame shown from memory is complete in the window once Present returns, row for row at any width, with
// one submission and one wait and no swap-chain call; through the swap chain it arrives later.
TEST_F(VulkanWindow, AFrameShownFromMemoryIsInTheWindowWhenPresentReturns) {
  struct Case {
    Presentation presentation;
    int32_t width, height;
  };
  // At four bytes a pixel, widths 101 and 7 make rows of 404 and 28 bytes, so a wrong row step
  // would skew the picture. The last case repeats 101x37 through the swap chain for contrast.
  const Case cases[] = {{Presentation::kFromMemory, 101, 37},
                        {Presentation::kFromMemory, 7, 130},
                        {Presentation::kFromMemory, 64, 64},
                        {Presentation::kSwapChain, 101, 37}};
  // A connection of its own sees only what has reached the server, not requests still waiting in
  // the window's connection.
  Display* reader = XOpenDisplay(nullptr);
  ASSERT_NE(reader, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.presentation) << " " << c.width << "x" << c.height);
    test::ScopedWindowPresentation allowed(c.presentation);
    // The reader finds the window by this title. 101x37 occurs twice, which works because the
    // first of those windows is gone before the second opens.
    const std::string title = "vulkan shown " + std::to_string(c.width) + "x" + std::to_string(c.height);
    GpuDeviceVulkan* device = OnWindow(c.width, c.height, title);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetWindowPresentation(), c.presentation);
    // The device goes before the next case's: the driver stays loaded for the leak check's names.
    test::KeepVulkanDriverLoaded();
    ASSERT_NE(test::WaitUntilViewable(reader, title), 0u);
    int submissions = 0, waits = 0, swap_chain_calls = 0;
    {
      // The engine has its own scope so that it is destroyed before the device it draws with.
      GraphicsEngineVulkan engine(nullptr, device);
      ASSERT_TRUE(engine.IsReady());
      // Finishes start-up work before the hook begins counting.
      device->WaitIdle();
      // Declared after the engine and so removed before it: calls made while the engine is torn
      // down are not counted.
      test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo& info) {
        // Submissions without a batch carry no work and are left out.
        if (call == VulkanCall::kQueueSubmit && info.submit_count > 0) ++submissions;
        if (call == VulkanCall::kWaitForFences) ++waits;
        if (call == VulkanCall::kQueuePresent || call == VulkanCall::kAcquireNextImage) ++swap_chain_calls;
        return VulkanHookAnswer{};
      });
      for (int frame = 0; frame < 3; ++frame) {
        engine.SetViewport(0, 0, c.width, c.height);
        engine.SetScissor(0, 0, c.width, c.height);
        engine.SetOrthographicProjection(c.width, c.height);
        device->GetRenderStatesVulkan()->SetBlendEnable(false, 0);
        engine.DrawColorQuad(0, 0, c.width, c.height, Color(0.0f, 0.0f, 1.0f, 1.0f));
        // A red block that moves each frame, touching the last column and row.
        const int32_t left = c.width - 3 - frame, top = c.height - 2 - frame;
        engine.DrawColorQuad(left, top, 3 + frame, 2 + frame, Color(1.0f, 0.0f, 0.0f, 1.0f));
        device->Present();
        // The block reaches the bottom right corner, so comparing with left and top is enough.
        const auto expected = [&](int32_t x, int32_t y) { return x >= left && y >= top ? 0xFF0000u : 0x0000FFu; };
        std::vector<uint32_t> pixels;
        const auto shown = [&] {
          pixels = test::ReadWindowPixels(reader, title, 0, 0, c.width, c.height);
          // A failed or short read must be rejected before the loop indexes the pixels.
          if (pixels.size() != static_cast<size_t>(c.width) * c.height) return false;
          for (int32_t i = 0; i < c.width * c.height; ++i) {
            if (pixels[i] != expected(i % c.width, i / c.width)) return false;
          }
          return true;
        };
        // From memory the pixels are read once, with no waiting, because the frame must already be
        // there; through the swap chain the same check is repeated until it holds or time runs
        // out.
        if (c.presentation == Presentation::kFromMemory) {
          EXPECT_TRUE(shown()) << "frame " << frame;
        } else {
          EXPECT_TRUE(test::PumpMessagesUntil(shown, 3000)) << "frame " << frame;
        }
      }
    }
    if (c.presentation == Presentation::kFromMemory) {
      EXPECT_EQ(swap_chain_calls, 0);
      EXPECT_EQ(submissions, 3);
      EXPECT_EQ(waits, 3);
    } else {
      // Three frames, with one present and one acquire for the next image in each.
      EXPECT_EQ(swap_chain_calls, 6);
    }
    window_device_.reset();
    window_.reset();
  }
  XCloseDisplay(reader);
}

// The display makes the Vulkan device and engine for a window of interface 2, and its engine reaches
// the device's render states.
TEST_F(VulkanWindow, TheDisplayOfInterfaceTwoHasTheVulkanDeviceAndEngine) {
  GraphicsDisplay* display =
      GetDisplayAccessController().CreateGraphicsDisplayVulkan("vulkan display", 160, 120, 0, nullptr);
  ASSERT_NE(display, nullptr);
  GpuDeviceVulkan* device = display->GetGpuDeviceVulkan();
  ASSERT_NE(device, nullptr);
  // The general getter must return the same object as the Vulkan one, not a second device.
  EXPECT_EQ(display->GetGpuDevice(), device);
  ASSERT_NE(display->GetGraphicsEngine(), nullptr);
  EXPECT_EQ(display->GetGraphicsEngine()->GetGraphicsAPI(), kGraphicsApiVulkan);
  // Immediate mode does not wait for the vertical blank, so the display starts with v-sync off.
  EXPECT_EQ(device->GetPresentMode(), VK_PRESENT_MODE_IMMEDIATE_KHR);
  display->ShowWindow();
  for (int frame = 0; frame < 3; ++frame) {
    device->Clear(Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0, true, true, false);
    display->SwapBuffer(true);
  }
  // Lets the GPU finish the frames before the display is deleted; the test owns the display and
  // must delete it itself.
  display->WaitForGpuIdle();
  delete display;
}

}  // namespace
}  // namespace qel
