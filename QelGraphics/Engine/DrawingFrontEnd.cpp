// The engine's drawing operations: each chooses the renderer of the graphics interface in use (0 and 2
// the Direct3D 12 and Vulkan renderers, anything else OpenGL's) and hands its arguments on.
#include <cmath>
#include <cstring>

#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// Rejects NaN and both infinities but lets through finite values of whatever size, so it suits the
// line and outline calls, whose coordinates stay floats. A value about to become an integer needs
// the narrower test below.
bool AllFinite(std::initializer_list<float> values) {
  for (float value : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// Converting a float outside the int range to int is undefined, so such a value draws nothing.
bool FitsInt32(float value) { return value > -2147483904.0f && value < 2147483648.0f; }

// NaN fails both comparisons and is refused along with values that are too large. The lower limit
// is the next float below -2147483648, so -2147483648 itself passes, while at the top 2147483520,
// the largest float under 2^31, passes and 2147483648 does not.
bool TruncatesToInt32(std::initializer_list<float> values) {
  for (float value : values) {
    if (!FitsInt32(value)) return false;
  }
  return true;
}

// Drops the fraction toward zero, so 10.9 gives 10 and -0.5 gives 0. Call it only on values that
// have passed TruncatesToInt32.
int32_t Truncate(float value) { return static_cast<int32_t>(value); }

// Whether the bytes hold count elements of element_size bytes.
bool HoldsElements(std::span<const uint8_t> bytes, int32_t count, int64_t element_size) {
  // The product is taken in 64 bits because a large count would overflow 32: 20,000,000 triangles
  // of 144 bytes come to 2,880,000,000. A count of zero or less fails as well, and surplus bytes
  // at the end are accepted.
  return count > 0 && int64_t{count} * element_size <= static_cast<int64_t>(bytes.size());
}

}  // namespace

// Gives the same colour to the four corners, so plain and graded rectangles share one path to the
// renderers.
void GraphicsEngine::DrawColorQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& colour) {
  DrawQuadCornerColors(x, y, width, height, colour, colour, colour, colour);
}

// The corner order is top-left, bottom-left, bottom-right, top-right, and both renderer interfaces
// expect it. The last argument, false, leaves the premultiply flag off.
void GraphicsEngine::DrawQuadCornerColors(int32_t x, int32_t y, int32_t width, int32_t height, const Color& top_left,
                                          const Color& bottom_left, const Color& bottom_right,
                                          const Color& top_right) {
  if (IsD3DOrVulkan()) {
    if (renderers_.colour) {
      renderers_.colour->DrawQuad(x, y, width, height, top_left, bottom_left, bottom_right, top_right, false);
    }
  } else if (renderers_.opengl) {
    renderers_.opengl->RenderColorQuad(x, y, width, height, top_left, bottom_left, bottom_right, top_right, false);
  }
}

// Position and size are truncated separately, so the right edge can move by more than the left
// one: x 10.6 with width 5.6 becomes 10 and 5, ending at 15 instead of 16.2.
void GraphicsEngine::DrawTexturedQuad(float x, float y, float width, float height, DeviceTextureRef texture,
                                      const TexCoordTransform& transform, const Color& colour) {
  // Has to come before the conversions below. One unfit value drops the whole rectangle.
  if (!TruncatesToInt32({x, y, width, height})) return;
  DrawTexturedQuadWith(Truncate(x), Truncate(y), Truncate(width), Truncate(height), std::move(texture), transform,
                       colour, false);
}

// Takes integers, so it needs no range test, and differs from DrawTexturedQuad otherwise only in
// setting the premultiply flag.
void GraphicsEngine::DrawTexturedQuadPremultiplied(int32_t x, int32_t y, int32_t width, int32_t height,
                                                   DeviceTextureRef texture, const TexCoordTransform& transform,
                                                   const Color& colour) {
  DrawTexturedQuadWith(x, y, width, height, std::move(texture), transform, colour, true);
}

// Both textured-rectangle calls end here. The renderers take the transform by value, so whatever
// they compute in it stays out of the caller's copy. The texture reference is moved into the one
// renderer that runs; if there is none, it is released when this call returns.
void GraphicsEngine::DrawTexturedQuadWith(int32_t x, int32_t y, int32_t width, int32_t height,
                                          DeviceTextureRef texture, const TexCoordTransform& transform,
                                          const Color& colour, bool premultiply) {
  if (IsD3DOrVulkan()) {
    if (renderers_.textured) {
      renderers_.textured->DrawTexturedQuad(x, y, width, height, std::move(texture), transform, colour, premultiply);
    }
  } else if (renderers_.opengl) {
    renderers_.opengl->RenderTexturedQuad(x, y, width, height, std::move(texture), transform, colour, premultiply);
  }
}

void GraphicsEngine::DrawTexturedTriangles(std::span<const uint8_t> vertices, int32_t triangle_count,
                                           DeviceTextureRef texture) {
  // The renderers receive a bare pointer with no length, so the bound has to be settled here. A
  // triangle takes 3 * 48 = 144 bytes: two triangles need 288, and a span of 287 draws nothing at
  // all rather than one triangle.
  if (!HoldsElements(vertices, triangle_count, 3 * sizeof(TexturedVertex))) return;
  if (IsD3DOrVulkan()) {
    if (renderers_.textured) {
      renderers_.textured->DrawTexturedTriangles(vertices.data(), triangle_count, std::move(texture), false);
    }
  } else if (renderers_.opengl) {
    renderers_.opengl->RenderTexturedTriangles(vertices.data(), triangle_count, std::move(texture), false);
  }
}

// Only the Direct3D 12 and Vulkan renderer takes a premultiply flag here, and it is passed as
// false; the OpenGL call has no such parameter.
void GraphicsEngine::DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                              DeviceTextureRef texture, const TexCoordTransform& transform,
                                              const Color& colour) {
  if (IsD3DOrVulkan()) {
    if (renderers_.textured) {
      renderers_.textured->DrawColorModTexAlphaQuad(x, y, width, height, std::move(texture), transform, colour,
                                                    false);
    }
  } else if (renderers_.opengl) {
    renderers_.opengl->RenderColorModTexAlphaQuad(x, y, width, height, std::move(texture), transform, colour);
  }
}

// Drawn through OpenGL alone: on interfaces 0 and 2 the call returns without drawing, so a caller
// can't count on output there.
void GraphicsEngine::DrawHeatmapQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture) {
  if (IsD3DOrVulkan() || !renderers_.opengl) return;
  renderers_.opengl->RenderHeatmapQuad(x, y, width, height, std::move(texture));
}

// Like the heatmap, this has an effect on the OpenGL path only. The transform is copied into the
// call, and the mode is handed on as given.
void GraphicsEngine::DrawLayerBlendQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                        DeviceTextureRef texture, const TexCoordTransform& transform,
                                        const Color& background, const Color& foreground, LayerBlendMode mode) {
  if (IsD3DOrVulkan() || !renderers_.opengl) return;
  renderers_.opengl->RenderLayerBlendQuad(x, y, width, height, std::move(texture), transform, background,
                                          foreground, mode);
}

void GraphicsEngine::DrawLine(float x0, float y0, float x1, float y1, const Color& colour) {
  DrawLineTwoColors(x0, y0, x1, y1, colour, colour);
}

void GraphicsEngine::DrawLineTwoColors(float x0, float y0, float x1, float y1, const Color& start,
                                       const Color& end) {
  DrawLineWith(x0, y0, x1, y1, start, end, false);
}

void GraphicsEngine::DrawLineTwoColorsPremultiplied(float x0, float y0, float x1, float y1, const Color& start,
                                                    const Color& end) {
  DrawLineWith(x0, y0, x1, y1, start, end, true);
}

// The line calls meet here, differing only in their colours and the premultiply flag. Finite
// coordinates are enough, as nothing is converted to an integer.
void GraphicsEngine::DrawLineWith(float x0, float y0, float x1, float y1, const Color& start, const Color& end,
                                  bool premultiply) {
  if (!AllFinite({x0, y0, x1, y1})) return;
  if (IsD3DOrVulkan()) {
    if (renderers_.colour) renderers_.colour->DrawLine(x0, y0, x1, y1, start, end, premultiply);
  } else if (renderers_.opengl) {
    renderers_.opengl->DrawLine(x0, y0, x1, y1, start, end, premultiply);
  }
}

// The count is of vertices, not segments: one segment needs two vertices, or 96 bytes. Unlike the
// triangle list above, this passes true for the premultiply flag.
void GraphicsEngine::DrawLineList(std::span<const uint8_t> vertices, int32_t vertex_count) {
  if (IsD3DOrVulkan() || !renderers_.opengl) return;
  if (!HoldsElements(vertices, vertex_count, sizeof(TexturedVertex))) return;
  renderers_.opengl->DrawLineList(vertices.data(), vertex_count, true);
}

void GraphicsEngine::DrawQuadOutline(float x, float y, float width, float height, const Color& colour) {
  if (!AllFinite({x, y, width, height})) return;
  if (IsD3DOrVulkan()) {
    if (renderers_.colour) {
      renderers_.colour->DrawQuadOutline(x, y, width, height, colour, colour, colour, colour, false);
    }
  } else if (renderers_.opengl) {
    renderers_.opengl->DrawQuadOutline(x, y, width, height, colour, colour, colour, colour, false);
  }
}

// OpenGL has a separate entry for outlines with differing corners, and that one takes no
// premultiply flag. The one-colour outline above uses the general entry on both paths.
void GraphicsEngine::DrawQuadOutlineCornerColors(float x, float y, float width, float height, const Color& top_left,
                                                 const Color& bottom_left, const Color& bottom_right,
                                                 const Color& top_right) {
  if (!AllFinite({x, y, width, height})) return;
  if (IsD3DOrVulkan()) {
    if (renderers_.colour) {
      renderers_.colour->DrawQuadOutline(x, y, width, height, top_left, bottom_left, bottom_right, top_right, false);
    }
  } else if (renderers_.opengl) {
    renderers_.opengl->DrawVertexColorQuadOutline(x, y, width, height, top_left, bottom_left, bottom_right,
                                                  top_right);
  }
}

// Integer corners can't be NaN or infinite, so there is no test before the draw.
void GraphicsEngine::DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  const Color& colour) {
  if (IsD3DOrVulkan()) {
    if (renderers_.colour) renderers_.colour->DrawTriangle(x0, y0, x1, y1, x2, y2, colour, colour, colour, false);
  } else if (renderers_.opengl) {
    renderers_.opengl->DrawVertexColorTriangle(x0, y0, x1, y1, x2, y2, colour, colour, colour);
  }
}

// Writes one rectangle as six vertices, 288 bytes, and returns the offset for the next, so calls
// can be chained. Without room it returns the offset unchanged and leaves the buffer alone: in 600
// bytes, calls from 0 return 288, then 576, then 576 again.
int32_t GraphicsEngine::AppendTexturedQuadVertices(std::span<uint8_t> buffer, int32_t offset, float x, float y,
                                                   float width, float height, DeviceTextureRef texture,
                                                   TexCoordTransform transform, const Color& colour) {
  if (offset < 0 || int64_t{offset} + kTexturedQuadBytes > static_cast<int64_t>(buffer.size())) return offset;
  TexturedVertex vertices[6];
  if (AllFinite({x, y, width, height}) && TruncatesToInt32({width, height})) {
    // Only the texture coordinates are worked out from whole sizes; the corners keep their
    // fractions. A width of 10.7 is passed here as 10, yet the right edge lies at x + 10.7.
    ComputeTexCoords(Truncate(width), Truncate(height), texture.Get(), transform);
    const float x1 = x + width;
    const float y1 = y + height;
    const float u0 = transform.u0, v0 = transform.v0, u1 = transform.u1, v1 = transform.v1;
    // Two triangles share the diagonal from top-left to bottom-right. For a 10 by 20 rectangle at
    // the origin they are (0,0), (0,20), (10,20) and (0,0), (10,20), (10,0).
    const float corners[6][4] = {
        {x, y, u0, v0}, {x, y1, u0, v1}, {x1, y1, u1, v1}, {x, y, u0, v0}, {x1, y1, u1, v1}, {x1, y, u1, v0},
    };
    for (int i = 0; i < 6; ++i) {
      vertices[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, corners[i][2], corners[i][3], 0.0f, 0.0f,
                     colour.red, colour.green, colour.blue, colour.alpha};
    }
  } else {
    // Unusable numbers still fill their slot, with six vertices at one point that cover no area.
    // The offset advances as usual, so a caller that counts rectangles stays in step with the
    // buffer.
    for (TexturedVertex& vertex : vertices) {
      vertex = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, colour.red, colour.green, colour.blue, colour.alpha};
    }
  }
  // A byte copy works at whatever offset the caller has reached, with no need for float alignment.
  std::memcpy(buffer.data() + offset, vertices, sizeof(vertices));
  return offset + kTexturedQuadBytes;
}

}  // namespace qel
