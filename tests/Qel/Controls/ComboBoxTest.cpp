// The combo box on a window thread whose loop never runs, with pointer events routed through the compositor
// by hand: what it shows and answers, the order of its signals, choosing by index, finding values of both
// kinds, the list's size and scrolling, every way of closing the list (each must give the pointer back to the
// window), hit testing, bad input, and the box drawn into a target.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Areas/Frame.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Views/BasicView.h"
#include "Qel/Controls/FieldFixtures.h"

namespace qel {
namespace {

using test::ArgbToRgba;
using test::Near;

using ComboInt = ActionItem::StoreInt;
using ComboString = ActionItem::StoreString;

// A combo box at (20, 20), 160 x 27, so its list starts at y 47; another control at (200, 150).
class ComboBoxTest : public test::FieldsWindow {
 public:
  static constexpr Geometry kBox{20, 20, 160, 27};
  // Has to equal kBox.y + kBox.height, 20 + 27. The row points and the expected list frames are
  // all derived from it.
  static constexpr int32_t kListTop = 47;

  void SetUp() override {
    test::FieldsWindow::SetUp();
    other_ = AddView("other", 200, 150, 60, 30);
  }
  // Labels run from A to Z and start again after 26 items, while values count up from 1: item 24
  // is "Y" with the value 25. The signals are connected after the items are added, so the log
  // holds only what happens later. All boxes made here write to the same log without saying which
  // one spoke.
  ComboBox* AddCombo(int32_t items) {
    auto* combo = Add(new ComboBox(__FILE__, __LINE__), kBox.x, kBox.y, kBox.width, kBox.height);
    for (int32_t i = 0; i < items; ++i) {
      const ComboInt value(i + 1);
      combo->AddItem(std::string(1, static_cast<char>('A' + i % 26)), &value);
    }
    LayOut(combo);
    combo->selection_changed.connect([this](ComboBox*) { log_.push_back("selection_changed"); });
    combo->item_selected.connect([this](ActionItem* item) { log_.push_back("item_selected " + item->GetLabel()); });
    combo->selection_changed_notify.connect([this] { log_.push_back("selection_changed_notify"); });
    return combo;
  }
  // The relayouts the loop would run after the list's window was shown.
  void Settle() {
    thread_->ProcessRelayoutQueue();
    thread_->ProcessFloatingRelayoutQueue();
  }
  // Each event is followed by the relayouts it queued, as in the loop.
  void MoveTo(Point p) {
    Mouse(QEL_MOUSE_MOVE, p.x, p.y);
    Settle();
  }
  void Press(Point p) {
    Mouse(QEL_MOUSE_PRESSED, p.x, p.y);
    Settle();
  }
  void Release(Point p) {
    Mouse(QEL_MOUSE_RELEASED, p.x, p.y);
    Settle();
  }
  // The move comes first so that the areas under the pointer are entered before the press, as with
  // a real mouse.
  void ClickAt(Point p) {
    MoveTo(p);
    Press(p);
    Release(p);
  }
  static Point BoxPoint() { return {kBox.x + 30, kBox.y + kBox.height / 2}; }
  static Point ArrowPoint() { return {kBox.x + kBox.width - 12, kBox.y + kBox.height / 2}; }
  // The 11 is half a row of 23 pixels, rounded down: row 1 is hit at y 47 + 23 + 11 = 81. This
  // counts places in the list's window, not items, so in a scrolled list place 0 can show a later
  // row.
  static Point RowPoint(int32_t row) { return {kBox.x + 40, kListTop + row * MenuPage::kRowHeight + 11}; }
  // To the right of the box, of the other control and of the widest list used here, which ends at
  // x 20 + 233 = 253.
  static Point EmptyPoint() { return {300, 20}; }
  // The assertion ends only this helper; a caller carries on after a failure.
  void OpenByClick(ComboBox* combo) {
    ClickAt(BoxPoint());
    Settle();
    ASSERT_TRUE(combo->IsDropDownShown());
  }
  // Answers -1 both for a missing value and for one of the other kind. The kind is checked before
  // the cast, since the base type alone does not tell which payload is there.
  static int32_t SelectedInt(const ComboBox* combo) {
    const ActionItem::StoreValue* value = combo->GetSelectedValue();
    return value && value->GetKind() == ActionItem::StoreValue::kInt ? static_cast<const ComboInt*>(value)->GetInt()
                                                                      : -1;
  }
  // Whether the other control still hears a single click.
  bool OtherControlClicks() {
    // Empties the log first, so that a click from before cannot count as an answer.
    Take();
    // The middle of the other control: 200 + 30 and 150 + 15. Had a closed list kept the pointer,
    // this click would not arrive there.
    ClickAt({230, 165});
    const test::Log log = Take();
    return std::any_of(log.begin(), log.end(), [](const std::string& entry) { return entry.starts_with("other.click"); });
  }

 protected:
  test::LoggedView* other_ = nullptr;
};

TEST_F(ComboBoxTest, ShowsTheFirstItemAndAnswersItsValueBeforeAnyChoice) {
  ComboBox* combo = AddCombo(2);
  EXPECT_EQ(combo->GetLabel()->GetText(), "A");
  EXPECT_EQ(SelectedInt(combo), 1);
  // Before any choice the two getters differ: the value falls back to the first item's, while the
  // selected item stays null.
  EXPECT_EQ(combo->GetSelectedItem(), nullptr);
  EXPECT_FALSE(combo->IsShown());
  EXPECT_FALSE(combo->IsDropDownShown());
  EXPECT_EQ(combo->GetFrame()->GetName(), "_ui_combobox_");
  EXPECT_EQ(combo->GetFrame()->GetUserData(), combo);
  EXPECT_EQ(combo->GetPage()->GetName(), "_ui_menupage_");
  EXPECT_EQ(combo->GetPage()->GetRowCount(), 2);
  EXPECT_TRUE(combo->IsA(AbstractComboBox::kTypeInfo));
}

// The item's own signal and the box's three go into one log, so the comparison checks their order
// as well as their number. The second opening shows that closing without a choice neither reports
// anything nor resets the earlier one.
TEST_F(ComboBoxTest, ClickingARowEmitsTheThreeSignalsInOrderAndTheChoiceStaysAfterAReopen) {
  ComboBox* combo = AddCombo(2);
  combo->GetDescriptor()->GetActionItemAt(1)->activated.connect([&] { log_.push_back("activated"); });
  OpenByClick(combo);
  // Drops what opening the list may have logged, leaving only the row click's entries.
  Take();
  ClickAt(RowPoint(1));
  EXPECT_EQ(Take(), (test::Log{"activated", "selection_changed", "item_selected B", "selection_changed_notify"}));
  EXPECT_EQ(combo->GetLabel()->GetText(), "B");
  EXPECT_EQ(SelectedInt(combo), 2);
  EXPECT_FALSE(combo->IsDropDownShown());

  // Opened and closed again without a choice: nothing is reported and the answer stays.
  OpenByClick(combo);
  ClickAt(EmptyPoint());
  EXPECT_FALSE(combo->IsDropDownShown());
  EXPECT_EQ(Take(), test::Log{});
  EXPECT_EQ(SelectedInt(combo), 2);
  EXPECT_EQ(combo->GetLabel()->GetText(), "B");
}

// An index below zero or past the end becomes 0 and is reported like a normal choice: with 2
// items, 5 and -1 both choose "A". An empty box is the exception: it stores 0, shows no label and
// emits nothing.
TEST_F(ComboBoxTest, SelectedIndexOutOfRangeChoosesTheFirstItemWithAllSignals) {
  struct Case {
    int32_t items;
    int32_t index;
    const char* label;
    int32_t value;
    int32_t stored_index;
    test::Log log;
  };
  const test::Log first{"selection_changed", "item_selected A", "selection_changed_notify"};
  const Case cases[] = {
      {2, 1, "B", 2, 1, {"selection_changed", "item_selected B", "selection_changed_notify"}},
      {2, 5, "A", 1, 0, first},
      {2, -1, "A", 1, 0, first},
      {2, 0, "A", 1, 0, first},
      // No items: nothing is chosen or reported.
      {0, 3, "", -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, index " + std::to_string(c.index));
    // Boxes from earlier cases stay in the window at the same place. That works here because the
    // test chooses by index and never uses the pointer.
    ComboBox* combo = AddCombo(c.items);
    Take();
    combo->SetSelectedIndex(c.index);
    EXPECT_EQ(Take(), c.log);
    EXPECT_EQ(combo->GetLabel()->GetText(), c.label);
    EXPECT_EQ(SelectedInt(combo), c.value);
    EXPECT_EQ(combo->GetSelectedIndex(), c.stored_index);
    // Choosing the same item again reports it again.
    combo->SetSelectedIndex(c.index);
    EXPECT_EQ(Take(), c.log);
  }
}

// A match needs the same kind and the same payload, and the lowest matching index wins. The
// integer 1 is carried by items 1 and 3 and gives 1, while the text "1" gives 2.
TEST_F(ComboBoxTest, FindItemMatchesKindAndPayloadAndSkipsItemsWithoutValue) {
  auto* combo = Add(new ComboBox(), kBox.x, kBox.y, kBox.width, kBox.height);
  const ComboInt one(1), eight(8);
  const ComboString text_one("1"), name("name"), empty("");
  combo->AddItem("no value", nullptr);
  combo->AddItem("one", &one);
  combo->AddItem("text one", &text_one);
  combo->AddItem("one again", &one);
  combo->AddItem("name", &name);
  combo->AddItem("empty text", &empty);
  struct Case {
    const char* name;
    const ActionItem::StoreValue* probe;
    int32_t index;
  };
  // The number 3 is a valid index but no item's value, so a search that mixed up the two would be
  // caught.
  const ComboInt missing(3);
  const ComboString text_eight("8"), missing_text("other");
  const Case cases[] = {
      {"integer 1: the first of two", &one, 1},
      {"text 1, not the integer 1", &text_one, 2},
      {"text name", &name, 4},
      {"empty text", &empty, 5},
      {"an integer no item carries", &missing, -1},
      {"integer 8 as text", &text_eight, -1},
      {"integer 8", &eight, -1},
      {"text no item carries", &missing_text, -1},
      {"null", nullptr, -1},
  };
  // The null probe gives -1 although item 0 has no value: a missing value is not something that
  // can be searched for.
  for (const Case& c : cases) EXPECT_EQ(combo->FindItem(c.probe), c.index) << c.name;

  // Both kinds come back as they went in; an item without a value answers null.
  combo->SetSelectedIndex(4);
  const ActionItem::StoreValue* chosen = combo->GetSelectedValue();
  ASSERT_NE(chosen, nullptr);
  // Fatal, because the cast below is valid only for a text value.
  ASSERT_EQ(chosen->GetKind(), ActionItem::StoreValue::kString);
  EXPECT_EQ(static_cast<const ComboString*>(chosen)->GetString(), "name");
  combo->SetSelectedIndex(0);
  EXPECT_EQ(combo->GetSelectedValue(), nullptr);
  EXPECT_EQ(combo->GetLabel()->GetText(), "no value");
}

// The width is the list width plus 33 extra pixels, so the default is 120 + 33 = 153. The height
// is 23 times the number of rows shown: the item count, at most the maximum and at least one. So
// 25 items with 10 rows give 230, 3 items give 69, and an empty list still gives 23. A popup of 10
// x -4 is raised to 15 x 1 and gives 48 x 23.
TEST_F(ComboBoxTest, ListFrameSizeFollowsItemsAndRowsAndSitsBelowTheBox) {
  struct Case {
    int32_t items;
    int32_t popup_width, popup_rows;  // 0: left as built
    int32_t width, height;
    int32_t maximum_rows;
  };
  const Case cases[] = {
      {25, 0, 0, 153, 230, 10},
      {3, 0, 0, 153, 69, 10},
      {0, 0, 0, 153, 23, 10},
      {25, 10, -4, 15 + 33, 23, 1},
      {25, 200, 5, 233, 115, 5},
      {3, 16, 5, 49, 69, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, popup " + std::to_string(c.popup_width) + " x " +
                 std::to_string(c.popup_rows));
    ComboBox* combo = AddCombo(c.items);
    if (c.popup_width != 0) combo->SetPopupSize(c.popup_width, c.popup_rows);
    EXPECT_EQ(combo->GetMaximumRows(), c.maximum_rows);
    // Checked before the list opens: the width is settled by the popup size alone.
    EXPECT_EQ(combo->GetListWidth() + MenuPage::kRowExtraWidth, c.width);
    OpenByClick(combo);
    EXPECT_EQ(combo->GetFrame()->GetGeometry(), (Geometry{kBox.x, kListTop, c.width, c.height}));
    ClickAt(EmptyPoint());
    EXPECT_FALSE(combo->IsDropDownShown());
    // Takes the box away so that the next case's clicks meet only its own box at this place.
    main_->RemoveChild(combo);
  }
}

// Guards the row layout against depending on how the rows came to be. The same three items fill
// the combo's page and a separate page with the same starting width, and the rows must agree in
// geometry.
TEST_F(ComboBoxTest, RowsMadeTogetherMatchRowsMadeOneByOne) {
  ComboBox* combo = AddCombo(0);
  const std::vector<std::string> labels{"A", "a label wider than the page's width of one hundred and twenty", "C"};
  for (const std::string& label : labels) combo->AddItem(label, nullptr);
  // Asked for only after all three items were added.
  MenuPage* together = combo->GetPage();
  auto one_by_one = test::Make(new MenuPage("one by one", ComboBox::kDefaultWidth, nullptr));
  for (int32_t i = 0; i < 3; ++i) one_by_one->AddItemRow(combo->GetDescriptor()->GetActionItemAt(i));
  ASSERT_EQ(together->GetRowCount(), 3);
  EXPECT_EQ(together->GetTextWidth(), one_by_one->GetTextWidth());
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(together->GetRow(i)->GetGeometry(), one_by_one->GetRow(i)->GetGeometry()) << i;
    EXPECT_EQ(together->GetRow(i)->GetItem(), combo->GetDescriptor()->GetActionItemAt(i));
  }
  // The wide label widened the rows after it, not the one before.
  EXPECT_EQ(together->GetRow(0)->GetWidth(), ComboBox::kDefaultWidth + MenuPage::kRowExtraWidth);
  // Only compared, not given as a number, because the width of the long label depends on the font.
  EXPECT_GT(together->GetRow(2)->GetWidth(), together->GetRow(0)->GetWidth());
  // Items added while the list is open get their rows at once.
  OpenByClick(combo);
  combo->AddItem("D", nullptr);
  // Counted right after AddItem, with no relayout or new opening in between.
  EXPECT_EQ(together->GetRowCount(), 4);
}

// Width and rows are limited independently, to at least 15 and at least 1: -50 x 12 becomes 15 x
// 12, and 16 x -7 becomes 16 x 1. The cases share one box, so each call also has to replace the
// size left by the one before.
TEST_F(ComboBoxTest, SetPopupSizeKeepsTheSmallestWidthAndOneRow) {
  ComboBox* combo = AddCombo(1);
  struct Case {
    int32_t width, rows;
    int32_t list_width, maximum_rows;
  };
  const Case cases[] = {{10, 0, 15, 1}, {200, 5, 200, 5}, {16, -7, 16, 1}, {15, 1, 15, 1}, {-50, 12, 15, 12}};
  for (const Case& c : cases) {
    combo->SetPopupSize(c.width, c.rows);
    EXPECT_EQ(combo->GetListWidth(), c.list_width) << c.width;
    EXPECT_EQ(combo->GetMaximumRows(), c.maximum_rows) << c.rows;
  }
}

// Works with 25 rows of 23 pixels, 575 in all, behind a window of 230. Offsets are zero or
// negative, and the pointer's row follows from its place in the window minus the offset.
TEST_F(ComboBoxTest, ALongListScrollsAndItsLowerRowsCanBeChosen) {
  ComboBox* combo = AddCombo(25);
  OpenByClick(combo);
  ScrollView* scroll = combo->GetScrollView();
  EXPECT_EQ(scroll->GetContentGeometry().height, 25 * MenuPage::kRowHeight);
  EXPECT_EQ(scroll->GetViewport().height, 230);

  // One notch down over the list moves it by 32 pixels: the second row is now under the first row's place.
  Event wheel = test::MakeEvent(QEL_MOUSE_WHEEL_EVENT, RowPoint(0).x, RowPoint(0).y);
  wheel.wheel_delta = -120;
  Route(wheel);
  EXPECT_EQ(scroll->GetOffsetY(), -32);
  MoveTo(RowPoint(0));
  // The pointer is 11 pixels below the list's top. With 32 scrolled away that is 43 in the
  // content, which falls in row 1 (23 to 45).
  EXPECT_EQ(combo->GetPage()->GetHighlightedIndex(), 1);

  scroll->ScrollToBottom();
  // The lowest offset is the window's height minus the content's: 230 - 575 = -345.
  EXPECT_EQ(scroll->GetOffsetY(), 230 - 25 * MenuPage::kRowHeight);
  MoveTo(RowPoint(0));
  MoveTo(RowPoint(9));
  // Place 9 is 9 * 23 + 11 = 218 below the top. Adding 345 gives 563, which lies in row 24, the
  // last one.
  EXPECT_EQ(combo->GetPage()->GetHighlightedIndex(), 24);
  Take();
  // No move is needed before this press, as the pointer already rests on the row.
  Press(RowPoint(9));
  Release(RowPoint(9));
  EXPECT_EQ(SelectedInt(combo), 25);
  EXPECT_EQ(combo->GetLabel()->GetText(), "Y");
  EXPECT_EQ(compositor_->GetPointerGrabArea(), nullptr);

  // Rows scrolled out of the list's window are not there for the pointer.
  OpenByClick(combo);
  Settle();
  // The list's window spans y 47 to 277, and the two points lie five pixels above and below it.
  // The page is taller than the window and reaches past at least one of these edges, so it has to
  // refuse points there itself; otherwise hidden rows would react.
  EXPECT_EQ(combo->GetPage()->FindInputAreaAt(Point{RowPoint(0).x, kListTop - 5}, QEL_MOUSE_MOVE), nullptr);
  EXPECT_EQ(combo->GetPage()->FindInputAreaAt(Point{RowPoint(0).x, kListTop + 235}, QEL_MOUSE_MOVE), nullptr);
}

// Each way of closing the list, from a closed list; `chosen` is the label shown afterwards.
struct ComboClosePath {
  const char* name;
  // Gets the fixture as an argument because the lambdas capture nothing. They call its helpers
  // through a ComboBoxTest reference, which is why those helpers have to be public.
  std::function<void(ComboBoxTest&, ComboBox*)> close;
  const char* chosen;
};

// Each path starts closed on "A", opens the list its own way and closes it. The same checks then
// follow for all: no list, no grab, no hover left on the page, the expected label, a working
// neighbour and a box that opens again. A new way of closing needs only another entry in the
// table.
TEST_F(ComboBoxTest, EveryWayOfClosingTheListGivesThePointerBack) {
  ComboBox* combo = AddCombo(3);
  combo->GetDescriptor()->GetActionItemAt(2)->Disable();
  const ComboClosePath paths[] = {
      {"a click on a row",
       [](ComboBoxTest& t, ComboBox* c) {
         t.OpenByClick(c);
         t.ClickAt(RowPoint(1));
       },
       "B"},
      {"a press on the box dragged straight onto a row",
       [](ComboBoxTest& t, ComboBox*) {
         t.MoveTo(BoxPoint());
         t.Press(BoxPoint());
         t.MoveTo(RowPoint(0));
         t.Release(RowPoint(0));
       },
       "A"},
      {"a second click on the box",
       [](ComboBoxTest& t, ComboBox* c) {
         t.OpenByClick(c);
         // Uses the arrow although the list was opened from the label, so a press on either part
         // has to close it.
         t.ClickAt(ArrowPoint());
       },
       "A"},
      {"a press on the box released outside the list",
       [](ComboBoxTest& t, ComboBox*) {
         t.MoveTo(BoxPoint());
         t.Press(BoxPoint());
         t.MoveTo(EmptyPoint());
         t.Release(EmptyPoint());
       },
       "A"},
      {"a press on a row released outside the list (dismissal)",
       [](ComboBoxTest& t, ComboBox* c) {
         t.OpenByClick(c);
         t.MoveTo(RowPoint(0));
         t.Press(RowPoint(0));
         t.MoveTo(EmptyPoint());
         t.Release(EmptyPoint());
       },
       "A"},
      {"a press outside",
       [](ComboBoxTest& t, ComboBox* c) {
         t.OpenByClick(c);
         t.ClickAt(EmptyPoint());
       },
       "A"},
      {"a choice by index while open",
       [](ComboBoxTest& t, ComboBox* c) {
         t.OpenByClick(c);
         // No pointer event takes part in this closing, so the choice itself has to hide the list
         // and release the grab.
         c->SetSelectedIndex(1);
       },
       "B"},
  };
  for (const ComboClosePath& path : paths) {
    SCOPED_TRACE(path.name);
    // Sets the label back to "A", since some paths leave "B" behind and the next expected label
    // counts from "A".
    combo->SetSelectedIndex(0);
    path.close(*this, combo);
    EXPECT_FALSE(combo->IsShown());
    EXPECT_FALSE(combo->IsDropDownShown());
    EXPECT_EQ(compositor_->GetPointerGrabArea(), nullptr);
    // Hover has to be cleared too, as the page may vanish while the pointer is still over it.
    EXPECT_FALSE(combo->GetPage()->IsMouseInside());
    EXPECT_EQ(combo->GetLabel()->GetText(), path.chosen);
    EXPECT_TRUE(OtherControlClicks());
    // And the box opens again with one click.
    OpenByClick(combo);
    EXPECT_EQ(compositor_->GetPointerGrabArea(), combo->GetFrame());
    // Closes the list again so that the next path finds it closed.
    ClickAt(EmptyPoint());
  }
}

// The press, not the release, opens the list and takes the grab. The release that ends the same
// click must not count as a choice or a dismissal, or a plain click could never leave the list
// open.
TEST_F(ComboBoxTest, ListStaysOpenAfterItsOpeningReleaseAndOverADisabledRow) {
  ComboBox* combo = AddCombo(3);
  combo->GetDescriptor()->GetActionItemAt(1)->Disable();
  MoveTo(BoxPoint());
  Press(BoxPoint());
  EXPECT_TRUE(combo->IsShown());
  EXPECT_EQ(compositor_->GetPointerGrabArea(), combo->GetFrame());
  Release(BoxPoint());
  EXPECT_TRUE(combo->IsShown());
  Settle();
  Take();

  // Dragged from the box onto the disabled row: the release chooses nothing and the list stays.
  ClickAt(RowPoint(1));
  // A full click on the disabled row is swallowed: it neither chooses nor closes.
  EXPECT_TRUE(combo->IsDropDownShown());
  MoveTo(BoxPoint());
  Press(BoxPoint());
  // Checked between press and release: a press on the box closes an open list at once, and the
  // release after it must not open it again.
  EXPECT_FALSE(combo->IsDropDownShown());
  Release(BoxPoint());

  // Now the single-gesture form: the press opens the list, the pointer is dragged to the disabled
  // row, and the release there leaves the list open with its grab.
  MoveTo(BoxPoint());
  Press(BoxPoint());
  MoveTo(RowPoint(1));
  Release(RowPoint(1));
  EXPECT_TRUE(combo->IsDropDownShown());
  EXPECT_EQ(compositor_->GetPointerGrabArea(), combo->GetFrame());
  // The log was last emptied before the first try, so this covers both the click and the drag.
  EXPECT_EQ(Take(), test::Log{});
  // The pointer over an enabled row lights it; a click there chooses it.
  MoveTo(RowPoint(2));
  EXPECT_EQ(combo->GetPage()->GetHighlightedIndex(), 2);
  ClickAt(RowPoint(2));
  EXPECT_EQ(combo->GetLabel()->GetText(), "C");
  EXPECT_EQ(compositor_->GetPointerGrabArea(), nullptr);
}

// Checks which area a press would reach, without sending one. The parts are 23 pixels tall in a
// box of 27, so a point one pixel in from the corner meets neither arrow nor label and falls to
// the container.
TEST_F(ComboBoxTest, PointerFindsArrowLabelAndPadding) {
  ComboBox* combo = AddCombo(1);
  const Geometry arrow = combo->GetArrowArea()->GetAbsoluteGeometry();
  const Geometry label = combo->GetLabel()->GetAbsoluteGeometry();
  EXPECT_EQ(arrow.width, 20);
  EXPECT_EQ(arrow.height, 23);
  EXPECT_EQ(label.height, 23);
  EXPECT_GE(label.width, 31);
  struct Case {
    const char* name;
    Point point;
    uint32_t type;
    Area* found;
  };
  const Case cases[] = {
      {"arrow", {arrow.x + 3, arrow.y + 3}, QEL_MOUSE_PRESSED, combo->GetArrowArea()},
      {"label", {label.x + 3, label.y + 3}, QEL_MOUSE_PRESSED, combo->GetLabel()},
      {"padding", {kBox.x + 1, kBox.y + 1}, QEL_MOUSE_PRESSED, combo->GetContainer()},
      {"outside", {kBox.x - 1, kBox.y}, QEL_MOUSE_PRESSED, nullptr},
      {"wheel without the wheel flag", {label.x + 3, label.y + 3}, QEL_MOUSE_WHEEL_EVENT, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(combo->FindInputAreaAt(c.point, c.type), c.found) << c.name;
  combo->SetMouseWheelEnabled(true);
  // With the flag set, the wheel goes to the combo box itself, although a press at the same point
  // finds the label.
  EXPECT_EQ(combo->FindInputAreaAt({label.x + 3, label.y + 3}, QEL_MOUSE_WHEEL_EVENT), combo);

  // The padding opens the list as the label and the arrow do.
  ClickAt({kBox.x + 1, kBox.y + 1});
  EXPECT_TRUE(combo->IsDropDownShown());
}

// Even items carry their own index and odd ones -1, so half of the 10000 values are duplicates.
// The list's height still stops at ten rows, 230 pixels.
TEST_F(ComboBoxTest, TenThousandItemsAndDuplicateValues) {
  auto* combo = Add(new ComboBox(), kBox.x, kBox.y, kBox.width, kBox.height);
  constexpr int32_t kCount = 10000;
  for (int32_t i = 0; i < kCount; ++i) {
    const ComboInt value(i % 2 == 0 ? i : -1);
    combo->AddItem("Item " + std::to_string(i), &value);
  }
  LayOut(combo);
  EXPECT_EQ(combo->GetItemCount(), kCount);
  EXPECT_EQ(combo->GetPage()->GetRowCount(), kCount);
  EXPECT_EQ(combo->ComputeListGeometry().height, 230);
  const ComboInt last_even(kCount - 2), odd(-1);
  EXPECT_EQ(combo->FindItem(&last_even), kCount - 2);
  // Every odd item carries -1: the first one is found.
  EXPECT_EQ(combo->FindItem(&odd), 1);
  combo->SetSelectedIndex(kCount - 1);
  EXPECT_EQ(combo->GetLabel()->GetText(), "Item 9999");
  // Here -1 is the item's real value, not the helper's answer for a missing one; the label check
  // above shows that the right item was chosen.
  EXPECT_EQ(SelectedInt(combo), -1);
  OpenByClick(combo);
  combo->GetScrollView()->ScrollToBottom();
  // At the bottom the ten places show items 9990 to 9999, so place 8 is item 9998.
  ClickAt(RowPoint(8));
  EXPECT_EQ(combo->GetLabel()->GetText(), "Item 9998");
  EXPECT_EQ(SelectedInt(combo), kCount - 2);
}

// The box owns its list's frame: removing the box must destroy the frame and end the grab, or the
// window would go on sending the pointer to a list that is gone.
TEST_F(ComboBoxTest, DestroyedWithItsListOpenLeavesNoGrab) {
  ComboBox* combo = AddCombo(2);
  OpenByClick(combo);
  // A weak reference, so the test can see the frame disappear without keeping it alive. The combo
  // pointer must not be used after the removal.
  ObjectWeakRef<Frame> frame(combo->GetFrame());
  main_->RemoveChild(combo);
  EXPECT_EQ(compositor_->GetPointerGrabArea(), nullptr);
  EXPECT_FALSE(frame);
  EXPECT_TRUE(OtherControlClicks());
}

// A panel's frame made after the box, over the place of its list: each opening brings the list's frame in
// front of it, also after the panel was raised in between.
TEST_F(ComboBoxTest, OpeningRaisesTheListAboveFramesMadeAfterTheBox) {
  ComboBox* combo = AddCombo(3);
  auto cover = ObjectRef<Frame>::Adopt(new Frame("cover"));
  // Covers y 37 to 157 and so the whole list (47 to 116), but not the point clicked on the box, at
  // y 33. The box can therefore still be opened while a click on a row would hit the cover if it
  // stayed in front.
  cover->SetGeometry(0, kListTop - 10, 300, 120);
  cover->Show();
  ASSERT_EQ(compositor_->GetWindows().front(), cover.Get()) << "a new frame starts in front";
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    OpenByClick(combo);
    const std::vector<Frame*> windows = compositor_->GetWindows();
    EXPECT_EQ(windows.front(), combo->GetFrame());
    // Raising only changes the order; the cover has to remain among the windows.
    EXPECT_NE(std::find(windows.begin(), windows.end(), cover.Get()), windows.end());
    Take();
    ClickAt(RowPoint(2));
    EXPECT_EQ(SelectedInt(combo), 3);
    EXPECT_FALSE(combo->IsDropDownShown());
    // Puts the cover in front again, so the second opening has to raise the list anew and cannot
    // profit from the first.
    compositor_->RaiseFrame(cover.Get());
  }
}

// Reads the tint from drawn pixels: dark grey at rest, light grey while the pointer is over the
// box or the list is open.
TEST_F(ComboBoxTest, ArrowTintFollowsThePointerAndTheOpenList) {
  test::DrawTarget target(engine(), 320, 240);
  ASSERT_TRUE(target.ok());
  ComboBox* combo = AddCombo(2);
  // Taken relative to the main layout, because the pixels are looked up in its coordinates.
  const Geometry arrow = combo->GetArrowArea()->GetGeometryInAncestor(main_.Get());
  // The brightest pixel of the arrow area is a fully opaque pixel of the chevron.
  auto arrow_colour = [&] {
    // Without clearing, a light arrow from an earlier drawing would remain the brightest pixel and
    // hide a return to the dark tint.
    target.Clear();
    combo->DrawIfNeeded(engine(), true);
    test::Rgba brightest{};
    for (int32_t y = arrow.y; y < arrow.y + arrow.height; ++y) {
      for (int32_t x = arrow.x; x < arrow.x + arrow.width; ++x) {
        const test::Rgba p = target.Pixel(x, y);
        // Comparing red alone is enough, since the expected tints are greys with equal channels.
        if (p[0] > brightest[0]) brightest = p;
      }
    }
    return brightest;
  };
  EXPECT_TRUE(Near(arrow_colour(), ArgbToRgba(0xFF666666u)));
  MoveTo({arrow.x + 5, arrow.y + 5});
  // Asked before the next drawing, so it shows that the pointer's entry alone queued the paint.
  EXPECT_TRUE(combo->IsDrawQueued()) << "entering the arrow asks for a paint";
  EXPECT_TRUE(Near(arrow_colour(), ArgbToRgba(0xFFC3C3C3u)));
  MoveTo(EmptyPoint());
  EXPECT_TRUE(Near(arrow_colour(), ArgbToRgba(0xFF666666u)));
  // This point is on the label: the arrow lights up for the whole box, not just for its own area.
  MoveTo(BoxPoint());
  EXPECT_TRUE(Near(arrow_colour(), ArgbToRgba(0xFFC3C3C3u)));
  // Open, the arrow stays bright with the pointer away from the box.
  OpenByClick(combo);
  MoveTo(EmptyPoint());
  EXPECT_TRUE(Near(arrow_colour(), ArgbToRgba(0xFFC3C3C3u)));
  ClickAt(EmptyPoint());
  EXPECT_TRUE(Near(arrow_colour(), ArgbToRgba(0xFF666666u)));

  // The outline closes the box; the label's text is drawn inside it.
  EXPECT_TRUE(Near(target.Pixel(kBox.x + kBox.width / 2, kBox.y), ArgbToRgba(0xFF878787u)));
  // Reads the picture left by the last arrow_colour call, as nothing has cleared the target since.
  // Only the label's first 20 columns are searched, where its single letter starts.
  const Geometry label = combo->GetLabel()->GetGeometryInAncestor(main_.Get());
  float brightest_text = 0;
  for (int32_t y = label.y; y < label.y + label.height; ++y) {
    for (int32_t x = label.x; x < label.x + 20; ++x) brightest_text = std::max(brightest_text, target.Pixel(x, y)[0]);
  }
  // A threshold instead of an exact colour, because the brightness of thin, smoothed strokes
  // depends on the font.
  EXPECT_GT(brightest_text, 0.5f);
}

}  // namespace
}  // namespace qel
