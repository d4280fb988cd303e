#include "Qel/Areas/View.h"

#include "Qel/Threads/WindowThread.h"

namespace qel {

void View::RequestRedraw() {
  draw_queued_ = true;
  if (owner_thread_) {
    owner_thread_->AddDirtyRect(this);
    owner_thread_->RequestRedraw();
  }
}

void View::DrawIfNeeded(GraphicsEngine&, bool) { draw_queued_ = false; }

}  // namespace qel
