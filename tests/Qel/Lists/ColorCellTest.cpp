// The colour cell: its row and four channel rows as built, channels set by the program, the model and
// format buttons cycling, and a drag on a channel telling the colour as red, green, blue and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "Qel/Controls/Button.h"
#include "Qel/Controls/ColorGradient.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ColorCell.h"
#include "Qel/Lists/ListFixtures.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Views/BasicView.h"
#include "Qel/Views/ColorView.h"

namespace qel::test {

// Builds one colour cell with four channel rows and checks that the rows, the colour bars, the
// swatch and the emitted values agree. NewCell has to run first, since cell_ is null until then;
// the read-back helpers all go through it. Setting channels or pressing the model and format
// buttons updates the rows without a signal, while a press on a channel's bar emits the whole
// colour into told_ as red, green, blue and alpha, whatever the model. The meaning of rows 0 to 2
// depends on the current model; row 3 stays alpha.
class ColorCellFixture : public ListFixture {
 protected:
  CellRGB* NewCell() {
    NewLayout();
    cell_ = new CellRGB("tint", true);
    layout_->AddEntry(cell_);
    layout_->ComputeContentSize();
    // The handler is connected after the cell is built and laid out, so told_ holds only what
    // later actions emit.
    cell_->value_changed.connect(
        [this](double r, double g, double b, double a) { told_.push_back({r, g, b, a}); });
    return cell_;
  }
  std::vector<float> Values() const {
    std::vector<float> values;
    for (size_t i = 0; i < 4; ++i) values.push_back(cell_->GetChannelRow(i)->GetValue());
    return values;
  }
  std::vector<std::string> RowLabels() const {
    std::vector<std::string> labels;
    for (size_t i = 0; i < 4; ++i) labels.push_back(cell_->GetChannelRow(i)->GetLabel()->GetText());
    return labels;
  }
  // A channel row's marks as (position, colour), in position order.
  std::vector<std::pair<double, Color>> Marks(size_t channel) const {
    std::vector<std::pair<double, Color>> marks;
    for (const ColorGradient::Mark& m : cell_->GetChannelRow(channel)->GetColorGradient()->GetMarks()) {
      marks.emplace_back(m.position, m.colour);
    }
    // The marks are sorted here so that tests can index them by position without relying on their
    // stored order.
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return marks;
  }

  CellRGB* cell_ = nullptr;
  std::vector<std::array<double, 4>> told_;
};

namespace {

using ColorCellValues = ColorCellFixture;

TEST_F(ColorCellValues, ANewCellIsOpaqueWhiteInRgbFloat) {
  CellRGB* cell = NewCell();
  EXPECT_EQ(cell->GetModelButton()->GetLabel(), "rgb");
  EXPECT_EQ(cell->GetFormatButton()->GetLabel(), "float");
  EXPECT_EQ(RowLabels(), (std::vector<std::string>{"Red", "Green", "Blue", "Alpha"}));
  EXPECT_EQ(Values(), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(cell->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(cell->GetSwatch()->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(cell->GetLabel()->GetText(), "tint");
  // The four rows hang under the cell, in channel order.
  ListNode* node = cell->GetFirstChild();
  for (size_t i = 0; i < 4; ++i, node = node->GetNextSibling()) EXPECT_EQ(node, cell->GetChannelRow(i)) << i;
  // A null after four steps proves that the cell has no child beyond its channel rows.
  EXPECT_EQ(node, nullptr);
  // The channel rows count as children of the list layout too: the cell and its four rows make 5.
  EXPECT_EQ(layout_->GetChildCount(), 5u);
  EXPECT_EQ(Marks(3), (std::vector<std::pair<double, Color>>{{0.0, Color(0xFF000000u)}, {1.0, Color(0xFFFFFFFFu)}}));
  EXPECT_TRUE(told_.empty());
}

TEST_F(ColorCellValues, SetChannelsRedrawsTheBarsAndTellsNothing) {
  CellRGB* cell = NewCell();
  cell->SetChannels(1, 0, 0, 0.5);
  const Color black(0.0f, 0.0f, 0.0f, 1.0f), red(1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(Marks(0), (std::vector<std::pair<double, Color>>{{0.0, black}, {1.0, red}}));
  // Each bar runs its own channel from 0 to 1 and holds the other two. With red set, the green bar
  // goes from (1, 0, 0) to (1, 1, 0). The alpha of 0.5 does not enter the marks, which stay
  // opaque.
  EXPECT_EQ(Marks(1), (std::vector<std::pair<double, Color>>{{0.0, red}, {1.0, Color(1.0f, 1.0f, 0.0f, 1.0f)}}));
  EXPECT_EQ(Marks(2), (std::vector<std::pair<double, Color>>{{0.0, red}, {1.0, Color(1.0f, 0.0f, 1.0f, 1.0f)}}));
  EXPECT_EQ(cell->GetColor(), Color(1.0f, 0.0f, 0.0f, 0.5f));
  EXPECT_EQ(cell->GetSwatch()->GetColor(), red) << "the swatch is opaque";
  EXPECT_TRUE(told_.empty());

  // Out of range, huge and NaN values are clamped by the rows.
  cell->SetChannels(-3, 1e300, std::nan(""), 2);
  // -3 and NaN end at 0, while 1e300 and 2 end at 1.
  EXPECT_EQ(Values(), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(cell->GetColor(), Color(0.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_TRUE(told_.empty());
}

TEST_F(ColorCellValues, ModelButtonCyclesRgbHlsHsvKeepingTheColour) {
  CellRGB* cell = NewCell();
  cell->SetChannels(1, 0, 0, 1);
  // The rows follow the click order, each starting from the model before. Pure red has light (1 +
  // 0) / 2 = 0.5 in hls but value 1 in hsv. Saturation also moves from row 2 to row 1, so the
  // numbers have to be converted and not just relabelled.
  const struct {
    const char* name;
    std::vector<std::string> labels;
    std::vector<float> values;
  } steps[] = {
      {"hls", {"Hue", "Light", "Saturation", "Alpha"}, {0, 0.5f, 1, 1}},
      {"hsv", {"Hue", "Saturation", "Value", "Alpha"}, {0, 1, 1, 1}},
      {"rgb", {"Red", "Green", "Blue", "Alpha"}, {1, 0, 0, 1}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    cell->GetModelButton()->EmitMouseClick(1, 1, 1, 0);
    EXPECT_EQ(cell->GetModelButton()->GetLabel(), step.name);
    EXPECT_EQ(RowLabels(), step.labels);
    EXPECT_EQ(Values(), step.values);
    EXPECT_EQ(cell->GetColor(), Color(1.0f, 0.0f, 0.0f, 1.0f));
  }
  EXPECT_TRUE(told_.empty()) << "the colour itself did not change";
}

// In hsv and hls the hue row carries the seven hue marks; a hue of a whole turn is red.
TEST_F(ColorCellValues, HueRowShowsTheSpectrumAndAWholeTurnIsRed) {
  CellRGB* cell = NewCell();
  cell->SetChannels(1, 0, 0, 1);
  // Two steps are needed, since hls comes between rgb and hsv.
  cell->NextModel();
  cell->NextModel();
  ASSERT_EQ(cell->GetModel(), CellRGB::kModelHSV);
  const std::vector<std::pair<double, Color>> spectrum = Marks(0);
  ASSERT_EQ(spectrum.size(), 7u);
  EXPECT_FLOAT_EQ(static_cast<float>(spectrum[1].first), 0.16666667f);
  // Mark 1 sits at a sixth of a turn, and mark 4, at four sixths, is blue.
  EXPECT_EQ(spectrum[4].second, Color(0.0f, 0.0f, 1.0f, 1.0f));
  // SetChannels takes its numbers in the current model, so this is hue 1, saturation 1 and value
  // 1, not white. The row keeps 1 and does not wrap to 0.
  cell->SetChannels(1, 1, 1, 1);
  EXPECT_EQ(cell->GetChannelRow(0)->GetValue(), 1.0f) << "the row still shows 1";
  EXPECT_EQ(cell->GetColor(), Color(1.0f, 0.0f, 0.0f, 1.0f));
  // Value row: black to the colour at full value; saturation row: grey at the value to the pure hue.
  cell->SetChannels(2.0 / 3.0, 0.5, 0.5, 1);
  // A hue of 2/3 is blue. The saturation bar ends at blue 1.0 even though the value is 0.5,
  // because its end is the pure hue. The value bar keeps the saturation of 0.5, so at full value
  // red is 1 x (1 - 0.5) = 0.5.
  const std::vector<std::pair<double, Color>> saturation = Marks(1), value = Marks(2);
  EXPECT_EQ(saturation.front().second, Color(0.5f, 0.5f, 0.5f, 1.0f));
  EXPECT_NEAR(saturation.back().second.blue, 1.0f, 1e-5);
  EXPECT_NEAR(saturation.back().second.red, 0.0f, 1e-5);
  EXPECT_EQ(value.front().second, Color(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(value.back().second.blue, 1.0f, 1e-5);
  EXPECT_NEAR(value.back().second.red, 0.5f, 1e-5);
}

TEST_F(ColorCellValues, FormatButtonCyclesFloatIntHexOnEveryRow) {
  CellRGB* cell = NewCell();
  cell->SetChannels(1, 0.5, 0, 1);
  const struct {
    const char* name;
    int32_t mode;
  } steps[] = {{"int", ColorGradient::kModeInteger}, {"hex", ColorGradient::kModeHex}, {"float", ColorGradient::kModeFloat}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    cell->GetFormatButton()->EmitMouseClick(1, 1, 1, 0);
    EXPECT_EQ(cell->GetFormatButton()->GetLabel(), step.name);
    for (size_t i = 0; i < 4; ++i) {
      ColorGradient* gradient = cell->GetChannelRow(i)->GetColorGradient();
      EXPECT_EQ(gradient->GetMode(), step.mode) << i;
      // The text is compared with the gradient's own formatting, so the test checks that the field
      // was refreshed without fixing how a number is spelled.
      EXPECT_EQ(gradient->GetTextInput()->GetText(), gradient->FormatValue(gradient->GetValue())) << i;
    }
  }
  // A new gradient holding 0.5 supplies the expected float text.
  EXPECT_EQ(cell->GetChannelRow(1)->GetColorGradient()->GetTextInput()->GetText(),
            ColorGradient(0.5f, 0.0f, 1.0f).GetTextInput()->GetText())
      << "back to the float form";
  EXPECT_TRUE(told_.empty());
}

TEST_F(ColorCellValues, DraggingAChannelTellsTheWholeColour) {
  CellRGB* cell = NewCell();
  cell->SetChannels(1, 0, 0, 1);
  BasicView* alpha_bar = cell->GetChannelRow(3)->GetColorGradient()->GetBar();
  // x = -5 lies left of the bar, so alpha goes to 0, and the single emission carries the unchanged
  // red, green and blue with it.
  alpha_bar->EmitMouseDown(-5, 2, 1, 0);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], (std::array<double, 4>{1, 0, 0, 0}));
  // In hls, a drag of the light row to the top makes white.
  cell->NextModel();
  told_.clear();
  // The flags are cleared after the model switch so that the redraws checked below come from the
  // drag.
  for (size_t i = 0; i < 4; ++i) cell->GetChannelRow(i)->ResetDrawQueued();
  cell->GetChannelRow(1)->GetColorGradient()->GetBar()->EmitMouseDown(100000, 2, 1, 0);
  ASSERT_EQ(told_.size(), 1u);
  // Full light is white at any hue or saturation. The last 0 is the alpha from the first drag,
  // which the model switch kept.
  EXPECT_EQ(told_[0], (std::array<double, 4>{1, 1, 1, 0}));
  // The swatch shows opaque white although the cell's alpha is 0.
  EXPECT_EQ(cell->GetSwatch()->GetColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
  // The other colour rows are asked to redraw.
  for (size_t i : {0u, 2u}) EXPECT_TRUE(cell->GetChannelRow(i)->IsDrawQueued()) << i;
}

}  // namespace
}  // namespace qel::test
