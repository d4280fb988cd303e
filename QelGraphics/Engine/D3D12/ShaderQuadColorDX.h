#pragma once
// The Direct3D 12 colour renderer of the drawing front end: rectangles with a colour per corner,
// triangles, lines and rectangle outlines in vertex colours, each its own draw. Vertices are 32 bytes
// (position, colour); the only constants are the matrix. The premultiply flag has no effect here: the
// vertex colour is drawn as it is.
#include <cstdint>

#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

namespace qel {

class ShaderQuadColorDX : public ShaderQuadDX, public QuadColorRenderer {
 public:
  struct ColourVertex {
    float x, y, z, w;
    float red, green, blue, alpha;
  };
  static_assert(sizeof(ColourVertex) == 32);

  // Compiles its two entries, builds its root signature and rings; see IsReady and GetError.
  explicit ShaderQuadColorDX(GraphicsEngine* engine);
  ~ShaderQuadColorDX() override;

  // One root constant-buffer view: the matrix.
  bool CreateRootSignature() override;
  bool LoadShaders() override { return CompileEntries(QuadShaderDX::kColor); }
  void CreateInputLayout() override;

  // A rectangle of zero or negative size uploads its (collapsed) vertices and draws nothing.
  void DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0, const Color& c1,
                const Color& c2, const Color& c3, bool premultiply) override;
  void DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Color& c0,
                    const Color& c1, const Color& c2, bool premultiply) override;
  void DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1, bool premultiply) override;
  // Nothing for a width or height below 1 (the edge colours divide by the width).
  void DrawQuadOutline(float x, float y, float width, float height, const Color& c0, const Color& c1,
                       const Color& c2, const Color& c3, bool premultiply) override;

  // The vertices as one draw of the toolkit primitive type (0 triangle list, 1 strip, 3 line list,
  // 4 line strip, 6 points).
  void Render(int32_t primitive_type, const ColourVertex* vertices, uint32_t count);
};

}  // namespace qel
