/*
 * Derives pipeline barriers from image layouts alone: a layout is mapped to the stages and
 * accesses that go with it, once for the old layout and once for the new. Callers therefore have
 * to pass the layout the image is really in, since that also selects which earlier work is waited
 * for.
 */
#include "QelGraphics/Device/Vulkan/VulkanBarriers.h"

#include "QelGraphics/Device/Vulkan/VulkanFormats.h"

namespace qel {

VulkanLayoutScope GetVulkanLayoutScope(VkImageLayout layout, bool as_source) {
  switch (layout) {
    // GENERAL is tied to transfer writes only; a shader access in that layout would not be covered
    // by this scope.
    case VK_IMAGE_LAYOUT_GENERAL:  // the device's clears
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
              VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
              VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT};
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
      // Reused after an acquire, whose semaphore wait covers every stage; handed to the presentation
      // engine at the end of the pipe.
      return {as_source ? VkPipelineStageFlags{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT}
                        : VkPipelineStageFlags{VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
              0};
    default:  // UNDEFINED: nothing to wait for
      // An access mask of 0 makes no earlier writes available. Any layout without a case of its
      // own also ends up here.
      return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0};
  }
}

VkImageAspectFlags GetVulkanAspects(VkFormat format) {
  if (!IsVulkanDepthFormat(format)) return VK_IMAGE_ASPECT_COLOR_BIT;
  // A combined format returns both bits, since by default Vulkan wants a layout barrier on such an
  // image to name depth and stencil together.
  return IsVulkanStencilFormat(format) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                       : VK_IMAGE_ASPECT_DEPTH_BIT;
}

void RecordImageLayoutBarrier(VkCommandBuffer command_buffer, VkImage image, VkImageAspectFlags aspects,
                              VkImageLayout from, VkImageLayout to, uint32_t base_level, uint32_t level_count,
                              uint32_t base_layer, uint32_t layer_count) {
  // For a colour attachment about to be sampled, the source is colour output with attachment read
  // and write, and the destination is the fragment and compute stages with shader read.
  const VulkanLayoutScope source = GetVulkanLayoutScope(from, true);
  const VulkanLayoutScope destination = GetVulkanLayoutScope(to, false);
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = source.access;
  barrier.dstAccessMask = destination.access;
  // Passing UNDEFINED as the old layout allows the driver to discard the image's contents.
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspects, base_level, level_count, base_layer, layer_count};
  vkCmdPipelineBarrier(command_buffer, source.stages, destination.stages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace qel
