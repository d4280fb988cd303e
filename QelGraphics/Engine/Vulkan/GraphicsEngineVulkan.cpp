/*
 * Owns the four quad passes of a Vulkan display and copies parts of the current target into new
 * textures. The constructor builds the passes and lends plain pointers to the base engine; the
 * destructor takes them back before it destroys the passes. CreateTextureFromBackBuffer picks the
 * source image, clips the rectangle, checks the format, creates the destination, and then records
 * the layout changes and a blit into one command buffer of the device's ring. The checks come
 * before recording, so a refused request leaves no commands behind.
 */
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadColorVk.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadGaussianBlurVk.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadTexVk.h"

namespace qel {

GraphicsEngineVulkan::GraphicsEngineVulkan(GraphicsDisplay* display, GpuDeviceVulkan* device)
    : GraphicsEngine(display, device, kGraphicsApiVulkan), device_(device) {
  StartOnWindow();
  // The passes receive this engine while it is still being constructed, so they can rely only on
  // the base class and device_, not on each other.
  textured_ = std::make_unique<ShaderQuadTexVk>(this);
  colour_ = std::make_unique<ShaderQuadColorVk>(this);
  blur_horizontal_ = std::make_unique<ShaderQuadGaussianBlurHorizontalVk>(this);
  blur_vertical_ = std::make_unique<ShaderQuadGaussianBlurVerticalVk>(this);
  EngineRenderers renderers;
  renderers.colour = colour_.get();
  renderers.textured = textured_.get();
  renderers.blur_horizontal = blur_horizontal_.get();
  renderers.blur_vertical = blur_vertical_.get();
  SetRenderers(renderers);
}

GraphicsEngineVulkan::~GraphicsEngineVulkan() {
  // An empty set replaces the lent pointers first; otherwise the base engine would hold dangling
  // ones once the passes are gone.
  SetRenderers(EngineRenderers());
  // Vulkan forbids destroying objects that submitted commands still use.
  if (device_ && device_->IsReady()) device_->WaitIdle();
  blur_vertical_.reset();
  blur_horizontal_.reset();
  colour_.reset();
  textured_.reset();
}

bool GraphicsEngineVulkan::IsReady() const {
  // No null checks are needed: the constructor fills all four pointers and they stay set until the
  // destructor.
  return textured_->IsReady() && colour_->IsReady() && blur_horizontal_->IsReady() && blur_vertical_->IsReady();
}

DeviceTextureRef GraphicsEngineVulkan::CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width,
                                                                   int32_t height) {
  if (!device_ || !device_->IsReady()) return nullptr;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_->GetCurrentFrameBufferObject();
  ObjectRef<IOpenGLBaseTexture> attachment;
  VkImage source = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  int64_t target_width = 0, target_height = 0;
  if (frame_buffer) {
    // A bound frame buffer without a colour attachment does not fall back to the window: the
    // target size stays 0, every rectangle clips to nothing and the result is null.
    attachment = frame_buffer->GetTextureAttachment(0);
    if (attachment) {
      source = reinterpret_cast<VkImage>(attachment->VkObjectPtr());
      format = GetVulkanFormat(GetVulkanTextureBackend()->GetStoredFormat(*attachment));
      // The two sizes may differ, and the blit must stay inside both.
      target_width = std::min(frame_buffer->GetWidth(), attachment->GetWidth());
      target_height = std::min(frame_buffer->GetHeight(), attachment->GetHeight());
    }
  } else if (device_->IsSwapImageReadable()) {
    source = device_->GetCurrentSwapImage();
    format = device_->GetSurfaceFormat().format;
    target_width = device_->GetSwapExtent().width;
    target_height = device_->GetSwapExtent().height;
  }
  // Clipped on every side: a rectangle starting left of or above the target must not reach past it.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  // The copy shrinks to the visible part and is not padded: x -10 and width 50 on a 200 wide
  // target keep columns 0 to 40, a 40 wide texture. The 64-bit sum keeps x + width from
  // overflowing.
  const int64_t right = std::min<int64_t>(int64_t{x} + width, target_width);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, target_height);
  if (right - left < 1 || bottom - top < 1) return nullptr;
  // A blit converts between formats, so a BGRA source still lands correctly in the RGBA8 texture.
  // Vulkan does not allow one from an integer format to a normalised one, hence the integer test
  // below.
  const VkFormatFeatureFlags blit = VK_FORMAT_FEATURE_BLIT_SRC_BIT;
  if (source == VK_NULL_HANDLE || IsVulkanIntegerFormat(format) || !device_->HasFormatFeatures(format, blit)) {
    LogPrintf(0, "[GraphicsEngineVulkan::CreateTextureFromBackBuffer] The current target cannot be read.");
    return nullptr;
  }
  const auto copy_width = static_cast<int32_t>(right - left), copy_height = static_cast<int32_t>(bottom - top);
  ObjectRef<IOpenGLTexture2D> texture =
      device_->CreateTexture2D(copy_width, copy_height, 1, RGBA8_UNORM, 0, __FILE__, __LINE__);
  if (!texture || texture->VkObjectPtr() == 0) return nullptr;

  CommandBuferManager* ring = device_->GetCommandBufferManager();
  // Once this has succeeded there is no early return before EndCommandBuffer, so a begun buffer is
  // also ended and queued.
  VkCommandBuffer command_buffer = ring->BeginCommandBuffer();
  if (command_buffer == VK_NULL_HANDLE) {
    LogPrintf(0, "[GraphicsEngineVulkan::CreateTextureFromBackBuffer] No command buffer of the ring can record.");
    return nullptr;
  }
  const auto handle = reinterpret_cast<uint64_t>(command_buffer);
  VkImageLayout source_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  if (attachment) {
    attachment->TransitionImageLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, handle);
  } else {
    // Where drawing leaves the window's image.
    source_layout = VK_IMAGE_LAYOUT_GENERAL;
    // GENERAL is a layout that a blit may read from, so the window's image needs no second
    // transition afterwards.
    device_->TransitionSwapImage(source_layout, command_buffer);
  }
  // Recorded into the same command buffer as the blit, so the image is in the destination layout
  // when the blit runs.
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, handle);
  // Zero initialisation leaves dstOffsets[0] at the origin. Source and destination have the same
  // extent, so the nearest filter copies texel for texel.
  VkImageBlit region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.srcOffsets[0] = {static_cast<int32_t>(left), static_cast<int32_t>(top), 0};
  region.srcOffsets[1] = {static_cast<int32_t>(right), static_cast<int32_t>(bottom), 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstOffsets[1] = {copy_width, copy_height, 1};
  vkCmdBlitImage(command_buffer, source, source_layout, reinterpret_cast<VkImage>(texture->VkObjectPtr()),
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
  // The copy, and below it the attachment, end in the layout that shaders sample from.
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle);
  if (attachment) attachment->TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle);
  ring->EndCommandBuffer();
  ring->QueueCommandBuffer(false);
  return texture;
}

}  // namespace qel
