/*
 * Implements a floating view that the user resizes by a grip in its lower right corner. The grip
 * is a child view that only takes input; the triangle seen there is drawn by PaintContent. A press
 * on the grip stores the grabbed point, a drag turns the distance from it into a new size, and the
 * grip is then placed at the new corner. After a layout pass the view takes the size of its layout
 * instead.
 */
#include "Qel/TextureViews/MovableView.h"

#include <algorithm>
#include <utility>

#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/TextureViews/PointerStep.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

GpuRect ToGpuRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

}  // namespace

MovableView::MovableView(const char* file, int line) {
  {
    // Only the device texture is kept: the resource goes once the layer holds it.
    const Image2D checkerboard(16, 16, Color(kDarkCell), Color(kBlackCell), 8, 8);
    ObjectRef<BaseTexture> texture = ObjectRef<BaseTexture>::Adopt(new Texture2D(checkerboard, file, line));
    TexCoordTransform coordinates;
    coordinates.SetMode(TexCoordMode::Offset);
    coordinates.SetWrap(WRAP_REPEAT, WRAP_REPEAT, WRAP_REPEAT);
    background_ = std::make_unique<TextureLayer>(BaseTexture::GetDeviceTexture(texture.Get()), coordinates,
                                                 Color(1.0f, 1.0f, 1.0f, 1.0f), true,
                                                 AlphaBlendState{false, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA}, 1);
  }
  grip_ = new BasicView(file, line);
  grip_->AttachToParent(this);
  PlaceGrip();
  grip_->mouse_down.connect(sigc::mem_fun(*this, &MovableView::OnGripMouseDown));
  grip_->mouse_drag.connect(sigc::mem_fun(*this, &MovableView::OnGripMouseDrag));

  auto redraw = [this](int, int, unsigned long, unsigned long) { RequestRedraw(); };
  mouse_down.connect(redraw);
  mouse_up.connect(redraw);
  mouse_click.connect(redraw);
  mouse_double_click.connect(redraw);
  // The focus state is stored because Draw reads it later to decide on the white marker in the top
  // left corner.
  key_focus_changed.connect([this](Area*, bool focused, KeyNavDirection) {
    has_key_focus_ = focused;
    RequestRedraw();
  });
}

MovableView::~MovableView() {
  background_.reset();
  // The pointer is cleared before the grip is detached, so a PlaceGrip or hit test reached during
  // the detachment skips it.
  if (grip_) std::exchange(grip_, nullptr)->DetachFromParent();
}

void MovableView::SetPaintLayer(const AbstractPaintLayer* layer) {
  background_ = layer ? layer->Clone() : nullptr;
  RequestRedraw();
}

void MovableView::GeometryChanged(bool moved, bool resized) {
  View::GeometryChanged(moved, resized);
  // The grip's place depends on width and height only, so a move alone leaves it valid.
  if (resized) PlaceGrip();
}

void MovableView::PlaceGrip() {
  if (grip_) grip_->SetGeometry(GetWidth() - kGripSize, GetHeight() - kGripSize, kGripSize, kGripSize);
}

// ---------------------------------------------------------------------------------------------------------
// Input

Area* MovableView::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  // The grip is asked before the layout, since content reaching into the corner would otherwise
  // take its presses. Where the layout finds nothing, the view itself answers.
  if (grip_ && static_cast<Area*>(grip_)->HitTest(point, event_type)) {
    return grip_->FindInputAreaAt(point, event_type);
  }
  if (layout_) {
    if (Area* found = layout_->FindInputAreaAt(point, event_type)) return found;
  }
  if (event_type == QEL_MOUSE_WHEEL_EVENT) return IsMouseWheelEnabled() ? this : nullptr;
  return this;
}

void MovableView::OnGripMouseDown(int x, int y, unsigned long, unsigned long) {
  grip_press_x_ = x;
  grip_press_y_ = y;
}

void MovableView::OnGripMouseDrag(int x, int y, int dx, int dy, unsigned long, unsigned long) {
  // The coordinates are the grip's own. A press at x 6 and a drag event at x 10 give a difference
  // of 4, and a step of 4 widens a view of 120 to 124. The grip moves along with the corner, so
  // the next event is again measured from the grabbed point.
  const int32_t step_x = PointerStep(dx, int64_t{x} - grip_press_x_);
  const int32_t step_y = PointerStep(dy, int64_t{y} - grip_press_y_);
  const Geometry& g = GetGeometry();
  // The size limits keep the view at least 1 x 1 whatever the clamp here allows.
  SetGeometryFromRect({std::max(g.x, 0), std::max(g.y, 0),
                       ClampToInt32(std::max<int64_t>(int64_t{g.width} + step_x, 0)),
                       ClampToInt32(std::max<int64_t>(int64_t{g.height} + step_y, 0))});
  PlaceGrip();
}

// ---------------------------------------------------------------------------------------------------------
// Layout and drawing

int32_t MovableView::PostLayout(int32_t size_change) {
  // The layout has the last word on the size: a view dragged to a size its layout does not take
  // ends up as large as the layout.
  if (layout_) SetSize(layout_->GetWidth(), layout_->GetHeight());
  PlaceGrip();
  return size_change;
}

void MovableView::Draw(GraphicsEngine& engine, bool) {
  const Geometry local = GetLocalGeometry();
  BasePainter* painter = GetCurrentPainter();
  if (background_ && painter) {
    painter->PushDrawLayer(engine, local, background_.get(), false);
    painter->PopLayers(1);
  }
  if (has_key_focus_) engine.DrawColorQuad(0, 0, kMarkerSize, kMarkerSize, Color(1.0f, 1.0f, 1.0f, 1.0f));
}

void MovableView::PaintContent(GraphicsEngine& engine, bool force) {
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(ToGpuRect(local));
  BasePainter* painter = GetCurrentPainter();
  const bool pushed = background_ && painter;
  // The background is pushed without being drawn, so that it lies under the layout's content while
  // that redraws.
  if (pushed) painter->PushLayer(engine, local, background_.get(), false);
  if (layout_) layout_->DrawIfNeeded(engine, force);
  if (pushed) painter->PopLayers(1);
  // The kind is tested first because static_cast checks nothing. Without a background, or with one
  // that is no plain colour, such as the initial checkerboard, the grip takes kGripColor.
  const Color colour = background_ && background_->GetKind() == AbstractPaintLayer::kColor
                           ? static_cast<const ColorLayer*>(background_.get())->GetColor()
                           : Color(kGripColor);
  const int32_t w = local.width, h = local.height;
  // Drawn after the layout so that the content cannot cover it. In a view of 100 x 80 the right
  // angle sits at (100, 80), with legs of kGripSize up and to the left.
  engine.DrawTriangle(w, h - kGripSize, w - kGripSize, h, w, h, colour);
  engine.PopClippingRectangle();
}

}  // namespace qel
