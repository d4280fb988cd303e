#include "Qel/Areas/View.h"

#include <algorithm>
#include <utility>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/FiringSignal.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// The signal's slots called as FiringSignal calls them, over the same slot list: the library's emit puts a
// node into the list at every emission, and a button's label follows every enable and disable.
void Fire(const sigc::signal<void>& signal) {
  if (signal.empty()) return;
  FiringSignal<> shared;
  static_cast<sigc::signal<void>&>(shared) = signal;
  shared.Fire();
}

}  // namespace

View::View() {
  // The focus news climbs through the views; layouts pass nothing on.
  child_focus_changed.connect([this](Area* area) {
    if (parent_) parent_->child_focus_changed.emit(area);
  });
}

View::~View() {
  if (WindowThread* thread = LiveOwnerThread()) thread->RemoveFromRelayoutQueues(this);
  RemoveLayout();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

bool View::SetLayout(Layout* layout) {
  if (!layout) return false;
  if (layout == layout_) return true;
  // A layout this view lies in would become its own ancestor.
  if (layout->GetParent() || IsChildOf(layout)) return false;
  if (layout_) {
    layout_removed.emit(this, layout_);
    DisconnectLayout();
    std::exchange(layout_, nullptr)->DetachFromParent();
  }
  layout->AttachToParent(this);
  layout_ = layout;
  if (WindowThread* thread = GetCurrentWindowThread()) thread->ScheduleRelayout(this);
  layout_added.emit(this, layout);
  layout_queue_draw_ = layout->queue_draw.connect([this](Layout* area) { ChildRequestedRedraw(area); });
  layout_child_queue_draw_ = layout->child_queue_draw.connect(sigc::mem_fun(*this, &View::ChildRequestedRedraw));
  return true;
}

void View::DisconnectLayout() {
  layout_queue_draw_.disconnect();
  layout_child_queue_draw_.disconnect();
}

void View::RemoveLayout() {
  if (!layout_) return;
  DisconnectLayout();
  std::exchange(layout_, nullptr)->DetachFromParent();
}

void View::PreLayout() {
  if (layout_) layout_->SetGeometryFromRect(GetLocalGeometry());
}

int32_t View::PostLayout(int32_t size_change) {
  if (layout_ && !layout_->IsEmpty()) {
    SetWidth(layout_->GetWidth());
    SetHeight(layout_->GetHeight());
  }
  return size_change;
}

int32_t View::ComputeContentSize() {
  PreLayout();
  if (!layout_) return PostLayout(SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
  const int32_t width = geometry_.width;
  const int32_t height = geometry_.height;
  PostLayout(layout_->ComputeContentSize());
  return SizeChangeSince(width, height);
}

int32_t View::SizeChangeSince(int32_t width, int32_t height) const {
  int32_t change = geometry_.width == width ? SIZE_WIDTH_UNCHANGED
                   : geometry_.width < width ? SIZE_WIDTH_SMALLER
                                             : SIZE_WIDTH_LARGER;
  change |= geometry_.height == height ? SIZE_HEIGHT_UNCHANGED
            : geometry_.height < height ? SIZE_HEIGHT_SMALLER
                                        : SIZE_HEIGHT_LARGER;
  return change;
}

void View::PositionContent(float offset_x, float offset_y) {
  if (!layout_) return;
  layout_->SetX(0);
  layout_->SetY(0);
  layout_->PositionContent(offset_x, offset_y);
}

// ---------------------------------------------------------------------------------------------------------
// Input and state

Area* View::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!visible_ || !Area::HitTest(point, event_type)) return nullptr;
  if (layout_) {
    if (Area* found = layout_->FindInputAreaAt(point, event_type)) return found;
  }
  if (event_type == QEL_MOUSE_WHEEL_EVENT && !mouse_wheel_enabled_) return nullptr;
  return this;
}

Area* View::FindKeyFocusTarget(KeyNavDirection direction) {
  if (key_focus_chain_child_ || !visible_) return nullptr;
  if (AcceptsKeyFocus(direction)) {
    RequestRedraw(nullptr);
    return this;
  }
  return layout_ ? layout_->FindKeyFocusTarget(direction) : nullptr;
}

void View::Enable() {
  if (enabled_) return;
  enabled_ = true;
  Fire(enabled);
  RequestRedraw(nullptr);
}

void View::Disable() {
  if (!enabled_) return;
  enabled_ = false;
  Fire(disabled);
  RequestRedraw(nullptr);
}

void View::GeometryChanged(bool moved, bool resized) {
  InputArea::GeometryChanged(moved, resized);
  if (resized && IsLayoutDone()) RequestRedraw(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Redraw requests

void View::RequestRedraw(WindowThread* thread) {
  if (draw_queued_) return;
  if (WindowThread* target = thread ? thread : LiveOwnerThread()) {
    // The dirty list belongs to its thread; a request from elsewhere only wakes it, and as its rectangle
    // cannot be read there, the next frame repaints the whole window.
    if (target == GetCurrentWindowThread()) {
      target->AddDirtyRect(this);
      NoteDamage();
    } else if (target->HasWindowCompositor()) {
      target->GetWindowCompositor()->DamageEverything();
    }
    target->RequestRedraw();
  }
  InvalidateAncestorTextures();
  if (layout_) layout_->RequestRedraw(thread);
  draw_queued_ = true;
  queue_draw.Fire(this);
  queue_draw_notify.Fire();
}

void View::QueueRedrawRegion() {
  WindowThread* thread = GetCurrentWindowThread();
  if (!thread) return;
  thread->AddDirtyRect(this);
  NoteDamage();
  thread->RequestRedraw();
}

void View::ResetDrawQueued() {
  draw_queued_ = false;
  if (layout_) layout_->ResetViewsDrawQueued();
}

void View::ChildRequestedRedraw(Area* area) {
  if (child_draw_requested_) return;
  child_draw_requested_ = true;
  child_queue_draw.Fire(area);
  child_queue_draw_notify.Fire();
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void View::DrawIfNeeded(GraphicsEngine& engine, bool force) {
  if (!visible_) return;
  UIDisabledScope disabled_scope(engine, false);
  // Basic views draw nothing, not even their content, and keep their flags.
  if (HasTypeNamed("BasicView")) return;
  // Drawn straight onto the window after this walk.
  if (WindowCompositor* compositor = OwnCompositor(); compositor && compositor->LeavesOut(this)) return;
  if (const Geometry* damage = DrawnDamage()) {
    // In a partial frame the damage decides, not the parent: a view in it draws in full over what its
    // ancestors just painted there, any other only passes the walk on to its children. A view with its
    // own texture goes by its texture's state.
    force = false;
    if (!renders_to_texture_) draw_queued_ = Overlaps(GetAbsoluteGeometry(), *damage);
  }
  full_redraw_ = false;
  bool drawn = false;
  if (renders_to_texture_) {
    if (!texture_update_needed_ && !force && !draw_queued_ && colour_texture_) {
      // Nothing changed: the old texture is composited again.
      PushRenderTexture(engine);
      drawn = true;
    } else {
      drawn = DrawIntoTexture(engine, force, disabled_scope);
    }
  }
  if (!drawn) {
    const bool frame = IsFrame();
    engine.PushModelViewMatrix(transform_);
    if (frame) {
      engine.PushModelViewMatrix(Matrix4());
    } else {
      engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
    }
    DrawContent(engine, force, !frame, disabled_scope);
    engine.PopModelViewMatrix();
    engine.PopModelViewMatrix();
  }
  if (layout_) layout_->ResetDrawQueued();
  draw_queued_ = false;
  child_draw_requested_ = false;
  full_redraw_ = false;
  texture_update_needed_ = false;
  disabled_scope.End();
}

void View::DrawContent(GraphicsEngine& engine, bool force, bool paint_background, UIDisabledScope& disabled_scope) {
  if (!force && !draw_queued_) {
    // Only children that queued a draw draw themselves.
    if (!enabled_) disabled_scope.Begin();
    PaintContent(engine, false);
    disabled_scope.End();
    return;
  }
  BasePainter* painter = paint_background ? GetCurrentPainter() : nullptr;
  if (painter) {
    painter->PaintBackground(engine, GetLocalGeometry());
    painter->PushBackgroundStack();
  }
  draw_queued_ = true;
  full_redraw_ = true;
  if (!enabled_) disabled_scope.Begin();
  if (WindowCompositor* compositor = OwnCompositor()) compositor->CountViewDraw();
  Draw(engine, force);
  PaintContent(engine, force);
  disabled_scope.End();
  if (painter) painter->PopBackgroundStack();
}

bool View::DrawIntoTexture(GraphicsEngine& engine, bool force, UIDisabledScope& disabled_scope) {
  // The callable captures one reference, which std::function keeps in its own storage: no allocation a draw.
  struct Call {
    View& view;
    GraphicsEngine& engine;
    bool force;
    UIDisabledScope& disabled_scope;
  } call{*this, engine, force, disabled_scope};
  return DrawIntoOwnTexture(engine, force || draw_queued_, [&call](TextureDraw how) {
    // Repainting the damage, the view lies in it (its texture is all of it).
    if (how == TextureDraw::kDamage) call.view.draw_queued_ = true;
    call.view.DrawContent(call.engine, call.force || how == TextureDraw::kEverything, false, call.disabled_scope);
  });
}

const Geometry* View::DrawnDamage() const {
  WindowCompositor* compositor = OwnCompositor();
  return compositor ? compositor->GetDrawnDamage() : nullptr;
}

void View::PushRenderTexture(GraphicsEngine& engine) {
  if (!visible_ || !renders_to_texture_ || !colour_texture_) return;
  if (layout_) layout_->PushRenderTexture(engine);
  AddOwnRenderTexture(engine);
}

bool View::PrepareRenderTexture(GraphicsEngine& engine, bool force) {
  return BindRenderTexture(engine, force || draw_queued_);
}

}  // namespace qel
