#pragma once
// Paint layers fill a rectangle. Layers are passed by pointer and never adopted: every receiver keeps its own
// Clone, and the caller keeps and deletes what it passed.
#include <memory>

#include "QelCore/Color.h"

namespace qel {

class AbstractPaintLayer {
 public:
  virtual ~AbstractPaintLayer() = default;
  virtual std::unique_ptr<AbstractPaintLayer> Clone() const = 0;
};

// A layer of one colour.
class ColorLayer : public AbstractPaintLayer {
 public:
  explicit ColorLayer(const Color& colour) : colour_(colour) {}
  std::unique_ptr<AbstractPaintLayer> Clone() const override { return std::make_unique<ColorLayer>(*this); }
  const Color& GetColor() const { return colour_; }

 private:
  Color colour_;
};

}  // namespace qel
