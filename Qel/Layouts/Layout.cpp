#include "Qel/Layouts/Layout.h"

#include <algorithm>
#include <utility>

#include "Qel/Areas/View.h"
#include "Qel/Threads/WindowThread.h"

namespace qel {

Layout::Layout() { SetMinimumSize(1, 1); }

Layout::~Layout() {
  if (WindowThread* thread = LiveOwnerThread()) thread->RemoveFromRelayoutQueues(this);
  while (!children_.empty()) {
    Area* child = children_.back();
    Unlink(children_.size() - 1);
    child->DetachFromParent();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Children

void Layout::AddChild(size_t index, Area* child, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                      float percentage) {
  if (!child || child->GetParent() || IsChildOf(child)) return;
  child->SetStretchFactor(stretch);
  child->SetMinorPosition(minor_position);
  child->SetMinorSizePolicy(minor_size_policy);
  child->SetMinorSizePercentage(std::clamp(percentage, 1.0f, 100.0f));
  child->AttachToParent(this);
  std::array<sigc::connection, 2> connections;
  if (child->IsLayout()) {
    auto* layout = static_cast<Layout*>(child);
    connections[0] = layout->child_queue_draw.connect(sigc::mem_fun(*this, &Layout::ChildRequestedRedraw));
    connections[1] = layout->queue_draw.connect([this](Layout* area) { ChildRequestedRedraw(area); });
  } else if (child->IsView()) {
    connections[0] = static_cast<View*>(child)->queue_draw.connect([this](View* area) { ChildRequestedRedraw(area); });
  }
  const size_t position = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(position), child);
  child_connections_.insert(child_connections_.begin() + static_cast<ptrdiff_t>(position), connections);
  child_added.emit(this, child);
}

void Layout::Unlink(size_t index) {
  for (sigc::connection& connection : child_connections_[index]) connection.disconnect();
  children_.erase(children_.begin() + static_cast<ptrdiff_t>(index));
  child_connections_.erase(child_connections_.begin() + static_cast<ptrdiff_t>(index));
}

void Layout::RemoveChild(Area* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  child_removed.emit(this, child);
  // The slots may have changed the list.
  it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  Unlink(static_cast<size_t>(it - children_.begin()));
  child->DetachFromParent();
}

void Layout::Clear() {
  const std::vector<Area*> children = children_;
  for (Area* child : children) RemoveChild(child);
}

bool Layout::HasChild(const Area* child) const {
  return std::find(children_.begin(), children_.end(), child) != children_.end();
}

Area* Layout::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!HitTest(point, event_type)) return nullptr;
  for (Area* child : children_) {
    if (!child->IsVisible() || !child->GetSensitivity()) continue;
    if (Area* found = child->FindInputAreaAt(point, event_type)) return found;
  }
  return nullptr;
}

void Layout::Enable() {
  if (enabled_) return;
  enabled_ = true;
  enabled.emit();
  RequestRedraw(nullptr);
}

void Layout::Disable() {
  if (!enabled_) return;
  enabled_ = false;
  disabled.emit();
  RequestRedraw(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Redraw

void Layout::RequestRedraw(WindowThread* thread) {
  if (draw_queued_) return;
  InvalidateAncestorTextures();
  for (Area* child : children_) {
    if (child->IsView()) {
      static_cast<View*>(child)->RequestRedraw(thread);
    } else if (child->IsLayout()) {
      static_cast<Layout*>(child)->RequestRedraw(thread);
    }
  }
  draw_queued_ = true;
  // An empty layout has no view to wake the window thread, yet its background must be painted.
  if (WindowThread* target = thread ? thread : LiveOwnerThread()) target->RequestRedraw();
  queue_draw.emit(this);
}

void Layout::ChildRequestedRedraw(Area* area) {
  if (child_draw_requested_) return;
  child_draw_requested_ = true;
  child_queue_draw.emit(area);
}

void Layout::ResetDrawQueued() {
  for (Area* child : children_) {
    if (child->IsLayout()) {
      auto* layout = static_cast<Layout*>(child);
      if (layout->child_draw_requested_) layout->ResetDrawQueued();
    } else if (child->IsView()) {
      auto* view = static_cast<View*>(child);
      if (Layout* layout = view->GetLayout()) {
        layout->ResetDrawQueued();
        view->draw_queued_ = false;
        view->child_draw_requested_ = false;
      }
    }
  }
  draw_queued_ = false;
  child_draw_requested_ = false;
  texture_update_needed_ = false;
}

void Layout::ResetViewsDrawQueued() {
  for (Area* child : children_) {
    if (child->IsView()) static_cast<View*>(child)->ResetDrawQueued();
  }
}

void Layout::DrawIfNeeded(GraphicsEngine&, bool) { ResetDrawQueued(); }

}  // namespace qel
