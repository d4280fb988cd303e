#pragma once
// The Vulkan side of the device textures, samplers and frame-buffer objects: images with device-local
// memory and their views, uploads through a staging buffer, layout barriers, read-back, samplers, and
// the render pass and framebuffer of a frame-buffer object. What it makes for a texture belongs to the
// texture's device; a device that goes first takes its objects with it.
#include <vulkan/vulkan.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"

namespace qel {

class GpuDeviceVulkan;
struct SamplerDescription;

// The sampler a description makes: filters, mip mode and address modes from the toolkit's tables, the
// LOD range and bias, anisotropy and comparison off, transparent black border, normalised coordinates.
// Without mirror_clamp a mirror-clamp wrap falls back to mirrored repeat and *fell_back is set.
VkSamplerCreateInfo BuildVkSamplerInfo(const SamplerDescription& description, bool mirror_clamp, bool* fell_back);

class VulkanTextureBackend : public DeviceTextureBackend {
 public:
  bool CreateTexture(IOpenGLBaseTexture& texture) override;
  void DestroyTexture(IOpenGLBaseTexture& texture) override;
  int32_t UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) override;
  int32_t UploadBox(IOpenGLBaseTexture& texture, int32_t level, const TextureBox& box, const uint8_t* data,
                    int32_t row_pitch, int64_t slice_pitch) override;
  void RecordResourceBarrier(IOpenGLBaseTexture& texture, int32_t from_state, int32_t to_state) override {}
  void RecordImageLayoutBarrier(IOpenGLBaseTexture& texture, int32_t from_layout, int32_t to_layout,
                                uint64_t command_buffer) override;
  bool CreateSampler(IOpenGLSampler& sampler) override;
  void DestroySampler(IOpenGLSampler& sampler) override;
  std::unique_ptr<uint8_t[]> ReadSurface(IOpenGLSurface& surface, PixelFormatId format, int32_t* stride) override;
  void PrepareFrameBuffer(IOpenGLFrameBufferObject& frame_buffer) override;
  void DestroyFrameBuffer(IOpenGLFrameBufferObject& frame_buffer) override;

  // Destroys every object made for the device's textures, samplers and frame buffers.
  void ReleaseDeviceObjects(GpuDeviceVulkan* device);
  // The form a texture's image stores (its format id, or the decoded or widened one); UNKNOWN for a
  // texture without an image.
  PixelFormatId GetStoredFormat(const IOpenGLBaseTexture& texture);

 private:
  struct Image {
    GpuDeviceVulkan* device = nullptr;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView linear_view = VK_NULL_HANDLE;
    VkImageView srgb_view = VK_NULL_HANDLE;
    VulkanStorage storage;
    VkImageAspectFlags aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    bool volume = false;
  };
  struct Sampler {
    GpuDeviceVulkan* device = nullptr;
    VkSampler sampler = VK_NULL_HANDLE;
  };
  struct Pass {
    GpuDeviceVulkan* device = nullptr;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
  };

  // What the GPU may still use after its owner let go: destroyed once the work of handle has completed.
  struct Retired {
    GpuDeviceVulkan* device = nullptr;
    uint64_t handle = UINT64_MAX;
    Pass pass;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };

  bool FindImage(const IOpenGLBaseTexture* texture, Image* image);
  // Kept until its work is done, or destroyed now when that is so already.
  void Retire(const Retired& retired);
  // Destroys the device's retired objects whose work has completed; all of them with everything.
  void ReleaseRetired(GpuDeviceVulkan* device, bool everything);
  // Copies rows into the image at a region of one level; layers (or slices of a volume) follow one
  // another in data, slice_pitch bytes apart.
  int32_t Upload(IOpenGLBaseTexture& texture, int32_t level, int32_t left, int32_t top, int32_t first, int32_t count,
                 int32_t width, int32_t height, const uint8_t* data, int32_t row_pitch, int64_t slice_pitch);
  static void DestroyImage(const Image& image);
  static void DestroyPass(const Pass& pass);
  static void DestroyRetired(const Retired& retired);

  std::mutex mutex_;
  std::unordered_map<const IOpenGLBaseTexture*, Image> images_;
  std::unordered_map<const IOpenGLSampler*, Sampler> samplers_;
  std::unordered_map<const IOpenGLFrameBufferObject*, Pass> passes_;
  std::vector<Retired> retired_;
};

// The process's Vulkan texture back end (registered for interface 2 at graphics start-up).
VulkanTextureBackend* GetVulkanTextureBackend();

}  // namespace qel
