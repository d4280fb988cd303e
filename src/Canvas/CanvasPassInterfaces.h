#pragma once
// The canvas passes of the Direct3D 12 and Vulkan back ends, as the canvas calls them. The canvas holds
// those its interface has made (Canvas/Vulkan/ holds Vulkan's); the others stay null and every use tests
// for that, so a back end only has to fill the members in.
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
  static constexpr int32_t kVertexBlockBytes = 64;
  static constexpr int32_t kPixelBlockBytes = 152;
  virtual ~FirstPass() = default;
  // split: what a split view shows right of its line; checkerboard and mask may be null when the pixel
  // block does not ask for them.
  virtual void SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& split,
                           const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                           const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) = 0;
  // Draws vertices first_vertex .. first_vertex + vertex_count - 1 of the mesh (all of them for a count
  // below 0) sampling colour through the image program of kind; false when nothing was drawn.
  virtual bool Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) = 0;
  uint8_t vertex_block[kVertexBlockBytes] = {};
  uint8_t pixel_block[kPixelBlockBytes] = {};
  int32_t kind = 0;  // ImageProgramKind
  int32_t first_vertex = 0;
  int32_t vertex_count = -1;
  bool linear_filter = false;  // magnification of the colour and split textures

 protected:
  // What a draw of the mesh takes, checked alike on every interface.
  struct MeshDraw {
    const uint8_t* vertices = nullptr;  // the first vertex drawn
    int64_t count = 0;
  };
  // False, with a log line naming `pass`, when the kind has no pixel entry (empty `entry`), the colour
  // texture is not one the pass samples (logged once per texture: the canvas asks again every frame) or the
  // vertex range leaves the mesh.
  bool CheckMeshDraw(const char* pass, const char* entry, const qel::MeshBuffer& mesh,
                     const qel::IOpenGLBaseTexture* colour, bool sampled, MeshDraw* draw);

 private:
  const qel::IOpenGLBaseTexture* refused_ = nullptr;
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
  // The view's input to ACES AP0, rows of the std140 layout (the block does not carry it).
  float to_AP0[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
};
class ColorGradeTransformInput : public ColorGradeTransformPass {};
class ColorGradeTransformInputVk : public ColorGradeTransformPass {};

// The SDR tone map: [0, 1], alpha 1, encoded for the screen when asked.
class ToneMapSDRPass : public CanvasQuadPass {
 public:
  bool encode_srgb = false;
};
class ToneMapSDRDX : public ToneMapSDRPass {};
class TonemapSDRVk : public ToneMapSDRPass {};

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
  // The last values read back: the mean of ln(Y + 0.0001) (0 before the first) and the mean of Y.
  virtual float GetReadbackValue() const = 0;
  virtual double GetMeanLuminance() const = 0;
  virtual void* GetResultBuffer() = 0;
  // Compute dispatches recorded so far.
  virtual int64_t GetDispatchCount() const = 0;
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
