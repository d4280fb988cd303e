#pragma once
// The renderers behind the engine's drawing operations. Direct3D 12 and Vulkan engines supply a colour,
// a textured and two blur renderers of one shape; the OpenGL engine supplies its quad, line and
// vertex-colour programs through one interface of its own. The engine only chooses among them and hands
// the arguments on; a renderer that is not there draws nothing.
#include <cstdint>

#include "QelCore/Color.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {

// The vertex of textured triangles and line lists: 48 bytes of 32-bit floats, in this order. Vertex
// lists travel as bytes in this layout.
struct TexturedVertex {
  float x, y, z, w;
  float u, v, s, t;
  float red, green, blue, alpha;
};
static_assert(sizeof(TexturedVertex) == 48);
inline constexpr int32_t kTexturedQuadBytes = 6 * static_cast<int32_t>(sizeof(TexturedVertex));

// The layer-blend functions; kLayerBlendNone asks for no blending and is never drawn.
enum LayerBlendMode : int32_t {
  LAYER_BLEND_NORMAL = 0,
  LAYER_BLEND_DARKEN,
  LAYER_BLEND_MULTIPLY,
  LAYER_BLEND_COLOR_BURN,
  LAYER_BLEND_LINEAR_BURN,
  LAYER_BLEND_LIGHTEN,
  LAYER_BLEND_SCREEN,
  LAYER_BLEND_COLOR_DODGE,
  LAYER_BLEND_LINEAR_DODGE,
  LAYER_BLEND_OVERLAY,
  LAYER_BLEND_SOFT_LIGHT,
  LAYER_BLEND_HARD_LIGHT,
  LAYER_BLEND_VIVID_LIGHT,
  LAYER_BLEND_LINEAR_LIGHT,
  LAYER_BLEND_PIN_LIGHT,
  LAYER_BLEND_HARD_MIX,
  LAYER_BLEND_DIFFERENCE,
  LAYER_BLEND_EXCLUSION,
  LAYER_BLEND_SUBSTRACT,
  LAYER_BLEND_AVERAGE,
  LAYER_BLEND_ADD,
  LAYER_BLEND_NEGATION,
  LAYER_BLEND_REFLECT,
  LAYER_BLEND_GLOW,
  LAYER_BLEND_PHOENIX,
  kLayerBlendNone = 25,
};

using DeviceTextureRef = ObjectRef<IOpenGLBaseTexture>;

// Corner colours run top-left, bottom-left, bottom-right, top-right. A renderer given a texture by value
// owns that reference until it returns. Positions are in the engine's model-view space.
class QuadColorRenderer {
 public:
  virtual ~QuadColorRenderer() = default;
  virtual void DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& top_left,
                        const Color& bottom_left, const Color& bottom_right, const Color& top_right,
                        bool premultiply) = 0;
  virtual void DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Color& c0,
                            const Color& c1, const Color& c2, bool premultiply) = 0;
  virtual void DrawLine(float x0, float y0, float x1, float y1, const Color& start, const Color& end,
                        bool premultiply) = 0;
  virtual void DrawQuadOutline(float x, float y, float width, float height, const Color& top_left,
                               const Color& bottom_left, const Color& bottom_right, const Color& top_right,
                               bool premultiply) = 0;
};

class QuadTexRenderer {
 public:
  virtual ~QuadTexRenderer() = default;
  virtual void DrawTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                TexCoordTransform transform, const Color& colour, bool premultiply) = 0;
  // triangle_count * 3 vertices of the TexturedVertex layout.
  virtual void DrawTexturedTriangles(const uint8_t* vertices, int32_t triangle_count,
                                     DeviceTextureRef texture, bool premultiply) = 0;
  virtual void DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                        TexCoordTransform transform, const Color& colour, bool premultiply) = 0;
};

// One direction of a separable Gaussian blur of a 2D texture drawn as a quad.
class QuadBlurRenderer {
 public:
  virtual ~QuadBlurRenderer() = default;
  virtual void Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                      TexCoordTransform transform, float sigma) = 0;
};

class OpenGLRenderers {
 public:
  virtual ~OpenGLRenderers() = default;
  virtual void RenderColorQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& top_left,
                               const Color& bottom_left, const Color& bottom_right, const Color& top_right,
                               bool premultiply) = 0;
  virtual void RenderTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                  TexCoordTransform transform, const Color& colour, bool premultiply) = 0;
  virtual void RenderTexturedTriangles(const uint8_t* vertices, int32_t triangle_count,
                                       DeviceTextureRef texture, bool premultiply) = 0;
  virtual void RenderColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                          DeviceTextureRef texture, TexCoordTransform transform,
                                          const Color& colour) = 0;
  virtual void RenderHeatmapQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture) = 0;
  virtual void RenderLayerBlendQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                    TexCoordTransform transform, const Color& background, const Color& foreground,
                                    LayerBlendMode mode) = 0;
  virtual void DrawLine(float x0, float y0, float x1, float y1, const Color& start, const Color& end,
                        bool premultiply) = 0;
  // One segment per vertex pair, vertices of the TexturedVertex layout (coordinates not read).
  virtual void DrawLineList(const uint8_t* vertices, int32_t vertex_count, bool premultiply) = 0;
  virtual void DrawQuadOutline(float x, float y, float width, float height, const Color& top_left,
                               const Color& bottom_left, const Color& bottom_right, const Color& top_right,
                               bool premultiply) = 0;
  virtual void DrawVertexColorQuadOutline(float x, float y, float width, float height, const Color& top_left,
                                          const Color& bottom_left, const Color& bottom_right,
                                          const Color& top_right) = 0;
  virtual void DrawVertexColorTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       const Color& c0, const Color& c1, const Color& c2) = 0;
};

// What an engine subclass lends the front end; the subclass owns the renderers.
struct EngineRenderers {
  QuadColorRenderer* colour = nullptr;  // interfaces 0 and 2
  QuadTexRenderer* textured = nullptr;
  QuadBlurRenderer* blur_horizontal = nullptr;
  QuadBlurRenderer* blur_vertical = nullptr;
  OpenGLRenderers* opengl = nullptr;  // every other interface
};

}  // namespace qel
