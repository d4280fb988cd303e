#pragma once
// The textured strip the canvas's full-quad passes draw on every interface that takes vertices from the CPU.
#include <array>
#include <cstdint>

#include "QelCore/Color.h"
#include "QelCore/Object.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace dravolith {

using CanvasQuadVertices = std::array<qel::TexturedVertex, 4>;

// A strip of the source over x..x + width, y..y + height, read through the transform.
inline CanvasQuadVertices MakeCanvasQuadVertices(int32_t x, int32_t y, int32_t width, int32_t height,
                                                 const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                                                 const qel::TexCoordTransform& transform, const qel::Color& c) {
  qel::TexCoordTransform coordinates = transform;
  qel::ComputeTexCoords(width, height, source.Get(), coordinates);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(int64_t{x} + width), bottom = static_cast<float>(int64_t{y} + height);
  const float u0 = coordinates.u0, v0 = coordinates.v0, u1 = coordinates.u1, v1 = coordinates.v1;
  return {{{left, bottom, 0.0f, 1.0f, u0, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
           {right, bottom, 0.0f, 1.0f, u1, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
           {left, top, 0.0f, 1.0f, u0, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
           {right, top, 0.0f, 1.0f, u1, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha}}};
}

}  // namespace dravolith
