/*
 * Keeps blend, rasterizer and depth-stencil settings in a pipeline description template instead of
 * sending them to the GPU. The blend setters turn toolkit factor and operation numbers into
 * Direct3D 12 values and store them per render target, while GetTavalBlendFactor goes the other
 * way through the map filled by the constructor. PipelineDescDX::FromRenderStates copies the
 * template by value, so a later change does not reach a description already made.
 */
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"

namespace qel {
namespace {

D3D12_BLEND D3D12Factor(int toolkit_factor) {
  return static_cast<D3D12_BLEND>(GetBlendFactorValues(toolkit_factor).d3d12);
}

// The blend description has eight targets: 0 to 7 pass, while -1 or 8 is refused before it can
// index outside the array.
bool IsTarget(int index) { return index >= 0 && index < PipelineDescDX::kTargetCount; }

}  // namespace

D3D12_BLEND_OP BlendOperationToD3D12(int operation) {
  switch (operation) {
    case 1: return D3D12_BLEND_OP_SUBTRACT;
    case 2: return D3D12_BLEND_OP_REV_SUBTRACT;
    default: return D3D12_BLEND_OP_ADD;
  }
}

GpuRSDirectX::GpuRSDirectX(GpuDeviceD3D* owner, ID3D12Device* device) : owner_(owner), device_(device) {
  if (!device_) return;
  // The first row of a value wins, so a value shared by two rows maps back to the lower one.
  for (int i = 0; i < kBlendFactorCount; ++i) reverse_factors_.emplace(GetBlendFactorValues(i).d3d12, i);
  template_.BlendState = DefaultBlendDesc();
  // All 32 sample bits are set; a mask of zero would let no sample be written.
  template_.SampleMask = 0xFFFFFFFFu;
  D3D12_RASTERIZER_DESC& rasterizer = template_.RasterizerState;
  rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
  rasterizer.CullMode = D3D12_CULL_MODE_NONE;
  rasterizer.FrontCounterClockwise = TRUE;
  rasterizer.DepthClipEnable = TRUE;
  rasterizer.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
  // Zero is FALSE for DepthEnable and StencilEnable, so both tests are off in descriptions made
  // from this template.
  template_.DepthStencilState = D3D12_DEPTH_STENCIL_DESC{};
}

GpuRSDirectX::~GpuRSDirectX() = default;

void GpuRSDirectX::SetAlphaBlend(bool enable, int source, int destination, int render_target, bool) {
  SetSeparateAlphaBlend(enable, source, destination, source, destination, render_target);
}

void GpuRSDirectX::SetBlendEnable(bool enable, int render_target) {
  if (IsTarget(render_target)) template_.BlendState.RenderTarget[render_target].BlendEnable = enable ? TRUE : FALSE;
}

void GpuRSDirectX::SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                                         int alpha_destination, int render_target) {
  if (!IsTarget(render_target)) return;
  D3D12_RENDER_TARGET_BLEND_DESC& target = template_.BlendState.RenderTarget[render_target];
  // The factors below are stored even when enable is false, so a later SetBlendEnable(true) finds
  // them in place.
  target.BlendEnable = enable ? TRUE : FALSE;
  target.SrcBlend = D3D12Factor(colour_source);
  target.DestBlend = D3D12Factor(colour_destination);
  target.SrcBlendAlpha = D3D12Factor(alpha_source);
  target.DestBlendAlpha = D3D12Factor(alpha_destination);
}

void GpuRSDirectX::SetBlendOp(int operation, int render_target) {
  SetSeparateBlendOp(operation, operation, render_target);
}

void GpuRSDirectX::SetSeparateBlendOp(int colour_operation, int alpha_operation, int render_target) {
  if (!IsTarget(render_target)) return;
  D3D12_RENDER_TARGET_BLEND_DESC& target = template_.BlendState.RenderTarget[render_target];
  target.BlendOp = BlendOperationToD3D12(colour_operation);
  target.BlendOpAlpha = BlendOperationToD3D12(alpha_operation);
}

// Reports the colour factors of target 0; the alpha factors and the other targets are not
// consulted.
void GpuRSDirectX::GetTavalBlendFactor(int* enable, int* source, int* destination) {
  const D3D12_RENDER_TARGET_BLEND_DESC& target = template_.BlendState.RenderTarget[0];
  auto toolkit = [&](D3D12_BLEND factor) {
    auto found = reverse_factors_.find(static_cast<int32_t>(factor));
    if (found != reverse_factors_.end()) return found->second;
    LogPrintf(0, "[GpuRSDirectX::GetTavalBlendFactor] Invalid value.");
    return 0;
  };
  // Both look-ups run before the pointers are tested, so an unmapped factor is logged even if the
  // caller passed null for it.
  const int src = toolkit(target.SrcBlend);
  const int dst = toolkit(target.DestBlend);
  if (enable) *enable = target.BlendEnable ? 1 : 0;
  if (source) *source = src;
  if (destination) *destination = dst;
}

}  // namespace qel
