#pragma once
// An area that places children: the ordered child list (each child holds one reference taken when it is
// attached), hit testing through the children, and redraw requests passed both ways. Sizing, paddings and
// drawing of the children grow here with the linear layouts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "Qel/Areas/Area.h"

namespace qel {

class GraphicsEngine;
class View;

class Layout : public Area {
  QEL_OBJECT_TYPE(Layout, Area)

 public:
  Layout();
  // Leaves the relayout queues and detaches every child, which deletes the ones nobody else holds.
  ~Layout() override;

  // ---- Children ----
  // Nothing for null, this layout, an area that has a parent, or one this layout lies inside (which would
  // make a cycle). Index 0 puts the child first, k before the present k-th child, anything larger at the
  // end. The percentage is clamped to 1..100.
  void AddChild(size_t index, Area* child, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                float percentage);
  // Emits child_removed, then detaches the child; nothing for an area that is not a child.
  virtual void RemoveChild(Area* child);
  virtual void Clear();
  virtual bool HasChild(const Area* child) const;
  virtual bool IsEmpty() const { return children_.empty(); }
  const std::vector<Area*>& GetChildren() const { return children_; }
  size_t GetChildCount() const { return children_.size(); }

  // Null unless the layout's own hit test passes; then the first answer of its visible, sensitive
  // children in list order. A layout never answers itself.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  void Enable() override;
  void Disable() override;
  void NotifyParentLayout(int32_t) override {}

  // ---- Redraw ----
  // Once per frame: every child view and layout is queued too, then queue_draw.
  virtual void RequestRedraw(WindowThread* thread = nullptr);
  // Once per frame: child_queue_draw.
  virtual void ChildRequestedRedraw(Area* area);
  // After a frame: clears the flags of this layout and, through the child views' layouts, below it.
  virtual void ResetDrawQueued();
  // View::ResetDrawQueued on every child that is a view.
  void ResetViewsDrawQueued();
  bool IsDrawQueued() const { return draw_queued_; }
  bool IsChildDrawRequested() const { return child_draw_requested_; }
  // Draws when a draw was queued or when forced, then clears the mark.
  virtual void DrawIfNeeded(GraphicsEngine& engine, bool force);

  sigc::signal<void, Layout*> queue_draw;
  sigc::signal<void, Area*> child_queue_draw;
  sigc::signal<void, Layout*, Area*> child_added;
  sigc::signal<void, Layout*, Area*> child_removed;

 protected:
  bool draw_queued_ = false;
  bool child_draw_requested_ = false;

 private:
  // Takes the child out of the list with the connections that tell this layout of its redraws.
  void Unlink(size_t index);

  std::vector<Area*> children_;
  // Per child, in the same order: the connections to its queue-draw signals.
  std::vector<std::array<sigc::connection, 2>> child_connections_;
};

}  // namespace qel
