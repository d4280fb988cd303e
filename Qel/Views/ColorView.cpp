/*
 * Paints one colour and then the layout over it, keeping the colour both as a value for the quad
 * and as a paint layer for the content. SetColor replaces the two together, so they agree at the
 * next PaintContent.
 */
#include "Qel/Views/ColorView.h"

#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

std::unique_ptr<ColorLayer> ColorView::MakeLayer(const Color& colour) {
  // These blend factors suit premultiplied colours: the source is added as it is, and at an alpha
  // of 0.25 three quarters of the destination remain.
  return std::make_unique<ColorLayer>(colour, true, AlphaBlendState{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA});
}

ColorView::ColorView(const Color& colour, const char* file, int line) : colour_(colour), layer_(MakeLayer(colour)) {}

ColorView::~ColorView() = default;

void ColorView::SetColor(const Color& colour) {
  colour_ = colour;
  // The new layer is made before the old one goes, so a holder of the old pointer can tell them apart.
  std::unique_ptr<ColorLayer> layer = MakeLayer(colour);
  layer_ = std::move(layer);
  RequestRedraw();
}

void ColorView::PaintContent(GraphicsEngine& engine, bool force) {
  const Geometry r = GetLocalGeometry();
  engine.DrawColorQuad(0, 0, r.width, r.height, colour_);
  engine.PushClippingRectangle({r.x, r.y, r.width, r.height});
  BasePainter* painter = GetCurrentPainter();
  if (painter) painter->PushLayer(engine, r, layer_.get(), false);
  // Forced, because the quad has just painted over whatever the layout drew before.
  if (layout_) layout_->DrawIfNeeded(engine, true);
  if (painter) painter->PopLayers(1);
  engine.PopClippingRectangle();
}

}  // namespace qel
