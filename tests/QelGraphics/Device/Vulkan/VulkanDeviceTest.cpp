// The Vulkan device without a window: start-up with only what it uses, buffers, memory types, copies,
// clears of frame-buffer objects, and the failures that must not end the process.
#include <gtest/gtest.h>

#include <algorithm>

#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelPlatform/Memory.h"
#include "support/LogRecorder.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

using test::ScopedVulkanHook;

// Exercises the device without a window: what it enables at start-up, how it picks memory, how
// bytes travel through buffer copies, and how frame-buffer objects are cleared and rebuilt. Most
// tests take a device from Headless(), create resources on it, record work and read the result
// back to compare it with a known pattern. Failures are provoked with a missing driver, impossible
// memory properties and unusable shader files; the tests then expect a null handle or a device
// that is not ready, together with a message.
class VulkanDevice : public test::VulkanTest {};

TEST_F(VulkanDevice, StartsWithoutAWindowAskingOnlyForWhatItUses) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->HasSwapChain());
  // Without a window there is no surface or swap chain, so no device extension is needed.
  EXPECT_TRUE(device->GetEnabledExtensions().empty());
  const VkPhysicalDeviceFeatures& features = device->GetEnabledFeatures();
  EXPECT_EQ(features.textureCompressionBC, VK_TRUE);
  EXPECT_EQ(features.imageCubeArray, VK_TRUE);
  EXPECT_EQ(features.independentBlend, VK_TRUE);
  EXPECT_EQ(features.fragmentStoresAndAtomics, VK_TRUE);
  // The two features expected off guard against enabling whatever the driver offers.
  EXPECT_EQ(features.vertexPipelineStoresAndAtomics, VK_FALSE);
  EXPECT_EQ(features.geometryShader, VK_FALSE);
  EXPECT_TRUE(device->SupportsMirrorClampToEdge());
  EXPECT_NE(device->GetCommandBufferManager(), nullptr);
  // The general getter and the Vulkan one must return the same object, or state set through one
  // would be missing from the other.
  EXPECT_EQ(device->GetRenderStates(), device->GetRenderStatesVulkan());
  EXPECT_EQ(GetCurrentVulkanDevice(), device);
  // The table's Vulkan column is written at start-up.
  EXPECT_EQ(GetPixelFormatInfo(RGBA8_UNORM).native_format, VK_FORMAT_R8G8B8A8_UNORM);
  // The heap keeps what the driver frees with every submission.
  EXPECT_TRUE(platform::WasFreedHeapMemoryAsked());
}

TEST_F(VulkanDevice, WithoutADriverTheDeviceIsNotReadyAndTheProcessGoesOn) {
  // The Vulkan loader reads this variable to find its drivers; a path that does not exist leaves
  // it with none.
  test::ScopedEnv no_driver("VK_ICD_FILENAMES", "/nonexistent/vulkan_icd.json");
  testing::internal::CaptureStderr();
  // Built directly, because this device is expected to come out not ready.
  GpuDeviceVulkan device(nullptr, nullptr, 64, 64, RGBA8_UNORM);
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(device.IsReady());
  // Either outcome is right: the loader may refuse the instance with -9,
  // VK_ERROR_INCOMPATIBLE_DRIVER, or create one that lists no devices.
  EXPECT_TRUE(error.find("vkCreateInstance ErrorCode: -9") != std::string::npos ||
              error.find("No Vulkan device is present.") != std::string::npos)
      << error;
}

TEST_F(VulkanDevice, MemoryTypesMatchAllPropertiesOrFail) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  const VkPhysicalDeviceMemoryProperties& memory = device->GetMemoryProperties();
  bool found = false;
  // The first argument is a mask of the memory types allowed, one bit per type; ~0u allows them
  // all.
  const uint32_t host = device->GetMemoryTypeIndex(
      ~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &found);
  ASSERT_TRUE(found);
  // 6 is HOST_VISIBLE (2) plus HOST_COHERENT (4). Both bits must be set, not just one of them.
  EXPECT_EQ(memory.memoryTypes[host].propertyFlags & 6u, 6u);
  // Allowed bits are respected: with none allowed nothing is found, and the answer is not type 0.
  found = true;
  EXPECT_EQ(device->GetMemoryTypeIndex(0, 0, &found), 0u);
  EXPECT_FALSE(found);
  device->GetMemoryTypeIndex(~0u, VK_MEMORY_PROPERTY_PROTECTED_BIT, &found);
  EXPECT_FALSE(found);

  // A buffer whose memory type does not exist is refused, not placed in type 0.
  test::LogRecorder log;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
  EXPECT_NE(device->CreateBuffer(256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_PROTECTED_BIT, &buffer,
                                 &buffer_memory),
            VK_SUCCESS);
  // A failed call leaves both handles null, so the caller has nothing to destroy.
  EXPECT_EQ(buffer, VK_NULL_HANDLE);
  EXPECT_EQ(buffer_memory, VK_NULL_HANDLE);
  EXPECT_EQ(log.Count("[GpuDeviceVulkan::AllocateMemory] No memory type has the properties 0x20."), 1);
}

TEST_F(VulkanDevice, BufferCopiesThroughTheRingAndAtOnce) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  const VkDeviceSize size = 4096;
  VkBuffer source = VK_NULL_HANDLE, middle = VK_NULL_HANDLE, target = VK_NULL_HANDLE;
  VkDeviceMemory source_memory = VK_NULL_HANDLE, middle_memory = VK_NULL_HANDLE, target_memory = VK_NULL_HANDLE;
  const VkBufferUsageFlags both = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  // The 6 makes the source host-visible and coherent, so it can be mapped and written without a
  // flush. The other two are device-local (1) and can be reached only through copies.
  ASSERT_EQ(device->CreateBuffer(size, both, 6, &source, &source_memory), VK_SUCCESS);
  ASSERT_EQ(device->CreateBuffer(size, both, 1, &middle, &middle_memory), VK_SUCCESS);
  ASSERT_EQ(device->CreateBuffer(size, both, 1, &target, &target_memory), VK_SUCCESS);
  void* mapped = nullptr;
  vkMapMemory(device->GetDevice(), source_memory, 0, size, 0, &mapped);
  // Byte i holds i * 7 + 1 modulo 256: 1, 8, 15 and so on, with byte 37 holding 260 - 256 = 4. The
  // pattern repeats only every 256 bytes, so data shifted by 16 would not match.
  for (VkDeviceSize i = 0; i < size; ++i) static_cast<uint8_t*>(mapped)[i] = static_cast<uint8_t>(i * 7 + 1);
  vkUnmapMemory(device->GetDevice(), source_memory);

  // The argument orders differ: CopyBufferNow takes the size, the source, then the target, while
  // CopyBuffer takes the target first and the size after the source.
  ASSERT_TRUE(device->CopyBufferNow(size, source, middle));
  // Byte 0 of the middle buffer lands at byte 16 of the target, and 4096 - 16 = 4080 bytes fit
  // behind it. Reading back from 16 therefore starts the pattern at i = 0 again.
  const uint64_t handle = device->CopyBuffer(target, 16, middle, 0, size - 16, false);
  // Blocks until the copy is done, since the target is read and the buffers are destroyed next.
  ASSERT_TRUE(device->GetCommandBufferManager()->WaitForCommandBuffer(handle, true));
  const std::vector<uint8_t> bytes = test::ReadVulkanBuffer(*device, target, 16, size - 16);
  ASSERT_EQ(bytes.size(), size - 16);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7 + 1)) << i;
  for (auto [buffer, memory] :
       {std::pair{source, source_memory}, std::pair{middle, middle_memory}, std::pair{target, target_memory}}) {
    device->DestroyBuffer(buffer, memory);
  }
}

TEST_F(VulkanDevice, ShaderModulesComeFromReadableSpirvFilesOnly) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  test::ScratchDir dir;
  test::LogRecorder log;
  EXPECT_EQ(device->LoadShaderModule(dir.Path("spirv_vert_missing.spv")), VK_NULL_HANDLE);
  // SPIR-V is a stream of 32-bit words, so a file of three bytes cannot be a module.
  const std::string odd = dir.WriteFile("spirv_vert_odd.spv", std::string_view("abc"));
  EXPECT_EQ(device->LoadShaderModule(odd), VK_NULL_HANDLE);
  // One line for each refused file.
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(VulkanDevice, ADepthOnlyClearLeavesTheColourAlone) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  auto colour = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "test", 0);
  auto depth = device->CreateTexture2D(8, 8, 1, D24_UNORM_S8_UINT, kTextureDepthTarget, "test", 0);
  ASSERT_TRUE(colour && depth);
  auto frame_buffer = device->CreateFrameBufferObject();
  frame_buffer->SetSizeAndFormat(8, 8, RGBA8_UNORM);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, colour, 0), 1);
  ASSERT_EQ(frame_buffer->SetDepthTextureAttachment(depth, 0), 1);
  // Activating builds the render pass and framebuffer from the attachments, and makes them the
  // device's current ones.
  frame_buffer->Activate(false);
  EXPECT_EQ(device->GetCurrentFrameBufferObject(), frame_buffer);
  EXPECT_NE(frame_buffer->GetVkRenderPass(), 0u);
  EXPECT_NE(frame_buffer->GetVkFramebuffer(), 0u);
  EXPECT_EQ(device->GetCurrentColorAttachment(0), colour);
  EXPECT_EQ(device->GetCurrentDepthAttachment(), depth);

  // The three flags select colour, depth and stencil. With colour alone the depth texture is not
  // touched, so its layout stays undefined.
  device->Clear(Color(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
  EXPECT_EQ(colour->GetImageLayout(), VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(depth->GetImageLayout(), VK_IMAGE_LAYOUT_UNDEFINED);
  // Passes green with the colour flag off: the red of the first clear must survive, which the
  // texel loop below checks.
  device->Clear(Color(0.0f, 1.0f, 0.0f, 1.0f), 0.5f, 3, false, true, true);
  EXPECT_EQ(depth->GetImageLayout(), VK_IMAGE_LAYOUT_GENERAL);
  int32_t width = 0, height = 0, stride = 0;
  std::unique_ptr<uint8_t[]> pixels = colour->GetSurfaceData(0, &width, &height, &stride, RGBA8_UNORM);
  ASSERT_NE(pixels, nullptr);
  // 8 texels of 4 bytes with no padding, so texel i can be read at 4 * i across all rows.
  EXPECT_EQ(stride, 32);
  for (int32_t i = 0; i < 64; ++i) {
    ASSERT_EQ((std::vector<uint8_t>(pixels.get() + 4 * i, pixels.get() + 4 * i + 4)),
              (std::vector<uint8_t>{255, 0, 0, 255}))
        << i;
  }
  // Nothing asked: nothing recorded.
  const int32_t slot = device->GetCommandBufferManager()->GetCurrentSlot();
  device->Clear(Color(), 1.0f, 0, false, false, false);
  EXPECT_EQ(device->GetCommandBufferManager()->GetCurrentSlot(), slot);
  frame_buffer->Deactivate();
  EXPECT_EQ(device->GetCurrentFrameBufferObject(), nullptr);
}

TEST_F(VulkanDevice, AFrameBufferRebuildsItsPassWhenTheAttachmentsChange) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  auto first = device->CreateTexture2D(4, 4, 1, RGBA8_UNORM, kTextureRenderTarget, "test", 0);
  // Another format than the first attachment, so the existing render pass cannot serve both.
  auto second = device->CreateTexture2D(4, 4, 1, RGBA16_FLOAT, kTextureRenderTarget, "test", 0);
  auto frame_buffer = device->CreateFrameBufferObject();
  frame_buffer->SetSizeAndFormat(4, 4, RGBA8_UNORM);
  frame_buffer->SetTextureAttachment(0, first, 0);
  frame_buffer->Activate(false);
  const uint64_t pass = frame_buffer->GetVkRenderPass();
  ASSERT_NE(pass, 0u);
  frame_buffer->Deactivate();
  frame_buffer->Activate(false);
  EXPECT_EQ(frame_buffer->GetVkRenderPass(), pass);  // unchanged attachments keep their pass
  // Attached while the frame buffer is active. The framebuffer must be valid and the change taken
  // up without a second Activate().
  frame_buffer->SetTextureAttachment(1, second, 0);
  EXPECT_NE(frame_buffer->GetVkFramebuffer(), 0u);
  EXPECT_FALSE(frame_buffer->AttachmentsChanged());
  frame_buffer->Deactivate();
}

}  // namespace
}  // namespace qel
