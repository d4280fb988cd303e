// The HDR panel's layout: the histogram on top and, scrolled below it, the exposure controls and the tone-map
// choice with its pages. The test-pattern and colour-grading sections are built hidden.
#include <string>
#include <vector>

#include "Panels/CanvasDisplaySettings.h"
#include "Panels/PanelGeometry.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/FunctionGraph.h"
#include "Qel/Controls/HeatMapGradient.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"

namespace dravolith {
namespace {

// Widths in ems of the 12-point UI font, as pixels.
constexpr int32_t kEm4 = 63;
// An em comes to just under 16 pixels here and the product is cut, not rounded: 4.5 ems give 71
// rather than 72, and 12 ems give 191 rather than 192.
constexpr int32_t kEm4_5 = 71;
constexpr int32_t kEm6_8 = 108;
constexpr int32_t kEm8_8 = 140;
constexpr int32_t kEm9_4 = 150;
constexpr int32_t kEm9_8 = 156;
constexpr int32_t kEm12 = 191;
constexpr int32_t kHeaderWeight = 700;

// Makes a new spacer on each call, because one is appended at several places in the same row. The
// gap is scaled before it is used, so it follows the UI scale, while the em widths above are used
// as they stand.
qel::SpaceLayout* Spacer() {
  const int32_t gap = qel::UIScaledPixels(CanvasDisplaySettings::kSpacing);
  return new qel::SpaceLayout(gap, gap, gap, gap);
}

// Stacks its children with the given gap, which the callers pass already scaled. The tone-map
// section uses a plain VLayout instead and places its one gap by hand.
qel::VLayout* Section(int32_t gap) {
  auto* section = new qel::VLayout();
  section->SetSpaceBetweenChildren(gap);
  return section;
}

// The entries carry their positions, the value each stands for.
qel::ComboBox* MakeList(const std::vector<std::string>& names, int32_t width) {
  auto* list = new qel::ComboBox(width, __FILE__, __LINE__);
  list->SetFixedWidth(width);
  for (size_t i = 0; i < names.size(); ++i) {
    qel::ActionItem::StoreInt value(static_cast<int32_t>(i));
    list->AddItem(names[i], &value);
  }
  // The list is returned without a selection set and without handlers, so the caller can choose
  // the first entry before connecting anything.
  return list;
}

}  // namespace

// The fixed width and right alignment make the controls of successive rows start at the same x.
// The label is also entered in the styler's list, so a label created without this method has to be
// coloured and entered by hand, as in the histogram section.
qel::StaticTextLine* CanvasDisplaySettings::MakeLabel(const std::string& text) {
  auto* label = new qel::StaticTextLine(text, __FILE__, __LINE__);
  label->SetTextColor(qel::ThemeColors::hdr_panel_label_text);
  label->SetTextAlignmentRight();
  label->SetFixedWidth(kLabelWidth);
  styler_->labels_.push_back(label);
  return label;
}

// Puts label, spacer and control side by side. A stretch of 0 keeps the control at its own width,
// which suits lists and check boxes; the slider rows leave the argument out and take the declared
// default. The row is not attached to a parent here, so a caller can keep or hide it as a unit.
qel::HLayout* CanvasDisplaySettings::MakeRow(const std::string& label, qel::View* control, int32_t stretch) {
  auto* row = new qel::HLayout();
  row->AppendView(MakeLabel(label), 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  row->AppendLayout(Spacer(), 0);
  row->AppendView(control, stretch, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  return row;
}

// Returns the row rather than the text, so that hiding the returned layout hides the header with
// it. Only the text view goes into the styler's list.
qel::HLayout* CanvasDisplaySettings::MakeHeader(const std::string& text) {
  auto* row = new qel::HLayout();
  auto* header = new qel::StaticTextLine(text, __FILE__, __LINE__);
  header->SetTextColor(qel::ThemeColors::hdr_panel_value_text);
  header->SetFontWeight(kHeaderWeight);
  styler_->headers_.push_back(header);
  row->AppendView(header, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  return row;
}

// The value comes before the limits: MakeSlider(100, 10, 110, w) starts at 100 in the range 10 to
// 110. The width is a minimum, so the slider can grow with its row. Styling happens here, before
// callers hide the edit field or set its minimum size, and that order keeps their changes last.
qel::RangeValue* CanvasDisplaySettings::MakeSlider(float value, float minimum, float maximum, int32_t minimum_width) {
  auto* slider = new qel::RangeValue(value, minimum, maximum, __FILE__, __LINE__);
  slider->SetMinimumWidth(minimum_width);
  styler_->sliders_.push_back(slider);
  styler_->StyleRangeValue(slider);
  return slider;
}

// MakeList is a free function and cannot reach styler_, so the list is entered with the styler
// here. Panel lists should come from this method, not from MakeList directly.
qel::ComboBox* CanvasDisplaySettings::MakeRegisteredList(const std::vector<std::string>& names, int32_t width) {
  qel::ComboBox* list = MakeList(names, width);
  styler_->combo_boxes_.push_back(list);
  return list;
}

void CanvasDisplaySettings::BuildPanel() {
  // A second call returns at once. Without this the views would be built again, their handlers
  // connected to a second set of controls and the styler's lists filled twice.
  if (root_layout_) return;
  const int32_t gap = qel::UIScaledPixels(kSpacing);
  root_layout_ = new qel::VLayout();
  // root_ref_ takes over the reference to the new layout, and root_layout_ remains a plain pointer
  // for access. The reference must stay set for as long as the plain pointers into the tree are
  // used.
  root_ref_ = qel::ObjectRef<qel::VLayout>::Adopt(root_layout_);
  root_layout_->SetSpaceBetweenChildren(gap);
  root_layout_->SetVerticalAndHorizontalPadding(gap, gap);
  content_layout_ = new qel::VLayout();
  content_layout_->SetContentStacking(qel::STACK_START);
  content_layout_->SetVerticalPadding(qel::UIScaledPixels(kContentPadding));
  scroll_view_ = new qel::ScrollView(__FILE__, __LINE__);
  scroll_view_->EnableVerticalScrollBar();

  // The histogram has stretch 0 and the scroll view stretch 1, so the histogram keeps its height
  // and the scroll view takes what is left. Being outside the scroll view, the histogram stays in
  // place while the sections below move.
  histogram_section_ = BuildHistogramSection();
  root_layout_->AppendLayout(histogram_section_, 0);
  root_layout_->AppendView(scroll_view_, 1);

  // Header and section are two separate children of the content layout, so both have to be hidden,
  // and both shown again, together. Colour grading below follows the same pattern.
  test_pattern_header_ = MakeHeader("Test Pattern");
  content_layout_->AppendLayout(test_pattern_header_, 0);
  test_pattern_section_ = BuildTestPatternSection();
  content_layout_->AppendLayout(test_pattern_section_, 0);
  test_pattern_header_->Hide();
  test_pattern_section_->Hide();

  // This section contains its own header, so one call covers all of it. It starts disabled rather
  // than hidden, as does the tone-map section.
  exposure_section_ = BuildExposureSection();
  content_layout_->AppendLayout(exposure_section_, 0);
  exposure_section_->Disable();

  color_grading_header_ = MakeHeader("Color Grading");
  content_layout_->AppendLayout(color_grading_header_, 0);
  color_grading_section_ = BuildColorGradingSection();
  content_layout_->AppendLayout(color_grading_section_, 0);
  color_grading_header_->Hide();
  color_grading_section_->Hide();

  tonemap_section_ = BuildTonemapSection();
  content_layout_->AppendLayout(tonemap_section_, 0);
  tonemap_section_->Disable();

  scroll_view_->SetContent(content_layout_, false);
}

// Builds the control row, the graph and the grey check box, then connects the handlers. Connecting
// comes last so that setting the initial values cannot call a handler while the section is half
// built.
qel::VLayout* CanvasDisplaySettings::BuildHistogramSection() {
  qel::VLayout* section = Section(qel::UIScaledPixels(kSpacing));
  section->AppendLayout(MakeHeader("Histogram"), 0);

  auto* controls = new qel::HLayout();
  controls->AppendLayout(Spacer(), 0);
  channel_list_ = MakeRegisteredList(histogram_channel_names_, kEm6_8);
  controls->AppendView(channel_list_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  controls->AppendLayout(Spacer(), 0);
  // MakeLabel would give this text the fixed label width and right alignment, which do not fit a
  // row holding several controls. Colour and registration are therefore repeated here and for the
  // Y scale label.
  auto* max_y_label = new qel::StaticTextLine("Max Y", __FILE__, __LINE__);
  max_y_label->SetTextColor(qel::ThemeColors::hdr_panel_label_text);
  styler_->labels_.push_back(max_y_label);
  controls->AppendView(max_y_label, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  controls->AppendLayout(Spacer(), 0);
  // The field's text and the histogram's Y range below both start from kInitialMaxY. Change them
  // together, or the field will show a limit that the graph does not use.
  max_y_field_ = new qel::TextInputLineFramed(std::to_string(kInitialMaxY), qel::TextInputLineFramed::kInteger, "",
                                              __FILE__, __LINE__);
  max_y_field_->SetFixedWidth(kEm4);
  styler_->text_inputs_.push_back(max_y_field_);
  controls->AppendView(max_y_field_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  controls->AppendLayout(Spacer(), 0);
  auto* y_scale_label = new qel::StaticTextLine("Y Scale", __FILE__, __LINE__);
  y_scale_label->SetTextColor(qel::ThemeColors::hdr_panel_label_text);
  styler_->labels_.push_back(y_scale_label);
  controls->AppendView(y_scale_label, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  controls->AppendLayout(Spacer(), 0);
  // Starts at 100 in a range of 10 to 110. With its edit field hidden and a stretch of 1, the
  // slider alone takes the width left over in this row.
  y_scale_slider_ = MakeSlider(100.0f, 10.0f, 110.0f, kEm6_8);
  y_scale_slider_->HideEditField();
  controls->AppendView(y_scale_slider_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  section->AppendLayout(controls, 0);

  histogram_ = new qel::Histogram(__FILE__, __LINE__);
  histogram_->SetFixedSize(qel::UIScaledPixels(kHistogramWidth), qel::UIScaledPixels(kHistogramHeight));
  histogram_->SetYRange(0, kInitialMaxY);
  styler_->views_.push_back(histogram_);
  section->AppendView(histogram_, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);

  // The starting state is read from the styler, not from panel_settings_, which supplies the
  // initial values in the exposure and tone-map sections.
  show_grey_check_ = new qel::CheckBox("show 18% gray", styler_->show_grey_ ? 1 : 0, __FILE__, __LINE__);
  show_grey_check_->SetFixedWidth(kEm9_4);
  styler_->views_.push_back(show_grey_check_);
  section->AppendView(show_grey_check_, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);

  channel_list_->selection_changed_notify.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnChannelChanged));
  max_y_field_->GetTextInput()->text_committed.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnMaxYCommitted));
  y_scale_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnYScaleChanged));
  show_grey_check_->active_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnShowGreyChanged));
  return section;
}

qel::VLayout* CanvasDisplaySettings::BuildExposureSection() {
  qel::VLayout* section = Section(qel::UIScaledPixels(kSpacing));
  section->AppendLayout(MakeHeader("Exposure"), 0);
  // Both readouts start empty and have a fixed width, so a change in the number of digits does not
  // move the row. They are registered here because they do not come from MakeLabel.
  const auto value_label = [this] {
    auto* label = new qel::StaticTextLine("", __FILE__, __LINE__);
    label->SetTextColor(qel::ThemeColors::hdr_panel_label_text);
    label->SetFixedWidth(kEm6_8);
    styler_->labels_.push_back(label);
    return label;
  };
  luminance_log_avg_label_ = value_label();
  luminance_avg_label_ = value_label();
  section->AppendLayout(MakeRow("Luminance Log Avg", luminance_log_avg_label_, 0), 0);
  section->AppendLayout(MakeRow("Luminance Avg", luminance_avg_label_, 0), 0);

  // The controls take their first values from the panel's settings, so they agree with the stored
  // transform before a handler is connected.
  const HDRTransformParams& initial = panel_settings_.transform_;
  auto_exposure_check_ = new qel::CheckBox("", initial.applyAutoExposure ? 1 : 0, __FILE__, __LINE__);
  auto_exposure_check_->SetFixedWidth(kEm6_8);
  styler_->views_.push_back(auto_exposure_check_);
  section->AppendLayout(MakeRow("Auto Exposure", auto_exposure_check_, 0), 0);
  exposure_slider_ = MakeSlider(initial.exposureScale, -12.0f, 12.0f, kEm6_8);
  section->AppendLayout(MakeRow("Exposure", exposure_slider_), 0);
  expansion_slider_ = MakeSlider(initial.expansion, 0.25f, 2.0f, kEm6_8);
  section->AppendLayout(MakeRow("Expansion Power", expansion_slider_), 0);

  auto_exposure_check_->active_changed.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnAutoExposureChanged));
  exposure_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnExposureChanged));
  expansion_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnExpansionChanged));
  return section;
}

qel::VLayout* CanvasDisplaySettings::BuildTestPatternSection() {
  qel::VLayout* section = Section(qel::UIScaledPixels(kSpacing));
  // The row is put together by hand because MakeRow takes a single control, and here the check box
  // and the list share one label.
  auto* row = new qel::HLayout();
  row->AppendView(MakeLabel("Enable Test Patterns"), 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  row->AppendLayout(Spacer(), 0);
  test_pattern_check_ = new qel::CheckBox("", 0, __FILE__, __LINE__);
  styler_->views_.push_back(test_pattern_check_);
  row->AppendView(test_pattern_check_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  test_pattern_list_ = MakeRegisteredList(test_pattern_names_, kEm12);
  // The second argument is the number of names, so the popup's size follows the list of patterns
  // when entries are added or removed.
  test_pattern_list_->SetPopupSize(kEm12, static_cast<int32_t>(test_pattern_names_.size()));
  // The stored pattern is selected before the handler is connected further down, so restoring it
  // does not count as a change by the user.
  test_pattern_list_->SetSelectedIndex(panel_test_pattern_);
  row->AppendView(test_pattern_list_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  section->AppendLayout(row, 0);

  test_pattern_check_->active_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnTestPatternToggled));
  test_pattern_list_->selection_changed_notify.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnTestPatternChanged));
  return section;
}

qel::VLayout* CanvasDisplaySettings::BuildTonemapSection() {
  auto* section = new qel::VLayout();
  section->AppendLayout(MakeHeader("Tonemap"), 0);
  operator_list_ = MakeRegisteredList(operator_names_, kEm9_8);
  section->AppendLayout(MakeRow("Operator", operator_list_, 0), 0);
  section->AppendLayout(Spacer(), 0);

  // Layers are numbered in the order of appending: 0 is an empty layout, 1 the linear page, 2 the
  // Reinhard page and 3 the heat map. Inserting a page in between shifts the later numbers, which
  // matters to code that sets the active layer.
  tonemap_pages_ = new qel::MultiLayerLayout(__FILE__, __LINE__);
  tonemap_pages_->AppendLayout(new qel::VLayout(), 1);
  tonemap_pages_->AppendLayout(BuildLinearPage(), 1);
  tonemap_pages_->AppendLayout(BuildReinhardPage(), 1);
  qel::VLayout* heat_page = Section(qel::UIScaledPixels(kSpacing));
  heat_map_ = new qel::HeatMapGradient(__FILE__, __LINE__);
  styler_->views_.push_back(heat_map_);
  heat_page->AppendView(heat_map_, 0);
  tonemap_pages_->AppendLayout(heat_page, 1);
  // Layer 0 is the empty layout, so no operator's controls are shown until another layer is made
  // active.
  tonemap_pages_->SetActiveLayer(0);
  section->AppendLayout(tonemap_pages_, 1);

  operator_list_->selection_changed_notify.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnOperatorChanged));
  return section;
}

// Takes the curve as a pointer to a const member function, so that both tone-map pages share one
// graph setup and differ only in the function evaluated.
qel::FunctionGraph* CanvasDisplaySettings::MakeToneCurveGraph(float (CanvasDisplaySettings::*curve)(float) const) {
  auto* graph = new qel::FunctionGraph(__FILE__, __LINE__);
  graph->SetFixedSize(qel::UIScaledPixels(kGraphWidth), qel::UIScaledPixels(kGraphHeight));
  graph->EnableLogScale();
  graph->SetLogReference(0.18f);
  // The X range must stay above zero because the scale is logarithmic. From 0.01 to 10 it spans
  // three decades, with the reference of 0.18 inside it.
  graph->SetXRange(0.01f, 10.0f);
  graph->SetYRange(-0.01f, 1.5f);
  // The lambda holds this and the member pointer, and calls the curve for the x it is given. The
  // graph must therefore not evaluate it after the panel is gone.
  graph->SetFunction([this, curve](float x) { return (this->*curve)(x); });
  styler_->views_.push_back(graph);
  return graph;
}

qel::VLayout* CanvasDisplaySettings::BuildLinearPage() {
  qel::VLayout* page = Section(qel::UIScaledPixels(kSpacing));
  const LinearToneMapParams& initial = panel_settings_.linear_;
  linear_graph_ = MakeToneCurveGraph(&CanvasDisplaySettings::EvaluateLinearCurve);
  page->AppendView(linear_graph_, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);
  linear_scale_slider_ = MakeSlider(initial.scale, 0.01f, 10.0f, kEm6_8);
  linear_scale_slider_->SetEditMinimumSize(kEm4_5, 0);
  page->AppendLayout(MakeRow("Scale", linear_scale_slider_), 0);
  // The colour space is fixed at the first position while its row is hidden. The list and its
  // handler are still created, so showing the row is enough to bring the choice back.
  panel_color_space_ = 0;
  color_space_list_ = MakeRegisteredList(color_space_names_, kEm6_8);
  qel::HLayout* color_space_row = MakeRow("Color Space", color_space_list_, 0);
  color_space_row->Hide();
  page->AppendLayout(color_space_row, 0);
  linear_output_list_ = MakeRegisteredList(linear_output_names_, kEm6_8);
  page->AppendLayout(MakeRow("EOTF Mode", linear_output_list_, 0), 0);
  linear_gamma_slider_ = MakeSlider(initial.gamma, 0.01f, 10.0f, kEm6_8);
  // The whole row is kept as a member, so that label and slider can be shown or hidden together;
  // the scale row above is not kept.
  linear_gamma_row_ = MakeRow("Gamma", linear_gamma_slider_);
  page->AppendLayout(linear_gamma_row_, 0);

  linear_scale_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnLinearScaleChanged));
  linear_gamma_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnLinearGammaChanged));
  color_space_list_->selection_changed_notify.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnColorSpaceChanged));
  linear_output_list_->selection_changed_notify.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnLinearOutputChanged));
  return page;
}

qel::VLayout* CanvasDisplaySettings::BuildReinhardPage() {
  qel::VLayout* page = Section(qel::UIScaledPixels(kSpacing));
  const ReinhardToneMapParams& initial = panel_settings_.reinhard_;
  reinhard_graph_ = MakeToneCurveGraph(&CanvasDisplaySettings::EvaluateReinhardCurve);
  page->AppendView(reinhard_graph_, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);
  max_white_slider_ = MakeSlider(initial.max_white, 0.5f, 10.0f, kEm8_8);
  max_white_slider_->SetEditMinimumSize(kEm4_5, 0);
  page->AppendLayout(MakeRow("Max White", max_white_slider_), 0);
  // The lower limit is tiny but above zero. The slider is built and connected like the others,
  // although its row is hidden below.
  max_luminance_slider_ = MakeSlider(initial.maxOutput, 0.000001f, 10000.0f, kEm8_8);
  max_luminance_slider_->SetEditMinimumSize(kEm4_5, 0);
  qel::HLayout* luminance_row = MakeRow("Max Luminance (nits)", max_luminance_slider_);
  luminance_row->Hide();
  page->AppendLayout(luminance_row, 0);
  reinhard_output_list_ = MakeRegisteredList(reinhard_output_names_, kEm6_8);
  page->AppendLayout(MakeRow("EOTF", reinhard_output_list_, 0), 0);
  // The lower limit is 0.1 here but 0.01 on the linear page, so a gamma of 0.05 fits that slider
  // and not this one.
  reinhard_gamma_slider_ = MakeSlider(initial.gamma, 0.1f, 10.0f, kEm6_8);
  reinhard_gamma_row_ = MakeRow("Gamma", reinhard_gamma_slider_);
  page->AppendLayout(reinhard_gamma_row_, 0);

  max_white_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnMaxWhiteChanged));
  max_luminance_slider_->value_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnMaxLuminanceChanged));
  reinhard_gamma_slider_->value_changed.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnReinhardGammaChanged));
  reinhard_output_list_->selection_changed_notify.connect(
      sigc::mem_fun(*this, &CanvasDisplaySettings::OnReinhardOutputChanged));
  return page;
}

}  // namespace dravolith
