#pragma once
// Every fixed-function part of a Direct3D 12 graphics pipeline as one value: the render-state block keeps
// a template of it, a pass takes a description from the template and the current targets, adds topology
// and shader entries, and reuses the pipeline state of an equal description it built before.
#include <string>

#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

class GpuRSDirectX;

class PipelineDescDX {
 public:
  static constexpr int kTargetCount = 8;

  // The interface's own defaults (cull back, depth and stencil tests on); no pipeline is built from these.
  PipelineDescDX();
  // Copies every field but the pipeline state, which stays with its owner.
  PipelineDescDX(const PipelineDescDX& other);
  PipelineDescDX& operator=(const PipelineDescDX& other);
  ~PipelineDescDX();

  // The template's blend, sample-mask, rasterizer and depth-stencil parts with the formats of the
  // block's device's current targets (a frame-buffer object's attachments, or the window's buffers).
  // Topology and entries are left for the pass.
  static PipelineDescDX FromRenderStates(const GpuRSDirectX& states);

  // Field by field, the pipeline state excepted; floats compare as floats (a NaN never equals).
  bool Equals(const PipelineDescDX& other) const;
  bool Differs(const PipelineDescDX& other) const { return !Equals(other); }

  // Takes over one reference of the caller; a state held before is released.
  void SetPipelineState(ID3D12PipelineState* state);
  ID3D12PipelineState* GetPipelineState() const { return pipeline_state_; }

  D3D12_BLEND_DESC blend{};
  UINT sample_mask = 0xFFFFFFFFu;
  D3D12_RASTERIZER_DESC rasterizer{};
  D3D12_DEPTH_STENCIL_DESC depth_stencil{};
  DXGI_FORMAT render_target_formats[kTargetCount]{};
  DXGI_FORMAT depth_stencil_format = DXGI_FORMAT_UNKNOWN;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
  std::string vertex_entry;
  std::string pixel_entry;

 private:
  ID3D12PipelineState* pipeline_state_ = nullptr;
};

// The default blend description: blending and logic ops off, one/zero/add on every target, all channels.
D3D12_BLEND_DESC DefaultBlendDesc();

}  // namespace qel
