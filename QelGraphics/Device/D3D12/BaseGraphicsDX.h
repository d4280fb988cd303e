#pragma once
// The base of every Direct3D 12 drawing pass: the cache of pipeline states it built (one per distinct
// description, oldest first, the current one compared first), the cache of samplers it made with the
// current one, the shader blobs by entry name, the input layout, the vertex-buffer view, and the fixed
// draw: viewport and scissor from the render states, the current targets made render targets, one
// instanced draw, the target handed back; the draw then waits in the open list for the frame's execution.
//
// A derived pass builds its root signature, shaders, input layout and rings in its own constructor (the
// base calls none of those slots), then per draw: SetPipeline, streams its vertices and constants, records
// its root signature, heaps and root parameters, and calls Draw.
//
// Every pass makes the four sampler presets at construction; preset 3 (linear, clamp to edge) is its
// sampler until it sets another. Samplers hand their heap index back when the pass goes, so passes made
// again and again never run the sampler heap full; a full heap refuses the sampler (logged) and draws that
// need one are skipped.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QelCore/Object.h"
#include "QelGraphics/Device/D3D12/BasePassDX.h"
#include "QelGraphics/Device/D3D12/D3D12Tables.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {

class PipelineDescDX;
struct TexCoordTransform;

class BaseGraphicsDX : public BasePassDX {
 public:
  explicit BaseGraphicsDX(GraphicsEngine* engine);
  ~BaseGraphicsDX() override;

  // Slots 1 to 4: each pass defines them and calls them from its own constructor.
  virtual void CreateBuffers() = 0;
  virtual bool CreateRootSignature() = 0;
  virtual bool LoadShaders() = 0;
  virtual void CreateInputLayout() = 0;
  // Slot 5: gives the description the pipeline state for the current targets (their formats written into
  // it). False, logged, without a blob under one of its entries; throws D3D12CallFailed when the device
  // refuses the state.
  virtual bool CreatePipelineState(PipelineDescDX& description);
  // Slot 6: records the draw of the current vertex buffer into the current target (executed with the
  // list's other draws, see BasePassDX::EndDraw).
  // False, with nothing recorded, when the pass is not ready, has no pipeline state, or there is no target
  // or an empty viewport or scissor to draw into.
  virtual bool Draw();
  // Slot 7: after the draw is recorded, before it is handed to the device.
  virtual void PostDraw() {}
  // Slot 8: after the draw was handed to the device (and the list executed and reopened, when it was).
  virtual void PostExecute() {}

  // Makes the pipeline state of the render states, the primitive type and the entries current (built
  // once per distinct description) and sets it on the list. Primitive types without a Direct3D 12
  // topology (fans, quads) are refused. False (logged) when there is no pipeline state to draw with.
  bool SetPipeline(int32_t primitive_type, const std::string& vertex_entry, const std::string& pixel_entry);
  // Makes a sampler of the description current, made once per distinct description; false (the current
  // sampler kept) when the sampler heap has no room for it.
  bool SetSampler(const SamplerDescription& description);
  // The transform's filters and its U wrap on all axes.
  bool SetSamplerFromTexCoords(const TexCoordTransform& transform);

  // Null before the first SetPipeline.
  const PipelineDescDX* GetCurrentPipeline() const { return current_; }
  // Descriptions cached; those whose state could not be built included (their draws are skipped).
  size_t GetPipelineCount() const { return pipeline_cache_.size(); }
  const SamplerDescription& GetCurrentSamplerDescription() const { return current_sampler_.description; }
  const ObjectRef<IOpenGLSampler>& GetCurrentSampler() const { return current_sampler_.sampler; }
  size_t GetSamplerCount() const { return sampler_cache_.size(); }
  D3D_PRIMITIVE_TOPOLOGY GetTopology() const { return topology_; }
  uint32_t GetVertexCount() const { return vertex_count_; }

 protected:
  void SetVertexBuffer(D3D12_GPU_VIRTUAL_ADDRESS address, uint32_t bytes, uint32_t stride, uint32_t count) {
    vertex_view_ = {address, bytes, stride};
    vertex_count_ = count;
  }
  // The draw's target made a render target and bound, with the viewport and the scissor (one of width or
  // height 0 stands for the viewport); false, nothing recorded, without a target or with nothing to draw
  // into. EndTarget hands the target back: a texture to the pixel-shader-resource state, the window's
  // buffer to the present state.
  bool BeginTarget();
  void EndTarget();
  // Stores a blob under its entry (taking over the reference), replacing one stored before.
  static void StoreBlob(std::map<std::string, ID3DBlob*>& blobs, const std::string& entry, ID3DBlob* blob);

  std::vector<D3D12_INPUT_ELEMENT_DESC> input_layout_;
  std::map<std::string, ID3DBlob*> vertex_blobs_;
  std::map<std::string, ID3DBlob*> pixel_blobs_;
  SamplerDescription presets_[kSamplerPresetCount];
  D3D12_VERTEX_BUFFER_VIEW vertex_view_{};
  uint32_t vertex_count_ = 0;
  uint32_t instance_count_ = 1;
  D3D_PRIMITIVE_TOPOLOGY topology_ = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;

 private:
  struct SamplerEntry {
    SamplerDescription description;
    ObjectRef<IOpenGLSampler> sampler;
  };

  std::vector<std::unique_ptr<PipelineDescDX>> pipeline_cache_;
  PipelineDescDX* current_ = nullptr;
  std::vector<SamplerEntry> sampler_cache_;
  SamplerEntry current_sampler_;
  // The textures BeginTarget made render targets (none for the window's buffer).
  std::vector<ObjectRef<IOpenGLBaseTexture>> drawn_attachments_;
};

}  // namespace qel
