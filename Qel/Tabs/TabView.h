#pragma once
// One of several content layouts under a strip of tab labels. A press on a label selects its tab; when the
// labels are wider than the strip, two arrow areas at the strip's right end scroll it by 10 pixels at the
// press and every 10 ms while held. The selected tab is marked by a thin bar along the top of its label.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Color.h"

namespace qel {

class HLayout;
class Layout;
class StaticTextLine;

class TabView : public View {
 public:
  // One tab, owned by its tab view, which holds a reference on its content and its label.
  struct Tab {
    std::string name;
    Layout* content = nullptr;
    StaticTextLine* label = nullptr;
    bool visible = true;
    int32_t index = 0;
  };

  explicit TabView(const char* file = nullptr, int line = 0);
  // Detaches each tab's label and content from their parents and drops both references.
  ~TabView() override;

  // The new tab's index; -1 (and nothing added) for a null content or one that a tab already holds. The
  // first tab is selected at once, without a signal.
  int32_t AddTab(const std::string& name, Layout* content);
  // An index past the last tab selects the last; nothing without tabs or for a negative index.
  void SelectTab(int32_t index);
  int32_t GetCurrentTabIndex() const { return selected_; }
  // True only for a non-negative index equal to the selected one.
  bool IsActiveTab(int32_t index) const { return index >= 0 && index == selected_; }
  // The tab leaves the strip for good; a selected tab first hands the selection to the nearest visible tab
  // before it, else the last visible one after it, and stays when no other tab is visible.
  void HideTab(int32_t index);
  // Overrides the theme's content background; no redraw is queued.
  void SetContentColor(const Color& colour);
  // Moves the strip by delta pixels within its limits (earlier tabs come in with a positive delta).
  void ScrollTabs(int32_t delta);

  void PositionContent(float offset_x, float offset_y) override;
  // The arrows (input handles that draw nothing: the strip shows through), then the labels, then the content, then the tab view itself.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  bool AcceptsKeyFocus(KeyNavDirection) override { return false; }
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;
  void PreLayout() override;
  int32_t PostLayout(int32_t size_change) override;

  size_t GetTabCount() const { return tabs_.size(); }
  const Tab* GetTab(int32_t index) const;
  HLayout* GetTabStrip() const { return strip_; }
  int32_t GetStripOffset() const { return strip_offset_; }
  View* GetPreviousArrow() const { return previous_arrow_; }
  View* GetNextArrow() const { return next_arrow_; }

  // Metrics at a UI scale of 1.
  static constexpr int32_t kStripHeight = 32;
  static constexpr int32_t kArrowWidth = 12;
  static constexpr int32_t kArrowHeight = 20;
  static constexpr int32_t kLabelHeight = 36;
  static constexpr int32_t kLabelExtraWidth = 6;
  static constexpr int32_t kSelectedBarHeight = 2;
  static constexpr int32_t kScrollStep = 10;
  static constexpr int32_t kRepeatMs = 10;

  sigc::signal<void, TabView*> tab_changed;
  sigc::signal<void, int> tab_index_changed;

 private:
  void Select(int32_t index, bool keep_computing_flag, bool repaint_background);
  void OnTabLabelPressed(int32_t index);
  void OnPreviousArrowPressed();
  void OnNextArrowPressed();
  void OnArrowReleased();
  void OnPreviousRepeat(void*);
  void OnNextRepeat(void*);
  // Computes the area's content now, through the window thread when there is one.
  static void RelayoutNow(Area* area, bool keep_computing_flag);

  std::vector<std::unique_ptr<Tab>> tabs_;
  int32_t selected_ = 0;
  HLayout* strip_ = nullptr;
  HLayout* arrow_layout_ = nullptr;
  View* previous_arrow_ = nullptr;
  View* next_arrow_ = nullptr;
  int32_t strip_offset_ = 0;
  TimerFunctor previous_functor_, next_functor_;
  TimerHandle previous_timer_, next_timer_;
  bool background_repaint_ = false;
  Geometry background_rect_;
  Color content_colour_;
  bool content_colour_set_ = false;
  const int32_t strip_height_;
  const int32_t arrow_width_;
};

}  // namespace qel
