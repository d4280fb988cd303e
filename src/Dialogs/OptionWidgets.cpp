/*
 * Builds the labelled controls of the option pages: each function creates one toolkit object under
 * a shared creation tag, sets its font size and returns it without keeping a pointer.
 */
#include "Dialogs/OptionWidgets.h"

#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/RadioButton.h"
#include "Qel/Text/StaticTextLine.h"

namespace dravolith {
namespace {

// The creation tag of the option widgets.
constexpr const char* kOptionWidgetSource = "<undefined>";

}  // namespace

qel::CheckBox* CreateCheckBox(std::string label, int32_t points) {
  auto* box = new qel::CheckBox(std::move(label), 0, 1, kOptionWidgetSource, 0);
  box->SetLabelFontSize(points);
  return box;
}

qel::RadioButton* CreateRadioButton(std::string label, int32_t points) {
  auto* radio = new qel::RadioButton(std::move(label), 0, kOptionWidgetSource, 0);
  radio->SetLabelFontSize(points);
  return radio;
}

qel::StaticTextLine* CreateStaticTextLine(std::string text, int32_t points) {
  auto* line = new qel::StaticTextLine(std::move(text), kOptionWidgetSource, 0);
  // The size goes on unchecked, so what an out-of-range value does is up to the toolkit's setter.
  line->SetFontSizePoints(points);
  return line;
}

}  // namespace dravolith
