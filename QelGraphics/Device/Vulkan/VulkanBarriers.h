#pragma once
// Image layout transitions of the Vulkan back end. A barrier's source scope is the stage and access of
// the image's previous use, read from the layout it is in (a clear leaves it GENERAL, a draw in an
// attachment layout, a present in PRESENT_SRC); its destination scope is that of the next use.
#include <vulkan/vulkan.h>

namespace qel {

struct VulkanLayoutScope {
  VkPipelineStageFlags stages = 0;
  VkAccessFlags access = 0;
};

// The use an image in this layout had (as a source) or will have (as a destination).
VulkanLayoutScope GetVulkanLayoutScope(VkImageLayout layout, bool as_source);

// The aspects of a format's image: colour, or depth with stencil where the format has it.
VkImageAspectFlags GetVulkanAspects(VkFormat format);

// One image barrier from one layout to another over the given levels and layers, queue families ignored.
void RecordImageLayoutBarrier(VkCommandBuffer command_buffer, VkImage image, VkImageAspectFlags aspects,
                              VkImageLayout from, VkImageLayout to, uint32_t base_level = 0,
                              uint32_t level_count = VK_REMAINING_MIP_LEVELS, uint32_t base_layer = 0,
                              uint32_t layer_count = VK_REMAINING_ARRAY_LAYERS);

}  // namespace qel
