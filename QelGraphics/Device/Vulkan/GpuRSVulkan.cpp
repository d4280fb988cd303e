/*
 * Turns toolkit blend, viewport and scissor values into Vulkan ones and writes them into the
 * template pipeline description at once, without making a Vulkan call. The combined blend setters
 * forward to the separate colour and alpha ones, so both halves get the same value. Blend factors
 * are converted through the shared factor table, and the constructor builds its reverse so that a
 * getter can answer in toolkit numbers. Viewport and scissor are also kept as integers, which
 * their getters read instead of the template.
 */
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"

namespace qel {
namespace {

VkBlendFactor VulkanFactor(int toolkit_factor) {
  return static_cast<VkBlendFactor>(GetBlendFactorValues(toolkit_factor).vulkan);
}

bool IsAttachment(int index) { return index >= 0 && index < PipelineDescVk::kAttachmentCount; }

}  // namespace

VkBlendOp BlendOperationToVulkan(int operation) {
  switch (operation) {
    case 1:
      return VK_BLEND_OP_SUBTRACT;
    case 2:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    default:
      return VK_BLEND_OP_ADD;
  }
}

GpuRSVulkan::GpuRSVulkan(GpuDeviceVulkan* device) : device_(device) {
  // Should two toolkit factors share one Vulkan value, the higher index overwrites the lower, and
  // GetTavalBlendFactor reports the higher one.
  for (int i = 0; i < kBlendFactorCount; ++i) reverse_factors_[GetBlendFactorValues(i).vulkan] = i;
}

GpuRSVulkan::~GpuRSVulkan() = default;

void GpuRSVulkan::SetAlphaBlend(bool enable, int source, int destination, int render_target, bool) {
  // The unnamed bool has no effect here: the template is written on every call, whether or not the
  // values changed.
  SetSeparateAlphaBlend(enable, source, destination, source, destination, render_target);
}

void GpuRSVulkan::SetBlendEnable(bool enable, int render_target) {
  if (IsAttachment(render_target)) template_.attachments[render_target].blendEnable = enable ? VK_TRUE : VK_FALSE;
}

void GpuRSVulkan::SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                                        int alpha_destination, int render_target) {
  if (!IsAttachment(render_target)) return;
  VkPipelineColorBlendAttachmentState& attachment = template_.attachments[render_target];
  attachment.blendEnable = enable ? VK_TRUE : VK_FALSE;
  attachment.srcColorBlendFactor = VulkanFactor(colour_source);
  attachment.dstColorBlendFactor = VulkanFactor(colour_destination);
  attachment.srcAlphaBlendFactor = VulkanFactor(alpha_source);
  attachment.dstAlphaBlendFactor = VulkanFactor(alpha_destination);
}

void GpuRSVulkan::SetBlendOp(int operation, int render_target) {
  SetSeparateBlendOp(operation, operation, render_target);
}

void GpuRSVulkan::SetSeparateBlendOp(int colour_operation, int alpha_operation, int render_target) {
  if (!IsAttachment(render_target)) return;
  template_.attachments[render_target].colorBlendOp = BlendOperationToVulkan(colour_operation);
  template_.attachments[render_target].alphaBlendOp = BlendOperationToVulkan(alpha_operation);
}

void GpuRSVulkan::GetTavalBlendFactor(int* enable, int* source, int* destination) {
  const VkPipelineColorBlendAttachmentState& attachment = template_.attachments[0];
  if (enable) *enable = attachment.blendEnable != VK_FALSE ? 1 : 0;
  // Both conversions run even when an output pointer is null, so a factor missing from the reverse
  // map is logged either way; it reads back as 0.
  auto toolkit = [&](VkBlendFactor factor) {
    auto found = reverse_factors_.find(static_cast<int32_t>(factor));
    if (found != reverse_factors_.end()) return found->second;
    LogPrintf(0, "[GpuRSVulkan::GetTavalBlendFactor] Invalid value.");
    return 0;
  };
  const int src = toolkit(attachment.srcColorBlendFactor);
  const int dst = toolkit(attachment.dstColorBlendFactor);
  if (source) *source = src;
  if (destination) *destination = dst;
}

void GpuRSVulkan::SetViewport(int x, int y, int width, int height) {
  if (!template_.viewports.empty()) {
    // Only the rectangle is replaced; minDepth and maxDepth keep what the template already holds,
    // 0 and 1 from its constructor.
    VkViewport& viewport = template_.viewports[0];
    viewport.x = static_cast<float>(x);
    viewport.y = static_cast<float>(y);
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
  }
  viewport_ = {x, y, width, height};
}

void GpuRSVulkan::SetScissor(int x, int y, int width, int height) {
  if (!template_.scissors.empty()) {
    // The clamp has to precede the cast because the extent is unsigned: a width of -5 becomes 0,
    // where the cast alone would give 4294967291.
    template_.scissors[0] = {{x, y},
                             {static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))}};
  }
  scissor_ = {x, y, width, height};
}

GpuRect GpuRSVulkan::GetViewport() {
  // The member holds what the caller passed, so the clamp is applied on reading: after
  // SetViewport(10, 20, -5, 30) this returns {10, 20, 0, 30}.
  return {viewport_.x, viewport_.y, std::max(viewport_.width, 0), std::max(viewport_.height, 0)};
}

GpuRect GpuRSVulkan::GetScissor() {
  return {scissor_.x, scissor_.y, std::max(scissor_.width, 0), std::max(scissor_.height, 0)};
}

}  // namespace qel
