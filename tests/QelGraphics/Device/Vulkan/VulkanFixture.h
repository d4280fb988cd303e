#pragma once
// What the Vulkan device tests share: the Khronos validation layer switched on through the loader's
// environment with its messages going to a file (a test fails on any message), a device without a
// window for the headless cases and one on a shown window for the window cases, a hook that stands in for
// driver calls, and bare Vulkan reads of an image or a buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "support/KeepDriverLoaded.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/ValidationLog.h"
#include "support/TestWindow.h"
#include "support/ToolkitStart.h"

namespace qel::test {

// The validation layer for the length of a scope: every message it reports (errors and warnings) while
// the scope lasts is kept for it.
class ValidationLayer {
 public:
  // With synchronisation, hazards between commands are reported too.
  explicit ValidationLayer(bool synchronisation = false)
      : layers_("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"),
        settings_("VK_LAYER_SETTINGS_PATH", ValidationLog::Get().SettingsPath().c_str()),
        // Read with each instance, unlike the settings file.
        enables_("VK_LAYER_ENABLES",
                 synchronisation ? "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT" : nullptr),
        start_(ValidationLog::Get().End()) {}

  std::string Messages() const { return ValidationLog::Get().Since(start_); }

 private:
  ScopedEnv layers_;
  ScopedEnv settings_;
  ScopedEnv enables_;
  size_t start_;
};

// Answers the hooked driver calls for the length of a scope.
class ScopedVulkanHook {
 public:
  explicit ScopedVulkanHook(VulkanCallHook hook) { SetVulkanCallHook(std::move(hook)); }
  ~ScopedVulkanHook() { SetVulkanCallHook(nullptr); }
  ScopedVulkanHook(const ScopedVulkanHook&) = delete;
  ScopedVulkanHook& operator=(const ScopedVulkanHook&) = delete;
};

// The window presentation that devices made within a scope may use; the default again after it.
class ScopedWindowPresentation {
 public:
  explicit ScopedWindowPresentation(GpuDeviceVulkan::WindowPresentation presentation) {
    GpuDeviceVulkan::SetAllowedWindowPresentation(presentation);
  }
  ~ScopedWindowPresentation() {
    GpuDeviceVulkan::SetAllowedWindowPresentation(GpuDeviceVulkan::WindowPresentation::kFromMemory);
  }
  ScopedWindowPresentation(const ScopedWindowPresentation&) = delete;
  ScopedWindowPresentation& operator=(const ScopedWindowPresentation&) = delete;
};

// The base of every Vulkan device test: the toolkit, the validation layer, and the check of its log once
// the devices of the test are gone.
class VulkanTest : public ::testing::Test {
 protected:
  explicit VulkanTest(bool synchronisation = false) : validation_(synchronisation) {}
  void SetUp() override { ASSERT_TRUE(StartToolkit()); }
  void TearDown() override {
    // Before the devices go: the driver unloads parts of itself (the pipeline compiler's) with them.
    test::KeepVulkanDriverLoaded();
    window_device_.reset();
    window_.reset();
    device_.reset();
    test::KeepVulkanDriverLoaded();
    const std::string messages = validation_.Messages();
    EXPECT_TRUE(messages.empty()) << "The validation layer reported:\n" << messages;
  }

  // A device without a window.
  GpuDeviceVulkan* Headless() {
    if (!device_) device_ = std::make_unique<GpuDeviceVulkan>(nullptr, nullptr, 64, 64, RGBA8_UNORM);
    return device_->IsReady() ? device_.get() : nullptr;
  }
  // A shown window of the size and a device on it.
  GpuDeviceVulkan* OnWindow(int32_t width, int32_t height, const std::string& title) {
    window_ = std::make_unique<TestWindow>(width, height, title);
    window_device_ = std::make_unique<GpuDeviceVulkan>(nullptr, window_->hwnd(), width, height, RGBA8_UNORM);
    return window_device_->IsReady() ? window_device_.get() : nullptr;
  }

  ValidationLayer validation_;
  std::unique_ptr<GpuDeviceVulkan> device_;
  std::unique_ptr<TestWindow> window_;
  std::unique_ptr<GpuDeviceVulkan> window_device_;
};

// Records a copy into a host-visible buffer of the size with bare Vulkan calls, runs it, and answers the
// buffer's bytes; empty when the buffer cannot be made.
inline std::vector<uint8_t> ReadThroughHost(GpuDeviceVulkan& device, VkDeviceSize size,
                                            const std::function<void(VkCommandBuffer, VkBuffer)>& record) {
  VkBuffer host = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::vector<uint8_t> bytes;
  if (device.CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &host,
                          &memory) != VK_SUCCESS) {
    return bytes;
  }
  VkCommandBuffer command_buffer = device.CreateOneTimeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true, true);
  record(command_buffer, host);
  device.FlushCommandBuffer(command_buffer, device.GetGraphicsQueue(), true);
  void* data = nullptr;
  vkMapMemory(device.GetDevice(), memory, 0, size, 0, &data);
  bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  vkUnmapMemory(device.GetDevice(), memory);
  device.DestroyBuffer(host, memory);
  return bytes;
}

// The bytes of a range of a buffer of the device.
inline std::vector<uint8_t> ReadVulkanBuffer(GpuDeviceVulkan& device, VkBuffer buffer, VkDeviceSize offset,
                                             VkDeviceSize size) {
  return ReadThroughHost(device, size, [&](VkCommandBuffer command_buffer, VkBuffer host) {
    const VkBufferCopy region{offset, 0, size};
    vkCmdCopyBuffer(command_buffer, buffer, host, 1, &region);
  });
}

// A level of a texture's image as its bytes (blocks of a block format).
inline std::vector<uint8_t> ReadVulkanImage(GpuDeviceVulkan& device, IOpenGLBaseTexture& texture, uint32_t level,
                                            uint32_t layer, uint32_t width, uint32_t height, uint32_t texel_bytes,
                                            uint32_t block = 1) {
  const VkDeviceSize size = VkDeviceSize{(width + block - 1) / block} * ((height + block - 1) / block) * texel_bytes;
  return ReadThroughHost(device, size, [&](VkCommandBuffer command_buffer, VkBuffer host) {
    const auto handle = reinterpret_cast<uint64_t>(command_buffer);
    texture.TransitionImageLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, handle);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(command_buffer, reinterpret_cast<VkImage>(texture.VkObjectPtr()),
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, host, 1, &region);
    texture.TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle);
  });
}

}  // namespace qel::test
