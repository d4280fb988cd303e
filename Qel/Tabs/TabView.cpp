/*
 * Draws a strip of tab labels above one content layout and scrolls the strip when it is too wide.
 * A label press and SelectTab both end in Select, which installs the tab's layout, runs a relayout
 * and then emits the two signals. During layout PreLayout gives the content the space under the
 * strip, and PostLayout takes the view's size back from the content and places strip and arrows
 * again. strip_offset_ is shared by arrow presses, timer repeats and layout, and is changed in
 * ScrollTabs alone. A tab's index is its position in tabs_, so entries must not be reordered or
 * erased while the view lives.
 */
#include "Qel/Tabs/TabView.h"

#include <algorithm>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// The cast drops the fraction: at a UI scale of 1.25, 12 gives 15 and 1 stays 1.
int32_t Scaled(int32_t pixels) { return static_cast<int32_t>(static_cast<float>(pixels) * UIScale()); }

GpuRect ToGpuRect(const Geometry& g) { return GpuRect{g.x, g.y, g.width, g.height}; }

// A source factor of one expects colours already multiplied by their alpha.
const AlphaBlendState kStandardBlend{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA};

}  // namespace

// Strip height and arrow width are scaled once here and are const, so a later change of UI scale
// does not reach an existing view.
TabView::TabView(const char* file, int line) : strip_height_(Scaled(kStripHeight)), arrow_width_(Scaled(kArrowWidth)) {
  (void)file;
  (void)line;
  strip_ = new HLayout();
  strip_->SetSpaceBetweenChildren(Scaled(1));
  strip_->AttachToParent(this);

  arrow_layout_ = new HLayout();
  arrow_layout_->AttachToParent(this);
  previous_arrow_ = new BasicView(__FILE__, __LINE__);
  next_arrow_ = new BasicView(__FILE__, __LINE__);
  for (View* arrow : {previous_arrow_, next_arrow_}) {
    arrow->SetFixedSize(arrow_width_, Scaled(kArrowHeight));
    arrow_layout_->AppendView(arrow, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
    arrow->mouse_enter.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
    arrow->mouse_leave.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
    // Either arrow's release runs the same handler, which stops both repeat timers.
    arrow->mouse_up.connect([this](int, int, unsigned long, unsigned long) { OnArrowReleased(); });
  }
  next_arrow_->mouse_down.connect([this](int, int, unsigned long, unsigned long) { OnNextArrowPressed(); });
  previous_arrow_->mouse_down.connect([this](int, int, unsigned long, unsigned long) { OnPreviousArrowPressed(); });
  previous_functor_.tick.connect(sigc::mem_fun(*this, &TabView::OnPreviousRepeat));
  next_functor_.tick.connect(sigc::mem_fun(*this, &TabView::OnNextRepeat));
}

TabView::~TabView() {
  // The timers go first: their functors are members of this view, and a tick during teardown would
  // call into a half-destroyed object.
  RemoveTimer(previous_timer_);
  RemoveTimer(next_timer_);
  RemoveLayout();
  for (const std::unique_ptr<Tab>& tab : tabs_) {
    // Out of the strip's list too: a label only detached would stay listed there after it is freed.
    strip_->RemoveChild(tab->label);
    // A content layout that has since been given another parent is left attached there; only this
    // view's own link is cut.
    if (tab->content->GetParent() == this) tab->content->DetachFromParent();
    tab->label->RemoveReference();
    tab->content->RemoveReference();
  }
  tabs_.clear();
  strip_->DetachFromParent();
  arrow_layout_->DetachFromParent();
}

// Without a window thread the area computes itself directly and keep_computing_flag has no effect.
void TabView::RelayoutNow(Area* area, bool keep_computing_flag) {
  if (WindowThread* thread = GetCurrentWindowThread()) {
    thread->RelayoutArea(area, keep_computing_flag);
  } else {
    area->ComputeContentSize();
  }
}

const TabView::Tab* TabView::GetTab(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= tabs_.size()) return nullptr;
  return tabs_[static_cast<size_t>(index)].get();
}

int32_t TabView::AddTab(const std::string& name, Layout* content) {
  if (!content) return -1;
  // Each content belongs to one tab at most, so the destructor drops exactly one reference for
  // each layout.
  for (const std::unique_ptr<Tab>& tab : tabs_) {
    if (tab->content == content) return -1;
  }
  auto tab = std::make_unique<Tab>();
  tab->name = name;
  tab->index = static_cast<int32_t>(tabs_.size());
  tab->content = content;
  // Only the selected tab's content is installed in the view, so this reference is what the tab
  // relies on to keep its layout while another tab is shown.
  content->AddReference();
  tab->label = new StaticTextLine(name, __FILE__, __LINE__);
  tab->label->AddReference();

  StaticTextLine* label = tab->label;
  label->SetTextAlignmentCenter();
  label->SetFixedHeight(Scaled(kLabelHeight));
  // Setting minimum and maximum to the same value fixes the width: a label measured at 50 stays at
  // 56 at a UI scale of 1.
  const int32_t width = label->GetWidth() + Scaled(kLabelExtraWidth);
  label->SetMinimumWidth(width);
  label->SetMaximumWidth(width);
  label->SetBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
  label->GetTextEngine()->SetClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));

  // This relayout runs while tabs_ is still empty, so code reached from PreLayout or PostLayout
  // must not look up tabs_[selected_].
  if (tabs_.empty()) {
    selected_ = 0;
    SetContentLayout(content);
    RelayoutNow(this, false);
  }
  // The handler captures the index by value. It stays right because HideTab keeps the entry in
  // tabs_ and only marks it.
  const int32_t index = tab->index;
  label->mouse_down.connect([this, index](int, int, unsigned long, unsigned long) { OnTabLabelPressed(index); });
  strip_->AppendView(label, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  RelayoutNow(strip_, false);
  tabs_.push_back(std::move(tab));
  return index;
}

// The common path of SelectTab, label presses and HideTab. With three tabs, index 7 becomes 2.
// Selecting the current tab again is not filtered out: it lays out and emits both signals once
// more.
void TabView::Select(int32_t index, bool keep_computing_flag, bool repaint_background) {
  // Without tabs, or for a negative index, there is nothing to select.
  if (tabs_.empty() || index < 0) return;
  index = std::min(index, static_cast<int32_t>(tabs_.size()) - 1);
  selected_ = index;
  if (Layout* content = tabs_[static_cast<size_t>(index)]->content) SetContentLayout(content);
  RelayoutNow(this, keep_computing_flag);
  if (repaint_background) {
    // Only the rectangle is noted here, since painting needs the graphics engine; the next Draw
    // that has a painter paints it and clears the flag.
    background_rect_ = GetGeometry();
    background_repaint_ = true;
  }
  // The signals come after selected_ and the layout are updated, so a handler that asks for the
  // current tab sees the new one.
  tab_changed.emit(this);
  tab_index_changed.emit(index);
  RequestRedraw();
}

void TabView::SelectTab(int32_t index) { Select(index, false, false); }

// Unlike SelectTab, a press keeps the computing flag and has the background painted again.
void TabView::OnTabLabelPressed(int32_t index) { Select(index, true, true); }

void TabView::HideTab(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= tabs_.size()) return;
  // With five visible tabs and tab 2 selected, the search tries 1, 0, 4, 3 in that order. The
  // second loop runs down from the end, so it finds the last tab, not the next one.
  if (index == selected_) {
    int32_t replacement = -1;
    for (int32_t i = index - 1; i >= 0 && replacement < 0; --i) {
      if (tabs_[static_cast<size_t>(i)]->visible) replacement = i;
    }
    for (int32_t i = static_cast<int32_t>(tabs_.size()) - 1; i > index && replacement < 0; --i) {
      if (tabs_[static_cast<size_t>(i)]->visible) replacement = i;
    }
    if (replacement < 0) return;
    // The selection moves before visible is cleared, so signal handlers run while the old tab
    // still counts as visible.
    SelectTab(replacement);
  }
  Tab& tab = *tabs_[static_cast<size_t>(index)];
  tab.visible = false;
  tab.label->Hide();
}

void TabView::SetContentColor(const Color& colour) {
  content_colour_ = colour;
  content_colour_set_ = true;
}

// The strip may not start right of the content's left edge, nor end left of the arrows while
// labels are still cut off. Take content at x 0, 200 wide, with two 12-pixel arrows: the labels'
// room ends at 176. A 300-pixel strip at offset -120 moved by -10 would end at 170, so it is set
// back to -124. A 100-pixel strip fits and stays at 0.
void TabView::ScrollTabs(int32_t delta) {
  Layout* content = GetContentLayout();
  if (!content) return;
  const Geometry& l = content->GetGeometry();
  const int64_t strip_width = strip_->GetWidth();
  const int64_t arrows = 2 * int64_t{arrow_width_};
  // Sums are made in 64 bits so that a large delta cannot overflow; the results are clamped on the
  // way back.
  int64_t offset = int64_t{strip_offset_} + delta;
  int64_t position = l.x + offset;
  if (position > l.x) {
    offset = 0;
    position = l.x;
  }
  const int64_t room_end = int64_t{l.x} + l.width - arrows;
  if (position + strip_width < room_end) {
    position = room_end - strip_width;
    if (position > l.x) {
      offset = 0;
      position = l.x;
    } else {
      offset = position - l.x;
    }
  }
  strip_offset_ = ClampToInt32(offset);
  strip_->SetX(ClampToInt32(position));
  RelayoutNow(strip_, false);
  RequestRedraw();
}

void TabView::OnPreviousArrowPressed() {
  ScrollTabs(kScrollStep);
  if (TimerHandler* timers = GetCurrentTimerHandler()) {
    // The timer fires once, and its tick comes back through OnPreviousRepeat to this method, which
    // scrolls and arms it again. The chain runs until OnArrowReleased removes the timer. Without a
    // timer handler a press scrolls a single step.
    timers->AddOneShotTimer(previous_timer_, kRepeatMs, &previous_functor_, nullptr);
  }
}

void TabView::OnNextArrowPressed() {
  ScrollTabs(-kScrollStep);
  if (TimerHandler* timers = GetCurrentTimerHandler()) {
    timers->AddOneShotTimer(next_timer_, kRepeatMs, &next_functor_, nullptr);
  }
}

void TabView::OnPreviousRepeat(void*) { OnPreviousArrowPressed(); }

void TabView::OnNextRepeat(void*) { OnNextArrowPressed(); }

void TabView::OnArrowReleased() {
  if (TimerHandler* timers = GetCurrentTimerHandler()) {
    if (previous_timer_.IsActive()) timers->RemoveTimer(previous_timer_);
    if (next_timer_.IsActive()) timers->RemoveTimer(next_timer_);
  }
  RemoveTimer(previous_timer_);
  RemoveTimer(next_timer_);
}

// A view of 300 by 200 with a 32-pixel strip gives the content 300 by 168 at y 32; a view lower
// than the strip gives it height 0, not a negative one.
void TabView::PreLayout() {
  if (Layout* content = GetContentLayout()) {
    content->SetGeometryFromRect(
        Geometry{0, strip_height_, std::max(GetWidth(), 0), std::max(GetHeight() - strip_height_, 0)});
  }
}

void TabView::PositionContent(float offset_x, float offset_y) {
  Layout* content = GetContentLayout();
  if (!content) return;
  content->SetX(0);
  content->SetY(strip_height_);
  content->PositionContent(offset_x, offset_y);
}

// The reverse of PreLayout: a content that came out 250 high makes the view 282 with a 32-pixel
// strip. The size change is handed on as received.
int32_t TabView::PostLayout(int32_t size_change) {
  Layout* content = GetContentLayout();
  if (content) {
    SetWidth(std::max(content->GetWidth(), 0));
    SetHeight(std::max(ClampToInt32(int64_t{strip_height_} + content->GetHeight()), 0));
  }
  const int32_t w = GetWidth();
  previous_arrow_->SetPosition(w - 2 * arrow_width_, 0);
  next_arrow_->SetPosition(w - arrow_width_, 0);
  strip_->SetY(0);
  strip_->SetHeight(strip_height_);
  // A delta of 0 applies the limits again, since a new content width can leave the old offset out
  // of range.
  ScrollTabs(0);
  arrow_layout_->SetGeometry(w - 2 * arrow_width_, 0, 2 * arrow_width_, strip_height_);
  RelayoutNow(arrow_layout_, false);
  if (content) content->RequestRedraw();
  return size_change;
}

// The arrows are tested before the labels because labels scrolled under them would otherwise take
// the press.
Area* TabView::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  if (next_arrow_->HitTest(point, event_type)) return next_arrow_;
  if (previous_arrow_->HitTest(point, event_type)) return previous_arrow_;
  for (const std::unique_ptr<Tab>& tab : tabs_) {
    if (tab->label->HitTest(point, event_type)) return tab->label;
  }
  if (Layout* content = GetContentLayout()) {
    if (Area* found = content->FindInputAreaAt(point, event_type)) return found;
  }
  return this;
}

void TabView::Draw(GraphicsEngine& engine, bool) {
  BasePainter* painter = GetCurrentPainter();
  // Returning here leaves background_repaint_ set, so the repaint waits for a draw with a painter.
  if (!painter) return;
  if (background_repaint_) {
    painter->PaintBackground(engine, background_rect_);
    background_repaint_ = false;
  }
  const int32_t w = GetWidth();
  engine.PushClippingRectangle(ToGpuRect(GetLocalGeometry()));
  painter->PushDrawColorLayer(engine, Geometry{0, 0, std::max(w, 0), std::max(strip_height_, 0)},
                              ThemeColors::tab_bar_background, false, kStandardBlend);
  if (Layout* content = GetContentLayout()) content->RequestRedraw();

  // The narrower clip keeps labels out of the arrow area; the translation then places them at the
  // strip's scrolled position. Each push needs its pop below, in reverse order.
  engine.PushClippingRectangle(GpuRect{0, 0, std::max(w - 2 * arrow_width_, 0), strip_height_});
  engine.PushModelViewTranslation(static_cast<float>(strip_->GetX()), static_cast<float>(strip_->GetY()), 0.0f);
  for (const std::unique_ptr<Tab>& tab : tabs_) {
    const Geometry& g = tab->label->GetGeometry();
    painter->PushColorLayer(engine, g, ThemeColors::tab_background, false, kStandardBlend);
    // Forced, because the tab background has just been painted where the label goes.
    tab->label->DrawIfNeeded(engine, true);
    painter->PopLayers(1);
    if (IsActiveTab(tab->index)) {
      engine.DrawColorQuad(g.x, g.y, g.width, Scaled(kSelectedBarHeight), ThemeColors::tab_selected_underline);
    }
  }
  engine.PopModelViewMatrix();
  engine.PopClippingRectangle();
  painter->PopLayers(1);
  engine.PopClippingRectangle();
}

// The background layer stays pushed while the content draws and is popped only afterwards.
// Blending is off for it, so the colour replaces what was there. Without a painter the content is
// still drawn, just with no background.
void TabView::PaintContent(GraphicsEngine& engine, bool force) {
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  engine.PushClippingRectangle(ToGpuRect(GetLocalGeometry()));
  BasePainter* painter = GetCurrentPainter();
  if (painter) {
    painter->PushColorLayer(engine,
                            Geometry{0, strip_height_, std::max(w, 0), std::max(h - strip_height_, 0)},
                            content_colour_set_ ? content_colour_ : ThemeColors::tab_content_background, false,
                            AlphaBlendState{false, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA});
  }
  if (Layout* content = GetContentLayout()) {
    engine.PushClippingRectangle(ToGpuRect(content->GetGeometry()));
    content->DrawIfNeeded(engine, force);
    engine.PopClippingRectangle();
  }
  if (painter) painter->PopLayers(1);
  engine.PopClippingRectangle();
}

}  // namespace qel
