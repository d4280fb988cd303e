#pragma once
// The canvas's Direct3D 12 passes on the toolkit's quad base: the image pass (which is also the display
// pass), the SDR tone map, flattening and the texel grid. Each reads its compiled shaders in its
// constructor and draws nothing when that failed (IsReady false, GetError naming the file); every draw goes
// into the device's current target. They compute what the Vulkan passes compute, so that both interfaces
// show the same picture.
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/CanvasPassInterfaces.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

namespace qel {
struct SpirvFile;
}

namespace dravolith {

// What the canvas's Direct3D 12 passes share: compiled files read into the shader maps, and the test of a
// texture they sample.
class CanvasPassDX : public qel::ShaderQuadDX {
 public:
  // Whether a pass reads the texture through a float sampler: a texture of any kind with a shader-resource
  // view on this interface, in a format that is not an integer one.
  static bool CanSample(const qel::IOpenGLBaseTexture& texture);

 protected:
  explicit CanvasPassDX(qel::GraphicsEngine* engine) : qel::ShaderQuadDX(engine) {}
  // The file's blob stored under its entry (the part of its name after '@'); false, the pass not ready, when
  // it cannot be read.
  bool ReadShader(const qel::SpirvFile& file, bool vertex);
  // The texture made readable by the pixel shader and bound as the root table.
  void BindTexture(uint32_t parameter, qel::IOpenGLBaseTexture& texture);
  void BindHeaps();
  // The quad streamed before as a draw of the source: the engine's matrix in column order and the pixel
  // block as the two constant ranges, the source as table 2 and the current sampler as table 3.
  bool DrawSourceQuad(qel::IOpenGLBaseTexture& source, const void* pixel_block, uint32_t pixel_bytes);
  // Two root constant-buffer views (b0, b1), then tables of one SRV each from t0 (textures of them), then a
  // sampler table at s0; static samplers follow at s1...
  bool CreateCanvasRootSignature(uint32_t textures, const D3D12_STATIC_SAMPLER_DESC* statics, uint32_t static_count);
  // A constructor's steps in the base's order (root signature, buffers, shaders, input layout), then the
  // sampler made current and the rings; false, the pass not ready, when one failed.
  bool BuildWithSampler(const char* pass, const qel::SamplerDescription& sampler);
  // Position, texture coordinates and colour, four floats each: the toolkit's textured vertex.
  static std::vector<D3D12_INPUT_ELEMENT_DESC> TexturedQuadLayout();
};

// The canvas meshes through the image program of each texture kind. Root parameters: 0 the vertex block,
// 1 the pixel block, 2 the colour texture, 3 the split view's, 4 the checkerboard, 5 the mask (unsigned,
// loaded texel by texel), 6 the colour and split views' sampler; the checkerboard's sampler (point,
// repeated) is static. The colour texture is sampled point by point with the level chosen point-wise too
// (a fractional level takes the nearest), the split view's point or linear as linear_filter says.
class FirstPassD3D12 : public FirstPassDX, public CanvasPassDX {
 public:
  explicit FirstPassD3D12(qel::GraphicsEngine* engine);
  ~FirstPassD3D12() override;

  void CreateBuffers() override {}
  bool CreateRootSignature() override;
  bool LoadShaders() override;
  void CreateInputLayout() override;

  void SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& split,
                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) override;
  // Refuses (one log line) a kind outside the five, a texture a float sampler cannot read (integer
  // formats) and vertices outside the mesh.
  bool Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) override;

  // The pixel entry of a kind, the cube kinds' with the mask output when asked; empty outside the five.
  static const char* GetPixelEntry(int32_t kind, bool mask = false);
  // The entry a draw of the block runs: the kind's trimmed build with only the steps the block takes
  // (split and mask on the 2D kind, background, channel mixing unless the matrix is the identity), or the
  // kind's whole entry when the block encodes to sRGB or flips. Empty outside the five kinds.
  static std::string ChoosePixelEntry(int32_t kind, bool mask, const PixelConstants& block);
  // The sampler of the colour and split textures.
  static qel::SamplerDescription MakeSamplerDescription(bool linear);

 private:
  // Reads a trimmed build the first time a draw needs it; false (logged once) when it cannot be read.
  bool HasPixelEntry(const std::string& entry);

  qel::ObjectRef<qel::IOpenGLBaseTexture> split_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> checkerboard_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> mask_;
  // Stand-ins bound where nothing is held: every root parameter must be set before a draw.
  qel::ObjectRef<qel::IOpenGLBaseTexture> blank_colour_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> blank_mask_;
  // Trimmed builds that could not be read: their draws take the whole entry.
  std::vector<std::string> missing_entries_;
};

// A full quad from the source into the current target, clamped to [0, 1] with alpha 1 and encoded to sRGB
// when encode_srgb is set; the source is read point by point.
class ToneMapSDRD3D12 : public ToneMapSDRDX, public CanvasPassDX {
 public:
  struct PixelBlock {
    float encode_srgb;
    float unused;
  };
  static_assert(sizeof(PixelBlock) == 8);

  explicit ToneMapSDRD3D12(qel::GraphicsEngine* engine);
  ~ToneMapSDRD3D12() override;

  void CreateBuffers() override {}
  bool CreateRootSignature() override;
  bool LoadShaders() override;
  void CreateInputLayout() override;

  void Render(int32_t x, int32_t y, int32_t width, int32_t height,
              const qel::ObjectRef<qel::IOpenGLBaseTexture>& source, const qel::TexCoordTransform& transform,
              const qel::Color& colour) override;
};

// Copies one picture of a texture of any kind (1D, 2D, 2D array, volume, cube, cube array) into the current
// target at level 0: the layer of an array, the slice (0..1 across the depth) of a volume, the face of a
// cube and, for a cube array, cube x 6 + face, all from the slice argument.
class FlattenTextureD3D12 : public FlattenTextureDX, public CanvasPassDX {
 public:
  struct PixelBlock {
    uint32_t b_premultiply_alpha;
    float array_slice;
  };
  static_assert(sizeof(PixelBlock) == 8);

  explicit FlattenTextureD3D12(qel::GraphicsEngine* engine);
  ~FlattenTextureD3D12() override;

  void CreateBuffers() override {}
  bool CreateRootSignature() override;
  bool LoadShaders() override;
  void CreateInputLayout() override;

  // Refuses (one log line) a texture of no kind it reads, or one a float sampler cannot read.
  void Render(int32_t x, int32_t y, int32_t width, int32_t height,
              const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, const qel::TexCoordTransform& transform,
              const qel::Color& colour, int32_t unused, float slice) override;

  // The pixel entry for the texture's kind; empty for none of the six.
  static const char* GetPixelEntry(const qel::IOpenGLBaseTexture& texture);
};

// The texel grid: the marker's line segments drawn once per cell in one instanced draw, each instance moved
// to its cell by the vertex stage. Root parameter 0: the matrix and the grid constants (88 bytes).
class CanvasGridD3D12 : public CanvasGridDX, public CanvasPassDX {
 public:
  struct VertexBlock {
    float view_projection_matrix[16];
    CanvasGridConstants grid;
  };
  static_assert(sizeof(VertexBlock) == 88);

  explicit CanvasGridD3D12(qel::GraphicsEngine* engine);
  ~CanvasGridD3D12() override;

  void CreateBuffers() override {}
  bool CreateRootSignature() override;
  bool LoadShaders() override;
  void CreateInputLayout() override;

  // Nothing is drawn for no instances, no columns, or vertices that are not whole 32-byte segments.
  void Render(const void* vertices, int32_t bytes, int32_t segments_per_instance, int32_t instances,
              int32_t first_instance) override;
};

}  // namespace dravolith
