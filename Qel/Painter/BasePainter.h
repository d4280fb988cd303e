#pragma once
// The window thread's painter: the stack of background layers under the view being drawn. This is the part
// the window thread calls; the layer stacks and their painting grow here.
#include <cstdint>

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
  // Every view's drawing is bracketed by these: the layers under the view are saved and the view starts
  // with an empty stack, which the pop gives back.
  void PushBackgroundStack() { ++saved_stacks_; }
  void PopBackgroundStack() {
    if (saved_stacks_ > 0) --saved_stacks_;
  }
  int32_t GetSavedStackCount() const { return saved_stacks_; }
  WindowThread* GetOwner() const { return owner_; }

 private:
  WindowThread* owner_;
  int32_t saved_stacks_ = 0;
};

}  // namespace qel
