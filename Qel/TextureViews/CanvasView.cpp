/*
 * Hosts draggable child views over a canvas layer. The child list is kept front first: hit testing
 * walks it from the start, and a press brings the child it hits to the start. A drag needs two
 * calls in order: OnChildMouseDown stores where the child was grabbed, then OnChildMouseDrag moves
 * it relative to that point. Draw paints the layer alone, while PaintContent draws the children
 * with the layer kept beneath them.
 */
#include "Qel/TextureViews/CanvasView.h"

#include <algorithm>

#include "Qel/Painter/BasePainter.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/TextureViews/PointerStep.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

constexpr int32_t kCanvasWidth = 37;
constexpr int32_t kCanvasHeight = 23;

GpuRect ToGpuRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

}  // namespace

CanvasView::CanvasView(const char* file, int line) {
  const Image2D checkerboard(16, 16, Color(kDarkCell), Color(kLightCell), 8, 8);
  canvas_texture_ = ObjectRef<BaseTexture>::Adopt(new Texture2D(checkerboard, file, line));
  TexCoordTransform coordinates;
  coordinates.SetMode(TexCoordMode::Offset);
  coordinates.SetWrap(WRAP_REPEAT, WRAP_REPEAT, WRAP_REPEAT);
  layer_ = std::make_unique<TextureLayer>(BaseTexture::GetDeviceTexture(canvas_texture_.Get()), coordinates,
                                          Color(1.0f, 1.0f, 1.0f, 1.0f), true,
                                          AlphaBlendState{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA}, 1);
  SetMinimumSize(kCanvasWidth, kCanvasHeight);
  SetGeometry(0, 0, kCanvasWidth, kCanvasHeight);
}

CanvasView::~CanvasView() {
  layer_.reset();
  std::vector<MovableView*> children;
  // The list is emptied before the detaching starts, so a call that comes back into the canvas
  // meanwhile finds no listed or pressed child, and the loop runs over a vector nothing else can
  // change.
  children.swap(children_);
  pressed_child_ = nullptr;
  for (MovableView* child : children) child->DetachFromParent();
  canvas_texture_.Release();
}

bool CanvasView::IsListed(const MovableView* view) const {
  return std::find(children_.begin(), children_.end(), view) != children_.end();
}

void CanvasView::AddMovableView(MovableView* view) {
  // A view listed twice would be painted twice and detached twice by the destructor. One that
  // refuses the attachment stays off the list.
  if (!view || IsListed(view)) return;
  if (!view->AttachToParent(this)) return;
  children_.insert(children_.begin(), view);
  view->SetPropagateSizeChange(false);
  // A child's redraw does not redraw the canvas: the window repaints the child's rectangle, the canvas's
  // layer under it included, and a child with its own texture is composited over the canvas anyway.
}

void CanvasView::ShowMovableView(MovableView* view) {
  if (IsListed(view)) view->Show();
}

void CanvasView::HideMovableView(MovableView* view) {
  if (IsListed(view)) view->Hide();
}

void CanvasView::SetPaintLayer(const AbstractPaintLayer* layer) {
  // The clone is made before the old layer is released, so the result of GetPaintLayer may be
  // passed back in.
  layer_ = layer ? layer->Clone() : nullptr;
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Input

Area* CanvasView::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  if (children_.empty()) {
    pressed_child_ = nullptr;
    return this;
  }
  const bool press = event_type == QEL_MOUSE_PRESSED;
  if (press) pressed_child_ = nullptr;
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    MovableView* child = *it;
    // The first hit wins. The child's answer is returned even when it is null, so a wheel event
    // that the child turns down does not fall through to the canvas.
    if (!static_cast<Area*>(child)->HitTest(point, event_type)) continue;
    Area* found = child->FindInputAreaAt(point, event_type);
    if (press) {
      pressed_child_ = child;
      // Only the hit child changes its rank: with A, B, C a press on C gives C, A, B. The iterator
      // may then stand on another child, so the loop must end here.
      std::rotate(children_.begin(), it, it + 1);
    }
    return found;
  }
  if (event_type == QEL_MOUSE_WHEEL_EVENT) return IsMouseWheelEnabled() ? this : nullptr;
  return this;
}

void CanvasView::OnChildMouseDown(int x, int y, unsigned long, unsigned long, MovableView* child) {
  if (!IsListed(child)) return;
  drag_origin_x_ = x;
  drag_origin_y_ = y;
}

void CanvasView::OnChildMouseDrag(int x, int y, int dx, int dy, unsigned long, unsigned long, MovableView* child) {
  if (!IsListed(child) || child->IsFixed()) return;
  const int32_t step_x = PointerStep(dx, int64_t{x} - drag_origin_x_);
  const int32_t step_y = PointerStep(dy, int64_t{y} - drag_origin_y_);
  const Geometry& g = child->GetGeometry();
  // A child at x 3 with a step of -5 would land at -2 and is held at 0. The right and bottom edges
  // set no limit. The sums are 64-bit so that they cannot overflow before the clamp.
  child->SetGeometryFromRect({ClampToInt32(std::max<int64_t>(int64_t{g.x} + step_x, 0)),
                              ClampToInt32(std::max<int64_t>(int64_t{g.y} + step_y, 0)), g.width, g.height});
  // A child with its own texture needs no new rendering for a move. The canvas redraws in either
  // case, to cover the place the child left.
  if (!child->RendersToTexture()) child->RequestRedraw();
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

void CanvasView::PositionContent(float offset_x, float offset_y) {
  for (MovableView* child : children_) child->PositionContent(offset_x, offset_y);
}

int32_t CanvasView::PostLayout(int32_t) {
  for (MovableView* child : children_) child->ComputeContentSize();
  // The children size themselves without affecting the canvas, so the incoming size change is
  // ignored.
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void CanvasView::Draw(GraphicsEngine& engine, bool) {
  // The model-view already stands at the canvas's corner: the local rectangle is the canvas.
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(ToGpuRect(local));
  BasePainter* painter = GetCurrentPainter();
  if (layer_ && painter) {
    painter->PushDrawLayer(engine, local, layer_.get(), false);
    painter->PopLayers(1);
  }
  engine.PopClippingRectangle();
}

void CanvasView::PaintContent(GraphicsEngine& engine, bool force) {
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(ToGpuRect(local));
  BasePainter* painter = GetCurrentPainter();
  // Only when the canvas repaints itself are the layer and every child drawn again; otherwise the layer
  // would cover children that have nothing to redraw. The layer is the children's background either way.
  const bool repaint = force || IsFullRedraw();
  // One flag decides both push and pop, which keeps the painter's layer stack balanced.
  const bool pushed = layer_ && painter;
  if (pushed) {
    if (repaint) {
      painter->PushDrawLayer(engine, local, layer_.get(), false);
    } else {
      painter->PushLayer(engine, local, layer_.get(), false);
    }
  }
  for (MovableView* child : children_) {
    if (child->IsVisible()) child->DrawIfNeeded(engine, repaint);
  }
  if (pushed) painter->PopLayers(1);
  engine.PopClippingRectangle();
}

}  // namespace qel
