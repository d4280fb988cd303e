/*
 * Implements the node of the area tree: its limited geometry, its place on the window or in a
 * texture, relayout requests, key focus and drawing into a texture of its own. A geometry change
 * passes through SetGeometry, which reports damage for the old and new place, asks for a relayout
 * and then emits the signals. Damage climbs the parents until a texture or the main layout takes
 * it. Both the parent link and the key-focus chain hold references, so the order of unlinking
 * matters. DrawIntoOwnTexture brackets the drawing between BindRenderTexture and
 * UnbindRenderTexture, which share the saved viewport and frame buffer.
 */
#include "Qel/Areas/Area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// Truncated toward zero; NaN counts as 0 and anything beyond the range as its end.
int32_t TruncateToInt32(double value) {
  // Tested first because NaN fails both comparisons below, and converting it to an integer is
  // undefined, as it is for values out of range.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The value limited to the range the two bounds make, in whichever order they come.
int32_t ClampBetween(int32_t value, int32_t bound_a, int32_t bound_b) {
  // SetMinimumSize and SetMaximumSize store their limit without adjusting the other, so the two
  // can arrive crossed: 50 between 100 and 20 stays 50, and 10 becomes 20.
  const int32_t low = std::min(bound_a, bound_b);
  const int32_t high = std::max(bound_a, bound_b);
  if (value < low) return low;
  return std::min(value, high);
}

bool IsSplitter(const Area* area) {
  // Matches the area's own type name exactly; a type derived from a splitter under another name
  // does not count, unlike in HasTypeNamed.
  const char* name = area->GetTypeInfo().GetName();
  return std::strcmp(name, "HSplitter") == 0 || std::strcmp(name, "VSplitter") == 0;
}

}  // namespace

// The thread that constructs the area becomes its owner; it is null when that thread is no window
// thread, so users of the field check it.
Area::Area() : owner_thread_(GetCurrentWindowThread()) {}

Area::~Area() {
  // The link is emptied before the branch below is unlinked, and the reference the link held is
  // given back last, so the child outlives the call made on it.
  if (Area* child = std::exchange(key_focus_chain_child_, nullptr)) {
    child->ClearKeyFocusChainDown();
    child->RemoveReference();
  }
  // A relayout still queued must not reach the destroyed area. The owner may already be gone,
  // hence the check for a live thread.
  if (WindowThread* thread = LiveOwnerThread()) thread->RemoveFromRelayoutQueues(this);
}

// ---------------------------------------------------------------------------------------------------------
// Size and geometry

void Area::SetSize(int32_t width, int32_t height) { SetGeometry(geometry_.x, geometry_.y, width, height); }

void Area::SetMinimumSize(int32_t width, int32_t height) {
  minimum_size_ = {width, height};
  // Applying the stored geometry again makes the new limit take effect at once: a height of 40
  // grows to a new minimum of 60.
  SetGeometryFromRect(geometry_);
}

void Area::SetMaximumSize(int32_t width, int32_t height) {
  maximum_size_ = {width, height};
  SetGeometryFromRect(geometry_);
}

void Area::SetFixedSize(int32_t width, int32_t height) {
  minimum_size_ = {width, height};
  maximum_size_ = {width, height};
  SetGeometryFromRect(geometry_);
}

void Area::SetMinimumWidth(int32_t width) {
  minimum_size_.width = width;
  // The newer limit wins: a minimum of 300 over a maximum of 200 raises the maximum to 300.
  // SetMaximumWidth lowers the minimum in the same way.
  maximum_size_.width = std::max(maximum_size_.width, width);
  SetGeometryFromRect(geometry_);
}

void Area::SetMaximumWidth(int32_t width) {
  maximum_size_.width = width;
  minimum_size_.width = std::min(minimum_size_.width, width);
  SetGeometryFromRect(geometry_);
}

void Area::SetFixedWidth(int32_t width) {
  // Each call moves the opposite limit when they would cross, so both end at the width. From
  // limits 100 and 400, a width of 50 gives 50 and 50 in the first call; a width of 500 gives 100
  // and 500, then 500 and 500.
  SetMaximumWidth(width);
  SetMinimumWidth(width);
}

void Area::SetMinimumHeight(int32_t height) {
  minimum_size_.height = height;
  maximum_size_.height = std::max(maximum_size_.height, height);
  SetGeometryFromRect(geometry_);
}

void Area::SetMaximumHeight(int32_t height) {
  maximum_size_.height = height;
  minimum_size_.height = std::min(minimum_size_.height, height);
  SetGeometryFromRect(geometry_);
}

void Area::SetFixedHeight(int32_t height) {
  SetMaximumHeight(height);
  SetMinimumHeight(height);
}

void Area::ApplyMinimumWidth() {
  geometry_.width = minimum_size_.width;
  SetGeometryFromRect(geometry_);
}

void Area::ApplyMinimumHeight() {
  geometry_.height = minimum_size_.height;
  SetGeometryFromRect(geometry_);
}

void Area::ApplyMaximumWidth() {
  geometry_.width = maximum_size_.width;
  SetGeometryFromRect(geometry_);
}

void Area::ApplyMaximumHeight() {
  geometry_.height = maximum_size_.height;
  SetGeometryFromRect(geometry_);
}

void Area::SetGeometryFromRect(const Geometry& geometry) {
  // A copy: the reference may be to the stored geometry, which SetGeometry overwrites.
  const Geometry values = geometry;
  SetGeometry(values.x, values.y, values.width, values.height);
}

void Area::SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The limits are applied before anything is compared, so a request of 300 under a maximum of 200
  // counts as no change when the size is already 200.
  height = ClampBetween(height, minimum_size_.height, maximum_size_.height);
  width = ClampBetween(width, minimum_size_.width, maximum_size_.width);
  const bool moved = x != geometry_.x || y != geometry_.y;
  const bool size_differs = width != geometry_.width || height != geometry_.height;
  const Geometry next{x, y, std::max(width, 0), std::max(height, 0)};
  // Also ends the recursion when a slot of the signals below sets the same geometry again.
  if (next == geometry_) return;
  // Called while the old geometry is still stored; GeometryChanged is its counterpart once the new
  // one is in place.
  GeometryChanging(moved, size_differs);
  // Both places: what the area leaves is uncovered, what it takes is painted.
  NoteDamage();
  geometry_ = next;
  NoteDamage();
  // A mere move asks for no relayout. The null child says that the change began at this area and
  // did not come up from below.
  if (size_differs) ScheduleRelayoutAfterResize(nullptr);
  GeometryChanged(moved, size_differs);
  geometry_changed.emit(this, geometry_);
  if (moved) position_changed.emit(this, x, y);
  if (size_differs) {
    size_changed.emit(this, width, height);
    resized.emit();
  }
}

Geometry Area::GetLocalGeometry() const {
  return {0, 0, std::max(geometry_.width, 0), std::max(geometry_.height, 0)};
}

Point Area::TransformPoint(int64_t x, int64_t y) const {
  // Skips the matrix and its rounding; the 64-bit sums of the callers are still limited to 32
  // bits.
  if (transform_is_identity_) return {ClampToInt32(x), ClampToInt32(y)};
  // Doubles: a float would round positions beyond 2^24.
  const double px = static_cast<double>(x);
  const double py = static_cast<double>(y);
  const Matrix4& m = transform_;
  // Column 3 holds the translation, and the point is taken at z = 0. With a shift of 10.5 in x, an
  // x of 5 gives 15.5 and is truncated to 15.
  return {TruncateToInt32(double{m(0, 0)} * px + double{m(0, 1)} * py + double{m(0, 3)}),
          TruncateToInt32(double{m(1, 0)} * px + double{m(1, 1)} * py + double{m(1, 3)})};
}

void Area::SetTranslation(float tx, float ty, float tz) {
  Matrix4 translation;
  translation(0, 3) = tx;
  translation(1, 3) = ty;
  translation(2, 3) = tz;
  // Returns before any damage is noted, so setting the same translation repeatedly costs no
  // repaint.
  if (translation == transform_) return;
  // Noted once under the old transform and again under the new one, because the absolute geometry
  // depends on it: the place left and the place taken both need painting.
  NoteDamage();
  transform_ = translation;
  // A shift in z alone still counts as identity, since TransformPoint reads just the x and y rows.
  transform_is_identity_ = tx == 0.0f && ty == 0.0f;
  NoteDamage();
}

Geometry Area::GetAbsoluteGeometry() const {
  // A frame or the main layout is where the climb ends, so its stored geometry is already the
  // absolute one.
  if (IsFrame() || IsMainLayoutOfOwner()) return geometry_;
  Point point = TransformPoint(geometry_.x, geometry_.y);
  int64_t x = point.x;
  int64_t y = point.y;
  for (const Area* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    // Positions add up and each ancestor's transform is applied on the way: without transforms, an
    // area at (5, 5) in a view at (10, 20) in a main layout at (0, 30) lies at (15, 55). The sums
    // are 64-bit so that they cannot overflow before the final limiting. The size is not
    // transformed.
    x += ancestor->geometry_.x;
    y += ancestor->geometry_.y;
    // The top contributes its position but not its transform.
    if (ancestor->IsFrame() || ancestor->IsMainLayoutOfOwner()) break;
    point = ancestor->TransformPoint(x, y);
    x = point.x;
    y = point.y;
  }
  return {ClampToInt32(x), ClampToInt32(y), geometry_.width, geometry_.height};
}

Geometry Area::GetRenderTargetGeometry() const {
  if (IsFrame() || renders_to_texture_ || IsMainLayoutOfOwner()) return GetLocalGeometry();
  Point point = TransformPoint(geometry_.x, geometry_.y);
  int64_t x = point.x;
  int64_t y = point.y;
  const Area* ancestor = parent_;
  // When the parent is itself the surface, its position is left out and the area's own transformed
  // position is the answer.
  if (ancestor && !ancestor->IsFrame() && !ancestor->renders_to_texture_) {
    x += ancestor->geometry_.x;
    y += ancestor->geometry_.y;
    // Climbs as GetAbsoluteGeometry does but stops below the surface: an area at (5, 5) in a view
    // at (10, 20) inside a texture-rendering area at (100, 100) gives (15, 25).
    while (!ancestor->IsFrame() && !ancestor->IsMainLayoutOfOwner()) {
      point = ancestor->TransformPoint(x, y);
      x = point.x;
      y = point.y;
      const Area* next = ancestor->parent_;
      // The surface of a texture-rendering ancestor starts at its own origin.
      if (!next || next->IsFrame() || next->renders_to_texture_) break;
      x += next->geometry_.x;
      y += next->geometry_.y;
      ancestor = next;
    }
  }
  return {ClampToInt32(x), ClampToInt32(y), geometry_.width, geometry_.height};
}

Geometry Area::GetGeometryInAncestor(const Area* ancestor) const {
  if (ancestor == this) return GetLocalGeometry();
  int64_t x = geometry_.x;
  int64_t y = geometry_.y;
  for (const Area* area = parent_; area; area = area->parent_) {
    // Tested before adding, so the ancestor's own position is not part of the result. Transforms
    // are not applied here.
    if (area == ancestor) return {ClampToInt32(x), ClampToInt32(y), geometry_.width, geometry_.height};
    x += area->geometry_.x;
    y += area->geometry_.y;
  }
  // The given area is not among the ancestors, or is null: an empty rectangle at the origin.
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// Relayout

void Area::ScheduleRelayoutAfterResize(Area* child) {
  // Climbs from the resized area to the nearest one whose relayout covers the change and queues
  // that one; `child` is the area the climb came from.
  Area* current = this;
  for (;;) {
    WindowThread* thread = current->LiveOwnerThread();
    // Checked anew for each area, as ancestors may belong to other threads. While a layout is
    // being computed, resizes are part of its result and must not queue another pass.
    if (!thread || thread->IsComputingLayout()) return;
    Area* parent = current->parent_;
    // An area that keeps size changes to itself is the top of what has to be laid out again.
    if (!current->propagate_size_change_) {
      thread->ScheduleRelayout(current);
      return;
    }
    if (current->IsView()) {
      if (static_cast<View*>(current)->SkipsRedrawOnRelayout()) {
        // In a splitter just the pane the change came from is laid out again. If the splitter
        // itself was resized there is no such pane, and the whole splitter is queued.
        thread->ScheduleRelayout(child && IsSplitter(current) ? child : current);
        return;
      }
      if (!parent) {
        thread->ScheduleRelayout(current);
        return;
      }
    } else if (current->IsLayout()) {
      if (!parent) {
        thread->ScheduleRelayout(current);
        return;
      }
      // Looks one step ahead: `current` is the direct child of that view, so it is the pane to
      // queue when the view is a splitter and the change came from further down.
      if (parent->IsView() && static_cast<View*>(parent)->SkipsRedrawOnRelayout()) {
        thread->ScheduleRelayout(child && IsSplitter(parent) ? current : parent);
        return;
      }
    } else if (!parent) {
      // Neither a view nor a layout, and without a parent: nothing here could lay it out.
      return;
    }
    child = current;
    current = parent;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Kinds, visibility, sensitivity

bool Area::IsInputArea() const { return GetTypeInfo().IsA(InputArea::kTypeInfo); }
bool Area::IsView() const { return GetTypeInfo().IsA(View::kTypeInfo); }
bool Area::IsLayout() const { return GetTypeInfo().IsA(Layout::kTypeInfo); }
bool Area::IsSpaceLayout() const { return HasTypeNamed("SpaceLayout"); }
bool Area::IsFrame() const { return GetTypeInfo().IsA(Frame::kTypeInfo); }

bool Area::HasTypeNamed(const char* name) const {
  // Walks from the area's own type up through its base types, so a derived type also answers to
  // the names of its bases.
  for (const ObjectTypeInfo* record = &GetTypeInfo(); record; record = record->parent) {
    if (std::strcmp(record->GetName(), name) == 0) return true;
  }
  return false;
}

void Area::Show() {
  if (visible_) return;
  visible_ = true;
  // Noted after the flag is set because NoteDamage ignores hidden areas; Hide notes it before
  // clearing the flag for the same reason.
  NoteDamage();
  if (parent_) {
    // The parent is laid out again, since showing a child can change how it shares out its space.
    if (WindowThread* thread = GetCurrentWindowThread()) thread->ScheduleRelayout(parent_);
  }
  visibility_changed.emit(this, true);
}

void Area::Hide() {
  if (!visible_) return;
  NoteDamage();
  visible_ = false;
  if (parent_) {
    if (WindowThread* thread = GetCurrentWindowThread()) thread->ScheduleRelayout(parent_);
  }
  visibility_changed.emit(this, false);
}

void Area::SetSensitive(bool sensitive) {
  // Layouts do not take part in sensitivity: the call leaves them unchanged and emits nothing.
  if (IsLayout() || sensitive_ == sensitive) return;
  sensitive_ = sensitive;
  sensitivity_changed.emit(this, sensitive);
}

void Area::NotifyParentLayout(int32_t value) {
  // The value climbs through an unbroken run of layouts and stops at the first parent that is not
  // one.
  if (parent_ && parent_->IsLayout()) parent_->NotifyParentLayout(value);
}

// ---------------------------------------------------------------------------------------------------------
// Tree

bool Area::AttachToParent(Area* parent) {
  if (!parent) return false;
  // An area under another parent is refused, not moved: it must be detached first. Attaching again
  // to the same parent succeeds without taking a second reference.
  if (parent_) return parent_ == parent;
  parent_ = parent;
  // This reference belongs to the parent link and is given back by DetachFromParent.
  AddReference();
  return true;
}

void Area::DetachFromParent() {
  // Focus is cleared while parent_ is still set, because unlinking the chain upward climbs through
  // it.
  if (is_key_focus_area_ || key_focus_chain_child_) {
    if (WindowCompositor* compositor = OwnCompositor()) compositor->SetKeyFocusArea(nullptr, KEY_NAV_NONE);
    // Without a compositor to do it the chain still holds its references: unlink it here, or the area and
    // the branch below it would never be freed.
    if (Area* focus = FindKeyFocusInChain()) {
      focus->ClearKeyFocusChainUp();
    } else if (key_focus_chain_child_) {
      ClearKeyFocusChainDown();
    }
  }
  if (!parent_) return;
  // Must come before parent_ is cleared: the damage finds its target by climbing the parents.
  NoteDamage();
  parent_ = nullptr;
  // May free the area, so nothing follows it.
  RemoveReference();
}

bool Area::IsChildOf(const Area* area) const {
  if (!area) return false;
  // Starts at the area itself, which therefore counts as its own child.
  for (const Area* current = this; current; current = current->parent_) {
    if (current == area) return true;
  }
  return false;
}

Area* Area::FindRenderRoot() {
  for (Area* area = this; area; area = area->parent_) {
    // The nearest of the three wins, this area included: it is the surface or root the area is
    // drawn under.
    if (area->IsFrame() || area->renders_to_texture_ || area->IsMainLayoutOfOwner()) return area;
  }
  return nullptr;
}

Area* Area::FindEnclosingFrame() {
  Area* root = FindRenderRoot();
  // Null when a texture or the main layout is met before a frame.
  return root && root->IsFrame() ? root : nullptr;
}

Area* Area::FindTextureRenderingAncestor() {
  // Starts at the parent, so an area's own texture does not count.
  for (Area* area = parent_; area; area = area->parent_) {
    if (area->renders_to_texture_) return area;
  }
  return nullptr;
}

bool Area::IsMainLayoutOfOwner() const { return owner_thread_ && owner_thread_->GetMainLayout() == this; }

WindowThread* Area::LiveOwnerThread() const {
  // An area can outlive its window thread; the pointer is looked up among the registered threads
  // before anyone uses it.
  return owner_thread_ && IsWindowThreadRegistered(owner_thread_) ? owner_thread_ : nullptr;
}

WindowCompositor* Area::OwnCompositor() const {
  WindowThread* thread = GetCurrentWindowThread();
  // Gives the compositor just to code running on the area's own thread; from another thread the
  // answer is null.
  if (!thread || thread != owner_thread_ || !thread->HasWindowCompositor()) return nullptr;
  return thread->GetWindowCompositor();
}

// ---------------------------------------------------------------------------------------------------------
// Input

bool Area::HitTest(const Point& point, uint32_t) const {
  if (!visible_ || !sensitive_ || !enabled_) return false;
  // The point is compared with the absolute geometry, so it must be in window coordinates. The
  // event type makes no difference here.
  return Contains(GetAbsoluteGeometry(), point.x, point.y);
}

bool Area::IsUnderMousePointer() const {
  WindowCompositor* compositor = OwnCompositor();
  if (!compositor) return false;
  const Point mouse = compositor->GetMousePosition();
  // Geometry alone decides: a hidden or insensitive area can still be under the pointer.
  return Contains(GetAbsoluteGeometry(), mouse.x, mouse.y);
}

// ---------------------------------------------------------------------------------------------------------
// Key-focus chain

void Area::SetKeyFocusChain() {
  // Marks this area as the focus and makes each ancestor point to the child on the path down to
  // it. A key event can then be routed from the top by following the links.
  is_key_focus_area_ = true;
  if (Area* below = std::exchange(key_focus_chain_child_, nullptr)) below->RemoveReference();
  Area* child = this;
  for (Area* ancestor = parent_; ancestor; child = ancestor, ancestor = ancestor->parent_) {
    // A link that already leads to this child keeps its one reference. Otherwise the new child is
    // referenced before the old one is released.
    if (ancestor->key_focus_chain_child_ != child) {
      child->AddReference();
      if (Area* old = std::exchange(ancestor->key_focus_chain_child_, child)) old->RemoveReference();
    }
    // A flag left on an ancestor would end FindKeyFocusInChain there, short of the new focus.
    ancestor->is_key_focus_area_ = false;
  }
}

void Area::ClearKeyFocusChainDown() {
  is_key_focus_area_ = false;
  if (Area* child = std::exchange(key_focus_chain_child_, nullptr)) {
    // The recursion runs while this link's reference is still held, so the child cannot be freed
    // during its own call.
    child->ClearKeyFocusChainDown();
    child->RemoveReference();
  }
}

void Area::ClearKeyFocusChainUp() {
  is_key_focus_area_ = false;
  // Areas below are not visited, unlike in ClearKeyFocusChainDown: the link is dropped and the
  // climb continues through the parents.
  Area* child = std::exchange(key_focus_chain_child_, nullptr);
  // The parent drops its reference on this area, which may be the last: nothing here touches this area
  // after that call.
  Area* parent = parent_;
  if (child) child->RemoveReference();
  if (parent) parent->ClearKeyFocusChainUp();
}

Area* Area::FindKeyFocusInChain(uint32_t event_type, uint32_t key_symbol, uint32_t modifiers) {
  // The flag is checked before the link, so the search ends at the focused area. The event
  // arguments are merely passed along.
  if (is_key_focus_area_) return this;
  return key_focus_chain_child_ ? key_focus_chain_child_->FindKeyFocusInChain(event_type, key_symbol, modifiers)
                                 : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Render to texture

void Area::EnableRenderToTexture() {
  if (renders_to_texture_) return;
  renders_to_texture_ = true;
  // No texture is made yet; BindRenderTexture creates it at the first drawing, which this flag
  // asks for.
  texture_update_needed_ = true;
}

void Area::DisableRenderToTexture() {
  if (!renders_to_texture_) return;
  renders_to_texture_ = false;
  frame_buffer_.Release();
  colour_texture_.Release();
  depth_texture_.Release();
  previous_frame_buffer_.Release();
}

void Area::InvalidateAncestorTextures() {
  for (Area* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    if (!ancestor->renders_to_texture_) continue;
    if (ancestor->texture_update_needed_) return;
    ancestor->texture_update_needed_ = true;
  }
}

void Area::AddTextureDamage(const Geometry& rect) {
  if (IsEmptyRect(rect)) return;
  // Damage is kept as one rectangle: 10 by 10 areas at (0, 0) and (90, 90) become a single one of
  // 100 by 100, including what lies between.
  texture_damage_ = BoundingUnion(texture_damage_, rect);
  texture_update_needed_ = true;
}

void Area::NoteDamage() {
  // The climb reads the tree and reaches the compositor, which is done on the owner thread alone.
  // An area with its own texture reports nothing through here.
  if (!visible_ || renders_to_texture_ || !owner_thread_ || owner_thread_ != GetCurrentWindowThread()) return;
  if (!owner_thread_->HasWindowCompositor()) return;
  Geometry rect = GetAbsoluteGeometry();
  for (Area* area = this; area && !IsEmptyRect(rect); area = area->parent_) {
    if (area != this) {
      // Below a hidden ancestor nothing shows, so there is nothing to repaint.
      if (!area->visible_) return;
      // Ancestors clip what they hold: a scrolled content longer than its view changes only the view.
      rect = Intersection(rect, area->GetAbsoluteGeometry());
    }
    if (area->IsFrame()) return;
    if (area->renders_to_texture_) {
      // The nearest texture takes the damage, still in absolute coordinates; DrawIntoOwnTexture
      // converts it to the texture's pixels.
      area->AddTextureDamage(rect);
      return;
    }
    // The main layout of this area's thread, whichever thread made the layout.
    if (area == owner_thread_->GetMainLayout()) {
      owner_thread_->GetWindowCompositor()->AddDamage(rect);
      return;
    }
  }
}

bool Area::HasTextureBackedAncestor() const {
  for (const Area* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    // Layouts in between are passed over; each enclosing view is asked in turn until one renders
    // to a texture.
    if (ancestor->IsView()) return ancestor->renders_to_texture_ || ancestor->HasTextureBackedAncestor();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Render to texture: binding

bool Area::BindRenderTexture(GraphicsEngine& engine, bool redraw) {
  // Makes the area's texture the render target. After true the caller must undo the pushed
  // translation and call UnbindRenderTexture; after false the earlier target and viewport are back
  // in force.
  GpuDevice* device = engine.GetGpuDevice();
  if (!device) return false;
  const int32_t width = geometry_.width;
  const int32_t height = geometry_.height;

  // What has been drawn of this frame so far, and the frame buffer it is in: making a frame buffer unbinds
  // the current one, so both are taken first.
  ObjectRef<IOpenGLBaseTexture> window_texture = redraw ? device->GetCurrentColorAttachment(0) : nullptr;
  // Held in a member because it is restored in UnbindRenderTexture, or below when a texture cannot
  // be made.
  previous_frame_buffer_ = device->GetCurrentFrameBufferObject();
  const GpuRect viewport = engine.GetViewportRect();
  saved_viewport_ = {viewport.x, viewport.y, viewport.width, viewport.height};

  if (!frame_buffer_) frame_buffer_ = device->CreateFrameBufferObject();
  auto fits = [](const auto& texture, int32_t w, int32_t h) {
    return texture && texture->GetWidth() == w && texture->GetHeight() == h;
  };
  // Textures are reused while the size matches exactly; any resize makes new ones.
  if (!fits(colour_texture_, width, height)) {
    colour_texture_ = device->CreateTexture2D(width, height, 1, RGBA8_UNORM, kTextureRenderTarget, __FILE__, __LINE__);
  }
  if (!fits(depth_texture_, width, height)) {
    depth_texture_ =
        device->CreateTexture2D(width, height, 1, D24_UNORM_S8_UINT, kTextureDepthTarget, __FILE__, __LINE__);
  }
  // Larger than the device's largest texture (or empty): the caller draws without one, into the frame
  // buffer that was bound.
  if (!frame_buffer_ || !colour_texture_ || !depth_texture_) {
    // Releases both, so that a colour texture without its depth partner is not taken for kept
    // content by the next DrawIntoOwnTexture.
    colour_texture_.Release();
    depth_texture_.Release();
    if (ObjectRef<IOpenGLFrameBufferObject> previous = std::move(previous_frame_buffer_)) {
      previous->Activate(true);
    } else {
      device->DeactivateFrameBuffer();
    }
    engine.SetViewport(saved_viewport_.x, saved_viewport_.y, saved_viewport_.width, saved_viewport_.height);
    return false;
  }

  // Where the view lies on the window. Its own position (through its transform) counts: the content
  // behind the view is what the copy must hold.
  const Point origin = TransformPoint(geometry_.x, geometry_.y);
  // Taken while the ancestors' matrices still apply, before the copy below replaces the matrix.
  const GpuRect window = engine.ModelViewTransformRect({origin.x, origin.y, width, height});
  GpuRect copy{0, 0, 0, 0};
  if (window_texture) {
    // Cuts the view to what the window texture holds: at x = -20 with a width of 100, left is 0,
    // right is 80 and the copy is 80 wide. The sums are 64-bit so that the right and bottom edges
    // cannot overflow.
    const int64_t left = std::max<int64_t>(window.x, 0);
    const int64_t top = std::max<int64_t>(window.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{window.x} + window.width, window_texture->GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t{window.y} + window.height, window_texture->GetHeight());
    if (left < right && top < bottom) {
      copy = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
              static_cast<int32_t>(bottom - top)};
    }
  }

  if (redraw) {
    // No window texture, or no overlap with it: a copy from an earlier drawing would be out of
    // date and is dropped.
    if (copy.width <= 0) {
      background_copy_texture_.Release();
    } else if (!fits(background_copy_texture_, copy.width, copy.height)) {
      background_copy_texture_ =
          device->CreateTexture2D(copy.width, copy.height, 1, RGBA8_UNORM, kTextureRenderTarget, __FILE__, __LINE__);
    }
  }
  if (redraw && background_copy_texture_) {
    // One frame buffer serves twice: here with the size of the copy and no depth texture, further
    // down with the area's own size and textures.
    frame_buffer_->SetSizeAndFormat(copy.width, copy.height, RGBA8_UNORM);
    frame_buffer_->SetTextureAttachment(0, background_copy_texture_, 0);
    frame_buffer_->SetDepthTextureAttachment(nullptr, 0);
    frame_buffer_->Activate(true);
    engine.SetOrthographicProjection(copy.width, copy.height);
    device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, true, true);
    const float texture_width = static_cast<float>(window_texture->GetWidth());
    const float texture_height = static_cast<float>(window_texture->GetHeight());
    // Pixels become fractions of the window texture: a copy at x = 100, 200 wide, of 800 gives u
    // from 0.125 to 0.375. A v pair of 0.25 and 0.5 becomes 0.75 and 0.5 when flipped below.
    const float u0 = static_cast<float>(copy.x) / texture_width;
    const float u1 = static_cast<float>(copy.x + copy.width) / texture_width;
    float v0 = static_cast<float>(copy.y) / texture_height;
    float v1 = static_cast<float>(copy.y + copy.height) / texture_height;
    if (engine.GetGraphicsAPI() != 0 && engine.GetGraphicsAPI() != 2) {
      // OpenGL keeps a frame buffer's rows bottom up.
      v0 = 1.0f - v0;
      v1 = 1.0f - v1;
    }
    TexCoordTransform coordinates;
    coordinates.SetMode(TexCoordMode::Normalized);
    coordinates.SetTexCoords(u0, v0, u1, v1);
    // Without blending the copy takes the window's pixels as they are, alpha included.
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    // The copy is drawn in its own pixels, whatever the views around it pushed.
    engine.SetModelViewMatrix(Matrix4());
    engine.DrawTexturedQuad(0.0f, 0.0f, static_cast<float>(copy.width), static_cast<float>(copy.height),
                            window_texture, coordinates, Color(1.0f, 1.0f, 1.0f, 1.0f));
  }

  frame_buffer_->SetSizeAndFormat(width, height, RGBA8_UNORM);
  frame_buffer_->SetTextureAttachment(0, colour_texture_, 0);
  frame_buffer_->SetDepthTextureAttachment(depth_texture_, 0);
  frame_buffer_->Activate(true);
  // A partial update must keep the earlier content, so it is not cleared here.
  if (redraw) device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, true, true);
  engine.SetOrthographicProjection(width, height);
  // Cancels the view's place on the window: what the ancestors' matrices would put at (120, 80)
  // lands at (0, 0) of the texture.
  engine.PushModelViewTranslation(-static_cast<float>(window.x), -static_cast<float>(window.y), 0.0f);
  // Kept for turning absolute damage into texture pixels.
  texture_origin_ = {window.x, window.y};
  return true;
}

bool Area::DrawIntoOwnTexture(GraphicsEngine& engine, bool redraw, const std::function<void(TextureDraw)>& draw) {
  // A texture made anew holds nothing, and an update whose rectangle is unknown (asked from another
  // thread) cannot be partial: both repaint everything.
  const bool kept = colour_texture_ && colour_texture_->GetWidth() == geometry_.width &&
                    colour_texture_->GetHeight() == geometry_.height;
  TextureDraw how = TextureDraw::kAsAsked;
  // A requested redraw stays as asked. Otherwise the damage alone is painted when the texture was
  // kept and the rectangle is known, and everything when either is missing.
  if (!redraw && (!kept || IsEmptyRect(texture_damage_))) how = TextureDraw::kEverything;
  if (!redraw && how != TextureDraw::kEverything) how = TextureDraw::kDamage;
  // Taken before drawing: what the drawing itself reports is for the next update.
  const Geometry damage = TakeTextureDamage();
  BasePainter* painter = GetCurrentPainter();
  // Pushed before binding, so both the failure return and the normal end have to pop it.
  if (painter) painter->PushBackgroundStack();
  if (!BindRenderTexture(engine, how != TextureDraw::kDamage)) {
    if (painter) painter->PopBackgroundStack();
    return false;
  }
  WindowThread* thread = GetCurrentWindowThread();
  WindowCompositor* compositor = thread && thread->HasWindowCompositor() ? thread->GetWindowCompositor() : nullptr;
  // Inside the texture the main layout's damage means nothing: the texture's own does, or none.
  DamageScope scope(compositor, how == TextureDraw::kDamage ? &damage : nullptr);
  if (how == TextureDraw::kDamage) {
    // In the texture's own pixels, whatever the ancestors pushed. The rectangle starts as a full repaint's
    // texture does: cleared to transparent black.
    const int32_t x = ClampToInt32(int64_t{damage.x} - texture_origin_.x);
    // With the texture's origin at y = 80, damage at y = 100 starts at row 20 of the texture.
    const int32_t y = ClampToInt32(int64_t{damage.y} - texture_origin_.y);
    engine.SetModelViewMatrix(Matrix4());
    engine.PushClippingRectangle({x, y, damage.width, damage.height});
    engine.EnableScissoring(true);
    {
      // With blending on, a transparent quad could leave the old pixels in place; ONE and ZERO
      // overwrite them.
      AlphaBlendScope no_blend(engine, false, BLEND_ONE, BLEND_ZERO);
      engine.DrawColorQuad(x, y, damage.width, damage.height, Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    // Puts the pushed matrices back in force after the identity set directly above.
    engine.ApplyModelViewMatrix();
  }
  // With the translation the binding pushed, the area's own origin lands at the texture's.
  engine.PushModelViewMatrix(transform_);
  // The transform is pushed before the position, so it acts on the position too, as TransformPoint
  // does in GetAbsoluteGeometry.
  engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
  draw(how);
  engine.PopModelViewMatrix();
  engine.PopModelViewMatrix();
  if (how == TextureDraw::kDamage) engine.PopClippingRectangle();
  // The third pop balances the translation pushed in BindRenderTexture; the two above balance the
  // transform and the position.
  engine.PopModelViewMatrix();
  UnbindRenderTexture(engine);
  if (painter) painter->PopBackgroundStack();
  // Follows the unbinding and the popped clip, so the clipping rectangle recorded is the
  // surroundings' and not the damage rectangle.
  AddOwnRenderTexture(engine, true);
  return true;
}

void Area::AddOwnRenderTexture(GraphicsEngine& engine, bool redrawn) {
  if (WindowCompositor* compositor = GetWindowCompositor()) {
    // The area's rectangle on the window and the clip in force go along with the texture;
    // `redrawn` tells whether its content was just painted.
    compositor->AddRenderTexture({colour_texture_, GetAbsoluteGeometry(), engine.GetClippingRectangle(), this, redrawn});
  }
}

void Area::UnbindRenderTexture(GraphicsEngine& engine) {
  frame_buffer_->Deactivate();
  // Moving the member out leaves it empty, so the area does not keep the outer frame buffer alive
  // after drawing. If none was bound before, deactivating is enough.
  if (ObjectRef<IOpenGLFrameBufferObject> previous = std::move(previous_frame_buffer_)) {
    previous->Activate(true);
    previous->ApplyClippingRect();
  }
  // Restores matrix, projection and viewport for whatever the surroundings draw next; the
  // projection takes the saved size, not the texture's.
  engine.ApplyModelViewMatrix();
  engine.SetOrthographicProjection(saved_viewport_.width, saved_viewport_.height);
  engine.SetViewport(saved_viewport_.x, saved_viewport_.y, saved_viewport_.width, saved_viewport_.height);
}

}  // namespace qel
