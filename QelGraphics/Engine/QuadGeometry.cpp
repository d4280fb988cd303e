/*
 * Builds line vertices for the drawing front end, and from them the outline of a rectangle with a
 * colour at each corner. The outline goes out as four separate lines, two vertices each, with
 * blended colours where the horizontal lines start and end inside the corners.
 */
#include "QelGraphics/Engine/QuadGeometry.h"

namespace qel {
namespace {

// Lines hit pixel centres from the top-left corner of a pixel.
constexpr float kPixelCentreNudge = 0.125f;

// The weights are not normalised here; the outline passes (width - 1) / width and 1 / width, which
// add up to 1.
Color Weigh(const Color& a, float wa, const Color& b, float wb) {
  return Color(a.red * wa + b.red * wb, a.green * wa + b.green * wb, a.blue * wa + b.blue * wb,
               a.alpha * wa + b.alpha * wb);
}

}  // namespace

TexturedVertex LineVertex(float x, float y, const Color& colour) {
  return {x, y, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, colour.red, colour.green, colour.blue, colour.alpha};
}

bool BuildQuadOutlineVertices(float x, float y, float width, float height, const Color& c0, const Color& c1,
                              const Color& c2, const Color& c3, TexturedVertex (&vertices)[8]) {
  // The edge colours weigh by 1 / width: a narrower outline has no edge to shade.
  if (!(width >= 1.0f) || !(height >= 1.0f)) return false;
  const float k = kPixelCentreNudge;
  // For x = 10 and width = 4, r is 0.75 and u is 0.25: left is 10.125, inner_left 11.125 and right
  // 13.125. The bottom line then starts with three quarters of c1 and one quarter of c2.
  const float r = (width - 1.0f) / width;
  const float u = 1.0f / width;
  const float left = x + k, right = x + width - 1.0f + k, inner_left = x + 1.0f + k;
  const float top = y + k, bottom = y + height + k, last_row = y + height - 1.0f + k;
  vertices[0] = LineVertex(left, top, c0);
  vertices[1] = LineVertex(left, bottom, c1);
  vertices[2] = LineVertex(inner_left, last_row, Weigh(c1, r, c2, u));
  vertices[3] = LineVertex(right, last_row, Weigh(c2, r, c1, u));
  vertices[4] = LineVertex(right, top, c3);
  vertices[5] = LineVertex(right, bottom, c2);
  vertices[6] = LineVertex(inner_left, top, Weigh(c0, r, c3, u));
  vertices[7] = LineVertex(right, top, Weigh(c3, r, c0, u));
  return true;
}

}  // namespace qel
