#pragma once
// The OpenGL renderers of lines, rectangle outlines, prepared textured triangles and the canvas's
// pixel-grid markers. They share the frame of the quad renderers (a program, a vertex array per
// program, a persistently mapped ring, the engine's uniform rings) but reserve whole lists at once.
// A list longer than one ring buffer is drawn in batches that each fit, so nothing is ever written
// past a reservation.
#include <cstdint>

#include "QelCore/Color.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/QuadGeometry.h"
#include "QelGraphics/Engine/OpenGL/ShaderQuad.h"

namespace qel {

// Lists of primitives copied into a ring and drawn in batches.
class ShaderPrimitiveList : public ShaderQuad {
 protected:
  using ShaderQuad::ShaderQuad;

  // Draws primitive_count primitives of the ring's type from vertices of vertex_size bytes as mode, one
  // batch per ring buffer at most, with the view-projection matrix and the pixel record bound for each.
  // A texture (when given) goes to unit 0. Stops at the first batch the ring refuses.
  void DrawBatches(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer& ring,
                   const QuadProgram& program, int32_t vertex_size, const uint8_t* vertices, int32_t primitive_count,
                   uint32_t mode, const void* pixel_data, int32_t pixel_size, const DeviceTextureRef& texture);
};

// Lines in vertex colours through the colour pixel stage (premultiplication, the disabled look).
class ShaderLineColor : public ShaderPrimitiveList {
 public:
  explicit ShaderLineColor(GraphicsEngineOpenGL& engine);
  ~ShaderLineColor() override;

  void DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1, int32_t premultiply);
  // One segment per vertex pair of count vertices in the TexturedVertex layout (texture coordinates not
  // read); an odd last vertex is dropped.
  void DrawLineList(const uint8_t* vertices, int32_t count, int32_t premultiply);
  // Nothing for a width or height below 1.
  void DrawQuadOutline(float x, float y, float width, float height, const Color& c0, const Color& c1,
                       const Color& c2, const Color& c3, int32_t premultiply);

  const IOpenGLPersistentlyMappedPrimitiveBuffer* GetRing() const { return ring_.Get(); }

 private:
  void BuildProgram();

  QuadProgram program_;
  QuadVertexArray vertex_array_;
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
};

// Prepared textured triangles, three TexturedVertex each, with the texture kinds, programs and array
// slice of ShaderQuadTex (whose programs it draws with); a vertex array per kind over one triangle ring,
// all made on the first draw.
class ShaderTriangleTex : public ShaderPrimitiveList {
 public:
  ShaderTriangleTex(GraphicsEngineOpenGL& engine, ShaderQuadTex& quads);
  ~ShaderTriangleTex() override;

  // A texture of no kind draws nothing; the reference is released either way.
  void Render(const uint8_t* vertices, int32_t count, DeviceTextureRef texture, int32_t premultiply);

 private:
  ShaderQuadTex& quads_;
  QuadVertexArray vertex_arrays_[ShaderQuadTex::kKindCount];
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
};

// The canvas's pixel-grid markers: a cross five pixels wide and high over the pixel at each grid point,
// shading from colour A at its top and left ends to B at its bottom and right ends, all drawn by one
// instanced draw of four vertices. Blends one / one minus source alpha and leaves blending off.
class ShaderRenderGrid : public ShaderQuad {
 public:
  explicit ShaderRenderGrid(GraphicsEngineOpenGL& engine);
  ~ShaderRenderGrid() override;

  // Instance k marks the point (k mod grid_width, k / grid_width); the colours' own alpha is replaced by
  // alpha. Nothing for a grid width, height or instance count of 0 or less.
  void Render(int32_t grid_width, int32_t grid_height, int32_t grid_x, int32_t grid_y, int32_t grid_texel_size,
              float texel_scale, float alpha, int32_t instance_count, const Color& a, const Color& b,
              int32_t premultiply);

 private:
  QuadProgram program_;
  QuadVertexArray vertex_array_;
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
};

}  // namespace qel
