#pragma once
// The render-state block of the Vulkan device: each setter edits the template pipeline description at
// once, and the passes build or look up their pipelines from a copy of it when they draw.
#include <map>

#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/Vulkan/PipelineDescVk.h"

namespace qel {

class GpuDeviceVulkan;

// The VkBlendOp of a toolkit blend operation (0 add, 1 subtract, 2 reverse subtract; others add).
VkBlendOp BlendOperationToVulkan(int operation);

class GpuRSVulkan : public GpuRS {
 public:
  explicit GpuRSVulkan(GpuDeviceVulkan* device);
  ~GpuRSVulkan() override;

  // Attachment indices outside 0 to 7 change nothing.
  void SetAlphaBlend(bool enable, int source, int destination, int render_target, bool force) override;
  void SetBlendEnable(bool enable, int render_target) override;
  void SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                             int alpha_destination, int render_target) override;
  void SetBlendOp(int operation, int render_target) override;
  void SetSeparateBlendOp(int colour_operation, int alpha_operation, int render_target) override;
  void GetTavalBlendFactor(int* enable, int* source, int* destination) override;
  void SetCulling(bool enable, int front_face, int cull_face) override {}
  void SetColorMask(int red, int green, int blue, int alpha) override {}
  void GetColorMask(int* red, int* green, int* blue, int* alpha) override {}
  void SetScissorTestEnable(int enable) override {}
  void SetDepthTestEnable(bool enable) override {}
  void SetViewport(int x, int y, int width, int height) override;
  void SetScissor(int x, int y, int width, int height) override;
  // Widths and heights clamped at 0.
  GpuRect GetViewport() override;
  GpuRect GetScissor() override;

  const PipelineDescVk& GetTemplate() const { return template_; }
  PipelineDescVk& GetTemplate() { return template_; }

 private:
  std::map<int32_t, int> reverse_factors_;  // VkBlendFactor to toolkit factor
  PipelineDescVk template_;
  GpuDeviceVulkan* device_;
  GpuRect viewport_;
  GpuRect scissor_;
};

}  // namespace qel
