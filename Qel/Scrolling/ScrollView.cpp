/*
 * Shows a layout through a viewport by keeping an integer offset per axis, 0 or less, and handing
 * it to the layout as a translation. Wheel, bar and focus events all end in the step calls, which
 * limit the new offset, store it, translate the content and tell that axis's bar. PreLayout sizes
 * the viewport and places the bars; PostLayout caches the content's size, limits the offsets again
 * and updates the bars. Steps and jumps work from those cached sizes, so they are only as fresh as
 * the last layout. Panel reuses the stepping but lays itself out again after each step.
 */
#include "Qel/Scrolling/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Scrolling/ScrollBars.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// A scrolled offset, truncated toward zero into the int range and never above 0. Computed in doubles: a
// content near INT_MAX pixels long must neither wrap nor lose pixels.
int32_t ScrolledOffset(double value) {
  // Only NaN differs from itself, for example a step of 0 times an infinite count. std::clamp
  // would let it through, and converting it to an integer is undefined.
  if (!(value == value)) return 0;
  // The upper bound of 0 is what stops scrolling at the start: -40 moved back by 64 gives 24,
  // which becomes 0. Truncation drops part pixels, so -12.7 becomes -12.
  value = std::clamp(std::trunc(value), double{INT32_MIN}, 0.0);
  return static_cast<int32_t>(value);
}

// The offset that puts the end of the content at the end of the viewport, or 0 when the content fits.
int32_t EndOffset(int32_t content, int32_t viewport) { return content > viewport ? ClampToInt32(int64_t{viewport} - content) : 0; }

}  // namespace

// Both bars are made before the first layout, because PreLayout and UpdateBars use them without a
// null check. They stay attached while hidden; the shown flags keep them out of drawing and hit
// testing.
ScrollView::ScrollView(const char* file, int line) {
  SetHorizontalScrollBar(new HScrollBar(file, line));
  SetVerticalScrollBar(new VScrollBar(file, line));
  SetMinimumSize(30, 30);
  SetGeometry(0, 0, 400, 200);
  mouse_wheel.connect(sigc::mem_fun(*this, &ScrollView::OnMouseWheel));
  ComputeContentSize();
  SetMouseWheelEnabled(true);
}

ScrollView::~ScrollView() {
  // The signal belongs to the layout, not to this view, so the connection is cut before the view
  // goes.
  focus_connection_.disconnect();
  if (horizontal_bar_) horizontal_bar_->DetachFromParent();
  if (vertical_bar_) vertical_bar_->DetachFromParent();
}

void ScrollView::AdoptBar(ScrollBar* bar, void (ScrollView::*towards_start)(float, int),
                          void (ScrollView::*towards_end)(float, int)) {
  bar->AttachToParent(this);
  // The bar's own size never lays out the view again.
  bar->SetPropagateSizeChange(false);
  bar->scroll_towards_start.connect(sigc::mem_fun(*this, towards_start));
  bar->scroll_towards_end.connect(sigc::mem_fun(*this, towards_end));
  // A wheel turn over either bar runs the same handler as one over the view, so it scrolls
  // vertically even over the horizontal bar.
  bar->mouse_wheel.connect(sigc::mem_fun(*this, &ScrollView::OnMouseWheel));
}

void ScrollView::SetHorizontalScrollBar(HScrollBar* bar) {
  AdoptBar(bar, &ScrollView::ScrollLeft, &ScrollView::ScrollRight);
  horizontal_bar_ = bar;
}

void ScrollView::SetVerticalScrollBar(VScrollBar* bar) {
  AdoptBar(bar, &ScrollView::ScrollUp, &ScrollView::ScrollDown);
  vertical_bar_ = bar;
}

void ScrollView::EnableHorizontalScrollBar() {
  horizontal_bar_shown_ = true;
  // The viewport loses the bar's thickness, so the content has to be laid out again.
  ComputeContentSize();
}

void ScrollView::EnableVerticalScrollBar() {
  vertical_bar_shown_ = true;
  ComputeContentSize();
}

void ScrollView::Relayout() { ComputeContentSize(); }

bool ScrollView::SetContent(Layout* layout, bool follow_focus) {
  // SetLayout is virtual: on a Panel this also records the layout for painting.
  if (!layout || !SetLayout(layout)) return false;
  ComputeContentSize();
  if (follow_focus && layout_) {
    // Without this, setting content twice with follow_focus would leave two connections, and one
    // focus change could scroll twice.
    focus_connection_.disconnect();
    focus_connection_ = layout_->child_focus_changed.connect(sigc::mem_fun(*this, &ScrollView::OnContentFocusChanged));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Layout

int32_t ScrollView::HorizontalBarHeight() const { return horizontal_bar_->GetHeight(); }
int32_t ScrollView::VerticalBarWidth() const { return vertical_bar_->GetWidth(); }

void ScrollView::ComputeViewport() {
  // A 400 pixel wide view with a 7 pixel vertical bar has a viewport 393 wide. Nothing here stops
  // the result from going below 0; the painting code limits it when clipping.
  viewport_width_ = vertical_bar_shown_ ? GetWidth() - VerticalBarWidth() : GetWidth();
  viewport_height_ = horizontal_bar_shown_ ? GetHeight() - HorizontalBarHeight() : GetHeight();
}

void ScrollView::ClampOffsets() {
  // With content 1000 long, a viewport of 393 and an offset of -700, only 300 pixels remain to
  // show, so the offset becomes 393 - 1000 = -607. An offset above 0 is not looked for here;
  // ScrolledOffset and EndOffset never give one.
  if (int64_t{content_width_} + offset_x_ < viewport_width_) offset_x_ = EndOffset(content_width_, viewport_width_);
  if (int64_t{content_height_} + offset_y_ < viewport_height_) {
    offset_y_ = EndOffset(content_height_, viewport_height_);
  }
}

void ScrollView::ApplyTranslation() {
  if (layout_) layout_->SetTranslation(static_cast<float>(offset_x_), static_cast<float>(offset_y_), 0.0f);
}

void ScrollView::PreLayout() {
  ComputeViewport();
  if (layout_) {
    // A layout with a stretch factor is given the viewport's size; one with a factor of 0 keeps
    // its own, which may be larger and so scroll.
    if (layout_->GetStretchFactor() != 0) layout_->SetGeometry(0, 0, viewport_width_, viewport_height_);
    ApplyTranslation();
  }
  const int32_t width = GetWidth(), height = GetHeight();
  const int32_t bar_height = HorizontalBarHeight(), bar_width = VerticalBarWidth();
  // Hidden bars are placed too. A bar runs the full edge only when it is the one bar shown;
  // otherwise it stops short of the corner.
  horizontal_bar_->SetGeometry(0, height - bar_height,
                               horizontal_bar_shown_ && !vertical_bar_shown_ ? width : width - bar_width, bar_height);
  vertical_bar_->SetGeometry(width - bar_width, 0, bar_width,
                             vertical_bar_shown_ && !horizontal_bar_shown_ ? height : height - bar_height);
  horizontal_bar_->ComputeContentSize();
  vertical_bar_->ComputeContentSize();
}

void ScrollView::UpdateBars() {
  // Reads the cached geometry, so PostLayout and FitToContent fill it before calling this.
  const Geometry content = layout_ ? GetContentGeometry() : Geometry{};
  auto update = [&](ScrollBar* bar, bool shown) {
    bar->SetContainerGeometry(0, 0, viewport_width_, viewport_height_);
    if (shown) {
      bar->SetContentSize(content.x, content.y, content.width, content.height);
      bar->SetContentOffset(static_cast<float>(offset_x_), static_cast<float>(offset_y_));
    } else {
      // A hidden bar gets no content, which it counts as 100 percent visible.
      bar->SetContentSize(0, 0, 0, 0);
      bar->SetContentOffset(0.0f, 0.0f);
    }
  };
  update(horizontal_bar_, horizontal_bar_shown_);
  update(vertical_bar_, vertical_bar_shown_);
}

int32_t ScrollView::PostLayout(int32_t) {
  // Here the view takes its size from the content, rather than the content being limited to the
  // view.
  if (fit_to_content) return FitToContent();
  if (layout_) {
    const Geometry g = layout_->GetGeometry();
    content_x_ = g.x;
    content_y_ = g.y;
    content_width_ = g.width;
    content_height_ = g.height;
  }
  // A content that shrank is pulled back at once: the relayout queue does not always place the view again.
  ClampOffsets();
  ApplyTranslation();
  UpdateBars();
  if (layout_) layout_->PositionContent(0.0f, 0.0f);
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

// Unlike PreLayout, this leaves a hidden bar's geometry alone. With both 7 pixel bars shown in a
// 400 by 200 view, they are 393 and 193 long and the corner stays empty.
void ScrollView::PlaceShownBars() {
  const int32_t width = GetWidth(), height = GetHeight();
  const int32_t bar_height = HorizontalBarHeight(), bar_width = VerticalBarWidth();
  if (horizontal_bar_shown_) {
    horizontal_bar_->SetGeometry(0, height - bar_height, width - (vertical_bar_shown_ ? bar_width : 0), bar_height);
    horizontal_bar_->ComputeContentSize();
  }
  if (vertical_bar_shown_) {
    vertical_bar_->SetGeometry(width - bar_width, 0, bar_width, height - (horizontal_bar_shown_ ? bar_height : 0));
    vertical_bar_->ComputeContentSize();
  }
}

void ScrollView::PositionContent(float, float) {
  // Must come before ClampOffsets, which compares against the viewport.
  ComputeViewport();
  ClampOffsets();
  // Only the position is reset, the size is kept. Scrolling lives in the translation alone, so a
  // position other than 0 would add to it.
  if (layout_) layout_->SetGeometry(0, 0, layout_->GetWidth(), layout_->GetHeight());
  PlaceShownBars();
  content_x_ = layout_ ? layout_->GetX() : 0;
  content_y_ = layout_ ? layout_->GetY() : 0;
  vertical_bar_->SetContentOffset(static_cast<float>(offset_x_), static_cast<float>(offset_y_));
  horizontal_bar_->SetContentOffset(static_cast<float>(offset_x_), static_cast<float>(offset_y_));
  // The clamped offset is what the content shows.
  ApplyTranslation();
  if (layout_) layout_->PositionContent(0.0f, 0.0f);
}

int32_t ScrollView::FitToContent() {
  if (layout_) {
    const Geometry g = layout_->GetGeometry();
    content_x_ = g.x;
    content_y_ = g.y;
    content_width_ = g.width;
    content_height_ = g.height;
  }
  // Summed in 64 bits because a content near the int limit plus a bar would overflow. A 300 by 500
  // content with just a 7 pixel vertical bar makes the view 307 by 500.
  const int64_t width = int64_t{content_width_} + (vertical_bar_shown_ ? VerticalBarWidth() : 0);
  const int64_t height = int64_t{content_height_} + (horizontal_bar_shown_ ? HorizontalBarHeight() : 0);
  SetGeometry(GetX(), GetY(), vertical_bar_shown_ ? ClampToInt32(width) : content_width_,
              horizontal_bar_shown_ ? ClampToInt32(height) : content_height_);
  // Follows SetGeometry, since the viewport is derived from the view's new size.
  ComputeViewport();
  PlaceShownBars();
  UpdateBars();
  if (layout_) layout_->PositionContent(0.0f, 0.0f);
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

// ---------------------------------------------------------------------------------------------------------
// Scrolling

void ScrollView::ScrollLeft(float count, int step) {
  // Moving towards the start needs no limit beyond ScrolledOffset's 0: from -100, a step of 32
  // taken twice gives -36, and again gives 0.
  if (layout_) SetHorizontalOffset(ScrolledOffset(static_cast<double>(step) * count + offset_x_), true);
  RequestRedraw();
}

void ScrollView::ScrollRight(float count, int step) {
  if (layout_) {
    int32_t offset = ScrolledOffset(offset_x_ - static_cast<double>(step) * count);
    // Stops at the end of the content: with content 1000, viewport 393 and offset -590, a step of
    // 32 gives -622, which becomes -607. Content that fits gets 0.
    if (int64_t{offset} + content_width_ < viewport_width_) offset = EndOffset(content_width_, viewport_width_);
    SetHorizontalOffset(offset, true);
  }
  RequestRedraw();
}

void ScrollView::ScrollUp(float count, int step) {
  // When the content fits, any old offset is left to ClampOffsets, which returns it to 0 when the
  // view is next laid out or positioned.
  if (!layout_ || content_height_ <= viewport_height_) return;
  SetVerticalOffset(ScrolledOffset(static_cast<double>(step) * count + offset_y_));
}

void ScrollView::ScrollDown(float count, int step) {
  if (!layout_ || content_height_ <= viewport_height_) return;
  int32_t offset = ScrolledOffset(offset_y_ - static_cast<double>(step) * count);
  if (int64_t{offset} + content_height_ < viewport_height_) offset = EndOffset(content_height_, viewport_height_);
  SetVerticalOffset(offset);
}

void ScrollView::SetHorizontalOffset(int32_t offset, bool tell) {
  offset_x_ = offset;
  ApplyTranslation();
  if (tell) scrolled.emit(offset_x_, offset_y_);
  // Read from the members after the emit, so if a listener scrolls again the bar still ends with
  // the latest offset.
  horizontal_bar_->SetContentOffset(static_cast<float>(offset_x_), static_cast<float>(offset_y_));
  horizontal_bar_->RequestRedraw();
}

void ScrollView::SetVerticalOffset(int32_t offset) {
  // Compared before the new value is stored, or a change could never be seen.
  if (offset != offset_y_) {
    RequestRedraw();
    vertical_bar_->RequestRedraw();
  }
  offset_y_ = offset;
  ApplyTranslation();
  vertical_bar_->SetContentOffset(static_cast<float>(offset_x_), static_cast<float>(offset_y_));
  scrolled.emit(offset_x_, offset_y_);
}

// The jumps tell no one but the bar.
void ScrollView::ScrollToLeftEnd() {
  SetHorizontalOffset(0, false);
  RequestRedraw();
}

void ScrollView::ScrollToRightEnd() {
  SetHorizontalOffset(layout_ ? EndOffset(content_width_, viewport_width_) : 0, false);
  RequestRedraw();
}

void ScrollView::ScrollToTop() { JumpVertically(0); }

void ScrollView::ScrollToBottom() { JumpVertically(layout_ ? EndOffset(content_height_, viewport_height_) : 0); }

// Does not limit the offset: callers pass 0 or an EndOffset result. It redraws even when nothing
// changed.
void ScrollView::JumpVertically(int32_t offset) {
  offset_y_ = offset;
  ApplyTranslation();
  vertical_bar_->SetContentOffset(static_cast<float>(offset_x_), static_cast<float>(offset_y_));
  vertical_bar_->RequestRedraw();
  RequestRedraw();
}

void ScrollView::OnMouseWheel(int, int, int delta, unsigned long, unsigned long) {
  // Whole notches only: half a notch (60) moves nothing.
  const float notches = static_cast<float>(std::abs(delta / kWheelDelta));
  // A delta of -240 is two notches, so with a wheel_step of 32 the content moves 64 pixels down.
  // The direction comes from the raw delta, so a part notch still makes a step call, of 0 pixels.
  if (delta < 0) {
    ScrollDown(notches, wheel_step);
  } else {
    ScrollUp(notches, wheel_step);
  }
  vertical_bar_->HighlightForWheel();
}

void ScrollView::OnContentFocusChanged(Area* area) {
  if (!area || area->IsLayout()) return;
  const Geometry g = area->GetGeometryInAncestor(this);
  const int64_t height = GetHeight();
  // The offset is subtracted from the area's place to give its distance below the view's top: 500
  // at offset -300 gives 200. Negative means it starts above.
  const int64_t d = int64_t{g.y} - std::abs(int64_t{offset_y_});
  if (d >= 0 && d + g.height < height) return;
  if (d < 0) {
    ScrollUp(1.0f, ClampToInt32(-d));
  } else {
    // Brings the bottom edge into view: in a 200 high view, an area 40 high at d = 180 scrolls by
    // 40 - 200 + 180 = 20. An area taller than the view counts as the view's height, so its top is
    // aligned instead: at d = 50 it scrolls by 50.
    ScrollDown(1.0f, ClampToInt32(std::min<int64_t>(g.height, height) - height + d));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Input and drawing

Area* ScrollView::FindInputAreaAt(const Point& point, uint32_t event_type) {
  // Scrolled content can reach past the view's edges, so a point outside the view is turned away
  // before anything inside is asked.
  if (!Area::HitTest(point, event_type)) return nullptr;
  if (vertical_bar_shown_) {
    if (Area* found = vertical_bar_->FindInputAreaAt(point, event_type)) return found;
  }
  if (horizontal_bar_shown_) {
    if (Area* found = horizontal_bar_->FindInputAreaAt(point, event_type)) return found;
  }
  return View::FindInputAreaAt(point, event_type);
}

void ScrollView::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  engine.PushClippingRectangle({0, 0, r.width, r.height});
  if (BasePainter* painter = GetCurrentPainter()) painter->PaintBackground(engine, r);
  engine.PopClippingRectangle();
}

void ScrollView::PaintContent(GraphicsEngine& engine, bool force) {
  const bool full = IsFullRedraw();
  // Left null unless this is a full redraw, so the pop at the end runs exactly when the push did.
  BasePainter* painter = full ? GetCurrentPainter() : nullptr;
  if (painter) painter->PushBackgroundStack();
  const Geometry r = GetLocalGeometry();
  engine.PushClippingRectangle({0, 0, r.width, r.height});
  // A negative viewport size becomes an empty clip.
  engine.PushClippingRectangle({0, 0, std::max(viewport_width_, 0), std::max(viewport_height_, 0)});
  if (layout_) layout_->DrawIfNeeded(engine, force || full);
  engine.PopClippingRectangle();
  // The bars lie outside the viewport: only the view's rectangle clips them.
  if (vertical_bar_shown_) vertical_bar_->DrawIfNeeded(engine, force || full);
  if (horizontal_bar_shown_) horizontal_bar_->DrawIfNeeded(engine, force || full);
  engine.PopClippingRectangle();
  if (painter) painter->PopBackgroundStack();
}

// ---------------------------------------------------------------------------------------------------------
// Panel

bool Panel::SetLayout(Layout* layout) {
  // A refused layout leaves the remembered one as it was.
  if (!View::SetLayout(layout)) return false;
  panel_layout_ = layout;
  Relayout();
  return true;
}

void Panel::PaintContent(GraphicsEngine& engine, bool force) {
  const Geometry r = GetLocalGeometry();
  engine.PushClippingRectangle({0, 0, r.width, r.height});
  engine.PushClippingRectangle({0, 0, std::max(viewport_width_, 0), std::max(viewport_height_, 0)});
  // Only while it is still the panel's layout.
  if (panel_layout_ && panel_layout_ == layout_) {
    // A third clip, so the layout cannot paint past its own size even where the viewport is
    // larger.
    engine.PushClippingRectangle({0, 0, panel_layout_->GetWidth(), panel_layout_->GetHeight()});
    panel_layout_->DrawIfNeeded(engine, force);
    engine.PopClippingRectangle();
  }
  engine.PopClippingRectangle();
  if (vertical_bar_shown_) vertical_bar_->DrawIfNeeded(engine, force);
  if (horizontal_bar_shown_) horizontal_bar_->DrawIfNeeded(engine, force);
  engine.PopClippingRectangle();
}

// A panel's content may size itself from the offset: each step lays it out again.
void Panel::Settle() {
  // Runs after the offset has moved, so PostLayout limits it again if the content's size changed.
  // Listeners of `scrolled` have already been called by then and see the sizes from before.
  ComputeContentSize();
  RequestRedraw();
}

void Panel::ScrollLeft(float count, int step) {
  // The qualified name is needed: a plain call would dispatch back here and recurse.
  ScrollView::ScrollLeft(count, step);
  Settle();
}

void Panel::ScrollRight(float count, int step) {
  ScrollView::ScrollRight(count, step);
  Settle();
}

void Panel::ScrollUp(float count, int step) {
  ScrollView::ScrollUp(count, step);
  Settle();
}

void Panel::ScrollDown(float count, int step) {
  // May return early when the content fits; the panel still settles.
  ScrollView::ScrollDown(count, step);
  Settle();
}

}  // namespace qel
