#pragma once
// The canvas passes of the Direct3D 12 and Vulkan back ends, as the canvas calls them. Those back ends are
// not built yet: the canvas holds none of these passes (its members stay null) and every use tests for that,
// so a back end only has to fill the members in.
#include <cstdint>
#include <vector>

#include "QelCore/Object.h"
#include "QelCore/Color.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {
class IOpenGLBaseTexture;
class MeshBuffer;
}  // namespace qel

namespace dravolith {

// The grid's vertex constants, written before every draw.
struct CanvasGridConstants {
  int32_t grid_width = 0;       // marks per row
  int32_t grid_height = 0;      // rows of marks
  int32_t grid_x = 0;           // canvas position of the first mark
  int32_t grid_y = 0;
  int32_t grid_texel_size = 1;  // spacing in texels
  float texel_scale = 1.0f;     // zoom
};

class CanvasGridPass {
 public:
  virtual ~CanvasGridPass() = default;
  // Draws the mark vertices (32 bytes each) as a line list once per instance.
  virtual void Render(const void* vertices, int32_t bytes, int32_t segments_per_instance, int32_t instances,
                      int32_t first_instance) = 0;
  CanvasGridConstants constants;
};
class CanvasGridDX : public CanvasGridPass {};
class CanvasGridVk : public CanvasGridPass {};

// The image pass and the display pass: the canvas mesh with its constant blocks, written directly before use.
class FirstPass {
 public:
  virtual ~FirstPass() = default;
  virtual void SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour,
                           const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                           const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) = 0;
  virtual void Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) = 0;
};
class FirstPassDX : public FirstPass {};
class FirstPassVk : public FirstPass {};

// A full-quad pass from a source texture into colour attachment 0 of the canvas frame buffer.
class CanvasQuadPass {
 public:
  virtual ~CanvasQuadPass() = default;
  virtual void Render(int32_t x, int32_t y, int32_t width, int32_t height,
                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& source, const qel::TexCoordTransform& transform,
                      const qel::Color& colour) = 0;
};

// The colour-grade input transform; its block is the first 208 bytes of the view's HDR transform record.
class ColorGradeTransformPass : public CanvasQuadPass {
 public:
  static constexpr int32_t kBlockBytes = 208;
  // The exposure pass's result buffer, as that interface names it.
  virtual void SetExposureBuffer(void* buffer) = 0;
  uint8_t block[kBlockBytes] = {};
  uint8_t grading_flags[3] = {};
};
class ColorGradeTransformInput : public ColorGradeTransformPass {};
class ColorGradeTransformInputVk : public ColorGradeTransformPass {};

class ToneMapSDRDX : public CanvasQuadPass {};
class TonemapSDRVk : public CanvasQuadPass {};

// Copies the displayed level, layer, face or slice into colour attachment 0.
class FlattenTexturePass {
 public:
  virtual ~FlattenTexturePass() = default;
  virtual void Render(int32_t x, int32_t y, int32_t width, int32_t height,
                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, const qel::TexCoordTransform& transform,
                      const qel::Color& colour, int32_t unused, float slice) = 0;
};
class FlattenTextureDX : public FlattenTexturePass {};
class FlattenTextureVk : public FlattenTexturePass {};

class ComputeExposurePass {
 public:
  virtual ~ComputeExposurePass() = default;
  virtual void Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height) = 0;
  // The last value read back.
  virtual float GetReadbackValue() const = 0;
  virtual void* GetResultBuffer() = 0;
};
class ComputeExposureDX : public ComputeExposurePass {};
class ComputeExposureVk : public ComputeExposurePass {};

class ComputeHistogramPass {
 public:
  virtual ~ComputeHistogramPass() = default;
  virtual void Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height,
                       float low, float high) = 0;
  // RGBA bins of the last read-back.
  virtual void GetHistogram(std::vector<float>& bins) const = 0;
};
class ComputeHistogramDX : public ComputeHistogramPass {};
class ComputeHistogramVk : public ComputeHistogramPass {};

}  // namespace dravolith
