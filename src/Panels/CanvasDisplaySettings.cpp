/*
 * Ties the panel's sliders, lists, checks and colour wheels to the display settings of the bound
 * image item. SetImageItem and RefreshControls carry values from the item to the controls.
 * Handlers such as OnExposureChanged carry them back through Target, which falls back to the
 * panel's own set when no item set can be edited, then emit `changed`. Setting a list or check can
 * run its handler, so values are copied out of the set before the controls are touched. Histogram
 * and test pattern choices are kept on the item itself, outside that set.
 */
#include "Panels/CanvasDisplaySettings.h"

#include <algorithm>
#include <limits>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ShaderMath.h"
#include "Documents/ImageItem.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/FunctionGraph.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Controls/ThreeWayColorWheel.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelCore/StringUtilities.h"

namespace dravolith {

// Reads the theme's colours at the time of the call, so a slider has to be styled again after the
// theme changes. The theme's slider colours must hold at least four entries.
void PanelStyler::StyleRangeValue(qel::RangeValue* slider) {
  if (!slider) return;
  const auto& colours = qel::ThemeColors::range_value_colors;
  slider->SetEditTextColor(qel::ThemeColors::hdr_panel_field_text);
  slider->SetEditBackgroundColor(qel::ThemeColors::hdr_panel_field_background);
  slider->SetColors(colours[0], colours[1], colours[2], colours[3]);
}

// A wheel is styled through its parts: the label, the three number fields and the built-in slider.
// Each part may be absent; StyleRangeValue does the null test for the slider.
void PanelStyler::StyleColorWheel(qel::ThreeWayColorWheel* wheel) {
  if (!wheel) return;
  if (wheel->GetLabel()) wheel->GetLabel()->SetTextColor(qel::ThemeColors::hdr_panel_label_text);
  for (qel::TextInputLineFramed* field : {wheel->GetRedField(), wheel->GetGreenField(), wheel->GetBlueField()}) {
    if (!field) continue;
    field->SetTextColor(qel::ThemeColors::hdr_panel_field_text);
    field->SetBackgroundColor(qel::ThemeColors::hdr_panel_field_background);
  }
  StyleRangeValue(wheel->GetRangeValue());
}

// The histogram section starts disabled and stays so until EnableHistogram. It is disabled after
// BuildPanel, because DisableHistogram does nothing while there is no section.
CanvasDisplaySettings::CanvasDisplaySettings(ImageCanvas* canvas)
    : canvas_(canvas),
      test_pattern_names_{"Full Color Checker", "Simple Color Checker", "Single Color Square", "Gradient",
                          "HDR check"},
      color_space_names_{"sRGB", "DCI-P3", "BT2020"},
      reinhard_output_names_{"sRGB", "Gamma"},
      linear_output_names_{"sRGB", "Gamma"},
      histogram_channel_names_{"RGB", "Red", "Green", "Blue", "Luminance"},
      operator_names_{"SDR", "Linear", "Reinhard", "Dynamic Range"} {
  styler_ = std::make_unique<PanelStyler>(this);
  BuildPanel();
  DisableHistogram();
}

CanvasDisplaySettings::~CanvasDisplaySettings() {
  // Slots of the canvas go first, so that nothing torn down below can reach it.
  changed.clear();
  // The graphs may outlive this object in the tab's layouts; their functions call back into it.
  if (linear_graph_) linear_graph_->SetFunction(nullptr);
  // As with the linear graph, the function is removed because it calls EvaluateReinhardCurve on
  // this object.
  if (reinhard_graph_) reinhard_graph_->SetFunction(nullptr);
  thumbnails_.clear();
}

// Null without an item, and possibly with one, so callers test the result even when item_ is set.
ViewSettings* CanvasDisplaySettings::EditedSettings() const {
  return item_ ? item_->GetEditedViewSettings() : nullptr;
}

// Gives handlers a set to write to in every case. Without an edited set the value lands in
// panel_settings_, and the item's settings stay untouched. The reference should be used at once,
// since binding another item changes what it refers to.
ViewSettings& CanvasDisplaySettings::Target() {
  ViewSettings* edited = EditedSettings();
  return edited ? *edited : panel_settings_;
}

// Flags the item, not the set, and does nothing without an item. Handlers call it beside their
// write through Target.
void CanvasDisplaySettings::MarkDirty() {
  if (item_) item_->display_settings_changed_ = true;
}

// ---- Binding ----

void CanvasDisplaySettings::SetImageItem(std::shared_ptr<ImageItem> item) {
  // Only a different item raises the flag; RefreshControls lowers it once the thumbnails are
  // marked. Binding the same item again refreshes the controls without marking them. Going from an
  // item to null and back raises it both times, and the next refresh marks the thumbnails once.
  if (item != item_) {
    item_changed_ = true;
    item_ = std::move(item);
  }
  // Without an item the two sections are disabled and the controls keep their last values.
  if (!item_) {
    if (exposure_section_) exposure_section_->Disable();
    if (tonemap_section_) tonemap_section_->Disable();
    return;
  }
  if (exposure_section_) exposure_section_->Enable();
  if (tonemap_section_) tonemap_section_->Enable();
  // Covers the histogram, test pattern, exposure and wheel controls; the tone mapping controls
  // follow below. Both parts need item_ to be set already, since handlers run by the lists write
  // to the bound item.
  RefreshControls();
  ViewSettings* edited = EditedSettings();
  if (!edited) return;
  // Read the set's values before the lists notify: their handlers write back into the set.
  const ViewSettings values = *edited;
  SelectListEntry(operator_list_, values.tonemap_operator_);
  SetSliderValue(linear_scale_slider_, values.linear_.scale);
  SetSliderValue(linear_gamma_slider_, values.linear_.gamma);
  SelectListEntry(color_space_list_, values.linear_.color_space);
  SelectListEntry(linear_output_list_, values.linear_.mode);
  SetSliderValue(max_white_slider_, values.reinhard_.max_white);
  SetSliderValue(max_luminance_slider_, values.reinhard_.maxOutput);
  SetSliderValue(reinhard_gamma_slider_, values.reinhard_.gamma);
  SelectListEntry(reinhard_output_list_, values.reinhard_.mode);
}

// Can be called alone to bring the controls in line with the bound item. It leaves the tone
// mapping controls out; SetImageItem sets those.
void CanvasDisplaySettings::RefreshControls() {
  if (!item_) return;
  ImageItem& item = *item_;
  const int32_t max_y = item.histogram_max_y_;
  SetSliderValue(y_scale_slider_, item.histogram_y_scale_);
  if (max_y_field_) max_y_field_->GetTextInput()->ApplyText(std::to_string(max_y));
  SelectListEntry(channel_list_, item.histogram_channel_);
  if (histogram_) {
    histogram_->SetYRange(0, max_y);
    histogram_->SetYRange(0, HistogramTop(item.histogram_max_y_, item.histogram_y_scale_));
  }
  SetCheck(split_view_check_, item.split_view_);
  // Runs once per change of item, so a plain refresh leaves the thumbnails alone.
  if (item_changed_) {
    MarkThumbnailsForItem();
    item_changed_ = false;
  }
  SetCheck(test_pattern_check_, item.test_pattern_enabled_);
  SelectListEntry(test_pattern_list_, static_cast<int32_t>(item.test_pattern_.mode));

  ViewSettings* edited = EditedSettings();
  if (!edited) return;
  // Copies, not references: the checks and toggles set below may run handlers that write into this
  // same set, and the remaining controls must still get the values it held on entry.
  const HDRTransformParams transform = edited->transform_;
  const bool saturation_linked = edited->saturation_linked_;
  const bool contrast_linked = edited->contrast_linked_;
  SetCheck(auto_exposure_check_, transform.applyAutoExposure != 0);
  SetSliderValue(exposure_slider_, transform.exposureScale);
  SetSliderValue(expansion_slider_, transform.expansion);
  // The order here fixes which wheel shows what: lift, gamma, gain, bias. wheels_ must follow the
  // same order and hold no more than four entries, as its size bounds the index.
  const float* wheel_values[4] = {transform.rgbLift, transform.rgbGamma, transform.rgbGain, transform.rgbBias};
  for (size_t i = 0; i < wheels_.size(); ++i) {
    if (wheels_[i]) wheels_[i]->SetRGB(wheel_values[i][0], wheel_values[i][1], wheel_values[i][2]);
  }
  for (size_t i = 0; i < 3; ++i) {
    SetSliderValue(saturation_sliders_[i], transform.rgbSaturation[i]);
    SetSliderValue(contrast_sliders_[i], transform.rgbContrast[i]);
  }
  SetToggle(saturation_link_, saturation_linked);
  SetToggle(contrast_link_, contrast_linked);
}

void CanvasDisplaySettings::EnableHistogram() {
  if (histogram_section_) histogram_section_->Enable();
}

void CanvasDisplaySettings::DisableHistogram() {
  if (histogram_section_) histogram_section_->Disable();
}

// Colours are pushed into the controls the styler has recorded, so a control missing from its
// lists keeps its old look. The recorded pointers are used without a null test and must still
// point to living controls.
void CanvasDisplaySettings::ApplyTheme() {
  if (!styler_) return;
  for (qel::StaticTextLine* header : styler_->headers_) header->SetTextColor(qel::ThemeColors::hdr_panel_value_text);
  for (qel::StaticTextLine* label : styler_->labels_) label->SetTextColor(qel::ThemeColors::hdr_panel_label_text);
  for (qel::ComboBox* list : styler_->combo_boxes_) list->RefreshStyle();
  for (qel::View* view : styler_->views_) view->RefreshStyle();
  for (qel::RangeValue* slider : styler_->sliders_) styler_->StyleRangeValue(slider);
  for (qel::TextInputLineFramed* input : styler_->text_inputs_) {
    input->SetTextColor(qel::ThemeColors::hdr_panel_value_text);
    input->SetBackgroundColor(qel::ThemeColors::hdr_panel_field_background);
  }
  for (qel::ThreeWayColorWheel* wheel : styler_->wheels_) styler_->StyleColorWheel(wheel);
}

void CanvasDisplaySettings::ShowExposureReadouts(double log_average_luminance, double average_luminance) {
  if (luminance_log_avg_label_) luminance_log_avg_label_->SetText(qel::DoubleToString(log_average_luminance, 5));
  if (luminance_avg_label_) luminance_avg_label_->SetText(qel::DoubleToString(average_luminance, 5));
}

// The scale is a percentage of the entered maximum: 1000 at 50 gives 500, and 3 at 50 gives 1.5,
// cut to 1.
int32_t CanvasDisplaySettings::HistogramTop(int32_t max_y, float y_scale) {
  const double top = static_cast<double>(max_y) * static_cast<double>(y_scale) / 100.0;
  // Written as a negation so that NaN, which fails every comparison, also ends here and gives 0.
  if (!(top > 0.0)) return 0;
  // Converting a double beyond the int32_t range is undefined in C++, so large products stop at
  // the maximum first.
  if (top >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(top);
}

// Keeps the result between 1 and the int32_t maximum: a parsed 0 or -5 becomes 1, and 3000000000
// becomes 2147483647. Clamping happens in 64 bits, before the narrowing that would otherwise
// change the value.
int32_t CanvasDisplaySettings::ParseMaxY(const std::string& text) {
  const int64_t value = qel::DecimalStringToInt64(text);
  return static_cast<int32_t>(std::clamp<int64_t>(value, 1, std::numeric_limits<int32_t>::max()));
}

// Supplies the points of the linear graph. The canvas takes precedence; without one the curve
// comes from the item's edited set, and with neither it is flat at 0. The panel's own set is not
// consulted.
float CanvasDisplaySettings::EvaluateLinearCurve(float x) const {
  if (canvas_) return canvas_->EvaluateLinearToneCurve(x);
  const ViewSettings* edited = EditedSettings();
  return edited ? LinearToneCurve(edited->linear_, x) : 0.0f;
}

// Same order of sources as EvaluateLinearCurve, with the Reinhard parameters.
float CanvasDisplaySettings::EvaluateReinhardCurve(float x) const {
  if (canvas_) return canvas_->EvaluateReinhardToneCurve(x);
  const ViewSettings* edited = EditedSettings();
  return edited ? ReinhardToneCurve(edited->reinhard_, x) : 0.0f;
}

// ---- Setting controls without running their handlers (sliders, field) or with them (lists, checks) ----

void CanvasDisplaySettings::SetSliderValue(qel::RangeValue* slider, float value) {
  if (slider) slider->SetValue(value);
}

// Does nothing when the state already matches, so a refresh does not run the handler for an
// unchanged check.
void CanvasDisplaySettings::SetCheck(qel::CheckBox* check, bool on) {
  if (!check || check->IsActive() == on) return;
  check->SetChecked(on ? 1 : 0);
}

void CanvasDisplaySettings::SetToggle(qel::ToggleButton* toggle, bool on) {
  if (toggle && toggle->IsActive() != on) toggle->SetActive(on);
}

// `index` is the number stored in an entry, not its position: the entry is looked up by value and
// then selected by the position found.
void CanvasDisplaySettings::SelectListEntry(qel::ComboBox* list, int32_t index) {
  if (!list) return;
  // An entry the list does not hold selects nothing: the handler would otherwise store the first entry's
  // value in place of the item's.
  qel::ActionItem::StoreInt probe(index);
  const int32_t at = list->FindItem(&probe);
  if (at < 0) return;
  list->SetSelectedIndex(at);
}

// On false, `value` is left untouched. The kind is tested before the cast, because an entry may
// store something other than an integer.
bool CanvasDisplaySettings::SelectedInt(const qel::ComboBox* list, int32_t* value) {
  if (!list) return false;
  const qel::ActionItem::StoreValue* selected = list->GetSelectedValue();
  if (!selected || selected->GetKind() != qel::ActionItem::StoreValue::kInt) return false;
  *value = static_cast<const qel::ActionItem::StoreInt*>(selected)->GetInt();
  return true;
}

// Empty when there is no list or nothing is selected, which callers comparing with "sRGB" treat as
// a different label.
std::string CanvasDisplaySettings::SelectedLabel(const qel::ComboBox* list) {
  qel::ActionItem* item = list ? list->GetSelectedItem() : nullptr;
  return item ? item->GetLabel() : std::string();
}

// ---- Handlers ----

void CanvasDisplaySettings::OnChannelChanged() {
  int32_t index = 0;
  if (!SelectedInt(channel_list_, &index)) return;
  // The choice is stored only with both a histogram and an item; `changed` is emitted either way.
  if (histogram_ && item_) {
    item_->histogram_channel_ = index;
    // The numbers follow histogram_channel_names_: 0 shows the three colours together, 1 to 3 show
    // one each, and 4 shows luminance alone. With 2, for instance, only green is visible.
    histogram_->SetRedVisible(index == 0 || index == 1);
    histogram_->SetGreenVisible(index == 0 || index == 2);
    histogram_->SetBlueVisible(index == 0 || index == 3);
    histogram_->SetLuminanceVisible(index == 4);
    histogram_->RequestRedraw();
  }
  changed.emit();
}

// The item gets the clamped number, while the field keeps the typed text until the next
// RefreshControls. The visible top also depends on the scale: entering 200 at scale 50 makes it
// 100.
void CanvasDisplaySettings::OnMaxYEntered(const std::string& text) {
  const int32_t max_y = ParseMaxY(text);
  if (histogram_ && item_) {
    item_->histogram_max_y_ = max_y;
    histogram_->SetYRange(0, HistogramTop(max_y, item_->histogram_y_scale_));
  }
  changed.emit();
}

// Changes only the visible top; the entered maximum stays as it is, so going back to 100 restores
// the full range.
void CanvasDisplaySettings::OnYScaleChanged(float value) {
  if (histogram_ && item_) {
    item_->histogram_y_scale_ = value;
    histogram_->SetYRange(0, HistogramTop(item_->histogram_max_y_, value));
  }
  changed.emit();
}

// Kept in the styler and not on the item, so the choice outlasts a change of item. It affects the
// histogram's labels alone, hence neither MarkDirty nor `changed`.
void CanvasDisplaySettings::OnShowGreyChanged(bool on) {
  styler_->show_grey_ = on;
  if (!histogram_) return;
  if (on) {
    histogram_->ShowLabels();
  } else {
    histogram_->HideLabels();
  }
  histogram_->RequestRedraw();
}

void CanvasDisplaySettings::OnAutoExposureChanged(bool on) {
  MarkDirty();
  // The flag is stored as a number, and RefreshControls reads any nonzero value as on.
  Target().transform_.applyAutoExposure = on ? 1u : 0u;
  changed.emit();
}

void CanvasDisplaySettings::OnExposureChanged(float value) {
  MarkDirty();
  Target().transform_.exposureScale = value;
  changed.emit();
}

void CanvasDisplaySettings::OnExpansionChanged(float value) {
  MarkDirty();
  Target().transform_.expansion = value;
  changed.emit();
}

// Without an item the switch is not stored anywhere, unlike the choice of pattern in
// OnTestPatternChanged.
void CanvasDisplaySettings::OnTestPatternToggled(bool on) {
  if (item_) {
    MarkDirty();
    item_->test_pattern_enabled_ = on;
  }
  changed.emit();
}

void CanvasDisplaySettings::OnTestPatternChanged() {
  int32_t index = 0;
  if (!SelectedInt(test_pattern_list_, &index)) return;
  MarkDirty();
  // The pattern belongs to the item and not to its view settings, so Target cannot provide the
  // fallback and the panel keeps its own number.
  if (item_) {
    item_->test_pattern_.mode = static_cast<uint32_t>(index);
  } else {
    panel_test_pattern_ = index;
  }
  changed.emit();
}

void CanvasDisplaySettings::OnOperatorChanged() {
  int32_t index = 0;
  if (!SelectedInt(operator_list_, &index)) return;
  MarkDirty();
  Target().tonemap_operator_ = index;
  // The operator number doubles as the page number. It is stored even when no page matches; the
  // page shown then stays, as the range test keeps the index within the existing layers.
  if (index >= 0 && tonemap_pages_ && index < tonemap_pages_->GetLayerCount()) tonemap_pages_->SetActiveLayer(index);
  changed.emit();
}

void CanvasDisplaySettings::OnLinearScaleChanged(float value) {
  MarkDirty();
  Target().linear_.scale = value;
  // The graph draws from the stored parameters through its function, so the redraw is requested
  // after the write.
  if (linear_graph_) linear_graph_->RequestRedraw();
  changed.emit();
}

void CanvasDisplaySettings::OnLinearGammaChanged(float value) {
  MarkDirty();
  Target().linear_.gamma = value;
  if (linear_graph_) linear_graph_->RequestRedraw();
  changed.emit();
}

void CanvasDisplaySettings::OnColorSpaceChanged() {
  int32_t index = 0;
  if (!SelectedInt(color_space_list_, &index)) return;
  MarkDirty();
  Target().linear_.color_space = index;
  // Without an item, Target has already written to panel_settings_; this second copy is kept
  // beside it.
  if (!item_) panel_color_space_ = index;
  changed.emit();
}

void CanvasDisplaySettings::OnLinearOutputChanged() {
  int32_t index = 0;
  if (!SelectedInt(linear_output_list_, &index)) return;
  MarkDirty();
  Target().linear_.mode = index;
  // The gamma row follows the label and not the number: "sRGB" disables it and "Gamma" enables it.
  // The text must therefore match the entry in linear_output_names_ exactly. Without an item the
  // row keeps its state.
  if (item_) EnableGammaRow(linear_gamma_row_, SelectedLabel(linear_output_list_) != "sRGB");
  if (linear_graph_) linear_graph_->RequestRedraw();
  changed.emit();
}

void CanvasDisplaySettings::OnMaxWhiteChanged(float value) {
  MarkDirty();
  Target().reinhard_.max_white = value;
  if (reinhard_graph_) reinhard_graph_->RequestRedraw();
  changed.emit();
}

void CanvasDisplaySettings::OnMaxLuminanceChanged(float value) {
  MarkDirty();
  Target().reinhard_.maxOutput = value;
  if (reinhard_graph_) reinhard_graph_->RequestRedraw();
  changed.emit();
}

void CanvasDisplaySettings::OnReinhardGammaChanged(float value) {
  MarkDirty();
  Target().reinhard_.gamma = value;
  if (reinhard_graph_) reinhard_graph_->RequestRedraw();
  changed.emit();
}

void CanvasDisplaySettings::OnReinhardOutputChanged() {
  int32_t index = 0;
  if (!SelectedInt(reinhard_output_list_, &index)) return;
  MarkDirty();
  Target().reinhard_.mode = index;
  // Depends on the "sRGB" label in reinhard_output_names_, in the same way as the linear output.
  if (item_) EnableGammaRow(reinhard_gamma_row_, SelectedLabel(reinhard_output_list_) != "sRGB");
  if (reinhard_graph_) reinhard_graph_->RequestRedraw();
  changed.emit();
}

// Enables or disables the whole row, so the label and the slider in it change together; the stored
// gamma is not touched.
void CanvasDisplaySettings::EnableGammaRow(qel::HLayout* row, bool enable) {
  if (!row) return;
  if (enable) {
    row->Enable();
  } else {
    row->Disable();
  }
}

}  // namespace dravolith
