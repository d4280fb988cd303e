#pragma once
// The canvas's Vulkan passes on the toolkit's quad base: the image pass (which is also the display pass)
// and the SDR tone map. Each loads its compiled shaders and makes its samplers in its constructor and
// draws nothing when that failed (IsReady false); every draw goes into the device's current target.
#include <cstdint>

#include "Canvas/CanvasPassInterfaces.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadVk.h"

namespace dravolith {

// The canvas meshes through the image program of each texture kind. Bindings: 0 the vertex block, 1 the
// pixel block, 2 the colour texture, 3 the split view's, 4 the checkerboard, 5 the mask (unsigned, fetched
// texel by texel). The colour texture is sampled nearest with linear blending between levels, the split
// view's nearest or linear as linear_filter says, the checkerboard repeated.
class FirstPassVulkan : public FirstPassVk, public qel::ShaderQuadVk {
 public:
  explicit FirstPassVulkan(qel::GraphicsEngine* engine);
  ~FirstPassVulkan() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  void SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& split,
                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) override;
  // Refuses (one log line) a kind outside the five, a texture a float sampler cannot read (integer
  // formats) and vertices outside the mesh.
  bool Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) override;

  // Whether the pass draws from the texture: an image whose texels read as floats.
  static bool CanSample(const qel::IOpenGLBaseTexture& texture);
  // The pixel entry of a kind; empty outside the five.
  static const char* GetPixelEntry(int32_t kind);

 private:
  qel::ObjectRef<qel::IOpenGLSampler> MakeSampler(int32_t filter, int32_t mip_filter, int32_t wrap);

  qel::ObjectRef<qel::IOpenGLBaseTexture> split_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> checkerboard_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> mask_;
  // Stand-ins bound where the block reads nothing: every binding of the set must be valid.
  qel::ObjectRef<qel::IOpenGLBaseTexture> blank_colour_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> blank_mask_;
  qel::ObjectRef<qel::IOpenGLSampler> nearest_;
  qel::ObjectRef<qel::IOpenGLSampler> linear_;
  qel::ObjectRef<qel::IOpenGLSampler> repeat_;
  qel::ObjectRef<qel::IOpenGLSampler> unfiltered_;
  const qel::IOpenGLBaseTexture* refused_ = nullptr;  // the last texture refused, logged once
};

// A full quad from the source into the current target, clamped to [0, 1] with alpha 1 and encoded to sRGB
// when encode_srgb is set; the source is read nearest.
class TonemapSDRVulkan : public TonemapSDRVk, public qel::ShaderQuadVk {
 public:
  struct PixelBlock {
    float encode_srgb;
    float unused;
  };
  static_assert(sizeof(PixelBlock) == 8);

  explicit TonemapSDRVulkan(qel::GraphicsEngine* engine);
  ~TonemapSDRVulkan() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  void Render(int32_t x, int32_t y, int32_t width, int32_t height,
              const qel::ObjectRef<qel::IOpenGLBaseTexture>& source, const qel::TexCoordTransform& transform,
              const qel::Color& colour) override;
};

}  // namespace dravolith
