/*
 * Builds, copies and compares the descriptions by which pipeline states are matched.
 * FromRenderStates starts from the constructor's defaults, replaces the blend, sample-mask,
 * rasterizer and depth-stencil parts with the template's, then takes the formats from the device's
 * current targets and turns blending off for integer ones. Copying and Equals both leave out the
 * pipeline state, which belongs to one description. A field added to the class must also be added
 * to operator= and Equals, or copies lose it and differing descriptions count as equal.
 */
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"

#include <cstring>
#include <string>

#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {
namespace {

bool SameStencilFace(const D3D12_DEPTH_STENCILOP_DESC& a, const D3D12_DEPTH_STENCILOP_DESC& b) {
  return a.StencilFailOp == b.StencilFailOp && a.StencilDepthFailOp == b.StencilDepthFailOp &&
         a.StencilPassOp == b.StencilPassOp && a.StencilFunc == b.StencilFunc;
}

bool SameTarget(const D3D12_RENDER_TARGET_BLEND_DESC& a, const D3D12_RENDER_TARGET_BLEND_DESC& b) {
  return a.BlendEnable == b.BlendEnable && a.LogicOpEnable == b.LogicOpEnable && a.SrcBlend == b.SrcBlend &&
         a.DestBlend == b.DestBlend && a.BlendOp == b.BlendOp && a.SrcBlendAlpha == b.SrcBlendAlpha &&
         a.DestBlendAlpha == b.DestBlendAlpha && a.BlendOpAlpha == b.BlendOpAlpha && a.LogicOp == b.LogicOp &&
         a.RenderTargetWriteMask == b.RenderTargetWriteMask;
}

// The texture is dereferenced untested, so callers check the reference first.
DXGI_FORMAT NativeFormat(const ObjectRef<IOpenGLBaseTexture>& texture) {
  return static_cast<DXGI_FORMAT>(GetPixelFormatInfo(texture->GetPixelFormat()).native_format);
}

// Decides by the end of the format's name: for a name like R8G8B8A8_UINT, 13 characters long, the
// last 5 are compared from position 8.
bool IsIntegerTarget(const IOpenGLBaseTexture& texture) {
  const std::string name = GetPixelFormatInfo(texture.GetPixelFormat()).name;
  const auto ends = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    // The length test must come first: for a name shorter than the tail the unsigned subtraction
    // would wrap and compare would throw.
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return ends("_UINT") || ends("_SINT");
}

}  // namespace

D3D12_BLEND_DESC DefaultBlendDesc() {
  // Zeroing turns off blending, logic ops, alpha-to-coverage and independent blending. The factors
  // and operations still need setting below, because zero is not a valid D3D12_BLEND or
  // D3D12_BLEND_OP value.
  D3D12_BLEND_DESC blend{};
  for (D3D12_RENDER_TARGET_BLEND_DESC& target : blend.RenderTarget) {
    target.SrcBlend = D3D12_BLEND_ONE;
    target.DestBlend = D3D12_BLEND_ZERO;
    target.BlendOp = D3D12_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D12_BLEND_ONE;
    target.DestBlendAlpha = D3D12_BLEND_ZERO;
    target.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    target.LogicOp = D3D12_LOGIC_OP_NOOP;
    target.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  }
  return blend;
}

PipelineDescDX::PipelineDescDX() : blend(DefaultBlendDesc()) {
  rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
  rasterizer.CullMode = D3D12_CULL_MODE_BACK;
  rasterizer.DepthClipEnable = TRUE;
  depth_stencil.DepthEnable = TRUE;
  depth_stencil.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  depth_stencil.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
  depth_stencil.StencilEnable = TRUE;
  depth_stencil.StencilReadMask = 0xFF;
  depth_stencil.StencilWriteMask = 0xFF;
  for (D3D12_DEPTH_STENCILOP_DESC* face : {&depth_stencil.FrontFace, &depth_stencil.BackFace}) {
    *face = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_COMPARISON_FUNC_ALWAYS};
  }
}

PipelineDescDX::PipelineDescDX(const PipelineDescDX& other) { *this = other; }

// Neither side's pipeline state is touched, so a copy never holds a reference it did not take and
// each reference is released once.
PipelineDescDX& PipelineDescDX::operator=(const PipelineDescDX& other) {
  if (this == &other) return *this;
  blend = other.blend;
  sample_mask = other.sample_mask;
  rasterizer = other.rasterizer;
  depth_stencil = other.depth_stencil;
  for (int i = 0; i < kTargetCount; ++i) render_target_formats[i] = other.render_target_formats[i];
  depth_stencil_format = other.depth_stencil_format;
  topology_type = other.topology_type;
  vertex_entry = other.vertex_entry;
  pixel_entry = other.pixel_entry;
  return *this;
}

PipelineDescDX::~PipelineDescDX() { SetPipelineState(nullptr); }

// The caller's reference is kept without an AddRef. Passing the state already held also works if
// the caller brings a reference of its own: of the two, one is released here and one stays.
void PipelineDescDX::SetPipelineState(ID3D12PipelineState* state) {
  ID3D12PipelineState* previous = pipeline_state_;
  pipeline_state_ = state;
  if (previous) previous->Release();
}

PipelineDescDX PipelineDescDX::FromRenderStates(const GpuRSDirectX& states) {
  PipelineDescDX description;
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC& source = states.GetTemplate();
  description.blend = source.BlendState;
  description.sample_mask = source.SampleMask;
  description.rasterizer = source.RasterizerState;
  description.depth_stencil = source.DepthStencilState;
  GpuDeviceD3D* device = states.GetOwner();
  // Without a device there are no targets to ask, so all the formats stay DXGI_FORMAT_UNKNOWN.
  if (!device) return description;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device->GetCurrentFrameBufferObject();
  if (!frame_buffer) {
    description.render_target_formats[0] = device->GetBackBufferFormat();
    for (int i = 1; i < kTargetCount; ++i) description.render_target_formats[i] = DXGI_FORMAT_UNKNOWN;
    description.depth_stencil_format = device->GetDepthFormat();
    return description;
  }
  for (int i = 0; i < kTargetCount; ++i) {
    ObjectRef<IOpenGLBaseTexture> attachment = frame_buffer->GetTextureAttachment(i);
    if (attachment) {
      description.render_target_formats[i] = NativeFormat(attachment);
      if (IsIntegerTarget(*attachment)) {
        // Integer targets cannot blend: this one is written as it is, the others keep the first's blend.
        D3D12_BLEND_DESC& blend = description.blend;
        // While IndependentBlendEnable is off, Direct3D 12 uses target 0's blend for every target,
        // so that blend is copied to targets 1 to 7 before the switch goes on. The copy happens
        // once: with integer attachments at 1 and 2, copying again at 2 would turn blending back
        // on for 1.
        if (!blend.IndependentBlendEnable) {
          for (int k = 1; k < kTargetCount; ++k) blend.RenderTarget[k] = blend.RenderTarget[0];
          blend.IndependentBlendEnable = TRUE;
        }
        // This follows the copy above, so an integer target 0 loses its own blending without
        // passing that on to the others.
        blend.RenderTarget[i].BlendEnable = FALSE;
        blend.RenderTarget[i].LogicOpEnable = FALSE;
      }
    } else {
      // An empty slot 0 takes the back buffer's format; the other empty slots are marked unused.
      description.render_target_formats[i] = i == 0 ? device->GetBackBufferFormat() : DXGI_FORMAT_UNKNOWN;
    }
  }
  ObjectRef<IOpenGLBaseTexture> depth = frame_buffer->GetDepthTextureAttachment();
  description.depth_stencil_format = depth ? NativeFormat(depth) : device->GetDepthFormat();
  return description;
}

// Compares member by member rather than by bytes, since structures such as
// D3D12_RENDER_TARGET_BLEND_DESC end in padding whose content means nothing.
bool PipelineDescDX::Equals(const PipelineDescDX& o) const {
  if (blend.AlphaToCoverageEnable != o.blend.AlphaToCoverageEnable ||
      blend.IndependentBlendEnable != o.blend.IndependentBlendEnable) {
    return false;
  }
  // All eight targets count even when independent blending is off. Two descriptions that would
  // blend alike can therefore differ here, which costs an extra pipeline state but never matches a
  // wrong one.
  for (int i = 0; i < kTargetCount; ++i) {
    if (!SameTarget(blend.RenderTarget[i], o.blend.RenderTarget[i])) return false;
  }
  if (sample_mask != o.sample_mask) return false;
  const D3D12_RASTERIZER_DESC& r = rasterizer;
  const D3D12_RASTERIZER_DESC& orr = o.rasterizer;
  if (r.FillMode != orr.FillMode || r.CullMode != orr.CullMode || r.FrontCounterClockwise != orr.FrontCounterClockwise ||
      r.DepthBias != orr.DepthBias || !(r.DepthBiasClamp == orr.DepthBiasClamp) ||
      !(r.SlopeScaledDepthBias == orr.SlopeScaledDepthBias) || r.DepthClipEnable != orr.DepthClipEnable ||
      r.MultisampleEnable != orr.MultisampleEnable || r.AntialiasedLineEnable != orr.AntialiasedLineEnable ||
      r.ForcedSampleCount != orr.ForcedSampleCount || r.ConservativeRaster != orr.ConservativeRaster) {
    return false;
  }
  const D3D12_DEPTH_STENCIL_DESC& d = depth_stencil;
  const D3D12_DEPTH_STENCIL_DESC& od = o.depth_stencil;
  if (d.DepthEnable != od.DepthEnable || d.DepthWriteMask != od.DepthWriteMask || d.DepthFunc != od.DepthFunc ||
      d.StencilEnable != od.StencilEnable || d.StencilReadMask != od.StencilReadMask ||
      d.StencilWriteMask != od.StencilWriteMask || !SameStencilFace(d.FrontFace, od.FrontFace) ||
      !SameStencilFace(d.BackFace, od.BackFace)) {
    return false;
  }
  for (int i = 0; i < kTargetCount; ++i) {
    if (render_target_formats[i] != o.render_target_formats[i]) return false;
  }
  return depth_stencil_format == o.depth_stencil_format && topology_type == o.topology_type &&
         vertex_entry == o.vertex_entry && pixel_entry == o.pixel_entry;
}

}  // namespace qel
