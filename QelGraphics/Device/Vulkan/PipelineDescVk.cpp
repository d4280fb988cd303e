/*
 * Builds, copies and compares complete pipeline descriptions. The Vulkan create-info records hold
 * raw pointers and counts, while the data they refer to lives in this object's own vectors and
 * array. Relink ties the two together and runs last in both the constructor and the assignment,
 * because a record copied from another object still points into that object. Equals then compares
 * the state that decides whether an already built pipeline can be reused, leaving out what is set
 * while recording commands.
 */
#include "QelGraphics/Device/Vulkan/PipelineDescVk.h"

namespace qel {
namespace {

// Compared by member because the Vulkan structs are plain C types without an operator==. Equals
// calls this once for the front face and once for the back.
bool SameStencil(const VkStencilOpState& a, const VkStencilOpState& b) {
  return a.failOp == b.failOp && a.passOp == b.passOp && a.depthFailOp == b.depthFailOp && a.compareOp == b.compareOp &&
         a.compareMask == b.compareMask && a.writeMask == b.writeMask && a.reference == b.reference;
}

}  // namespace

PipelineDescVk::PipelineDescVk() {
  // One viewport and one scissor of 1 by 1 give the records something to count and point at. Both
  // are declared dynamic below, so the rectangles actually used come from the command buffer, not
  // from the pipeline.
  viewports.push_back({0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f});
  scissors.push_back({{0, 0}, {1, 1}});
  dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  dynamic_state.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  for (VkPipelineColorBlendAttachmentState& attachment : attachments) {
    // With blending off the source colour simply replaces the target. One, zero and add describe
    // the same result, so turning on blendEnable alone changes nothing until other factors are
    // set.
    attachment.blendEnable = VK_FALSE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    attachment.colorWriteMask = 0xF;
  }
  colour_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  colour_blend.logicOpEnable = VK_FALSE;
  colour_blend.logicOp = VK_LOGIC_OP_CLEAR;
  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  rasterization.cullMode = VK_CULL_MODE_NONE;
  rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rasterization.lineWidth = 1.0f;
  // Fields not named here stay zero from the member initialisers, so depth test, depth write,
  // depth bounds test and stencil test all start disabled.
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth_stencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  for (VkStencilOpState* face : {&depth_stencil.front, &depth_stencil.back}) {
    *face = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0, 0, 0};
  }
  // Without the depth bounds test these two limits have no effect on drawing, but Equals still
  // compares them, so descriptions with different limits do not share a pipeline.
  depth_stencil.minDepthBounds = -100.0f;
  depth_stencil.maxDepthBounds = 1000.0f;
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
  viewport_state.viewportCount = 1;
  viewport_state.scissorCount = 1;
  // Has to come after the lists are filled, since it takes their sizes and data addresses.
  Relink();
}

// The members first get their in-class initialisers, then the assignment replaces them. As the
// class declares its own copy operations it has no implicit move, so moving a description also
// copies it.
PipelineDescVk::PipelineDescVk(const PipelineDescVk& other) { *this = other; }

PipelineDescVk& PipelineDescVk::operator=(const PipelineDescVk& other) {
  // Not just a shortcut: assigning a vector from its own range is not allowed, and clearing
  // sample_mask below would destroy the words about to be read.
  if (this == &other) return *this;
  attachments = other.attachments;
  colour_blend = other.colour_blend;
  dynamic_states = other.dynamic_states;
  dynamic_state = other.dynamic_state;
  // The smaller of the declared count and the list's size is taken, so the range never runs past
  // the list. With a count of 1 and two viewports stored, only the first is copied; with a count
  // of 2 and one stored, one is copied.
  const uint32_t viewport_count =
      std::min<uint32_t>(other.viewport_state.viewportCount, static_cast<uint32_t>(other.viewports.size()));
  const uint32_t scissor_count =
      std::min<uint32_t>(other.viewport_state.scissorCount, static_cast<uint32_t>(other.scissors.size()));
  viewports.assign(other.viewports.begin(), other.viewports.begin() + viewport_count);
  scissors.assign(other.scissors.begin(), other.scissors.begin() + scissor_count);
  viewport_state = other.viewport_state;
  rasterization = other.rasterization;
  depth_stencil = other.depth_stencil;
  multisample = other.multisample;
  sample_mask.clear();
  // The mask is read through the record's pointer, not from other.sample_mask, so a mask that a
  // caller keeps elsewhere is copied into this object too.
  if (other.multisample.pSampleMask) {
    // Vulkan packs the mask as 32 samples to a word, so 64 samples need two words and every lower
    // count needs one. The pointer must lead to at least that many.
    const size_t words = other.multisample.rasterizationSamples > VK_SAMPLE_COUNT_32_BIT ? 2 : 1;
    sample_mask.assign(other.multisample.pSampleMask, other.multisample.pSampleMask + words);
  }
  input_assembly = other.input_assembly;
  vertex_entry = other.vertex_entry;
  pixel_entry = other.pixel_entry;
  pixel_constants = other.pixel_constants;
  // Until this call the copied records still hold the other object's addresses, which would dangle
  // once that object is destroyed or its vectors reallocate.
  Relink();
  return *this;
}

void PipelineDescVk::Relink() {
  // The count goes back to 1 on every copy, whatever the source record held, while all eight
  // attachment entries are still copied.
  colour_blend.attachmentCount = 1;
  colour_blend.pAttachments = attachments.data();
  // Counts follow the vectors' sizes at this moment. Resizing a public list afterwards leaves the
  // record's count, and possibly its pointer, out of date, as only construction and assignment
  // come through here.
  dynamic_state.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
  dynamic_state.pDynamicStates = dynamic_states.data();
  viewport_state.viewportCount = static_cast<uint32_t>(viewports.size());
  viewport_state.pViewports = viewports.data();
  viewport_state.scissorCount = static_cast<uint32_t>(scissors.size());
  viewport_state.pScissors = scissors.data();
  multisample.pSampleMask = sample_mask.empty() ? nullptr : sample_mask.data();
}

bool PipelineDescVk::Equals(const PipelineDescVk& o) const {
  // Factors and operations count even while blending is disabled, so two descriptions that draw
  // alike with blending off can still be unequal. That costs an extra pipeline, never a wrong one.
  const VkPipelineColorBlendAttachmentState& a = attachments[0];
  const VkPipelineColorBlendAttachmentState& b = o.attachments[0];
  if (a.blendEnable != b.blendEnable || a.srcColorBlendFactor != b.srcColorBlendFactor ||
      a.dstColorBlendFactor != b.dstColorBlendFactor || a.colorBlendOp != b.colorBlendOp ||
      a.srcAlphaBlendFactor != b.srcAlphaBlendFactor || a.dstAlphaBlendFactor != b.dstAlphaBlendFactor ||
      a.alphaBlendOp != b.alphaBlendOp || a.colorWriteMask != b.colorWriteMask) {
    return false;
  }
  const VkPipelineColorBlendStateCreateInfo& cb = colour_blend;
  const VkPipelineColorBlendStateCreateInfo& ocb = o.colour_blend;
  if (cb.logicOpEnable != ocb.logicOpEnable || cb.logicOp != ocb.logicOp || cb.attachmentCount != ocb.attachmentCount) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (cb.blendConstants[i] != ocb.blendConstants[i]) return false;
  }
  const VkPipelineRasterizationStateCreateInfo& r = rasterization;
  const VkPipelineRasterizationStateCreateInfo& orr = o.rasterization;
  if (r.flags != orr.flags || r.depthClampEnable != orr.depthClampEnable ||
      r.rasterizerDiscardEnable != orr.rasterizerDiscardEnable || r.polygonMode != orr.polygonMode ||
      r.cullMode != orr.cullMode || r.frontFace != orr.frontFace || r.depthBiasEnable != orr.depthBiasEnable ||
      r.depthBiasConstantFactor != orr.depthBiasConstantFactor || r.depthBiasClamp != orr.depthBiasClamp ||
      r.depthBiasSlopeFactor != orr.depthBiasSlopeFactor || r.lineWidth != orr.lineWidth) {
    return false;
  }
  const VkPipelineDepthStencilStateCreateInfo& d = depth_stencil;
  const VkPipelineDepthStencilStateCreateInfo& od = o.depth_stencil;
  if (d.flags != od.flags || d.depthTestEnable != od.depthTestEnable || d.depthWriteEnable != od.depthWriteEnable ||
      d.depthCompareOp != od.depthCompareOp || d.depthBoundsTestEnable != od.depthBoundsTestEnable ||
      d.stencilTestEnable != od.stencilTestEnable || !SameStencil(d.front, od.front) || !SameStencil(d.back, od.back) ||
      d.minDepthBounds != od.minDepthBounds || d.maxDepthBounds != od.maxDepthBounds) {
    return false;
  }
  const VkPipelineMultisampleStateCreateInfo& m = multisample;
  const VkPipelineMultisampleStateCreateInfo& om = o.multisample;
  if (m.rasterizationSamples != om.rasterizationSamples || m.sampleShadingEnable != om.sampleShadingEnable ||
      m.minSampleShading != om.minSampleShading || m.alphaToCoverageEnable != om.alphaToCoverageEnable ||
      m.alphaToOneEnable != om.alphaToOneEnable) {
    return false;
  }
  // The count is checked first so that the loop cannot read past the shorter list. Order matters:
  // viewport then scissor is unequal to scissor then viewport, though Vulkan treats them as the
  // same set.
  if (dynamic_state.dynamicStateCount != o.dynamic_state.dynamicStateCount) return false;
  for (uint32_t i = 0; i < dynamic_state.dynamicStateCount; ++i) {
    if (dynamic_state.pDynamicStates[i] != o.dynamic_state.pDynamicStates[i]) return false;
  }
  // Dynamic state leaves the rectangles open but the pipeline still fixes how many there are, so
  // the counts must match.
  if (viewport_state.scissorCount != o.viewport_state.scissorCount ||
      viewport_state.viewportCount != o.viewport_state.viewportCount) {
    return false;
  }
  if (input_assembly.topology != o.input_assembly.topology ||
      input_assembly.primitiveRestartEnable != o.input_assembly.primitiveRestartEnable) {
    return false;
  }
  // Constants are compared as raw words: an empty list is unequal to one that spells out the
  // shader's default values.
  return vertex_entry == o.vertex_entry && pixel_entry == o.pixel_entry && pixel_constants == o.pixel_constants;
}

}  // namespace qel
