#pragma once
// An area that places children. This is the part the window thread relies on as the window's main layout.
#include "Qel/Areas/Area.h"

namespace qel {

class GraphicsEngine;

class Layout : public Area {
  QEL_OBJECT_TYPE(Layout, Area)

 public:
  Layout() = default;

  // Queues a draw of the layout for the next frame and tells its window thread.
  virtual void RequestRedraw();
  bool IsDrawQueued() const { return draw_queued_; }
  // Draws when a draw was queued or when forced, then clears the mark.
  virtual void DrawIfNeeded(GraphicsEngine& engine, bool force);

 protected:
  bool draw_queued_ = false;
};

}  // namespace qel
