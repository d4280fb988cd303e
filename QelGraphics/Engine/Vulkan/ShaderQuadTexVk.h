#pragma once
// The Vulkan textured renderer of the drawing front end: textured rectangles tinted by a colour,
// prepared textured triangles, and rectangles in a colour whose coverage is the texture's alpha. Every
// draw samples with the renderer's own sampler (trilinear minification, linear magnification, repeat),
// whatever wraps and filters the texture-coordinate record asks for. Vertices are 48 bytes (position,
// texture coordinate, colour); the pixel block holds the premultiply and disabled-look flags and the
// array slice.
//
// Only 2D textures of a format a float sampler reads are drawn; any other is drawn as nothing, with one
// log line.
#include <cstdint>

#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadVk.h"

namespace qel {

class ShaderQuadTexVk : public ShaderQuadVk, public QuadTexRenderer {
 public:
  struct PixelBlock {
    uint32_t b_premultiply_alpha;
    uint32_t b_ui_disabled;
    float array_slice;
    uint32_t padding;
  };
  static_assert(sizeof(PixelBlock) == 16);

  // Triangles of one draw: eight draws in flight stage well under two pages of the vertex ring.
  static constexpr int32_t kMaxTrianglesPerDraw = 1024;

  explicit ShaderQuadTexVk(GraphicsEngine* engine);
  ~ShaderQuadTexVk() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  // A rectangle of zero or negative size uploads its (collapsed) vertices and draws nothing.
  void DrawTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                        TexCoordTransform transform, const Color& colour, bool premultiply) override;
  void DrawTexturedTriangles(const uint8_t* vertices, int32_t triangle_count, DeviceTextureRef texture,
                             bool premultiply) override;
  void DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                TexCoordTransform transform, const Color& colour, bool premultiply) override;

  const PixelBlock& GetPixelBlock() const { return pixel_; }
  const ObjectRef<IOpenGLSampler>& GetSampler() const { return sampler_; }
  // Whether the renderer draws from the texture: a 2D texture with an image whose texels read as floats.
  static bool CanSample(const IOpenGLBaseTexture& texture);

 private:
  void DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const DeviceTextureRef& texture,
                TexCoordTransform& transform, const Color& colour, bool premultiply, const char* pixel_entry);
  bool CheckTexture(const DeviceTextureRef& texture, const char* caller) const;

  PixelBlock pixel_{};
};

}  // namespace qel
