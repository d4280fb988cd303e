#pragma once
// The toolkit's scrolling container: a view whose content (its layout) is seen through a viewport and moved
// by a content offset, with an optional horizontal and vertical scroll bar and wheel scrolling. The content
// always sits at the viewport origin; the offset is its translation, which drawing and hit testing apply.
//
// The two axes differ where the callers can see it: the vertical steps do nothing while the content fits
// and redraw only when the offset changed, the horizontal ones always emit `scrolled` and redraw; the wheel
// always scrolls vertically.
//
// Panel is a scroll view that paints no background of its own.
#include <cstdint>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "Qel/Areas/View.h"

namespace qel {

class HScrollBar;
class Layout;
class ScrollBar;
class VScrollBar;

class ScrollView : public View {
  QEL_OBJECT_TYPE(ScrollView, View)

 public:
  static constexpr int32_t kWheelDelta = 120;

  explicit ScrollView(const char* file = nullptr, int line = 0);
  // Releases both bars.
  ~ScrollView() override;

  void SetGeometryFromRect(const Geometry& geometry) override {
    SetGeometry(geometry.x, geometry.y, geometry.width, geometry.height);
  }
  // Clamps the offsets to the content's size, puts the content at the viewport origin and places the shown
  // bars; the arguments are not used.
  void PositionContent(float offset_x, float offset_y) override;
  // The shown vertical bar, then the shown horizontal bar, then the content.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  bool AcceptsKeyFocus(KeyNavDirection) override { return false; }
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;
  void PreLayout() override;
  // The content never changes the scroll view's own size: answers 3.
  int32_t PostLayout(int32_t size_change) override;

  // False for null or a layout SetLayout refuses. With follow_focus, a child of the content that takes the
  // key focus is scrolled into view.
  virtual bool SetContent(Layout* layout, bool follow_focus);
  // Each scrolls by step x count pixels.
  virtual void ScrollLeft(float count, int step);
  virtual void ScrollRight(float count, int step);
  virtual void ScrollUp(float count, int step);
  virtual void ScrollDown(float count, int step);
  virtual void ScrollToLeftEnd();
  virtual void ScrollToRightEnd();
  virtual void ScrollToTop();
  virtual void ScrollToBottom();
  // Sizes the view to its content (with fit_to_content set).
  virtual int32_t FitToContent();

  // Bars are turned on once; there is no way to hide one again.
  void EnableHorizontalScrollBar();
  void EnableVerticalScrollBar();
  void Relayout();

  HScrollBar* GetHorizontalScrollBar() const { return horizontal_bar_; }
  VScrollBar* GetVerticalScrollBar() const { return vertical_bar_; }
  bool IsHorizontalScrollBarShown() const { return horizontal_bar_shown_; }
  bool IsVerticalScrollBarShown() const { return vertical_bar_shown_; }
  int32_t GetOffsetX() const { return offset_x_; }
  int32_t GetOffsetY() const { return offset_y_; }
  Geometry GetViewport() const { return {0, 0, viewport_width_, viewport_height_}; }
  // The content's geometry as the last layout pass saw it.
  Geometry GetContentGeometry() const { return {content_x_, content_y_, content_width_, content_height_}; }

  void OnMouseWheel(int x, int y, int delta, unsigned long buttons, unsigned long keys);
  void OnContentFocusChanged(Area* area);

  int32_t wheel_step = 32;
  bool fit_to_content = false;
  sigc::signal<void, int, int> scrolled;

 protected:
  void SetHorizontalScrollBar(HScrollBar* bar);
  void SetVerticalScrollBar(VScrollBar* bar);
  // Attaches the bar and connects its requests (virtually, so that derived views step their way) and wheel.
  void AdoptBar(ScrollBar* bar, void (ScrollView::*towards_start)(float, int),
                void (ScrollView::*towards_end)(float, int));
  void ComputeViewport();
  // Into the cached content size: the end of the content meets the end of the viewport, or 0 when it fits.
  void ClampOffsets();
  void ApplyTranslation();
  // The offset set and shown, told to the bar (and to `scrolled` when asked) and redrawn.
  void SetHorizontalOffset(int32_t offset, bool tell);
  // The same on y, redrawn only when it changed, always told.
  void SetVerticalOffset(int32_t offset);
  void JumpVertically(int32_t offset);
  // Shown bars along the view's edges, each as long as the other leaves it.
  void PlaceShownBars();
  // Viewport, content size and offsets to both bars (zeros to a hidden one).
  void UpdateBars();
  int32_t HorizontalBarHeight() const;
  int32_t VerticalBarWidth() const;

  HScrollBar* horizontal_bar_ = nullptr;
  VScrollBar* vertical_bar_ = nullptr;
  bool horizontal_bar_shown_ = false;
  bool vertical_bar_shown_ = false;
  int32_t content_x_ = 0;
  int32_t content_y_ = 0;
  int32_t content_width_ = 0;
  int32_t content_height_ = 0;
  int32_t viewport_width_ = 0;
  int32_t viewport_height_ = 0;
  int32_t offset_x_ = 0;
  int32_t offset_y_ = 0;

 private:
  sigc::connection focus_connection_;
};

class Panel : public ScrollView {
 public:
  explicit Panel(const char* file = nullptr, int line = 0) : ScrollView(file, line) {}

  // Remembers the layout for painting and lays the panel out again.
  bool SetLayout(Layout* layout) override;
  // Nothing: a panel shows what its parent painted behind it.
  void Draw(GraphicsEngine&, bool) override {}
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // Each scrolls as the scroll view does, then lays out again and asks for a redraw.
  void ScrollLeft(float count, int step) override;
  void ScrollRight(float count, int step) override;
  void ScrollUp(float count, int step) override;
  void ScrollDown(float count, int step) override;

 private:
  void Settle();

  Layout* panel_layout_ = nullptr;
};

}  // namespace qel
