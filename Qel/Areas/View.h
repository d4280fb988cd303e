#pragma once
// A widget that draws itself. Redraws are requested, not performed: the next frame repaints what asked.
#include "Qel/Areas/InputArea.h"

namespace qel {

class GraphicsEngine;

class View : public InputArea {
  QEL_OBJECT_TYPE(View, InputArea)

 public:
  View() = default;

  // Marks the view for the next frame and tells its window thread.
  virtual void RequestRedraw();
  bool IsRedrawNeeded() const { return draw_queued_; }
  // True for views that lay out their content without redrawing themselves.
  virtual bool SkipsRedrawOnRelayout() const { return false; }
  // Draws when a redraw was queued or when forced, then clears the mark.
  virtual void DrawIfNeeded(GraphicsEngine& engine, bool force);

 protected:
  bool draw_queued_ = false;
};

}  // namespace qel
