// The HDR panel without a canvas: what it builds, binding an item and none, the handlers of the histogram,
// exposure and tone-map controls with and without an item, the max-Y text, the curve graphs, the exposure
// readouts and the theme.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Canvas/ShaderMath.h"
#include "HdrPanelFixtures.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/FunctionGraph.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Text/TextInput.h"

namespace dravolith {
namespace {

using test::HdrPanelWindow;

// Drives a freshly built settings panel and compares three places: the controls, the bound item's
// stored settings and the count of change signals. Most tests bind an item first, then either call
// a handler directly or set a control and let the control reach its handler. Because binding
// itself runs handlers, a test about one action clears the item's changed mark or the signal count
// after binding and before acting. The helper below reads a list's labels by selecting its entries
// in turn, so it runs the selection handlers too and leaves the last entry selected.
std::vector<std::string> HdrListLabels(qel::ComboBox* list) {
  std::vector<std::string> labels;
  for (int32_t i = 0; i < list->GetItemCount(); ++i) {
    list->SetSelectedIndex(i);
    labels.push_back(list->GetSelectedItem()->GetLabel());
  }
  return labels;
}

class HdrPanelTest : public HdrPanelWindow {};

TEST_F(HdrPanelTest, BuildsDisabledWithTheHiddenSectionsAndTheListedSizes) {
  CanvasDisplaySettings& panel = *panel_;
  ASSERT_NE(panel.GetRootLayout(), nullptr);
  EXPECT_FALSE(panel.histogram_section_->IsEnabled());
  EXPECT_FALSE(panel.exposure_section_->IsEnabled());
  EXPECT_FALSE(panel.tonemap_section_->IsEnabled());
  EXPECT_FALSE(panel.test_pattern_header_->IsVisible());
  EXPECT_FALSE(panel.test_pattern_section_->IsVisible());
  EXPECT_FALSE(panel.color_grading_header_->IsVisible());
  EXPECT_FALSE(panel.color_grading_section_->IsVisible());
  EXPECT_TRUE(panel.exposure_section_->IsVisible());
  // Page 0 belongs to the first operator entry. The four pages match the four entries of the
  // operator list, and the tests below rely on page index and operator value being the same
  // number.
  EXPECT_EQ(panel.tonemap_pages_->GetActiveLayerIndex(), 0);
  EXPECT_EQ(panel.tonemap_pages_->GetLayerCount(), 4);

  EXPECT_EQ(panel.histogram_->GetWidth(), 400);
  EXPECT_EQ(panel.histogram_->GetHeight(), 120);
  EXPECT_EQ(panel.histogram_->GetYMinimum(), 0);
  // The top of the histogram is the maximum Y times the scale in percent: the initial 10000 at 100
  // % stays 10000, which is also what the text field shows.
  EXPECT_EQ(panel.histogram_->GetYMaximum(), 10000);
  EXPECT_EQ(panel.max_y_field_->GetText(), "10000");
  EXPECT_EQ(panel.linear_graph_->GetWidth(), 400);
  EXPECT_EQ(panel.linear_graph_->GetHeight(), 220);
  EXPECT_EQ(panel.linear_graph_->GetAxisMode(), qel::FunctionGraph::kAxisLog2);
  EXPECT_EQ(panel.channel_list_->GetWidth(), 108);
  EXPECT_EQ(panel.operator_list_->GetWidth(), 156);
  EXPECT_EQ(panel.test_pattern_list_->GetWidth(), 191);
  EXPECT_EQ(panel.max_y_field_->GetWidth(), 63);
  EXPECT_EQ(panel.show_grey_check_->GetWidth(), 150);
  EXPECT_EQ(panel.luminance_log_avg_label_->GetWidth(), 108);
  // These labels are found by their caption in the styler's list, so a caption changed in the
  // panel has to be changed here too for its width to stay checked.
  for (qel::StaticTextLine* label : panel.styler_->labels_) {
    const std::string text = label->GetText();
    if (text == "Exposure" || text == "Operator" || text == "Gamma") {
      EXPECT_EQ(label->GetWidth(), 163) << text;
    }
  }
  // Initial values: the record's defaults.
  EXPECT_EQ(panel.exposure_slider_->GetValue(), 0.0f);
  EXPECT_EQ(panel.exposure_slider_->GetMinimum(), -12.0f);
  EXPECT_EQ(panel.exposure_slider_->GetMaximum(), 12.0f);
  EXPECT_EQ(panel.expansion_slider_->GetValue(), 1.0f);
  EXPECT_EQ(panel.y_scale_slider_->GetValue(), 100.0f);
  EXPECT_EQ(panel.linear_gamma_slider_->GetValue(), 2.2f);
  EXPECT_EQ(panel.max_luminance_slider_->GetValue(), 1000.0f);
  EXPECT_FALSE(panel.show_grey_check_->IsActive());
}

// The position of an entry equals the integer it carries. Other tests depend on this when they
// select by index and expect the stored value, for example operator index 3 for
// kToneMapDynamicRange, so a new entry must not shift the ones before it.
TEST_F(HdrPanelTest, ListsHoldTheirEntriesInValueOrder) {
  struct Case {
    qel::ComboBox* list;
    std::vector<std::string> labels;
  };
  CanvasDisplaySettings& panel = *panel_;
  const Case cases[] = {
      {panel.channel_list_, {"RGB", "Red", "Green", "Blue", "Luminance"}},
      {panel.operator_list_, {"SDR", "Linear", "Reinhard", "Dynamic Range"}},
      {panel.color_space_list_, {"sRGB", "DCI-P3", "BT2020"}},
      {panel.linear_output_list_, {"sRGB", "Gamma"}},
      {panel.reinhard_output_list_, {"sRGB", "Gamma"}},
      {panel.test_pattern_list_,
       {"Full Color Checker", "Simple Color Checker", "Single Color Square", "Gradient", "HDR check"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HdrListLabels(c.list), c.labels);
    for (int32_t i = 0; i < c.list->GetItemCount(); ++i) {
      c.list->SetSelectedIndex(i);
      // Starts at -1, which no index equals, so an output that was never written cannot pass the
      // comparison below.
      int32_t value = -1;
      ASSERT_TRUE(CanvasDisplaySettings::SelectedInt(c.list, &value));
      EXPECT_EQ(value, i);
    }
  }
}

TEST_F(HdrPanelTest, BindingEnablesAndFillsUnbindingDisablesAndKeepsTheValues) {
  auto item = MakeItem();
  // A reference into the item's own array. It stays valid after the panel lets go of the item,
  // because the local shared pointer still holds it.
  ViewSettings& set = item->view_settings_[0];
  // The values set here differ from the defaults checked in the build test, such as 2.5 against an
  // exposure of 0 and 1.5 against an expansion of 1. A control that was not filled by the binding
  // would therefore show.
  set.transform_.exposureScale = 2.5f;
  set.transform_.expansion = 1.5f;
  set.transform_.applyAutoExposure = 1;
  set.tonemap_operator_ = kToneMapReinhard;
  set.reinhard_.max_white = 4.0f;
  set.reinhard_.mode = kOutputGamma;
  set.linear_.scale = 3.0f;
  item->histogram_channel_ = 2;
  item->histogram_max_y_ = 500;
  item->histogram_y_scale_ = 110.0f;

  panel_->SetImageItem(item);
  CanvasDisplaySettings& panel = *panel_;
  EXPECT_TRUE(panel.exposure_section_->IsEnabled());
  EXPECT_TRUE(panel.tonemap_section_->IsEnabled());
  EXPECT_EQ(panel.exposure_slider_->GetValue(), 2.5f);
  EXPECT_EQ(panel.expansion_slider_->GetValue(), 1.5f);
  EXPECT_TRUE(panel.auto_exposure_check_->IsActive());
  EXPECT_EQ(panel.max_white_slider_->GetValue(), 4.0f);
  EXPECT_EQ(panel.linear_scale_slider_->GetValue(), 3.0f);
  EXPECT_EQ(panel.tonemap_pages_->GetActiveLayerIndex(), 2);
  EXPECT_EQ(panel.channel_list_->GetSelectedIndex(), 2);
  EXPECT_EQ(panel.max_y_field_->GetText(), "500");
  EXPECT_EQ(panel.y_scale_slider_->GetValue(), 110.0f);
  // 500 at 110 % gives 550. The maximum and the scale both have to be on the panel before the
  // final top is right, whichever of them is filled first.
  EXPECT_EQ(panel.histogram_->GetYMaximum(), 550);
  // Only the Reinhard mode was set to gamma while the linear mode kept its default, so the two
  // rows must end up in opposite states. This catches a row that follows the wrong output list.
  EXPECT_TRUE(panel.reinhard_gamma_row_->IsEnabled());
  EXPECT_FALSE(panel.linear_gamma_row_->IsEnabled());
  // The values came back unchanged through the handlers that binding runs.
  EXPECT_EQ(set.transform_.exposureScale, 2.5f);
  EXPECT_EQ(set.tonemap_operator_, kToneMapReinhard);
  EXPECT_EQ(set.reinhard_.mode, kOutputGamma);
  EXPECT_EQ(set.transform_.applyAutoExposure, 1u);

  // Unbinding disables the sections but must not reset the controls: the exposure stays at 2.5 and
  // the Reinhard page stays in front.
  panel.SetImageItem(nullptr);
  EXPECT_EQ(panel.item_, nullptr);
  EXPECT_FALSE(panel.exposure_section_->IsEnabled());
  EXPECT_FALSE(panel.tonemap_section_->IsEnabled());
  EXPECT_EQ(panel.exposure_slider_->GetValue(), 2.5f);
  EXPECT_EQ(panel.tonemap_pages_->GetActiveLayerIndex(), 2);
  EXPECT_EQ(panel.max_white_slider_->GetValue(), 4.0f);
}

TEST_F(HdrPanelTest, BindingTheSameItemAgainRefreshesFromTheEditedSet) {
  auto item = MakeItem();
  panel_->SetImageItem(item);
  EXPECT_FALSE(panel_->item_changed_);
  // These edits go straight into the item, past the panel, so no handler runs. The second binding
  // has to reload the controls even though the pointer is the same; returning early for an equal
  // item would leave the old exposure on the slider.
  item->view_settings_[0].transform_.exposureScale = -3.0f;
  item->view_settings_[0].tonemap_operator_ = kToneMapLinear;
  panel_->SetImageItem(item);
  EXPECT_EQ(panel_->item_, item);
  EXPECT_FALSE(panel_->item_changed_);
  EXPECT_EQ(panel_->exposure_slider_->GetValue(), -3.0f);
  EXPECT_EQ(panel_->tonemap_pages_->GetActiveLayerIndex(), 1);

  // Split view on: the controls show view 2's set.
  item->split_view_ = true;
  // The second slot names the set that view 2 uses. Set 5 gets 7 while set 0 still holds -3 from
  // above, so the slider value tells which of the two sets was read.
  item->view_settings_index_[1] = 5;
  item->view_settings_[5].transform_.exposureScale = 7.0f;
  panel_->SetImageItem(item);
  EXPECT_EQ(panel_->EditedSettings(), &item->view_settings_[5]);
  EXPECT_EQ(panel_->exposure_slider_->GetValue(), 7.0f);
}

TEST_F(HdrPanelTest, SetHandlersWriteTheEditedSetMarkItAndEmitOnce) {
  // One row per setting: the action, and a test for whether a set holds the written value. That
  // test is also run on an untouched set and must fail there, so a new row needs a value different
  // from the setting's default.
  struct Case {
    const char* name;
    std::function<void(CanvasDisplaySettings&)> act;
    std::function<bool(const ViewSettings&)> written;
  };
  // Slider rows call the handler with a number. List and check box rows change the control
  // instead, which also covers the connection from the control to its handler and the integer
  // stored in the chosen entry.
  const std::vector<Case> cases = {
      {"Exposure", [](auto& p) { p.OnExposureChanged(1.0f); },
       [](const ViewSettings& s) { return s.transform_.exposureScale == 1.0f; }},
      {"Expansion Power", [](auto& p) { p.OnExpansionChanged(0.5f); },
       [](const ViewSettings& s) { return s.transform_.expansion == 0.5f; }},
      {"Auto Exposure", [](auto& p) { p.auto_exposure_check_->SetChecked(1); },
       [](const ViewSettings& s) { return s.transform_.applyAutoExposure == 1u; }},
      {"Operator", [](auto& p) { p.operator_list_->SetSelectedIndex(3); },
       [](const ViewSettings& s) { return s.tonemap_operator_ == kToneMapDynamicRange; }},
      {"Scale", [](auto& p) { p.OnLinearScaleChanged(4.0f); },
       [](const ViewSettings& s) { return s.linear_.scale == 4.0f; }},
      {"Linear Gamma", [](auto& p) { p.OnLinearGammaChanged(1.8f); },
       [](const ViewSettings& s) { return s.linear_.gamma == 1.8f; }},
      {"Color Space", [](auto& p) { p.color_space_list_->SetSelectedIndex(2); },
       [](const ViewSettings& s) { return s.linear_.color_space == kColorSpaceBT2020; }},
      {"EOTF Mode", [](auto& p) { p.linear_output_list_->SetSelectedIndex(1); },
       [](const ViewSettings& s) { return s.linear_.mode == kOutputGamma; }},
      {"Max White", [](auto& p) { p.OnMaxWhiteChanged(6.0f); },
       [](const ViewSettings& s) { return s.reinhard_.max_white == 6.0f; }},
      {"Max Luminance", [](auto& p) { p.OnMaxLuminanceChanged(400.0f); },
       [](const ViewSettings& s) { return s.reinhard_.maxOutput == 400.0f; }},
      {"Reinhard Gamma", [](auto& p) { p.OnReinhardGammaChanged(2.4f); },
       [](const ViewSettings& s) { return s.reinhard_.gamma == 2.4f; }},
      {"EOTF", [](auto& p) { p.reinhard_output_list_->SetSelectedIndex(1); },
       [](const ViewSettings& s) { return s.reinhard_.mode == kOutputGamma; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = MakeItem();
    // With the split on and slot 1 pointing to 3, set 3 is the edited one. Set 0 is left as the
    // witness that nothing else was written.
    item->split_view_ = true;
    item->view_settings_index_[1] = 3;
    panel_->SetImageItem(item);
    // Cleared after the binding, since the handlers it runs may already have set the mark and
    // emitted. From here on, the mark and the single signal can come only from the action under
    // test.
    item->display_settings_changed_ = false;
    TakeChanges();
    c.act(*panel_);
    EXPECT_TRUE(c.written(item->view_settings_[3]));
    EXPECT_FALSE(c.written(item->view_settings_[0])) << "only the edited set changes";
    EXPECT_TRUE(item->display_settings_changed_);
    EXPECT_EQ(TakeChanges(), 1);
  }
}

// With nothing bound, the handlers fall back to the panel's own settings record, so a change is
// neither lost nor written through a null item. The signal still goes out once per change.
TEST_F(HdrPanelTest, WithoutAnItemHandlersWriteThePanelCopyAndStillEmit) {
  panel_->OnExposureChanged(3.0f);
  EXPECT_EQ(panel_->panel_settings_.transform_.exposureScale, 3.0f);
  EXPECT_EQ(TakeChanges(), 1);
  panel_->operator_list_->SetSelectedIndex(2);
  EXPECT_EQ(panel_->tonemap_pages_->GetActiveLayerIndex(), 2) << "the page follows the list without an item";
  EXPECT_EQ(TakeChanges(), 1);
  // The gamma rows change only with an item bound.
  panel_->linear_output_list_->SetSelectedIndex(0);
  // Index 0 is sRGB, which would disable this row if an item were bound. Here the row keeps the
  // enabled state it was built with.
  EXPECT_TRUE(panel_->linear_gamma_row_->IsEnabled());
  EXPECT_EQ(TakeChanges(), 1);
  panel_->OnTestPatternToggled(true);
  EXPECT_EQ(TakeChanges(), 1);
}

TEST_F(HdrPanelTest, OutputEncodingListsSwitchTheirGammaRows) {
  auto item = MakeItem();
  panel_->SetImageItem(item);
  struct Case {
    qel::ComboBox* list;
    qel::HLayout* row;
  };
  // A new item starts with sRGB in both modes, so the first check sees the effect of the binding
  // alone. Going to index 1 and back to 0 then proves that the row is switched in both directions.
  for (const Case& c : {Case{panel_->linear_output_list_, panel_->linear_gamma_row_},
                        Case{panel_->reinhard_output_list_, panel_->reinhard_gamma_row_}}) {
    EXPECT_FALSE(c.row->IsEnabled()) << "binding a set in sRGB disables the row";
    c.list->SetSelectedIndex(1);
    EXPECT_TRUE(c.row->IsEnabled());
    c.list->SetSelectedIndex(0);
    EXPECT_FALSE(c.row->IsEnabled());
  }
}

// Channel, maximum and scale live on the item itself, not in a view's settings set. Changing them
// emits the signal but must leave the display settings mark clear.
TEST_F(HdrPanelTest, HistogramControlsStoreOnTheItemWithoutMarkingIt) {
  auto item = MakeItem();
  panel_->SetImageItem(item);
  item->display_settings_changed_ = false;
  TakeChanges();
  qel::Histogram& histogram = *panel_->histogram_;

  struct ChannelCase {
    int32_t index;
    bool red, green, blue, luminance;
  };
  // RGB comes last on purpose of the sequence: coming from luminance, all four visibility flags
  // have to flip. A handler that only switched channels on would leave luminance visible.
  for (const ChannelCase& c : {ChannelCase{1, true, false, false, false}, ChannelCase{2, false, true, false, false},
                               ChannelCase{3, false, false, true, false}, ChannelCase{4, false, false, false, true},
                               ChannelCase{0, true, true, true, false}}) {
    panel_->channel_list_->SetSelectedIndex(c.index);
    EXPECT_EQ(item->histogram_channel_, c.index);
    EXPECT_EQ(histogram.IsRedVisible(), c.red) << c.index;
    EXPECT_EQ(histogram.IsGreenVisible(), c.green) << c.index;
    EXPECT_EQ(histogram.IsBlueVisible(), c.blue) << c.index;
    EXPECT_EQ(histogram.IsLuminanceVisible(), c.luminance) << c.index;
    EXPECT_EQ(TakeChanges(), 1);
  }

  panel_->OnYScaleChanged(25.0f);
  EXPECT_EQ(item->histogram_y_scale_, 25.0f);
  EXPECT_EQ(histogram.GetYMaximum(), 2500) << "10000 at 25 %";
  panel_->OnMaxYEntered("500");
  panel_->OnYScaleChanged(110.0f);
  EXPECT_EQ(item->histogram_max_y_, 500);
  EXPECT_EQ(histogram.GetYMinimum(), 0);
  EXPECT_EQ(histogram.GetYMaximum(), 550);
  EXPECT_FALSE(item->display_settings_changed_);
  // Three signals: two scale changes and one entered maximum. The channel loop took its own
  // signals in each round, so none of them are counted here.
  EXPECT_EQ(TakeChanges(), 3);
}

TEST_F(HdrPanelTest, MaxYIsDecimalAndKeptFromOneToTheLargestInteger) {
  struct Case {
    const char* text;
    int32_t max_y;
  };
  // Text is read as decimal: 010 gives 10, not the octal 8, and 0x20 gives 1, not 32. Zero,
  // negative and empty input is raised to 1, and 99999999999 is held at the largest 32-bit
  // integer.
  const Case cases[] = {
      {"500", 500}, {"010", 10}, {"0x20", 1}, {"0", 1}, {"-5", 1}, {"\xe2\x88\x92" "5", 1}, {"", 1},
      {"99999999999", 2147483647}, {"2147483647", 2147483647},
  };
  auto item = MakeItem();
  // At 100 % the histogram's top equals the entered maximum, so the loop can compare both with the
  // same expected number.
  item->histogram_y_scale_ = 100.0f;
  panel_->SetImageItem(item);
  for (const Case& c : cases) {
    panel_->OnMaxYEntered(c.text);
    EXPECT_EQ(item->histogram_max_y_, c.max_y) << c.text;
    EXPECT_EQ(panel_->histogram_->GetYMaximum(), c.max_y) << c.text;
    // The lower limit of 1 is what keeps the range from being empty, as the minimum of the axis is
    // 0.
    EXPECT_GT(panel_->histogram_->GetYMaximum(), panel_->histogram_->GetYMinimum()) << c.text;
  }
  // The largest maximum at the largest scale stays inside the integers.
  panel_->OnMaxYEntered("2147483647");
  // 2147483647 at 110 % would be about 2362232012, which does not fit into 32 bits, so the result
  // has to be limited before it is converted to an integer.
  panel_->OnYScaleChanged(110.0f);
  EXPECT_EQ(panel_->histogram_->GetYMaximum(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(CanvasDisplaySettings::HistogramTop(10000, 25.0f), 2500);
}

TEST_F(HdrPanelTest, ShowGreyOnlySwitchesTheHistogramMarks) {
  auto item = MakeItem();
  panel_->SetImageItem(item);
  item->display_settings_changed_ = false;
  // A copy taken before the clicks. The byte comparison at the end spans the whole transform
  // record, so a write to any of its fields is noticed without naming them.
  const ViewSettings before = item->view_settings_[0];
  TakeChanges();
  panel_->show_grey_check_->SetChecked(1);
  EXPECT_TRUE(panel_->histogram_->AreLabelsShown());
  panel_->show_grey_check_->SetChecked(0);
  EXPECT_FALSE(panel_->histogram_->AreLabelsShown());
  EXPECT_EQ(TakeChanges(), 0);
  EXPECT_FALSE(item->display_settings_changed_);
  EXPECT_EQ(std::memcmp(&before.transform_, &item->view_settings_[0].transform_, sizeof(HDRTransformParams)), 0);
}

TEST_F(HdrPanelTest, TestPatternHandlersWriteTheItem) {
  auto item = MakeItem();
  panel_->SetImageItem(item);
  item->display_settings_changed_ = false;
  panel_->test_pattern_check_->SetChecked(1);
  EXPECT_TRUE(item->test_pattern_enabled_);
  panel_->test_pattern_list_->SetSelectedIndex(3);
  EXPECT_EQ(item->test_pattern_.mode, 3u);
  EXPECT_TRUE(item->display_settings_changed_);
  // Binding another item shows its state.
  auto other = MakeItem();
  other->test_pattern_.mode = 1;
  panel_->SetImageItem(other);
  // The new item has its pattern off, while the check box was on for the first one. Filling the
  // controls must therefore neither keep the old state nor write the new one into the item bound
  // before.
  EXPECT_FALSE(panel_->test_pattern_check_->IsActive());
  EXPECT_EQ(panel_->test_pattern_list_->GetSelectedIndex(), 1);
  EXPECT_TRUE(item->test_pattern_enabled_) << "the first item keeps its own";
}

TEST_F(HdrPanelTest, OutOfRangeListValuesSelectNothingAndKeepTheItemsValue) {
  auto item = MakeItem();
  // The operators run from 0 to 3 and the channels from 0 to 4, so 9 and -4 match no entry.
  // Binding must leave such values as they are instead of writing a replacement back.
  item->view_settings_[0].tonemap_operator_ = 9;
  item->histogram_channel_ = -4;
  panel_->SetImageItem(item);
  EXPECT_EQ(item->view_settings_[0].tonemap_operator_, 9);
  EXPECT_EQ(item->histogram_channel_, -4);
  EXPECT_EQ(panel_->tonemap_pages_->GetActiveLayerIndex(), 0);
  // An entry without an integer is ignored by the handler.
  qel::ActionItem::StoreString text("Reinhard");
  panel_->operator_list_->AddItem("Text entry", &text);
  TakeChanges();
  // The appended entry is the last one. It carries a string, so there is no integer to store: the
  // operator stays 9 and no signal goes out.
  panel_->operator_list_->SetSelectedIndex(panel_->operator_list_->GetItemCount() - 1);
  EXPECT_EQ(item->view_settings_[0].tonemap_operator_, 9);
  EXPECT_EQ(TakeChanges(), 0);
}

TEST_F(HdrPanelTest, CurveGraphsPlotTheEditedSetsCurvesAndZeroWithoutAnItem) {
  for (float x : {0.01f, 0.18f, 1.0f, 8.0f}) {
    EXPECT_EQ(panel_->EvaluateLinearCurve(x), 0.0f);
    EXPECT_EQ(panel_->EvaluateReinhardCurve(x), 0.0f);
  }
  auto item = MakeItem();
  ViewSettings& set = item->view_settings_[0];
  set.linear_.scale = 2.0f;
  set.linear_.mode = kOutputGamma;
  // A gamma of 1 leaves the encoded value unchanged, which reduces the curve to scale times input:
  // 2 * 0.25 = 0.5 here and, after the slider change, 4 * 0.125 = 0.5.
  set.linear_.gamma = 1.0f;
  set.reinhard_.max_white = 3.0f;
  panel_->SetImageItem(item);
  for (float x : {0.01f, 0.18f, 0.4f, 1.0f, 8.0f}) {
    // Exact equality is intended: the panel must pass the bound set's parameters and the input
    // unchanged to the shared curve function.
    EXPECT_EQ(panel_->EvaluateLinearCurve(x), LinearToneCurve(set.linear_, x)) << x;
    EXPECT_EQ(panel_->EvaluateReinhardCurve(x), ReinhardToneCurve(set.reinhard_, x)) << x;
  }
  EXPECT_FLOAT_EQ(panel_->EvaluateLinearCurve(0.25f), 0.5f) << "scale 2, gamma 1";
  // A slider change moves the plotted curve with it.
  panel_->OnLinearScaleChanged(4.0f);
  EXPECT_FLOAT_EQ(panel_->EvaluateLinearCurve(0.125f), 0.5f);
}

TEST_F(HdrPanelTest, ExposureReadoutsShowFiveDecimals) {
  // The first value needs rounding, as cutting it off after five decimals would end in 8 instead
  // of 9. The second one is padded with zeros to the same length.
  panel_->ShowExposureReadouts(-2.302585, 0.18);
  EXPECT_EQ(panel_->luminance_log_avg_label_->GetText(), "-2.30259");
  EXPECT_EQ(panel_->luminance_avg_label_->GetText(), "0.18000");
}

TEST_F(HdrPanelTest, ThemeChangesReachEveryRegisteredControl) {
  // The theme colours are static and shared by the whole process, so they are saved here and put
  // back at the end. The checks in between are EXPECT, which continue after a failure; an ASSERT
  // would return early and leave the test colours to later tests.
  const qel::Color saved[] = {qel::ThemeColors::hdr_panel_label_text, qel::ThemeColors::hdr_panel_value_text,
                              qel::ThemeColors::hdr_panel_field_text, qel::ThemeColors::hdr_panel_field_background,
                              qel::ThemeColors::range_value_colors[0], qel::ThemeColors::range_value_colors[1],
                              qel::ThemeColors::range_value_colors[2], qel::ThemeColors::range_value_colors[3]};
  // Every role gets its own colour, so a control painted with the colour of another role fails.
  // The statics are changed before ApplyTheme, which has to carry them to the controls.
  const qel::Color label(0xff102030u), header(0xff405060u), field_text(0xff708090u), field_back(0xffa0b0c0u);
  const qel::Color bars[4] = {qel::Color(0xff010101u), qel::Color(0xff020202u), qel::Color(0xff030303u),
                              qel::Color(0xff040404u)};
  qel::ThemeColors::hdr_panel_label_text = label;
  qel::ThemeColors::hdr_panel_value_text = header;
  qel::ThemeColors::hdr_panel_field_text = field_text;
  qel::ThemeColors::hdr_panel_field_background = field_back;
  for (int i = 0; i < 4; ++i) qel::ThemeColors::range_value_colors[i] = bars[i];
  panel_->ApplyTheme();

  const PanelStyler& styler = *panel_->styler_;
  // Lower bounds keep the loops below from passing on nearly empty lists, while still letting the
  // panel gain controls.
  EXPECT_GE(styler.labels_.size(), 12u);
  EXPECT_GE(styler.headers_.size(), 4u);
  EXPECT_GE(styler.sliders_.size(), 8u);
  for (qel::StaticTextLine* l : styler.labels_) EXPECT_EQ(l->GetTextEngine()->GetTextColor(), label) << l->GetText();
  for (qel::StaticTextLine* h : styler.headers_) EXPECT_EQ(h->GetTextEngine()->GetTextColor(), header) << h->GetText();
  for (qel::RangeValue* s : styler.sliders_) {
    EXPECT_EQ(s->GetBarColor(), bars[0]);
    EXPECT_EQ(s->GetFillColor(), bars[1]);
    EXPECT_EQ(s->GetOuterMarkerColor(), bars[2]);
    EXPECT_EQ(s->GetInnerMarkerColor(), bars[3]);
    EXPECT_EQ(s->GetValueField()->GetTextInput()->GetTextEngine()->GetTextColor(), field_text);
    EXPECT_EQ(s->GetValueField()->GetColor(), field_back);
  }
  for (qel::TextInputLineFramed* input : styler.text_inputs_) {
    // Framed inputs take the value text colour, unlike the number fields of the sliders, which
    // take the field text colour. Both share the field background.
    EXPECT_EQ(input->GetTextInput()->GetTextEngine()->GetTextColor(), header);
    EXPECT_EQ(input->GetColor(), field_back);
  }
  int i = 0;
  // Restores by position, so the pointers must stay in the same order as the saved array; a colour
  // added to one has to be added to the other at the same place.
  for (qel::Color* row : {&qel::ThemeColors::hdr_panel_label_text, &qel::ThemeColors::hdr_panel_value_text,
                          &qel::ThemeColors::hdr_panel_field_text, &qel::ThemeColors::hdr_panel_field_background,
                          &qel::ThemeColors::range_value_colors[0], &qel::ThemeColors::range_value_colors[1],
                          &qel::ThemeColors::range_value_colors[2], &qel::ThemeColors::range_value_colors[3]}) {
    *row = saved[i++];
  }
}

}  // namespace
}  // namespace dravolith
