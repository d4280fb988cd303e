#pragma once
// The VkFormat of each pixel-format id, the pixel-format table's native column on Vulkan, and how a
// texture of a format the device cannot sample as it is gets stored: decoded on the CPU (block formats)
// or widened to four channels (three-channel formats).
#include <vulkan/vulkan.h>

#include <cstdint>

#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {

// The VkFormat listed for an id; VK_FORMAT_UNDEFINED for ids without one or outside the table.
VkFormat GetVulkanFormat(PixelFormatId id);
// Whether the id has a row in the Vulkan table (ids without one keep their native column).
bool HasVulkanFormatRow(PixelFormatId id);
// Writes the native column of every listed id and clears its OpenGL format and type (except ids 0 and
// 149 to 156, which keep theirs).
void FillNativeFormatsVulkan();

// Bytes of one texel (one block for block formats) of the VkFormats the table uses; 0 for others.
uint32_t GetVulkanFormatBytes(VkFormat format);
bool IsVulkanDepthFormat(VkFormat format);
bool IsVulkanStencilFormat(VkFormat format);
// Formats whose texels read as integers (UINT, SINT, stencil only): a float sampler cannot read them.
bool IsVulkanIntegerFormat(VkFormat format);
// The sRGB form of a UNORM colour format, or VK_FORMAT_UNDEFINED.
VkFormat GetVulkanSRGBFormat(VkFormat format);

// How a level of a format goes into an image the device can sample.
enum class VulkanUploadKind {
  kAsIs,    // the bytes as they are
  kDecode,  // block formats: decoded on the CPU
  kWiden,   // three channels: a fourth (opaque alpha) added, red and blue swapped for BGR
  kUnsupported,
};

struct VulkanStorage {
  VulkanUploadKind kind = VulkanUploadKind::kUnsupported;
  VkFormat format = VK_FORMAT_UNDEFINED;  // of the image
  PixelFormatId stored_id = UNKNOWN;      // the id whose texels the image holds
};

// Chooses the image's format. sampleable tells whether the device samples a VkFormat in optimal tiling.
using VulkanFormatTest = bool (*)(VkFormat format, void* user);
VulkanStorage ChooseVulkanStorage(PixelFormatId id, VulkanFormatTest sampleable, void* user);

// Converts count texels (kWiden) or a width x height surface of blocks (kDecode) of id into the stored
// form: rows of width texels of the stored id, tightly packed. False when the id has no conversion or
// the source holds too few bytes.
bool ConvertVulkanTexels(PixelFormatId id, const VulkanStorage& storage, const uint8_t* source, uint64_t source_size,
                         uint32_t width, uint32_t height, uint8_t* destination);

}  // namespace qel
