#pragma once
// What the Direct3D 12 device tests share: the validation layer under the interface layer (a test fails
// on any message), a device without a window and one on a shown window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "support/LogRecorder.h"

namespace qel::test {

class D3D12DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartToolkit()); }
  void TearDown() override {
    KeepVulkanDriverLoaded();
    window_device_.reset();
    window_.reset();
    device_.reset();
    KeepVulkanDriverLoaded();
    const std::string messages = validation_.Messages();
    EXPECT_TRUE(messages.empty()) << "The validation layer reported:\n" << messages;
  }

  GpuDeviceD3D* Headless() {
    if (!device_) device_ = std::make_unique<GpuDeviceD3D>(nullptr, 64, 64, RGBA8_UNORM);
    device_->MakeCurrent();
    return device_.get();
  }
  GpuDeviceD3D* OnWindow(int32_t width, int32_t height, const std::string& title) {
    window_ = std::make_unique<TestWindow>(width, height, title);
    window_device_ = std::make_unique<GpuDeviceD3D>(window_->hwnd(), width, height, RGBA8_UNORM);
    window_device_->MakeCurrent();
    return window_device_.get();
  }
  // The window's pixel once the server shows the expected one, or the last one read.
  uint32_t PixelWhenShown(int32_t x, int32_t y, uint32_t expected) {
    uint32_t rgb = 0xDEADBEEF;
    PumpMessagesUntil([&] { return window_->ReadPixel(x, y, &rgb) && rgb == expected; }, 3000);
    return rgb;
  }

  ValidationLayer validation_;
  std::unique_ptr<GpuDeviceD3D> device_;
  std::unique_ptr<TestWindow> window_;
  std::unique_ptr<GpuDeviceD3D> window_device_;
};

}  // namespace qel::test
