#pragma once
// An area that places children: the ordered child list (each child holds one reference taken when it is
// attached) with the properties the linear layouts read, four paddings, the gap between children and the
// content-stacking mode. It hit-tests through its children, draws those inside the visible region and
// passes redraw requests both ways. SpaceLayout is an empty spacer with a minimum and maximum size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "Qel/Areas/Area.h"
#include "Qel/Threads/FiringSignal.h"

namespace qel {

class GraphicsEngine;
class View;

// Where a linear layout puts its run of children along its axis.
enum ContentStacking : int32_t {
  STACK_CENTER = 0,
  STACK_START = 1,
  STACK_END = 2,
  // Half of each child's share of the free space before it, half after it.
  STACK_SPREAD = 3,
};

// Where a child smaller than the inner cross size sits; any other value centres.
enum MinorPosition : int32_t {
  MINOR_POSITION_START = 0,
  MINOR_POSITION_CENTER = 1,
  MINOR_POSITION_END = 2,
};

// The size across a linear layout's axis; any other value is full.
enum MinorSizePolicy : int32_t {
  MINOR_SIZE_FULL = 0,
  MINOR_SIZE_PERCENTAGE = 1,
  MINOR_SIZE_OWN = 2,
  // The child's minimum cross size, grown to its content.
  MINOR_SIZE_FIT = 3,
};

class Layout : public Area {
  QEL_OBJECT_TYPE(Layout, Area)

 public:
  // The append operations pass it: anything past the last index appends.
  static constexpr size_t kAppend = static_cast<size_t>(-1);

  Layout();
  // Leaves the relayout queues and detaches every child, which deletes the ones nobody else holds.
  ~Layout() override;

  // ---- Children ----
  // Nothing for null, this layout, an area that has a parent, or one this layout lies inside (which would
  // make a cycle). Index 0 puts the child first, k before the present k-th child, anything larger at the
  // end. The percentage is clamped to 1..100.
  void AddChild(size_t index, Area* child, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                float percentage);
  virtual void AppendLayout(Layout* layout, int32_t stretch = 1, int32_t minor_position = MINOR_POSITION_START,
                            int32_t minor_size_policy = MINOR_SIZE_FULL, float percentage = 100.0f);
  virtual void AppendView(View* view, int32_t stretch = 1, int32_t minor_position = MINOR_POSITION_START,
                          int32_t minor_size_policy = MINOR_SIZE_FULL, float percentage = 100.0f);
  virtual void PrependChild(Area* child, int32_t stretch = 1, int32_t minor_position = MINOR_POSITION_START,
                            int32_t minor_size_policy = MINOR_SIZE_FULL, float percentage = 100.0f);
  virtual void AddChildArea(Area* child, int32_t stretch = 1, int32_t minor_position = MINOR_POSITION_START,
                            int32_t minor_size_policy = MINOR_SIZE_FULL, float percentage = 100.0f);
  // Appends a spacer of at least 1 x 1, unlimited, with that stretch. The first value is not used.
  virtual void AddSpace(int32_t unused, int32_t stretch);
  // Emits child_removed, then detaches the child; nothing for an area that is not a child.
  virtual void RemoveChild(Area* child);
  // RemoveChild for every child in list order.
  virtual void Clear();
  virtual bool HasChild(const Area* child) const;
  virtual bool IsEmpty() const { return children_.empty(); }
  const std::vector<Area*>& GetChildren() const { return children_; }
  size_t GetChildCount() const { return children_.size(); }
  // The largest stretch factor among the children; 0 for none.
  virtual int32_t GetChildrenStretch() const;
  // Linear layouts append their views here, descending into child layouts.
  virtual void CollectViews(std::vector<View*>& views) {}
  virtual void SpareHook() {}
  virtual int32_t SpareHook2() { return 0; }

  // ---- Spacing; negative values are stored as 0 ----
  void SetPadding(int32_t padding);
  void SetVerticalPadding(int32_t padding);
  void SetHorizontalPadding(int32_t padding);
  void SetTopAndBottomPadding(int32_t top, int32_t bottom);
  void SetLeftAndRightPadding(int32_t left, int32_t right);
  void SetVerticalAndHorizontalPadding(int32_t vertical, int32_t horizontal);
  void SetTopRightBottomLeftPadding(int32_t top, int32_t right, int32_t bottom, int32_t left);
  int32_t GetTopPadding() const { return top_padding_; }
  int32_t GetBottomPadding() const { return bottom_padding_; }
  int32_t GetLeftPadding() const { return left_padding_; }
  int32_t GetRightPadding() const { return right_padding_; }
  int32_t GetSpaceBetweenChildren() const { return space_between_children_; }
  virtual void SetContentStacking(int32_t stacking) { content_stacking_ = stacking; }
  virtual int32_t GetContentStacking() const { return content_stacking_; }
  // Of the last linear computation: the children's extent plus paddings and gaps.
  int32_t GetContentWidth() const { return content_width_; }
  int32_t GetContentHeight() const { return content_height_; }
  const std::string& GetName() const { return name_; }

  // Null unless the layout's own hit test passes; then the first answer of its visible, sensitive
  // children in list order. A layout never answers itself.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  void Enable() override;
  void Disable() override;
  void NotifyParentLayout(int32_t) override {}
  // The children's textures first, then this layout's own.
  void PushRenderTexture(GraphicsEngine& engine) override;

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
  // Draws the visible children clipped to the rectangle less the paddings (into the layout's own texture
  // when it renders to one), then clears the draw flags.
  virtual void DrawIfNeeded(GraphicsEngine& engine, bool force);
  // Draws the children that intersect the part of the layout its render root shows, in list order, and
  // stops at the first one past it once one has drawn.
  virtual void DrawVisibleChildren(GraphicsEngine& engine, bool force);
  // Binds the layout's own frame buffer for drawing into its texture; false, with nothing bound, when
  // the device cannot make the textures.
  bool PrepareRenderTexture(GraphicsEngine& engine, bool force);

  // Fired without allocating: every redraw request passes through them.
  FiringSignal<Layout*> queue_draw;
  FiringSignal<Area*> child_queue_draw;
  sigc::signal<void, Layout*, Area*> child_added;
  sigc::signal<void, Layout*, Area*> child_removed;

 protected:
  // The child's own draw, bracketed by the painter's background stack.
  void DrawChild(GraphicsEngine& engine, Area* child, bool force);
  explicit Layout(std::string name);
  // The layout's window rectangle within what its render root shows; empty when they do not meet.
  Geometry GetVisibleRegion();
  static bool IsInVisibleRegion(const Area* child, const Geometry& region);
  // A redraw after a resize once the layout is done.
  void GeometryChanged(bool moved, bool resized) override;

  bool draw_queued_ = false;
  bool child_draw_requested_ = false;
  int32_t content_width_ = 0;
  int32_t content_height_ = 0;
  int32_t space_between_children_ = 0;
  int32_t top_padding_ = 0;
  int32_t bottom_padding_ = 0;
  int32_t left_padding_ = 0;
  int32_t right_padding_ = 0;
  std::string name_;
  int32_t content_stacking_ = STACK_SPREAD;

 private:
  // Position of the child in the list, searched from the end; -1 when it is none.
  ptrdiff_t FindChildIndex(const Area* child) const;
  // Takes the child out of the list with the connections that tell this layout of its redraws.
  void Unlink(size_t index);

  std::vector<Area*> children_;
  // Per child, in the same order: the connections to its queue-draw signals.
  std::vector<std::array<sigc::connection, 2>> child_connections_;
};

// An empty spacer: no children, no content, only its size limits.
class SpaceLayout : public Layout {
  QEL_OBJECT_TYPE(SpaceLayout, Layout)

 public:
  // Each pair is ordered, and values of 0 or less become 1.
  SpaceLayout(int32_t minimum_width, int32_t maximum_width, int32_t minimum_height, int32_t maximum_height);
  // A fixed square; 0 or less becomes 1.
  explicit SpaceLayout(int32_t size);

  int32_t ComputeContentSize() override { return 0; }
  void AppendLayout(Layout*, int32_t, int32_t, int32_t, float) override {}
  void AppendView(View*, int32_t, int32_t, int32_t, float) override {}
  void AddSpace(int32_t, int32_t) override {}
  bool HasChild(const Area*) const override { return false; }
  bool IsEmpty() const override { return true; }
};

}  // namespace qel
