/*
 * Keeps a rectangle with a background and an optional layout that sizes, shows and paints itself.
 * A layout pass needs PreLayout before PostLayout: the first asks the geometry_request slots for a
 * rectangle and hands a size to the layout, the second may take the layout's resulting size back.
 * Showing and hiding go through SetVisible, which tells the frame's own listeners before the
 * compositor's. The window thread and compositor are looked up from the calling thread at each
 * use, and their steps are skipped when there is none.
 */
#include "Qel/Areas/Frame.h"

#include <algorithm>
#include <cmath>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// The calling thread's compositor, without the log line a missing one would write.
WindowCompositor* CurrentCompositor() {
  WindowThread* thread = GetCurrentWindowThread();
  return thread && thread->HasWindowCompositor() ? thread->GetWindowCompositor() : nullptr;
}

GpuRect ToGpuRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

// Premultiplied colour over what lies below, alpha written.
std::unique_ptr<ColorLayer> MakeBackground(const Color& colour) {
  // With these factors an alpha of 0.5 keeps half of what lies below, while the colour's own
  // channels are added unscaled.
  return std::make_unique<ColorLayer>(colour, true, AlphaBlendState{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA});
}

}  // namespace

Frame::Frame(const std::string& name, const char*, int)
    : name_(name), background_(MakeBackground(Color(0u))) {
  // Written directly, because going through SetVisible would emit the hidden signals and request a
  // redraw during construction.
  visible_ = false;
  SetAcceptKeyFocusOnMouseDown(false);
  if (WindowCompositor* compositor = CurrentCompositor()) compositor->RegisterFrame(this);
  SetMinimumSize(1, 1);
  // 12 points at 96 DPI, truncated in single precision.
  SetGeometry(0, 0, 15, 15);
}

// Defined here because the header only forward-declares ColorLayer, and unique_ptr needs the
// complete type to delete it.
Frame::~Frame() = default;

void Frame::SetVisible(bool visible, bool modal) {
  if (visible == visible_) return;
  visible_ = visible;
  modal_ = modal;
  WindowThread* thread = GetCurrentWindowThread();
  WindowCompositor* compositor = CurrentCompositor();
  if (visible) {
    // The layout gets its rectangle before the signals, so slots already see it at the frame's
    // size.
    if (layout_) layout_->SetGeometryFromRect(GetLocalRectangle());
    window_shown.emit(this);
    if (compositor) compositor->window_shown.emit(this);
    if (thread) thread->ScheduleRelayout(this);
  } else {
    window_hidden.emit(this);
    if (compositor) compositor->window_hidden.emit(this);
  }
  // Both flags are read again because a window_shown slot may have hidden the frame meanwhile; it
  // must not then be added as modal.
  if (visible_ && modal_) {
    if ((compositor = CurrentCompositor())) compositor->AddModalWindow(this);
  }
  RequestRedraw();
}

// The slots start from the current geometry, so with no slot connected nothing changes. Without a
// display they receive a window size of 0 x 0.
void Frame::Place() {
  Geometry rectangle = GetGeometry();
  int32_t width = 0;
  int32_t height = 0;
  WindowThread* thread = GetCurrentWindowThread();
  if (thread && thread->HasGraphicsDisplay()) {
    width = thread->GetGraphicsDisplay()->GetWindowWidth();
    height = thread->GetGraphicsDisplay()->GetWindowHeight();
  }
  geometry_request.emit(width, height, rectangle, user_data_);
  if (rectangle.width != 0 && rectangle.height != 0) SetGeometryFromRect(rectangle);
}

Geometry Frame::UpdateGeometryFromWindow() {
  Place();
  return GetLocalRectangle();
}

void Frame::PreLayout() {
  Place();
  if (!layout_) return;
  layout_->SetGeometryFromRect(size_follows_layout_ ? Geometry{0, 0, 1, 1} : GetLocalRectangle());
}

int32_t Frame::PostLayout(int32_t) {
  if (size_follows_layout_ && layout_) {
    // The position stays: a frame at (10, 20) whose layout came out 200 x 80 becomes 200 x 80 at
    // (10, 20), subject to the frame's size bounds.
    SetGeometry(GetX(), GetY(), std::max(0, layout_->GetWidth()), std::max(0, layout_->GetHeight()));
  }
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

bool Frame::SetLayout(Layout* layout) {
  if (!View::SetLayout(layout)) return false;
  layout->SetGeometryFromRect(GetLocalRectangle());
  if (WindowThread* thread = GetCurrentWindowThread()) thread->ScheduleRelayout(this);
  return true;
}

Area* Frame::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  if (layout_) {
    if (Area* found = layout_->FindInputAreaAt(point, event_type)) return found;
  }
  // Reached only when the layout found nothing at the point.
  if (event_type == QEL_MOUSE_WHEEL_EVENT) return IsMouseWheelEnabled() ? this : nullptr;
  return this;
}

void Frame::Draw(GraphicsEngine& engine, bool) {
  const Geometry local = GetLocalRectangle();
  engine.PushClippingRectangle(ToGpuRect(local));
  if (BasePainter* painter = GetCurrentPainter()) {
    painter->PushDrawLayer(engine, local, background_.get(), false);
    painter->PopLayers(1);
  }
  engine.PopClippingRectangle();
}

void Frame::PaintContent(GraphicsEngine& engine, bool force) {
  BasePainter* painter = GetCurrentPainter();
  // Pushed, not painted: the layout's views paint it behind themselves.
  if (painter) painter->PushLayer(engine, GetLocalRectangle(), background_.get(), false);
  if (layout_) {
    engine.PushClippingRectangle(ToGpuRect(GetLocalRectangle()));
    layout_->DrawIfNeeded(engine, force);
    engine.PopClippingRectangle();
  }
  if (painter) painter->PopLayers(1);
}

// Destroys the previous layer, so a reference obtained earlier from GetBackgroundLayer must not be
// used afterwards.
void Frame::SetBackgroundColor(const Color& colour) { background_ = MakeBackground(colour); }

void Frame::SetOpacity(float opacity) {
  // NaN is refused here because it equals nothing and std::clamp would pass it through into
  // opacity_.
  if (std::isnan(opacity) || opacity == opacity_) return;
  opacity_ = std::clamp(opacity, 0.0f, 1.0f);
  RequestRedraw();
}

void SendFrameToBack(Frame* frame) {
  if (WindowCompositor* compositor = CurrentCompositor()) compositor->SendWindowToBack(frame);
}

}  // namespace qel
