#pragma once
// Resource states as Vulkan image layouts.
#include <vulkan/vulkan.h>

#include "QelPlatform/D3D12/D3D12.h"

namespace qel::platform::d3d12 {

// The layout of a texture in a state. Common and mixed read states use the general layout, so that the
// implicit promotions of the common state need no transition.
inline VkImageLayout LayoutOf(D3D12_RESOURCE_STATES state, D3D12_RESOURCE_FLAGS flags) {
  switch (state) {
    case D3D12_RESOURCE_STATE_RENDER_TARGET: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case D3D12_RESOURCE_STATE_DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case D3D12_RESOURCE_STATE_DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    case D3D12_RESOURCE_STATE_COPY_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case D3D12_RESOURCE_STATE_COPY_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE:
    case D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE:
    case D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE:
      return (flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                               : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    default: return VK_IMAGE_LAYOUT_GENERAL;
  }
}

}  // namespace qel::platform::d3d12
