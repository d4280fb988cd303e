#pragma once
// The geometry the engines of every interface share for the drawing front end's shapes.
#include "QelCore/Color.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

// A vertex of a line at (x, y) in the colour; no texture coordinate.
TexturedVertex LineVertex(float x, float y, const Color& colour);

// The eight vertices (four lines: left, bottom, right, top) of the outline of a rectangle, moved by
// 1/8 pixel so that the lines run through pixel centres. The vertical lines take the full height; the
// horizontal ones stop one pixel short of each corner, so that no corner pixel is drawn twice, with the
// colours a gradient between their corners has there. Corner colours run top-left, bottom-left,
// bottom-right, top-right. False, with nothing written, for a width or height below 1.
bool BuildQuadOutlineVertices(float x, float y, float width, float height, const Color& c0, const Color& c1,
                              const Color& c2, const Color& c3, TexturedVertex (&vertices)[8]);

}  // namespace qel
