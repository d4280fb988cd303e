// The combo box in a real window driven with XTest: after its list closes by a release outside it, and after
// a dismissal, the next single click on a button acts (the list must not keep the pointer); a row is chosen
// by clicking; the arrow's tint follows the pointer on the screen.
#include <memory>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Views/BasicView.h"
#include "support/XTestWindowFixture.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

const char kComboWindowTitle[] = "combo box";

// A combo box at (20, 20), 160 x 27, with three items, its list below from y 47; a button at (200, 140).
class ComboBoxOnWindow : public test::XTestWindowFixture {
 protected:
  void SetUp() override {
    OpenWindow(kComboWindowTitle, [this](WindowThread& thread) {
      auto* layout = new Layout;
      thread.SetLayout(layout);
      combo_ = new ComboBox(__FILE__, __LINE__);
      test::Append(layout, combo_);
      combo_->SetGeometry(20, 20, 160, 27);
      for (int32_t i = 0; i < 3; ++i) {
        const ActionItem::StoreInt value(i + 1);
        combo_->AddItem(std::string(1, static_cast<char>('A' + i)), &value);
      }
      thread.RelayoutArea(combo_, false);
      combo_->item_selected.connect([this](ActionItem* item) { Note("selected " + item->GetLabel()); });
      button_ = new Button("Press", __FILE__, __LINE__);
      test::Append(layout, button_);
      button_->SetGeometry(200, 140, 80, 30);
      button_->clicked.connect([this](Button*) { Note("clicked"); });
    });
  }
  std::vector<std::string> Take() { return TakeNotes(); }
  void ClickAt(Point p) {
    MoveTo(p.x, p.y);
    PressButton(true);
    PressButton(false);
  }
  struct ListState {
    bool shown = true;
    bool visible = true;
    bool grabbing = true;
  };
  ListState State() {
    ListState s;
    EXPECT_TRUE(harness_->Call([&] {
      s.shown = combo_->IsShown();
      s.visible = combo_->IsDropDownShown();
      s.grabbing = harness_->thread()->GetWindowCompositor()->GetPointerGrabArea() != nullptr;
    }));
    return s;
  }
  void ExpectClosedAndButtonActs() {
    const ListState s = State();
    EXPECT_FALSE(s.shown);
    EXPECT_FALSE(s.visible);
    EXPECT_FALSE(s.grabbing);
    Take();
    ClickAt(kButton);
    EXPECT_EQ(Take(), std::vector<std::string>{"clicked"});
  }
  uint32_t Pixel(Point p) {
    EXPECT_TRUE(harness_->WaitForIdle(200));
    uint32_t rgb = 0;
    EXPECT_TRUE(test::ReadWindowPixel(input_.display(), kComboWindowTitle, p.x, p.y, &rgb));
    return rgb;
  }

  static constexpr Point kBoxPoint{50, 33};
  static constexpr Point kEmpty{280, 60};
  static constexpr Point kButton{240, 155};
  static Point Row(int32_t row) { return {60, 47 + row * MenuPage::kRowHeight + 11}; }

  ComboBox* combo_ = nullptr;
  Button* button_ = nullptr;
};

TEST_F(ComboBoxOnWindow, NextClickActsAfterAReleaseOutsideClosedTheList) {
  MoveTo(kBoxPoint.x, kBoxPoint.y);
  PressButton(true);
  EXPECT_TRUE(State().visible);
  MoveTo(kEmpty.x, kEmpty.y);
  PressButton(false);
  ExpectClosedAndButtonActs();
}

TEST_F(ComboBoxOnWindow, NextClickActsAfterADismissal) {
  ClickAt(kBoxPoint);
  EXPECT_TRUE(State().visible);
  MoveTo(Row(0).x, Row(0).y);
  PressButton(true);
  MoveTo(kEmpty.x, kEmpty.y);
  PressButton(false);
  ExpectClosedAndButtonActs();
  EXPECT_EQ(Take(), std::vector<std::string>{});
}

TEST_F(ComboBoxOnWindow, ClickingARowChoosesIt) {
  ClickAt(kBoxPoint);
  ClickAt(Row(2));
  EXPECT_EQ(Take(), std::vector<std::string>{"selected C"});
  std::string shown;
  EXPECT_TRUE(harness_->Call([&] { shown = combo_->GetLabel()->GetText(); }));
  EXPECT_EQ(shown, "C");
  ExpectClosedAndButtonActs();
}

TEST_F(ComboBoxOnWindow, TheListClosesWhenAnotherWindowTakesTheFocus) {
  ::Window own = test::FindWindowByTitle(input_.display(), kComboWindowTitle);
  ASSERT_NE(own, 0u);
  input_.Focus(own);
  const uint32_t closed = Pixel(Row(1));
  ClickAt(kBoxPoint);
  ASSERT_TRUE(State().visible);
  ASSERT_NE(Pixel(Row(1)), closed);
  Do(QEL_WINDOW_EXIT_FOCUS, [&] { input_.OpenWindowTakingFocus(); });
  EXPECT_FALSE(State().visible);
  EXPECT_EQ(Pixel(Row(1)), closed);
  // Back in the window, the first click is the user's, not the list's dismissal.
  input_.Focus(own);
  ExpectClosedAndButtonActs();
}

TEST_F(ComboBoxOnWindow, ArrowTintFollowsHover) {
  // A fully opaque pixel of the chevron: fourth row, fifth column.
  Point opaque;
  ASSERT_TRUE(harness_->Call([&] {
    const Geometry place = ComputeAlignedTextureGeometry(
        combo_->GetArrowArea()->GetAbsoluteGeometry(), Geometry{0, 0, 10, 6},
        std::make_unique<TextureAlignmentStyle>(0, 0, false, false, 0, 0));
    opaque = {place.x + 4, place.y + 4};
  }));
  MoveTo(kEmpty.x, kEmpty.y);
  EXPECT_EQ(Pixel(opaque), 0x666666u);
  MoveTo(kBoxPoint.x, kBoxPoint.y);
  EXPECT_EQ(Pixel(opaque), 0xC3C3C3u);
  MoveTo(kButton.x, kButton.y);
  EXPECT_EQ(Pixel(opaque), 0x666666u);
}

}  // namespace
}  // namespace qel
