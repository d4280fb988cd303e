#pragma once
// The canvas's Vulkan passes on the toolkit's quad base: the image pass (which is also the display pass),
// the colour-grade transform, the SDR tone map and the texel grid. Each loads its compiled shaders and makes its samplers in its constructor and
// draws nothing when that failed (IsReady false); every draw goes into the device's current target.
#include <array>
#include <cstdint>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/ColorGradeBlock.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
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
  // The pixel entry of a kind, the cube kinds' with the mask output when asked; empty outside the five.
  static const char* GetPixelEntry(int32_t kind, bool mask = false);
  // The pixel stage's constants for a block: which of split, mask, background, sRGB encoding, flip and
  // channel mixing the draw takes, and whether it reads level 0; what it does not take is left out of
  // its pipeline.
  static std::array<uint32_t, 7> ChooseImageSteps(const PixelConstants& block);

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

// The colour-grade input transform: exposure (measured and set), expansion and the ACEScc grade of the
// block, the steps OpenGL's transform takes for the same record, worked out by the same CPU rule
// (MakeHDRTransformBlock); clamped to [0, 1] with alpha 1. Bindings: 0 the matrix, 1 the source (nearest),
// 2 the pixel block, 3 the exposure measurement's result buffer (a zero stand-in while there is none).
class ColorGradeTransformInputVulkan : public ColorGradeTransformInputVk, public qel::ShaderQuadVk {
 public:
  using PixelBlock = ColorGradePixelBlock;

  explicit ColorGradeTransformInputVulkan(qel::GraphicsEngine* engine);
  ~ColorGradeTransformInputVulkan() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  void SetExposureBuffer(void* buffer) override;
  void Render(int32_t x, int32_t y, int32_t width, int32_t height,
              const qel::ObjectRef<qel::IOpenGLBaseTexture>& source, const qel::TexCoordTransform& transform,
              const qel::Color& colour) override;

  // The block a draw from a source of width x height uploads, from the pass's block, matrix and flags.
  PixelBlock MakePixelBlock(int32_t width, int32_t height) const;

 private:
  VkBuffer exposure_ = VK_NULL_HANDLE;
  VkBuffer zero_exposure_ = VK_NULL_HANDLE;
  VkDeviceMemory zero_exposure_memory_ = VK_NULL_HANDLE;
};

// The texel grid: the marker's line segments drawn once per cell in one instanced draw, each instance
// moved to its cell by the vertex stage. Binding 0: the matrix and the grid constants (88 bytes).
class CanvasGridVulkan : public CanvasGridVk, public qel::ShaderQuadVk {
 public:
  struct VertexBlock {
    float view_projection_matrix[16];
    CanvasGridConstants grid;
  };
  static_assert(sizeof(VertexBlock) == 88);

  explicit CanvasGridVulkan(qel::GraphicsEngine* engine);
  ~CanvasGridVulkan() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  // Nothing is drawn for no instances, no columns, or vertices that are not whole 32-byte segments.
  void Render(const void* vertices, int32_t bytes, int32_t segments_per_instance, int32_t instances,
              int32_t first_instance) override;
};

}  // namespace dravolith
