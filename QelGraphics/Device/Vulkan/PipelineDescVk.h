#pragma once
// Every fixed-function part of a Vulkan graphics pipeline as one value: the render-state block edits a
// template of it, a pass copies the template, adds topology and shader entries, and reuses the pipeline
// of an equal description it built before.
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

class PipelineDescVk {
 public:
  static constexpr int kAttachmentCount = 8;

  PipelineDescVk();
  // Deep copies: the copy owns its lists and attachments, and its state records point at them.
  PipelineDescVk(const PipelineDescVk& other);
  PipelineDescVk& operator=(const PipelineDescVk& other);
  ~PipelineDescVk() = default;

  // Compared field by field; viewport and scissor values, attachments 1 to 7 and the sample-mask words
  // take no part.
  bool Equals(const PipelineDescVk& other) const;
  bool Differs(const PipelineDescVk& other) const { return !Equals(other); }

  std::vector<VkViewport> viewports;
  std::vector<VkRect2D> scissors;
  std::vector<uint32_t> sample_mask;
  std::vector<VkDynamicState> dynamic_states;
  VkPipelineViewportStateCreateInfo viewport_state{};
  VkPipelineDynamicStateCreateInfo dynamic_state{};
  std::array<VkPipelineColorBlendAttachmentState, kAttachmentCount> attachments{};
  VkPipelineColorBlendStateCreateInfo colour_blend{};
  VkPipelineRasterizationStateCreateInfo rasterization{};
  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  VkPipelineMultisampleStateCreateInfo multisample{};
  VkPipelineInputAssemblyStateCreateInfo input_assembly{};
  std::string vertex_entry;
  std::string pixel_entry;
  // The pixel stage's specialization constants, each four bytes, constant_id i at index i; none leaves
  // the shader's defaults.
  std::vector<uint32_t> pixel_constants;

 private:
  // Points the state records at this object's own lists.
  void Relink();
};

// A description with what was built from it and for which target. A pipeline serves every render pass
// compatible with the one it was built with, so the target is told by its kind (the window's render pass
// or a frame-buffer object's) and its attachments' formats rather than by the render pass's handle, which
// changes whenever the window's swap chain or an object's attachments are rebuilt.
struct PipelineRecordVk {
  PipelineDescVk description;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass render_pass = VK_NULL_HANDLE;  // built with; not compared
  int32_t subpass = -1;
  int32_t colour_attachments = 1;
  bool window_target = true;
  // The window: its surface and depth VkFormats; a frame-buffer object: the format ids of its colour
  // slots, then of its depth attachment; 0 for none.
  std::array<int32_t, PipelineDescVk::kAttachmentCount + 1> target_formats{};

  bool SameTarget(const PipelineRecordVk& other) const {
    return window_target == other.window_target && target_formats == other.target_formats &&
           subpass == other.subpass && colour_attachments == other.colour_attachments;
  }
  // The same pipeline: equal descriptions for the same target.
  bool SameAs(const PipelineRecordVk& other) const { return SameTarget(other) && description.Equals(other.description); }
};

}  // namespace qel
