#pragma once
// The render-state block of the Direct3D 12 device. Blending, rasterizer and depth-stencil settings are
// baked into pipeline states there, so the setters only edit a pipeline description template; a pass
// builds its description from it when it sets its pipeline. Viewport and scissor are kept as rectangles
// and applied by each draw. Culling, colour masks, the scissor switch and depth testing cannot be changed:
// every pipeline uses the template's values.
#include <map>

#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

class GpuDeviceD3D;

// The D3D12_BLEND_OP of a toolkit blend operation (0 add, 1 subtract, 2 reverse subtract; others add).
D3D12_BLEND_OP BlendOperationToD3D12(int operation);

class GpuRSDirectX : public GpuRS {
 public:
  // With a null interface device the template stays all zero and no factor maps back.
  GpuRSDirectX(GpuDeviceD3D* owner, ID3D12Device* device);
  ~GpuRSDirectX() override;

  // Render-target indices outside 0 to 7 change nothing.
  void SetAlphaBlend(bool enable, int source, int destination, int render_target, bool force) override;
  void SetBlendEnable(bool enable, int render_target) override;
  void SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                             int alpha_destination, int render_target) override;
  void SetBlendOp(int operation, int render_target) override;
  void SetSeparateBlendOp(int colour_operation, int alpha_operation, int render_target) override;
  // A factor that maps back to no toolkit factor logs "Invalid value." and reads as 0.
  void GetTavalBlendFactor(int* enable, int* source, int* destination) override;
  void SetCulling(bool enable, int front_face, int cull_face) override {}
  void SetColorMask(int red, int green, int blue, int alpha) override {}
  void GetColorMask(int* red, int* green, int* blue, int* alpha) override {}
  void SetScissorTestEnable(int enable) override {}
  void SetDepthTestEnable(bool enable) override {}
  void SetViewport(int x, int y, int width, int height) override { viewport_ = {x, y, width, height}; }
  void SetScissor(int x, int y, int width, int height) override { scissor_ = {x, y, width, height}; }
  GpuRect GetViewport() override { return viewport_; }
  GpuRect GetScissor() override { return scissor_; }

  const D3D12_GRAPHICS_PIPELINE_STATE_DESC& GetTemplate() const { return template_; }
  D3D12_GRAPHICS_PIPELINE_STATE_DESC& GetTemplate() { return template_; }
  GpuDeviceD3D* GetOwner() const { return owner_; }

 private:
  std::map<int32_t, int> reverse_factors_;  // D3D12_BLEND to toolkit factor
  D3D12_GRAPHICS_PIPELINE_STATE_DESC template_{};
  GpuDeviceD3D* owner_;
  ID3D12Device* device_;
  GpuRect scissor_;
  GpuRect viewport_;
};

}  // namespace qel
