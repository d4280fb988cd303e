/*
 * Keeps an ordered list of child areas and does the work that layouts have in common: adding and
 * removing, hit testing, redraw requests and drawing. A second list holds the signal connections
 * of each child at the same index, so both must change together. Redraw requests travel two ways:
 * RequestRedraw marks the children below, while a child's own request climbs through
 * ChildRequestedRedraw, once for each layout until its flags are cleared. DrawIfNeeded closes the
 * cycle: it composites the kept texture, draws into it anew or draws the children directly, and
 * then resets the flags; without that reset later requests would be dropped.
 */
#include "Qel/Layouts/Layout.h"

#include <algorithm>
#include <utility>

#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

Layout::Layout() { SetMinimumSize(1, 1); }

Layout::Layout(std::string name) : name_(std::move(name)) { SetMinimumSize(1, 1); }

Layout::~Layout() {
  // Done first, so the window thread's queues hold no pointer to a layout that is going away.
  if (WindowThread* thread = LiveOwnerThread()) thread->RemoveFromRelayoutQueues(this);
  // Taking children from the end means erasing shifts nothing. Each is unlinked before it is
  // detached, so the lists no longer name it by then. Slots of child_removed are not told on this
  // path.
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
  // Ignored without a message: null, an area that has a parent, and an area this layout itself
  // lies under, which would close a loop. Refusing parented areas also keeps the same child from
  // being listed twice.
  if (!child || child->GetParent() || IsChildOf(child)) return;
  child->SetStretchFactor(stretch);
  child->SetMinorPosition(minor_position);
  child->SetMinorSizePolicy(minor_size_policy);
  // Kept within 1 to 100: 0 becomes 1 and 250 becomes 100.
  child->SetMinorSizePercentage(std::clamp(percentage, 1.0f, 100.0f));
  child->AttachToParent(this);
  // A child layout needs two connections, one for its own request and one for those it passes up
  // from below; a view needs one. Unfilled entries are empty connections, which are harmless to
  // disconnect.
  std::array<sigc::connection, 2> connections;
  if (child->IsLayout()) {
    auto* layout = static_cast<Layout*>(child);
    connections[0] = layout->child_queue_draw.connect(sigc::mem_fun(*this, &Layout::ChildRequestedRedraw));
    connections[1] = layout->queue_draw.connect([this](Layout* area) { ChildRequestedRedraw(area); });
  } else if (child->IsView()) {
    connections[0] = static_cast<View*>(child)->queue_draw.connect([this](View* area) { ChildRequestedRedraw(area); });
  }
  // An index past the end appends: 7 in a list of three becomes 3.
  const size_t position = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(position), child);
  child_connections_.insert(child_connections_.begin() + static_cast<ptrdiff_t>(position), connections);
  // Emitted once both lists hold the child, so a slot can already look it up.
  child_added.emit(this, child);
}

void Layout::AppendLayout(Layout* layout, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                          float percentage) {
  AddChild(kAppend, layout, stretch, minor_position, minor_size_policy, percentage);
}

void Layout::AppendView(View* view, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                        float percentage) {
  AddChild(kAppend, view, stretch, minor_position, minor_size_policy, percentage);
}

void Layout::PrependChild(Area* child, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                          float percentage) {
  AddChild(0, child, stretch, minor_position, minor_size_policy, percentage);
}

void Layout::AddChildArea(Area* child, int32_t stretch, int32_t minor_position, int32_t minor_size_policy,
                          float percentage) {
  AddChild(kAppend, child, stretch, minor_position, minor_size_policy, percentage);
}

void Layout::AddSpace(int32_t, int32_t stretch) {
  // The space may be anything from 1 to kMaximumSize on both axes, which leaves its size to the
  // stretch factor.
  AddChild(kAppend, new SpaceLayout(1, kMaximumSize, 1, kMaximumSize), stretch, MINOR_POSITION_START,
           MINOR_SIZE_FULL, 100.0f);
}

void Layout::Unlink(size_t index) {
  // Destroying a sigc::connection does not disconnect its slot. Without this loop a removed child
  // could go on calling into this layout.
  for (sigc::connection& connection : child_connections_[index]) connection.disconnect();
  children_.erase(children_.begin() + static_cast<ptrdiff_t>(index));
  child_connections_.erase(child_connections_.begin() + static_cast<ptrdiff_t>(index));
}

// From the end: layouts that empty themselves take their latest children first, which keeps that linear.
ptrdiff_t Layout::FindChildIndex(const Area* child) const {
  const auto it = std::find(children_.rbegin(), children_.rend(), child);
  // The distance to rend counts from 1, hence the - 1: for the second of three children it is 2,
  // which gives index 1.
  return it == children_.rend() ? -1 : static_cast<ptrdiff_t>(children_.rend() - it) - 1;
}

void Layout::RemoveChild(Area* child) {
  if (FindChildIndex(child) < 0) return;
  // Slots run while the child is still listed and attached, so they can ask for its place. If a
  // slot removes it itself, the second lookup fails and nothing is done twice.
  child_removed.emit(this, child);
  // The slots may have changed the list.
  const ptrdiff_t index = FindChildIndex(child);
  if (index < 0) return;
  Unlink(static_cast<size_t>(index));
  child->DetachFromParent();
}

void Layout::Clear() {
  // Works on a copy, since RemoveChild erases from children_. A child that a slot has removed in
  // the meantime is only compared by address and then skipped.
  const std::vector<Area*> children = children_;
  for (Area* child : children) RemoveChild(child);
}

bool Layout::HasChild(const Area* child) const {
  return std::find(children_.begin(), children_.end(), child) != children_.end();
}

int32_t Layout::GetChildrenStretch() const {
  int32_t stretch = 0;
  // The largest factor, not the sum; 0 when there are no children.
  for (const Area* child : children_) stretch = std::max(stretch, child->GetStretchFactor());
  return stretch;
}

// ---------------------------------------------------------------------------------------------------------
// Spacing

void Layout::SetPadding(int32_t padding) { SetTopRightBottomLeftPadding(padding, padding, padding, padding); }

void Layout::SetVerticalPadding(int32_t padding) { SetTopAndBottomPadding(padding, padding); }

void Layout::SetHorizontalPadding(int32_t padding) { SetLeftAndRightPadding(padding, padding); }

// Negative values count as 0, so the clip in DrawIfNeeded cannot reach outside the layout. The
// padding setters only store: they request neither a layout nor a redraw.
void Layout::SetTopAndBottomPadding(int32_t top, int32_t bottom) {
  top_padding_ = std::max(top, 0);
  bottom_padding_ = std::max(bottom, 0);
}

void Layout::SetLeftAndRightPadding(int32_t left, int32_t right) {
  left_padding_ = std::max(left, 0);
  right_padding_ = std::max(right, 0);
}

void Layout::SetVerticalAndHorizontalPadding(int32_t vertical, int32_t horizontal) {
  SetTopAndBottomPadding(vertical, vertical);
  SetLeftAndRightPadding(horizontal, horizontal);
}

void Layout::SetTopRightBottomLeftPadding(int32_t top, int32_t right, int32_t bottom, int32_t left) {
  SetTopAndBottomPadding(top, bottom);
  SetLeftAndRightPadding(left, right);
}

// ---------------------------------------------------------------------------------------------------------
// Input and state

Area* Layout::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!HitTest(point, event_type)) return nullptr;
  // The first child in list order that accepts the point wins; hidden and insensitive ones are
  // passed over with all they contain.
  for (Area* child : children_) {
    if (!child->IsVisible() || !child->GetSensitivity()) continue;
    if (Area* found = child->FindInputAreaAt(point, event_type)) return found;
  }
  // A hit on a gap gives null: this method does not return the layout itself, so the caller can
  // try the next area.
  return nullptr;
}

void Layout::Enable() {
  if (enabled_) return;
  // Set before the signal, so slots see the new state and a nested call returns at once.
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

void Layout::GeometryChanged(bool, bool resized) {
  // A mere move requests nothing here; only a new size does.
  if (resized && IsLayoutDone()) RequestRedraw(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Redraw

void Layout::RequestRedraw(WindowThread* thread) {
  // One request is enough until ResetDrawQueued clears the flag.
  if (draw_queued_) return;
  InvalidateAncestorTextures();
  // Its own rectangle too: the gaps between the children, and the place of a child that left, show what
  // lies behind the layout.
  if (!thread || thread == GetCurrentWindowThread()) NoteDamage();
  // The flag is still unset during this loop. A child layout's request comes back through
  // ChildRequestedRedraw, which therefore tells the parent before this layout's own queue_draw
  // fires.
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
  queue_draw.Fire(this);
}

void Layout::ChildRequestedRedraw(Area* area) {
  // Only the first request since the last reset goes on: ten children asking in one frame give one
  // signal to the parent. The parent's handler does the same, so the request climbs layout by
  // layout.
  if (child_draw_requested_) return;
  child_draw_requested_ = true;
  child_queue_draw.Fire(area);
}

void Layout::ResetDrawQueued() {
  for (Area* child : children_) {
    if (child->IsLayout()) {
      auto* layout = static_cast<Layout*>(child);
      // Goes down only where a request came up, which spares the walk through quiet subtrees.
      if (layout->child_draw_requested_) layout->ResetDrawQueued();
    } else if (child->IsView()) {
      auto* view = static_cast<View*>(child);
      // For a view with a layout inside, that layout is cleared together with the view's two
      // flags, so requests from within can climb again. A view without one is left alone.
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

// Calls each view's own reset and leaves child layouts and this layout's flags as they are.
void Layout::ResetViewsDrawQueued() {
  for (Area* child : children_) {
    if (child->IsView()) static_cast<View*>(child)->ResetDrawQueued();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void Layout::DrawIfNeeded(GraphicsEngine& engine, bool force) {
  UIDisabledScope disabled_scope(engine, !enabled_);
  bool drawn = false;
  if (renders_to_texture_) {
    // In a partial frame of the window the texture goes by its own state, not by the parent's draw.
    if (WindowCompositor* compositor = OwnCompositor(); compositor && compositor->GetDrawnDamage()) force = false;
    // Reuse needs all four: no texture update pending, no force, no queued draw and a texture from
    // an earlier draw.
    if (!texture_update_needed_ && !force && !draw_queued_ && colour_texture_) {
      // Nothing changed: the old texture is composited again.
      PushRenderTexture(engine);
      drawn = true;
    } else {
      // The callable captures one reference, which std::function keeps in its own storage: no allocation.
      struct Call {
        Layout& layout;
        GraphicsEngine& engine;
        bool force;
      } call{*this, engine, force};
      // When this returns false, nothing was drawn and the direct path below takes over. For
      // kEverything all visible children are forced to repaint; otherwise they go by their own
      // state unless the call was forced.
      drawn = DrawIntoOwnTexture(engine, force || draw_queued_, [&call](TextureDraw how) {
        call.layout.DrawVisibleChildren(call.engine, call.force || how == TextureDraw::kEverything);
      });
    }
  }
  if (!drawn) {
    // Child positions are relative to the layout; the paddings clip them.
    engine.PushModelViewMatrix(transform_);
    // The translation is pushed on top of transform_, so two pops must follow the children.
    engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
    // Width 100 with paddings 10 and 20 gives a clip from 10 that is 70 wide. Paddings larger than
    // the layout give a negative width, which becomes 0.
    const int64_t inner_width = int64_t{geometry_.width} - left_padding_ - right_padding_;
    const int64_t inner_height = int64_t{geometry_.height} - top_padding_ - bottom_padding_;
    engine.PushClippingRectangle({left_padding_, top_padding_, ClampToInt32(std::max<int64_t>(inner_width, 0)),
                                  ClampToInt32(std::max<int64_t>(inner_height, 0))});
    DrawVisibleChildren(engine, force);
    engine.PopClippingRectangle();
    engine.PopModelViewMatrix();
    engine.PopModelViewMatrix();
  }
  disabled_scope.End();
  // Runs after each of the three ways to draw, so the next request is let through.
  ResetDrawQueued();
}

namespace {

// The overlap of two rectangles, computed in 64 bits; empty (0 x 0) when they do not meet.
Geometry Intersect(const Geometry& a, const Geometry& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x);
  const int64_t top = std::max<int64_t>(a.y, b.y);
  const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  // Rectangles that only touch do not meet: one from 0 to 50 and one from 50 to 80 give an empty
  // result.
  if (right <= left || bottom <= top) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), ClampToInt32(right - left),
          ClampToInt32(bottom - top)};
}

}  // namespace

Geometry Layout::GetVisibleRegion() {
  Geometry region = GetAbsoluteGeometry();
  // Nothing outside the render root can show, so the region is cut to it, unless the layout is
  // that root.
  if (Area* root = FindRenderRoot(); root && root != this) region = Intersect(region, root->GetAbsoluteGeometry());
  return region;
}

bool Layout::IsInVisibleRegion(const Area* child, const Geometry& region) {
  const Geometry overlap = Intersect(child->GetAbsoluteGeometry(), region);
  return overlap.width > 0 && overlap.height > 0;
}

void Layout::DrawVisibleChildren(GraphicsEngine& engine, bool force) {
  const Geometry region = GetVisibleRegion();
  bool any_drawn = false;
  for (Area* child : children_) {
    if (!child->IsVisible()) continue;
    // Children before the region are skipped until the first one is drawn. With children 40 high
    // from y 0 and a region from 50 to 90, the second and third are drawn and the fourth ends the
    // loop. A subclass that does not place its children in list order would lose some here.
    if (IsInVisibleRegion(child, region)) {
      DrawChild(engine, child, force);
      any_drawn = true;
    } else if (any_drawn) {
      // Children lie in order along the axis: the rest are past the region too.
      break;
    }
  }
}

void Layout::DrawChild(GraphicsEngine& engine, Area* child, bool force) {
  // Fetched once, so the pop goes to the same painter as the push. The pair encloses a single
  // child, which keeps its backgrounds from staying on the stack for the next one.
  BasePainter* painter = GetCurrentPainter();
  if (painter) painter->PushBackgroundStack();
  if (child->IsView()) {
    static_cast<View*>(child)->DrawIfNeeded(engine, force);
  } else if (child->IsLayout()) {
    static_cast<Layout*>(child)->DrawIfNeeded(engine, force);
  }
  if (painter) painter->PopBackgroundStack();
}

bool Layout::PrepareRenderTexture(GraphicsEngine& engine, bool force) {
  return BindRenderTexture(engine, force || draw_queued_);
}

void Layout::PushRenderTexture(GraphicsEngine& engine) {
  if (!visible_ || !renders_to_texture_) return;
  // The children add their textures before the layout adds its own, and the layout's is added only
  // if it exists.
  for (Area* child : children_) child->PushRenderTexture(engine);
  if (colour_texture_) AddOwnRenderTexture(engine);
}

// ---------------------------------------------------------------------------------------------------------
// SpaceLayout

namespace {

// Values of 0 or less become 1; the smaller value is the minimum.
std::pair<int32_t, int32_t> SpaceBounds(int32_t a, int32_t b) {
  // 200 and 50 give 50 to 200; 0 and -3 give 1 to 1.
  a = std::max(a, 1);
  b = std::max(b, 1);
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace

SpaceLayout::SpaceLayout(int32_t minimum_width, int32_t maximum_width, int32_t minimum_height,
                         int32_t maximum_height) {
  const auto [min_width, max_width] = SpaceBounds(minimum_width, maximum_width);
  const auto [min_height, max_height] = SpaceBounds(minimum_height, maximum_height);
  SetMinimumSize(min_width, min_height);
  SetMaximumSize(max_width, max_height);
}

SpaceLayout::SpaceLayout(int32_t size) {
  // Equal minimum and maximum make a fixed square that cannot stretch; 0 or less becomes 1.
  size = std::max(size, 1);
  SetMinimumSize(size, size);
  SetMaximumSize(size, size);
}

}  // namespace qel
