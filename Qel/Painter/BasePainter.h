#pragma once
// The window thread's painter: the stack of background layers under the view being drawn. This is the part
// the window thread calls; the layer stacks and their painting grow here.
#include "Qel/Areas/Geometry.h"

namespace qel {

class GraphicsEngine;
class WindowThread;

class BasePainter {
 public:
  explicit BasePainter(WindowThread* owner) : owner_(owner) {}
  BasePainter(const BasePainter&) = delete;
  BasePainter& operator=(const BasePainter&) = delete;

  // Paints the current background stack over the rectangle; nothing while the stack is empty.
  void PaintBackground(GraphicsEngine& engine, const Geometry& rectangle) {}
  WindowThread* GetOwner() const { return owner_; }

 private:
  WindowThread* owner_;
};

}  // namespace qel
