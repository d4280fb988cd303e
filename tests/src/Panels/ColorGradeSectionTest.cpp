// The colour-grading section, built hidden in the HDR panel, driven through its handlers: split view and
// the thumbnails choose the sets of the two views, the wheels, sliders, resets and link toggles write the
// edited set, and binding an item marks its sets without changing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "HdrPanelFixtures.h"
#include "Qel/Areas/AreaFixtures.h"
#include "Panels/ColorGradePictures.h"
#include "Panels/ColorGradeThumbnail.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/ThreeWayColorWheel.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Controls/TextInputLineFramed.h"

namespace dravolith {
namespace {

// The flags of one thumbnail, as a short text: "s" selected, "1" view-1 mark, "2" view-2 mark.
std::string GradeFlags(const ColorGradeThumbnail* thumbnail) {
  // The letters are added in a fixed order, so a thumbnail with each flag set reads "s12" and one
  // with only view 1's mark reads "1". Tests can therefore compare whole strings. No flags gives
  // an empty string, which AllFlags turns into "-".
  std::string flags;
  if (thumbnail->IsSelected()) flags += "s";
  if (thumbnail->HasView1Mark()) flags += "1";
  if (thumbnail->HasView2Mark()) flags += "2";
  return flags;
}

// Drives the section the way a user would: the helpers click, press or type on the panel's own
// controls, and the tests then read the bound item, the flags and the number of changes told. The
// item's display_settings_changed_ and the changes that TakeChanges counts are separate signals,
// and some actions raise only the first, so tests check both.
class ColorGradeSection : public test::HdrPanelWindow {
 protected:
  // The flags of all eight thumbnails, "-" for none: "s1 - - s2 - - - -".
  std::string AllFlags() const {
    std::string all;
    for (const ColorGradeThumbnail* thumbnail : panel_->thumbnails_) {
      const std::string flags = GradeFlags(thumbnail);
      // The separator goes in only once something has been written, so the text has no leading
      // space and thumbnail i is always the i-th word.
      all += (all.empty() ? "" : " ") + (flags.empty() ? std::string("-") : flags);
    }
    return all;
  }
  // A user's click on the split-view box.
  void ClickSplitView() { panel_->split_view_check_->OnMouseClick(1, 1, 1, 0); }
  // A user's press on thumbnail i.
  void PressThumbnail(size_t i) { panel_->thumbnails_[i]->mouse_down.emit(2, 2, 1, 0); }
  // A user typing a value into a slider's field.
  static void TypeValue(qel::RangeValue* slider, float value) {
    // The value travels as text, the way a field delivers it. std::to_string writes six decimals,
    // so 0.25 arrives as "0.250000"; values typed this way are compared with EXPECT_FLOAT_EQ
    // because they are parsed back from that text.
    slider->OnValueEntered(nullptr, std::to_string(value));
  }
  // Binds an item and then clears its changed flag and the changes told so far, in that order, so
  // that whatever a test sees afterwards comes from its own actions and not from the binding. The
  // default argument is evaluated at each call, so calls without an argument get separate items.
  // Indices a test wants in place must be set before the call, because binding reads them.
  std::shared_ptr<ImageItem> BindNewItem(std::shared_ptr<ImageItem> item = MakeItem()) {
    panel_->SetImageItem(item);
    item->display_settings_changed_ = false;
    TakeChanges();
    return item;
  }
  // The index is used without a range check and must name an existing set: -1, which an item holds
  // for view 2 once split view is turned off, would become a huge size_t. The reference points
  // into the item and is valid only as long as the item lives.
  static const HDRTransformParams& SetOf(const ImageItem& item, int32_t index) {
    return item.view_settings_[static_cast<size_t>(index)].transform_;
  }
};

TEST_F(ColorGradeSection, IsBuiltHiddenWithItsControls) {
  ASSERT_NE(panel_->color_grading_section_, nullptr);
  EXPECT_FALSE(panel_->color_grading_section_->IsVisible());
  EXPECT_FALSE(panel_->color_grading_header_->IsVisible());

  // The count is asserted before the loop because other tests index thumbnails_ directly and
  // AllFlags expects eight words.
  ASSERT_EQ(panel_->thumbnails_.size(), 8u);
  for (const ColorGradeThumbnail* thumbnail : panel_->thumbnails_) {
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetTypeInfo().name, std::string("ColorGradeThumbnail"));
    // 1.5 ems square.
    EXPECT_EQ(thumbnail->GetMinimumWidth(), 23);
    EXPECT_EQ(thumbnail->GetMaximumWidth(), 23);
    EXPECT_EQ(thumbnail->GetMinimumHeight(), 23);
    EXPECT_EQ(thumbnail->GetMaximumHeight(), 23);
  }
  // No item is bound yet, and set 0 is already outlined.
  EXPECT_EQ(AllFlags(), "s - - - - - - -");
  EXPECT_FALSE(panel_->split_view_check_->IsActive());

  struct WheelCase {
    const char* title;
    float minimum, maximum;
  };
  // The order is that of wheels_: 0 Lift, 1 Gamma, 2 Gain, 3 Offset. Other tests rely on these
  // positions, for example wheels_[2] for gain.
  const WheelCase wheels[4] = {{"Lift", -1.0f, 1.0f}, {"Gamma", 0.1f, 3.4f}, {"Gain", 0.01f, 16.0f},
                               {"Offset", -1.5f, 1.5f}};
  for (size_t w = 0; w < 4; ++w) {
    qel::ThreeWayColorWheel* wheel = panel_->wheels_[w];
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->GetLabel()->GetText(), wheels[w].title);
    EXPECT_FLOAT_EQ(wheel->GetRangeValue()->GetMinimum(), wheels[w].minimum) << wheels[w].title;
    EXPECT_FLOAT_EQ(wheel->GetRangeValue()->GetMaximum(), wheels[w].maximum) << wheels[w].title;
  }
  // Lift and offset start black, the sets' default for them.
  for (size_t w : {size_t{0}, size_t{3}}) {
    const qel::Color c = panel_->wheels_[w]->GetColor();
    EXPECT_EQ(c.red + c.green + c.blue, 0.0f) << w;
  }

  // Each group has one slider per colour channel, and 1 is the value that leaves a channel at its
  // default; the reset buttons return to it.
  for (const auto* sliders : {&panel_->saturation_sliders_, &panel_->contrast_sliders_}) {
    for (qel::RangeValue* slider : *sliders) {
      ASSERT_NE(slider, nullptr);
      EXPECT_EQ(slider->GetMinimum(), 0.0f);
      EXPECT_EQ(slider->GetMaximum(), 2.0f);
      EXPECT_EQ(slider->GetValue(), 1.0f);
    }
  }
  for (qel::Button* button : {panel_->saturation_reset_, panel_->contrast_reset_}) {
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsTogglable());
    EXPECT_EQ(button->GetMinimumWidth(), kGradeResetSize);
    EXPECT_EQ(button->GetMaximumHeight(), kGradeResetSize);
    EXPECT_EQ(button->GetStateTint(qel::Button::kStyleNormal), qel::Color(0x25222222u));
  }
  for (qel::ToggleButton* toggle : {panel_->saturation_link_, panel_->contrast_link_}) {
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->IsTogglable());
    EXPECT_FALSE(toggle->IsActive());
  }

  // Every wheel and slider of the section reaches the theme.
  const auto registered = [](const auto& list, const auto* control) {
    // Looks for the very same control by pointer. The parameters are generic because the styler
    // keeps wheels and sliders in lists of different types.
    return std::find(list.begin(), list.end(), control) != list.end();
  };
  for (qel::ThreeWayColorWheel* wheel : panel_->wheels_) EXPECT_TRUE(registered(panel_->styler_->wheels_, wheel));
  for (qel::RangeValue* slider : panel_->saturation_sliders_) EXPECT_TRUE(registered(panel_->styler_->sliders_, slider));
  for (qel::RangeValue* slider : panel_->contrast_sliders_) EXPECT_TRUE(registered(panel_->styler_->sliders_, slider));
}

TEST_F(ColorGradeSection, SplitViewOnSharesViewOnesSetThenAThumbnailPicksViewTwos) {
  std::shared_ptr<ImageItem> item = MakeItem();
  item->view_settings_index_[0] = 2;
  BindNewItem(item);
  EXPECT_EQ(AllFlags(), "- - s - - - - -");

  // Turning split view on copies view 1's index, here 2, into view 2's, so both views start from
  // the same set and the picture does not change its grading at the click. The shared thumbnail
  // shows "s1" and not "s12" at this point; view 2's mark comes only with a press.
  ClickSplitView();
  EXPECT_TRUE(item->split_view_);
  EXPECT_EQ(item->view_settings_index_[0], 2);
  EXPECT_EQ(item->view_settings_index_[1], 2);
  EXPECT_TRUE(item->display_settings_changed_);
  EXPECT_EQ(TakeChanges(), 1);
  EXPECT_EQ(AllFlags(), "- - s1 - - - - -");

  // Thumbnail 3 becomes view 2's set; view 1 keeps its set and its mark.
  item->display_settings_changed_ = false;
  // With split view on, a press writes view 2's index and leaves view 1's alone. The outline
  // follows the set being edited, so it moves from thumbnail 2 to thumbnail 3, and thumbnail 2
  // keeps only its "1".
  PressThumbnail(3);
  EXPECT_EQ(item->view_settings_index_[0], 2);
  EXPECT_EQ(item->view_settings_index_[1], 3);
  EXPECT_TRUE(item->display_settings_changed_);
  EXPECT_EQ(AllFlags(), "- - 1 s2 - - - -");
  // The controls now edit set 3 only.
  TypeValue(panel_->saturation_sliders_[1], 0.25f);
  // Both sets are read: the typed 0.25 must land in set 3, while set 2, which the sliders edited
  // before the press, keeps its default of 1.
  EXPECT_FLOAT_EQ(SetOf(*item, 3).rgbSaturation[1], 0.25f);
  EXPECT_FLOAT_EQ(SetOf(*item, 2).rgbSaturation[1], 1.0f);

  // Off: view 2's thumbnail loses everything, view 1's keeps its outline only.
  TakeChanges();
  // Turning split view off puts -1, meaning no set, into view 2's index and hands the controls
  // back to view 1's set 2.
  ClickSplitView();
  EXPECT_FALSE(item->split_view_);
  EXPECT_EQ(item->view_settings_index_[0], 2);
  EXPECT_EQ(item->view_settings_index_[1], -1);
  EXPECT_EQ(TakeChanges(), 1);
  EXPECT_EQ(AllFlags(), "- - s - - - - -");
}

TEST_F(ColorGradeSection, SplitViewOffWithOneSetForBothKeepsItOutlined) {
  std::shared_ptr<ImageItem> item = BindNewItem();
  ClickSplitView();
  EXPECT_EQ(AllFlags(), "s1 - - - - - - -");
  // Set 0 is already view 1's, so choosing it for view 2 as well puts both marks on one thumbnail.
  PressThumbnail(0);
  EXPECT_EQ(AllFlags(), "s12 - - - - - - -");
  // Here the thumbnail that loses view 2's flags is also the one view 1 keeps. The outline has to
  // survive that clearing, so "s12" becomes "s" and not "-".
  ClickSplitView();
  EXPECT_EQ(item->view_settings_index_[1], -1);
  EXPECT_EQ(AllFlags(), "s - - - - - - -");
}

TEST_F(ColorGradeSection, ThumbnailWithoutSplitViewChangesViewOnesSetAndShowsIt) {
  std::shared_ptr<ImageItem> item = BindNewItem();
  // These values are written straight into set 5, behind the panel's back. The sliders and the
  // link toggle can only show them if the press loads the newly chosen set into the controls.
  item->view_settings_[5].transform_.rgbContrast[2] = 1.5f;
  item->view_settings_[5].saturation_linked_ = true;
  PressThumbnail(5);
  EXPECT_EQ(item->view_settings_index_[0], 5);
  // View 2's index stays at the 0 of a fresh item: a press without split view touches view 1's
  // index alone.
  EXPECT_EQ(item->view_settings_index_[1], 0);
  EXPECT_TRUE(item->display_settings_changed_);
  EXPECT_EQ(AllFlags(), "- - - - - s - -");
  EXPECT_FLOAT_EQ(panel_->contrast_sliders_[2]->GetValue(), 1.5f);
  EXPECT_TRUE(panel_->saturation_link_->IsActive());
  EXPECT_FALSE(panel_->contrast_link_->IsActive());
}

TEST_F(ColorGradeSection, WithoutAnItemTheControlsOnlyTellTheChange) {
  // With nothing bound, the split box still tells its change, but a thumbnail press has no item
  // whose index it could set, so it moves no outline and tells nothing.
  ClickSplitView();
  EXPECT_EQ(TakeChanges(), 1);
  PressThumbnail(4);
  EXPECT_EQ(AllFlags(), "s - - - - - - -");
  EXPECT_EQ(TakeChanges(), 0);
  // The panel's own copy takes the values; linked sliders still move together.
  panel_->saturation_link_->OnMouseClick(1, 1, 1, 0);
  // The panel's own link state is enough to move the three sliders together. They count as one
  // change, not three, and the value lands in panel_settings_.
  TypeValue(panel_->saturation_sliders_[0], 0.5f);
  EXPECT_EQ(TakeChanges(), 1);
  for (qel::RangeValue* slider : panel_->saturation_sliders_) EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);
  EXPECT_FLOAT_EQ(panel_->panel_settings_.transform_.rgbSaturation[2], 0.5f);
}

TEST_F(ColorGradeSection, LinkedSlidersSetAllThreeUnlinkedOnlyTheirOwn) {
  struct Case {
    bool contrast, linked;
  };
  // The four combinations run through one body. Each binds a new item, so each starts from sets
  // whose saturation and contrast are 1 and whose links are off.
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << (c.contrast ? "contrast" : "saturation") << (c.linked ? " linked" : ""));
    std::shared_ptr<ImageItem> item = BindNewItem();
    qel::ToggleButton* link = c.contrast ? panel_->contrast_link_ : panel_->saturation_link_;
    std::array<qel::RangeValue*, 3>& sliders = c.contrast ? panel_->contrast_sliders_ : panel_->saturation_sliders_;
    ViewSettings& set = item->view_settings_[0];
    // Points into the item's set and not at a copy, so the checks below read what the handlers
    // have written since.
    const float* values = c.contrast ? set.transform_.rgbContrast : set.transform_.rgbSaturation;
    if (c.linked) {
      link->OnMouseClick(1, 1, 1, 0);
      EXPECT_TRUE(c.contrast ? set.contrast_linked_ : set.saturation_linked_);
      EXPECT_FALSE(c.contrast ? set.saturation_linked_ : set.contrast_linked_);
      EXPECT_TRUE(item->display_settings_changed_);
      // The link itself tells no change.
      EXPECT_EQ(TakeChanges(), 0);
    }
    // The middle slider is the one typed into, so a linked group has to carry the value to a
    // neighbour on either side.
    TypeValue(sliders[1], 0.5f);
    EXPECT_TRUE(item->display_settings_changed_);
    EXPECT_EQ(TakeChanges(), 1);
    // Linked, typing 0.5 gives 0.5, 0.5, 0.5; unlinked it gives 1, 0.5, 1. The set and the sliders
    // must agree on this.
    const float other = c.linked ? 0.5f : 1.0f;
    EXPECT_FLOAT_EQ(values[0], other);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[2], other);
    EXPECT_FLOAT_EQ(sliders[0]->GetValue(), other);
    EXPECT_FLOAT_EQ(sliders[2]->GetValue(), other);
    // The other group stays as it was.
    const float* untouched = c.contrast ? set.transform_.rgbSaturation : set.transform_.rgbContrast;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(untouched[i], 1.0f);
  }
}

TEST_F(ColorGradeSection, ResetButtonsRestoreOnes) {
  std::shared_ptr<ImageItem> item = BindNewItem();
  for (int i = 0; i < 3; ++i) {
    // Typed values are 0.2, 0.4, 0.6 for saturation and 0.3, 0.6, 0.9 for contrast. None is 1, so
    // a later 1 can only come from a reset.
    TypeValue(panel_->saturation_sliders_[i], 0.2f * (i + 1));
    TypeValue(panel_->contrast_sliders_[i], 0.3f * (i + 1));
  }
  HDRTransformParams& set = item->view_settings_[0].transform_;
  // Makes sure the typing reached the set; otherwise the resets would be checked against values
  // that never left their default.
  ASSERT_FLOAT_EQ(set.rgbContrast[2], 0.9f);
  item->display_settings_changed_ = false;
  TakeChanges();

  // One click restores three values but tells one change. The contrast values must still be the
  // typed ones here, which shows that each button resets only its own group.
  panel_->saturation_reset_->OnMouseClick(1, 1, 1, 0);
  EXPECT_TRUE(item->display_settings_changed_);
  EXPECT_EQ(TakeChanges(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(set.rgbSaturation[i], 1.0f);
    EXPECT_EQ(panel_->saturation_sliders_[i]->GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(set.rgbContrast[i], 0.3f * (i + 1));
  }
  panel_->contrast_reset_->OnMouseClick(1, 1, 1, 0);
  EXPECT_EQ(TakeChanges(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(set.rgbContrast[i], 1.0f);
    EXPECT_EQ(panel_->contrast_sliders_[i]->GetValue(), 1.0f);
  }
}

TEST_F(ColorGradeSection, WheelsWriteTheirMemberAndResetToTheirDefault) {
  std::shared_ptr<ImageItem> item = BindNewItem();
  HDRTransformParams& set = item->view_settings_[0].transform_;
  // Listed in the order of wheels_, so members[w] is what wheel w edits; the Offset wheel writes
  // rgbBias. The pointers lead into the bound item's set 0.
  float* members[4] = {set.rgbLift, set.rgbGamma, set.rgbGain, set.rgbBias};
  const float defaults[4] = {0.0f, 1.0f, 1.0f, 0.0f};
  for (size_t w = 0; w < 4; ++w) {
    SCOPED_TRACE(w);
    qel::ThreeWayColorWheel* wheel = panel_->wheels_[w];
    item->display_settings_changed_ = false;
    TakeChanges();
    // A user's entry in the red field.
    qel::TextInput* red = wheel->GetRedField()->GetTextInput();
    // 0.75 lies within the ranges of the four wheels and differs from both defaults, 0 and 1, so
    // one entry serves each round. SetText alone is not a user's edit; the emit that follows
    // stands for it.
    red->SetText("0.75");
    red->user_changed.emit();
    EXPECT_FLOAT_EQ(members[w][0], 0.75f);
    EXPECT_FLOAT_EQ(members[w][1], defaults[w]);
    EXPECT_TRUE(item->display_settings_changed_);
    // At least one, not exactly one: the test leaves open how many changes a wheel tells for a
    // single entry.
    EXPECT_GE(TakeChanges(), 1);
    // The other members are at their defaults in each round only because every round ends by
    // resetting its own wheel.
    for (size_t other = 0; other < 4; ++other) {
      if (other != w) {
        EXPECT_FLOAT_EQ(members[other][0], defaults[other]) << other;
      }
    }

    // The wheel's reset button.
    item->display_settings_changed_ = false;
    // The panel's own gain and lift are spoiled with 5 so that, in the rounds of those two wheels,
    // the last check sees the reset write the copy and not a default that was there all along.
    panel_->panel_settings_.transform_.rgbGain[0] = 5.0f;
    panel_->panel_settings_.transform_.rgbLift[0] = 5.0f;
    wheel->GetWheel()->GetResetButton()->mouse_click_notify.emit();
    // Only red was changed, but the reset is expected to write the three channels, exactly and
    // without rounding.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(members[w][c], defaults[w]);
    const qel::Color shown = wheel->GetColor();
    EXPECT_EQ(shown.red, defaults[w]);
    EXPECT_EQ(shown.blue, defaults[w]);
    EXPECT_TRUE(item->display_settings_changed_);
    EXPECT_GE(TakeChanges(), 1);
    // The panel's own copy of the member too.
    const float* copy[4] = {panel_->panel_settings_.transform_.rgbLift, panel_->panel_settings_.transform_.rgbGamma,
                            panel_->panel_settings_.transform_.rgbGain, panel_->panel_settings_.transform_.rgbBias};
    EXPECT_EQ(copy[w][0], defaults[w]);
  }
}

TEST_F(ColorGradeSection, SettingAWheelToTheSetsOwnColourIsNoChange) {
  std::shared_ptr<ImageItem> item = BindNewItem();
  // Gain's default is 1, 1, 1, so this sets the colour the set already holds and must neither flag
  // the item nor tell a change. Raising red to 2 then does both steps of a real edit: it writes
  // the set and tells one change.
  panel_->wheels_[2]->SetRGB(1.0f, 1.0f, 1.0f);
  EXPECT_FALSE(item->display_settings_changed_);
  EXPECT_EQ(TakeChanges(), 0);
  panel_->wheels_[2]->SetRGB(2.0f, 1.0f, 1.0f);
  EXPECT_EQ(item->view_settings_[0].transform_.rgbGain[0], 2.0f);
  EXPECT_EQ(TakeChanges(), 1);
}

TEST_F(ColorGradeSection, BindingASplitItemMarksItsSetsAndKeepsThem) {
  std::shared_ptr<ImageItem> split = MakeItem();
  split->split_view_ = true;
  split->view_settings_index_[0] = 1;
  split->view_settings_index_[1] = 6;
  split->view_settings_[6].transform_.rgbSaturation[0] = 0.4f;
  // Binding turns the split box on, which looks like a user's click to its handler. A click copies
  // view 1's index into view 2's, which would turn the 6 into 1.
  panel_->SetImageItem(split);
  EXPECT_TRUE(panel_->split_view_check_->IsActive());
  // The box's change reaches the split handler, which must not take view 2's set away.
  EXPECT_EQ(split->view_settings_index_[1], 6);
  // After a binding both views' thumbnails are outlined, unlike after a press, where view 1's
  // keeps only its mark. The sliders show view 2's set 6, hence the 0.4.
  EXPECT_EQ(AllFlags(), "- s1 - - - - s2 -");
  EXPECT_FLOAT_EQ(panel_->saturation_sliders_[0]->GetValue(), 0.4f);

  std::shared_ptr<ImageItem> plain = MakeItem();
  plain->view_settings_index_[0] = 3;
  // Going to an item without split view turns the box off again. That must not count as turning
  // split view off on the item bound before, whose view 2 index would become -1; binding it again
  // below shows it still has 1 and 6.
  panel_->SetImageItem(plain);
  EXPECT_FALSE(panel_->split_view_check_->IsActive());
  EXPECT_FALSE(plain->split_view_);
  EXPECT_EQ(AllFlags(), "- - - s - - - -");
  EXPECT_FLOAT_EQ(panel_->saturation_sliders_[0]->GetValue(), 1.0f);

  panel_->SetImageItem(split);
  EXPECT_EQ(split->view_settings_index_[0], 1);
  EXPECT_EQ(split->view_settings_index_[1], 6);
  EXPECT_EQ(AllFlags(), "- s1 - - - - s2 -");
}

TEST_F(ColorGradeSection, IndicesOutsideTheSetsMarkNothing) {
  std::shared_ptr<ImageItem> item = MakeItem();
  item->split_view_ = true;
  // The eight sets have indices 0 to 7, so 9 is past the end and -4 is before the start. Neither
  // may be used to reach a thumbnail.
  item->view_settings_index_[0] = 9;
  item->view_settings_index_[1] = -4;
  panel_->SetImageItem(item);
  EXPECT_EQ(AllFlags(), "- - - - - - - -");
  // Turning split view off writes -1 whatever view 2's index was, even one that named no set.
  ClickSplitView();
  EXPECT_EQ(item->view_settings_index_[1], -1);
  // A thumbnail that is not one of the panel's changes nothing.
  auto stranger = qel::test::Make(new ColorGradeThumbnail(__FILE__, __LINE__));
  // Split view is off by now, so a thumbnail the panel knows would have changed view 1's index.
  // The 9 staying in place shows the stranger was not taken for one of the sets.
  panel_->SelectGradingSet(stranger.Get());
  EXPECT_EQ(item->view_settings_index_[0], 9);
}

TEST_F(ColorGradeSection, ControlsThatOutliveThePanelReachNothing) {
  // The tab's layouts can hold the controls after the panel is gone.
  const qel::ObjectRef<qel::VLayout> root = panel_->root_ref_;
  // These are plain pointers that keep nothing alive. They stay usable after the reset because the
  // root layout reference above holds the tree the controls sit in.
  ColorGradeThumbnail* thumbnail = panel_->thumbnails_[2];
  qel::RangeValue* slider = panel_->saturation_sliders_[0];
  qel::ThreeWayColorWheel* wheel = panel_->wheels_[1];
  qel::ToggleButton* link = panel_->contrast_link_;
  // An item is bound first so that the controls are in use, as in a running panel, when it goes
  // away.
  panel_->SetImageItem(MakeItem());
  panel_.reset();
  // Drops whatever was told up to and including the panel's destruction, so the final count covers
  // only the actions below.
  TakeChanges();
  // From here each kind of control is operated once more. A handler that still ran on the
  // destroyed panel would use freed memory, so the connections must not outlive it.
  thumbnail->mouse_down.emit(2, 2, 1, 0);
  TypeValue(slider, 0.5f);
  wheel->SetRGB(0.5f, 0.5f, 0.5f);
  wheel->GetWheel()->GetResetButton()->mouse_click_notify.emit();
  link->OnMouseClick(1, 1, 1, 0);
  EXPECT_EQ(TakeChanges(), 0);
}

}  // namespace
}  // namespace dravolith
