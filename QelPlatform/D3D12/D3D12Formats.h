#pragma once
// DXGI formats the layer knows: their Vulkan format and their block size.
#include <vulkan/vulkan.h>

#include <cstdint>

#include "QelPlatform/D3D12/D3D12.h"

namespace qel::platform::d3d12 {

struct FormatInfo {
  DXGI_FORMAT dxgi;
  VkFormat vk;
  uint32_t block_bytes;  // bytes of one texel, or of one block of a block-compressed format
  uint32_t block_size;   // 1, or 4 for block-compressed formats
  VkImageAspectFlags aspect;
  // The typeless format of the family whose members may view one texture; the format itself for the
  // family's typeless member, unknown for a format no other views.
  DXGI_FORMAT family = DXGI_FORMAT_UNKNOWN;
};

// Null for a format the layer does not know.
const FormatInfo* FindFormat(DXGI_FORMAT format);

// Whether a view of the format may be made of a texture of the resource's format: the same format, or a
// typed member of the family of a typeless texture (whose image is made mutable for it).
bool ViewFormatFits(const FormatInfo& resource, const FormatInfo& view);

inline bool IsTypeless(const FormatInfo& format) { return format.family == format.dxgi; }

}  // namespace qel::platform::d3d12
