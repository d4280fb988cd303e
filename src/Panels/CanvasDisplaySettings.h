#pragma once
// The state behind the HDR and colour-grading panel, the Tools window's "Image" tab. It binds the panel to
// the canvas's current item: copies the item's values and its edited colour-grading set into the controls,
// and every control writes back into that set (or into the item) and emits `changed`, which the canvas
// turns into a redraw. The controls are owned by the panel's layouts; this object keeps plain pointers to
// them. Window thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Documents/ViewSettings.h"
#include "QelCore/Color.h"
#include "QelCore/Object.h"

namespace qel {
class Area;
class CheckBox;
class ComboBox;
class FunctionGraph;
class HeatMapGradient;
class Histogram;
class HLayout;
class Layout;
class MultiLayerLayout;
class RangeValue;
class ScrollView;
class StaticTextLine;
class TextInput;
class TextInputLineFramed;
class ThreeWayColorWheel;
class ToggleButton;
class Button;
class View;
class VLayout;
}  // namespace qel

namespace dravolith {

class CanvasDisplaySettings;
class ColorGradeThumbnail;
class ImageCanvas;
class ImageItem;

// The panel's controls by kind, so that a theme change reaches each of them.
class PanelStyler {
 public:
  explicit PanelStyler(CanvasDisplaySettings* settings) : settings_(settings) {}

  // Give one slider or wheel the current theme colours; the builders call them for each they make.
  void StyleRangeValue(qel::RangeValue* slider);
  void StyleColorWheel(qel::ThreeWayColorWheel* wheel);

  CanvasDisplaySettings* settings_;
  std::vector<qel::StaticTextLine*> headers_;
  std::vector<qel::StaticTextLine*> labels_;
  std::vector<qel::TextInputLineFramed*> text_inputs_;
  std::vector<qel::ComboBox*> combo_boxes_;
  std::vector<qel::RangeValue*> sliders_;
  std::vector<qel::ThreeWayColorWheel*> wheels_;
  std::vector<qel::View*> views_;
  float grey_level_ = 0.18f;
  bool show_grey_ = false;
};

class CanvasDisplaySettings : public sigc::trackable {
 public:
  static constexpr int32_t kThumbnailCount = 8;
  // Sizes in pixels: the label column (10.2 ems of the UI font), and at a UI scale of 1 the gap between a
  // row's parts, the padding of the scrolled content, the histogram and the curve graphs.
  static constexpr int32_t kLabelWidth = 163;
  static constexpr int32_t kSpacing = 4;
  static constexpr int32_t kContentPadding = 10;
  static constexpr int32_t kHistogramWidth = 400;
  static constexpr int32_t kHistogramHeight = 120;
  static constexpr int32_t kGraphWidth = 400;
  static constexpr int32_t kGraphHeight = 220;
  static constexpr int32_t kInitialMaxY = 10000;

  // Builds the panel; it starts disabled until an item is bound.
  explicit CanvasDisplaySettings(ImageCanvas* canvas);
  ~CanvasDisplaySettings();
  CanvasDisplaySettings(const CanvasDisplaySettings&) = delete;
  CanvasDisplaySettings& operator=(const CanvasDisplaySettings&) = delete;

  // The tab's content.
  qel::VLayout* GetRootLayout() const { return root_layout_; }

  // Binds an item, or none with an empty pointer.
  void SetImageItem(std::shared_ptr<ImageItem> item);
  void RefreshControls();
  void SelectGradingSet(ColorGradeThumbnail* thumbnail);
  void EnableHistogram();
  void DisableHistogram();
  void ApplyTheme();
  // The exposure pass's two values in their labels, with 5 decimals; the canvas calls it every frame.
  void ShowExposureReadouts(double log_average_luminance, double average_luminance);

  // The section builders; each returns its section's layout.
  void BuildPanel();
  qel::VLayout* BuildHistogramSection();
  qel::VLayout* BuildExposureSection();
  qel::VLayout* BuildTestPatternSection();
  qel::VLayout* BuildTonemapSection();
  qel::VLayout* BuildLinearPage();
  qel::VLayout* BuildReinhardPage();
  qel::VLayout* BuildColorGradingSection();

  // The set the controls edit: view 2's while split view is on, else view 1's. Null without an item or with
  // an index outside the item's sets.
  ViewSettings* EditedSettings() const;
  // The edited set, or the panel's own copy without one.
  ViewSettings& Target();
  // Builders' parts: a right-aligned label of the label column, a row of label, gap and control, a header
  // row, and a slider and a list registered with the styler.
  qel::StaticTextLine* MakeLabel(const std::string& text);
  qel::HLayout* MakeRow(const std::string& label, qel::View* control, int32_t stretch = 1);
  qel::HLayout* MakeHeader(const std::string& text);
  qel::RangeValue* MakeSlider(float value, float minimum, float maximum, int32_t minimum_width);
  qel::ComboBox* MakeRegisteredList(const std::vector<std::string>& names, int32_t width);
  qel::FunctionGraph* MakeToneCurveGraph(float (CanvasDisplaySettings::*curve)(float) const);

  // Sets the bound item's display_settings_changed_.
  void MarkDirty();

  // The histogram's top for a max Y and a Y scale in percent, 0 for an empty product.
  static int32_t HistogramTop(int32_t max_y, float y_scale);
  // Decimal ("010" is ten), kept from 1 to the largest 32-bit value: no digits or a maximum at or below 0
  // would leave the histogram an empty range.
  static int32_t ParseMaxY(const std::string& text);
  // The functions of the two curve graphs: the canvas's tone curves of the edited set, 0 without an item.
  float EvaluateLinearCurve(float x) const;
  float EvaluateReinhardCurve(float x) const;

  // ---- Handlers: what a user change of each control does ----
  void OnChannelChanged();
  void OnMaxYEntered(const std::string& text);
  void OnMaxYCommitted(qel::TextInput* input, const std::string& text) { OnMaxYEntered(text); }
  void OnYScaleChanged(float value);
  void OnShowGreyChanged(bool on);
  void OnAutoExposureChanged(bool on);
  void OnExposureChanged(float value);
  void OnExpansionChanged(float value);
  void OnTestPatternToggled(bool on);
  void OnTestPatternChanged();
  void OnOperatorChanged();
  void OnLinearScaleChanged(float value);
  void OnLinearGammaChanged(float value);
  void OnColorSpaceChanged();
  void OnLinearOutputChanged();
  void OnMaxWhiteChanged(float value);
  void OnMaxLuminanceChanged(float value);
  void OnReinhardGammaChanged(float value);
  void OnReinhardOutputChanged();
  // Colour grading. Wheels are 0 lift, 1 gamma, 2 gain, 3 offset; channels 0 red, 1 green, 2 blue.
  void OnSplitViewChanged(bool on);
  void OnGradeWheelChanged(int32_t wheel);
  void OnGradeWheelReset(int32_t wheel);
  void OnSaturationChanged(int32_t channel, float value);
  void OnContrastChanged(int32_t channel, float value);
  void OnSaturationReset();
  void OnContrastReset();
  void OnSaturationLinkClicked();
  void OnContrastLinkClicked();
  // One channel of saturation or contrast, and the other two with it while linked.
  void SetLinkedChannel(std::array<qel::RangeValue*, 3>& sliders, float* values, bool linked, int32_t channel,
                        float value);

  // Clears the thumbnails' marks and marks the bound item's sets (run when a different item is bound).
  void MarkThumbnailsForItem();

  // Sliders take the value silently; a check box or list tells its handler as a user change would.
  static void SetSliderValue(qel::RangeValue* slider, float value);
  static void SetCheck(qel::CheckBox* check, bool on);
  static void SetToggle(qel::ToggleButton* toggle, bool on);
  // Selects the entry carrying that value; nothing when no entry carries it.
  static void SelectListEntry(qel::ComboBox* list, int32_t value);
  // False when the selected entry carries no integer.
  static bool SelectedInt(const qel::ComboBox* list, int32_t* value);
  static std::string SelectedLabel(const qel::ComboBox* list);
  static void EnableGammaRow(qel::HLayout* row, bool enable);

  ImageCanvas* canvas_;
  std::shared_ptr<ImageItem> item_;
  bool item_changed_ = false;
  sigc::signal<void()> changed;

  qel::Histogram* histogram_ = nullptr;
  qel::StaticTextLine* luminance_log_avg_label_ = nullptr;
  qel::StaticTextLine* luminance_avg_label_ = nullptr;
  std::vector<ColorGradeThumbnail*> thumbnails_;
  std::unique_ptr<PanelStyler> styler_;

  // The panel's own copy of the set-related values, written while no item is bound.
  ViewSettings panel_settings_;
  int32_t panel_color_space_ = 0;
  int32_t panel_test_pattern_ = 0;
  float panel_test_brightness_[2] = {1.0f, 1.0f};
  int32_t panel_test_colors_[2] = {0, 2};
  int32_t panel_test_mode_ = 0;
  float panel_test_size_ = 4.0f;
  qel::Color saturation_reset_color_{1.0f, 1.0f, 1.0f, 1.0f};
  qel::Color contrast_reset_color_{1.0f, 1.0f, 1.0f, 1.0f};

  // List texts; an entry's position is the value stored for it.
  std::vector<std::string> test_pattern_names_;
  std::vector<std::string> color_space_names_;
  std::vector<std::string> reinhard_output_names_;
  std::vector<std::string> linear_output_names_;
  std::vector<std::string> histogram_channel_names_;
  std::vector<std::string> operator_names_;

  // Layouts kept to be shown, hidden, enabled or disabled.
  qel::VLayout* root_layout_ = nullptr;
  // Keeps the panel alive when it is not (or no longer) a tab.
  qel::ObjectRef<qel::VLayout> root_ref_;
  qel::VLayout* content_layout_ = nullptr;
  qel::ScrollView* scroll_view_ = nullptr;
  qel::VLayout* histogram_section_ = nullptr;
  qel::VLayout* exposure_section_ = nullptr;
  qel::VLayout* tonemap_section_ = nullptr;
  qel::VLayout* test_pattern_section_ = nullptr;
  qel::HLayout* test_pattern_header_ = nullptr;
  qel::VLayout* color_grading_section_ = nullptr;
  qel::HLayout* color_grading_header_ = nullptr;
  qel::MultiLayerLayout* tonemap_pages_ = nullptr;
  qel::HLayout* linear_gamma_row_ = nullptr;
  qel::HLayout* reinhard_gamma_row_ = nullptr;

  // Histogram section.
  qel::ComboBox* channel_list_ = nullptr;
  qel::TextInputLineFramed* max_y_field_ = nullptr;
  qel::RangeValue* y_scale_slider_ = nullptr;
  qel::CheckBox* show_grey_check_ = nullptr;
  // Exposure section.
  qel::CheckBox* auto_exposure_check_ = nullptr;
  qel::RangeValue* exposure_slider_ = nullptr;
  qel::RangeValue* expansion_slider_ = nullptr;
  // Test patterns.
  qel::CheckBox* test_pattern_check_ = nullptr;
  qel::ComboBox* test_pattern_list_ = nullptr;
  // Tone maps.
  qel::ComboBox* operator_list_ = nullptr;
  qel::FunctionGraph* linear_graph_ = nullptr;
  qel::RangeValue* linear_scale_slider_ = nullptr;
  qel::ComboBox* color_space_list_ = nullptr;
  qel::ComboBox* linear_output_list_ = nullptr;
  qel::RangeValue* linear_gamma_slider_ = nullptr;
  qel::FunctionGraph* reinhard_graph_ = nullptr;
  qel::RangeValue* max_white_slider_ = nullptr;
  qel::RangeValue* max_luminance_slider_ = nullptr;
  qel::ComboBox* reinhard_output_list_ = nullptr;
  qel::RangeValue* reinhard_gamma_slider_ = nullptr;
  qel::HeatMapGradient* heat_map_ = nullptr;
  // Colour grading.
  qel::CheckBox* split_view_check_ = nullptr;
  std::array<qel::ThreeWayColorWheel*, 4> wheels_ = {};  // lift, gamma, gain, offset
  std::array<qel::RangeValue*, 3> saturation_sliders_ = {};
  std::array<qel::RangeValue*, 3> contrast_sliders_ = {};
  qel::Button* saturation_reset_ = nullptr;
  qel::Button* contrast_reset_ = nullptr;
  qel::ToggleButton* saturation_link_ = nullptr;
  qel::ToggleButton* contrast_link_ = nullptr;
};

}  // namespace dravolith
