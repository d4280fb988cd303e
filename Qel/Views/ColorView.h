#pragma once
// A view filled with one colour, which is also the paint-layer background of its content: while its layout
// draws, the colour is the painter's newest layer.
#include <memory>

#include "Qel/Areas/View.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelCore/Color.h"

namespace qel {

class ColorView : public View {
  QEL_OBJECT_TYPE(ColorView, View)

 public:
  explicit ColorView(const Color& colour, const char* file = nullptr, int line = 0);
  ~ColorView() override;

  const Color& GetColor() const { return colour_; }
  // Always makes a new layer and asks for a redraw, also for the colour it has.
  void SetColor(const Color& colour);
  // The view keeps it.
  ColorLayer* GetPaintLayer() const { return layer_.get(); }

  void Draw(GraphicsEngine&, bool) override {}
  // The colour on every call, forced or not, then the layout with the colour pushed as its background.
  void PaintContent(GraphicsEngine& engine, bool force) override;

 private:
  static std::unique_ptr<ColorLayer> MakeLayer(const Color& colour);

  Color colour_;
  std::unique_ptr<ColorLayer> layer_;
};

}  // namespace qel
