#include "Qel/Layouts/Layout.h"

#include "Qel/Threads/WindowThread.h"

namespace qel {

void Layout::RequestRedraw() {
  draw_queued_ = true;
  if (owner_thread_) owner_thread_->RequestRedraw();
}

void Layout::DrawIfNeeded(GraphicsEngine&, bool) { draw_queued_ = false; }

}  // namespace qel
