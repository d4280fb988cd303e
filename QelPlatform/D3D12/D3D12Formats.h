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
};

// Null for a format the layer does not know.
const FormatInfo* FindFormat(DXGI_FORMAT format);

}  // namespace qel::platform::d3d12
