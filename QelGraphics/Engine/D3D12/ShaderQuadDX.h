#pragma once
// What the Direct3D 12 quad passes (colour, textured, function graph) share on top of the drawing base:
// their shaders compiled from the embedded HLSL, the textured quad's root signature (which the function
// graph shares), a vertex and a constant ring pair, and the per-draw streaming of vertices and of the
// 256-byte constant ranges (the engine's projection x model-view as it stores it, rows in memory order).
//
// A pass whose shaders do not compile, or whose files cannot be read, is not ready and tells why
// (GetError); the graphics engine shows that text at start-up.
#include <cstdint>

#include "QelCore/Matrix4.h"
#include "QelGraphics/Device/D3D12/BaseGraphicsDX.h"
#include "QelGraphics/Engine/D3D12/QuadShadersDX.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

class CPUResourceManagerDX;
class GPUResourceManagerDX;

class ShaderQuadDX : public BaseGraphicsDX {
 public:
  // Every constant range is one constant-buffer view's worth.
  static constexpr uint32_t kConstantRangeBytes = 256;

  ~ShaderQuadDX() override;

  void CreateBuffers() override {}
  void PostDraw() override {}
  void PostExecute() override {}

  // Whether the quad passes draw from the texture: a 2D texture with a shader-resource view whose texels
  // read as floats.
  static bool CanSample(const IOpenGLBaseTexture& texture);
  // The matrix of the last draw.
  const Matrix4& GetMatrix() const { return matrix_; }

 protected:
  explicit ShaderQuadDX(GraphicsEngine* engine);

  // Compiles every entry of the shader: the first into the vertex-shader blobs, the others into the
  // pixel-shader blobs; the first failure leaves the pass not ready with the compiler's text.
  bool CompileEntries(QuadShaderDX shader);
  // Two root constant-buffer views (b0, b1), an SRV table (t0) and a sampler table (s0) for the pixel
  // shader.
  // With extra, one more pixel-visible parameter after the sampler table (a pass's own buffer).
  bool CreateTexturedRootSignature(const D3D12_ROOT_PARAMETER1* extra = nullptr);
  // The vertex and constant rings.
  void CreateRings();
  // The vertices streamed and made the draw's vertex buffer; false when a ring has no range.
  bool UploadVertices(const void* vertices, uint32_t bytes, uint32_t stride, uint32_t count);
  // A 256-byte range holding the bytes; 0 when a ring has no range.
  D3D12_GPU_VIRTUAL_ADDRESS StreamConstants(const void* data, uint32_t bytes);
  // The engine's matrix in a constant range; 0 when a ring has no range.
  D3D12_GPU_VIRTUAL_ADDRESS StreamMatrix();
  // The draw of a textured pass: the texture made a pixel-shader resource, the matrix and the pixel
  // constants streamed, the root signature, both heaps and the four parameters recorded, and Draw. Nothing
  // is drawn without a current sampler (a full sampler heap).
  bool DrawTextured(IOpenGLBaseTexture& texture, const void* pixel_constants, uint32_t pixel_bytes);
  // Logs (under the caller's name) and answers false for a texture the pass cannot sample.
  bool CheckTexture(const DeviceTextureRef& texture, const char* caller) const;

  Matrix4 matrix_;
  CPUResourceManagerDX* vertex_upload_ = nullptr;
  CPUResourceManagerDX* constant_upload_ = nullptr;
  GPUResourceManagerDX* vertex_ring_ = nullptr;
  GPUResourceManagerDX* constant_ring_ = nullptr;
};

}  // namespace qel
