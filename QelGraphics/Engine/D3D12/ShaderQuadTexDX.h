#pragma once
// The Direct3D 12 textured renderer of the drawing front end: textured rectangles tinted by a colour,
// prepared textured triangles, and rectangles in a colour whose coverage is the texture's alpha. Quads
// sample with the sampler of their texture-coordinate record's wraps and filters, triangles with that of a
// default record (repeat, nearest). Vertices are 48 bytes (position, texture coordinate, colour); the
// pixel constants hold the premultiply flag, the array slice and the disabled-look flag, which dims the
// tinted texel's colour to 80 % as the other interfaces do.
//
// Only 2D textures of a format a float sampler reads are drawn; any other is drawn as nothing, with one
// log line.
#include <cstdint>

#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

namespace qel {

class ShaderQuadTexDX : public ShaderQuadDX, public QuadTexRenderer {
 public:
  struct PixelConstants {
    uint32_t b_premultiply_alpha;
    float array_slice;
    uint32_t b_ui_disabled;
  };
  // Triangles of one draw, so that a long list never asks a ring for more than a page.
  static constexpr int32_t kMaxTrianglesPerDraw = 1024;

  // Compiles its three entries, builds its root signature and rings; see IsReady and GetError.
  explicit ShaderQuadTexDX(GraphicsEngine* engine);
  ~ShaderQuadTexDX() override;

  bool CreateRootSignature() override { return CreateTexturedRootSignature(); }
  bool LoadShaders() override { return CompileEntries(QuadShaderDX::kTexture); }
  void CreateInputLayout() override;

  // A rectangle of zero or negative size uploads its (collapsed) vertices and draws nothing.
  void DrawTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                        TexCoordTransform transform, const Color& colour, bool premultiply) override;
  void DrawTexturedTriangles(const uint8_t* vertices, int32_t triangle_count, DeviceTextureRef texture,
                             bool premultiply) override;
  void DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                TexCoordTransform transform, const Color& colour, bool premultiply) override;

  const PixelConstants& GetPixelConstants() const { return pixel_; }

 private:
  void DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const DeviceTextureRef& texture,
                TexCoordTransform& transform, const Color& colour, bool premultiply, const char* pixel_entry);
  uint32_t DisabledFlag() const;

  PixelConstants pixel_{1u, 0.0f, 0u};
};

}  // namespace qel
