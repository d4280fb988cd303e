// The colour-grading section of the HDR panel: split view, the item's eight colour-grading sets as
// thumbnails, the lift, gamma, gain and offset wheels and the per-channel saturation and contrast sliders
// with their reset buttons and link toggles. It is built hidden; its handlers keep working on the bound
// item's edited set.
#include <array>
#include <string>
#include <vector>

#include <sigc++/adaptors/bind.h>
#include <sigc++/adaptors/track_obj.h>

#include "Documents/ImageItem.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/ColorGradePictures.h"
#include "Panels/ColorGradeThumbnail.h"
#include "Panels/PanelGeometry.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/ThreeWayColorWheel.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Views/Separators.h"

namespace dravolith {
namespace {

constexpr int32_t kCheckWidth = 108;  // 6.8 ems
constexpr int32_t kGradeSliderWidth = 108;
constexpr int32_t kThumbnailSize = 23;  // 1.5 ems
constexpr int32_t kThumbnailGap = 2;
constexpr int32_t kWheelGap = 6;
constexpr uint32_t kPictureTint = 0x25222222u;
// StylePictureButton reads entry index - 1 for the states from kStyleNormal to kStyleDisabled, so
// these four colours have to stay in the order of the button's states.
constexpr uint32_t kStateColours[4] = {0xff222222u, 0xff2b2b2bu, 0xff000000u, 0xff101010u};

// The values index wheels_ and the table of titles and ranges in BuildColorGradingSection, so the
// three orders must agree.
enum GradeWheel : int32_t { kLiftWheel = 0, kGammaWheel = 1, kGainWheel = 2, kOffsetWheel = 3 };

// Returns a pointer into the transform it is given, to the three floats the wheel edits, so writes
// through it change that transform directly. Any number other than lift, gamma or gain lands on
// the offset triple.
float* WheelMember(HDRTransformParams& transform, int32_t wheel) {
  switch (wheel) {
    case kLiftWheel: return transform.rgbLift;
    case kGammaWheel: return transform.rgbGamma;
    case kGainWheel: return transform.rgbGain;
    default: return transform.rgbBias;
  }
}

// Lift and offset add, gamma and gain multiply.
float WheelDefault(int32_t wheel) { return wheel == kGammaWheel || wheel == kGainWheel ? 1.0f : 0.0f; }

void SetTriple(float* target, float value) {
  for (int32_t c = 0; c < 3; ++c) target[c] = value;
}

// Tells whether a stored set number has a thumbnail. The sign is tested before the cast, so the -1
// kept for "no second view" is refused instead of turning into a huge size_t.
bool IsSetIndex(int32_t index, const std::vector<ColorGradeThumbnail*>& thumbnails) {
  return index >= 0 && static_cast<size_t>(index) < thumbnails.size() && thumbnails[static_cast<size_t>(index)];
}

// The four state looks and the tinted picture shared by the reset buttons and the link toggles.
void StylePictureButton(qel::Button* button, const std::vector<uint8_t>& picture) {
  const qel::Color tint(kPictureTint);
  button->SetImageData(picture.data(), picture.size(), tint, 0);
  // The style numbers start one above the table's index, hence index - 1 when the colour is
  // picked.
  for (int32_t index = qel::Button::kStyleNormal; index <= qel::Button::kStyleDisabled; ++index) {
    const qel::ColorLayer layer(qel::Color(kStateColours[index - 1]), false);
    button->SetStateStyle(index, &layer, tint, tint);
  }
}

}  // namespace

// Creates the controls, stores them in the panel's fields and connects them last, then hands the
// finished layout to the caller. The sliders start from the panel's own transform, since no item's
// set is read here.
qel::VLayout* CanvasDisplaySettings::BuildColorGradingSection() {
  const int32_t gap = qel::UIScaledPixels(kSpacing);
  auto* section = new qel::VLayout();
  section->SetSpaceBetweenChildren(gap);
  const HDRTransformParams& initial = panel_settings_.transform_;

  // Split view.
  split_view_check_ = new qel::CheckBox("", 0, __FILE__, __LINE__);
  split_view_check_->SetFixedWidth(kCheckWidth);
  styler_->views_.push_back(split_view_check_);
  section->AppendLayout(MakeRow("Activate Split View", split_view_check_, 0), 0);
  split_view_check_->active_changed.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnSplitViewChanged));

  // The eight sets, set 0 edited at first.
  auto* sets_row = new qel::HLayout();
  sets_row->SetSpaceBetweenChildren(gap);
  sets_row->AppendView(MakeLabel("Color Grading Sets"), 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  auto* thumbnails_row = new qel::HLayout();
  thumbnails_row->SetSpaceBetweenChildren(qel::UIScaledPixels(kThumbnailGap));
  thumbnails_row->SetContentStacking(qel::STACK_CENTER);
  // A thumbnail's position in this vector is the set number kept in the item's
  // view_settings_index_. Entries left from an earlier build would shift those numbers, so the
  // list starts empty.
  thumbnails_.clear();
  for (int32_t i = 0; i < kThumbnailCount; ++i) {
    auto* thumbnail = new ColorGradeThumbnail(__FILE__, __LINE__);
    thumbnail->SetFixedSize(qel::UIScaledPixels(kThumbnailSize), qel::UIScaledPixels(kThumbnailSize));
    // sigc++ cannot see the object captured by a bare lambda, so track_obj names it and the slot
    // is dropped when the panel is destroyed. The mem_fun slots in this section get the same
    // tracking by themselves.
    thumbnail->mouse_down.connect(sigc::track_obj(
        [this, thumbnail](int, int, unsigned long, unsigned long) { SelectGradingSet(thumbnail); }, *this));
    thumbnails_row->AppendView(thumbnail, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
    thumbnails_.push_back(thumbnail);
  }
  thumbnails_[0]->SetSelected(true);
  sets_row->AppendLayout(thumbnails_row, 1);
  section->AppendLayout(sets_row, 0);

  // The wheels, two to a row.
  struct WheelSpec {
    const char* title;
    float minimum, maximum;
  };
  // Each range contains its wheel's neutral value from WheelDefault: 0 for lift and offset, 1 for
  // gamma and gain. A reset therefore stays within the wheel's limits.
  const WheelSpec wheels[4] = {{"Lift", -1.0f, 1.0f}, {"Gamma", 0.1f, 3.4f}, {"Gain", 0.01f, 16.0f},
                               {"Offset", -1.5f, 1.5f}};
  qel::HLayout* wheel_rows[2] = {new qel::HLayout(), new qel::HLayout()};
  for (int32_t w = 0; w < 4; ++w) {
    auto* wheel = new qel::ThreeWayColorWheel(wheels[w].title, wheels[w].minimum, wheels[w].maximum, __FILE__, __LINE__);
    // The two adding wheels are neutral at zero in all channels, which is a colour of value 0.
    // Gamma and gain keep the colour they were constructed with.
    if (w == kLiftWheel || w == kOffsetWheel) wheel->SetHSV(0.0f, 0.0f, 0.0f);
    wheels_[static_cast<size_t>(w)] = wheel;
    styler_->wheels_.push_back(wheel);
    styler_->StyleColorWheel(wheel);
    // The wheel number is bound as the handler's argument, so one pair of handlers serves all four
    // wheels.
    wheel->changed.connect(sigc::bind(sigc::mem_fun(*this, &CanvasDisplaySettings::OnGradeWheelChanged), w));
    wheel->reset.connect(sigc::bind(sigc::mem_fun(*this, &CanvasDisplaySettings::OnGradeWheelReset), w));
    // Integer division fills the rows in order: wheels 0 and 1 go to the first row, 2 and 3 to the
    // second.
    wheel_rows[w / 2]->AppendView(wheel, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);
  }
  for (qel::HLayout* row : wheel_rows) {
    row->SetSpaceBetweenChildren(qel::UIScaledPixels(kWheelGap));
    row->SetContentStacking(qel::STACK_SPREAD);
    section->AppendLayout(row, 0);
  }

  // Saturation and contrast: three sliders each, a separator, then the reset button and the link toggle.
  const auto block = [&](const char* name, const float* values, std::array<qel::RangeValue*, 3>& sliders,
                         qel::Button*& reset, qel::ToggleButton*& link) {
    auto* row = new qel::HLayout();
    row->SetSpaceBetweenChildren(gap);
    auto* column = new qel::VLayout();
    column->SetSpaceBetweenChildren(gap);
    static const char* const kChannels[3] = {" Red", " Green", " Blue"};
    for (size_t c = 0; c < 3; ++c) {
      // The range of 0 to 2 puts the neutral factor 1, which the reset buttons restore, in the
      // middle of the slider.
      sliders[c] = MakeSlider(values[c], 0.0f, 2.0f, kGradeSliderWidth);
      column->AppendLayout(MakeRow(std::string(name) + kChannels[c], sliders[c]), 0);
    }
    row->AppendLayout(column, 1);
    row->AppendView(new qel::VSeparator(qel::Color(0x40888888u), 0.3f, 0.3f, 0), 0);
    auto* buttons = new qel::VLayout();
    buttons->SetContentStacking(qel::STACK_SPREAD);
    reset = new qel::Button(__FILE__, __LINE__);
    StylePictureButton(reset, DrawGradeResetPicture());
    reset->SetFixedSize(qel::UIScaledPixels(kGradeResetSize), qel::UIScaledPixels(kGradeResetSize));
    link = new qel::ToggleButton(__FILE__, __LINE__);
    StylePictureButton(link, DrawGradeLinkPicture());
    buttons->AppendView(reset, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
    buttons->AppendView(link, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
    row->AppendLayout(buttons, 0);
    section->AppendLayout(row, 0);
  };
  // The slider arrays and button fields are passed by reference and filled by these two calls. The
  // connections below dereference them, so both calls must come first.
  block("Saturation", initial.rgbSaturation, saturation_sliders_, saturation_reset_, saturation_link_);
  block("Contrast", initial.rgbContrast, contrast_sliders_, contrast_reset_, contrast_link_);
  // bind<0> puts the channel in front of the value the slider emits, giving the handlers their
  // (channel, value) order. A plain bind would append it after the value.
  for (int32_t c = 0; c < 3; ++c) {
    // The controls may outlive this object in the tab's layouts: every slot is tracked by it.
    saturation_sliders_[static_cast<size_t>(c)]->value_changed.connect(
        sigc::bind<0>(sigc::mem_fun(*this, &CanvasDisplaySettings::OnSaturationChanged), c));
    contrast_sliders_[static_cast<size_t>(c)]->value_changed.connect(
        sigc::bind<0>(sigc::mem_fun(*this, &CanvasDisplaySettings::OnContrastChanged), c));
  }
  saturation_reset_->clicked_notify.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnSaturationReset));
  contrast_reset_->clicked_notify.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnContrastReset));
  saturation_link_->clicked_notify.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnSaturationLinkClicked));
  contrast_link_->clicked_notify.connect(sigc::mem_fun(*this, &CanvasDisplaySettings::OnContrastLinkClicked));
  return section;
}

// Rebuilds all marks from the bound item, or leaves them cleared when there is none. With indices
// 2 and 5 and split view on, thumbnail 2 gets the outline and the view 1 mark, and thumbnail 5 the
// outline and the view 2 mark. With split view off, only thumbnail 2 is outlined.
void CanvasDisplaySettings::MarkThumbnailsForItem() {
  for (ColorGradeThumbnail* thumbnail : thumbnails_) thumbnail->ClearFlags();
  if (!item_) return;
  const int32_t view1 = item_->view_settings_index_[0], view2 = item_->view_settings_index_[1];
  if (IsSetIndex(view1, thumbnails_)) {
    thumbnails_[static_cast<size_t>(view1)]->SetSelected(true);
    if (item_->split_view_) thumbnails_[static_cast<size_t>(view1)]->SetView1Mark(true);
  }
  if (item_->split_view_ && IsSetIndex(view2, thumbnails_)) {
    thumbnails_[static_cast<size_t>(view2)]->SetSelected(true);
    thumbnails_[static_cast<size_t>(view2)]->SetView2Mark(true);
  }
}

// Makes the clicked thumbnail's set the edited one. In split view the click replaces the set of
// view 2 and view 1 stays put: indices {3, 3} become {3, 5} after a click on thumbnail 5. Without
// split view it replaces the set of view 1.
void CanvasDisplaySettings::SelectGradingSet(ColorGradeThumbnail* thumbnail) {
  if (!item_ || !thumbnail) return;
  int32_t index = -1;
  for (size_t i = 0; i < thumbnails_.size(); ++i) {
    if (thumbnails_[i] == thumbnail) index = static_cast<int32_t>(i);
  }
  // A thumbnail that is not in the list has no set number, so the call ends before the item is
  // marked or changed.
  if (index < 0) return;
  MarkDirty();
  // Every mark is wiped first because the previous choice is not remembered here. In split view
  // the view 1 mark then has to be put back by hand.
  for (ColorGradeThumbnail* t : thumbnails_) t->ClearFlags();
  if (item_->split_view_) {
    const int32_t view1 = item_->view_settings_index_[0];
    if (IsSetIndex(view1, thumbnails_)) thumbnails_[static_cast<size_t>(view1)]->SetView1Mark(true);
    item_->view_settings_index_[1] = index;
    thumbnail->SetView2Mark(true);
  } else {
    item_->view_settings_index_[0] = index;
  }
  thumbnail->SetSelected(true);
  thumbnail->RequestRedraw();
  // Every control shows the set now edited.
  SetImageItem(item_);
}

// Turning split view on by hand starts view 2 on view 1's set, so both halves agree until another
// thumbnail is clicked. Turning it off drops view 2's choice. Indices {3, -1} become {3, 3} when
// switched on, {3, 5} after a click on 5, and {3, -1} when switched off.
void CanvasDisplaySettings::OnSplitViewChanged(bool on) {
  if (!item_) {
    changed.emit();
    return;
  }
  ImageItem& item = *item_;
  // Binding an item sets the box to its flag, which lands here: the item's sets stay as they were chosen.
  const bool from_item = item.split_view_ == on;
  MarkDirty();
  item.split_view_ = on;
  const int32_t view1 = item.view_settings_index_[0];
  if (on) {
    if (IsSetIndex(view1, thumbnails_)) thumbnails_[static_cast<size_t>(view1)]->SetView1Mark(true);
    if (!from_item) item.view_settings_index_[1] = view1;
  } else {
    const int32_t view2 = item.view_settings_index_[1];
    // When both views use the same set, its thumbnail is skipped here and the next block removes
    // its marks while keeping the outline.
    if (view2 != view1 && IsSetIndex(view2, thumbnails_)) thumbnails_[static_cast<size_t>(view2)]->ClearFlags();
    if (IsSetIndex(view1, thumbnails_)) {
      ColorGradeThumbnail* first = thumbnails_[static_cast<size_t>(view1)];
      first->SetView1Mark(false);
      first->SetView2Mark(false);
      first->SetSelected(true);
    }
    // IsSetIndex refuses -1, so no thumbnail can be taken for view 2's while split view is off.
    item.view_settings_index_[1] = -1;
  }
  changed.emit();
}

// Copies the wheel's colour into the matching triple of the target settings, red, green and blue
// in that order. Only a real difference marks the item dirty and emits changed.
void CanvasDisplaySettings::OnGradeWheelChanged(int32_t wheel) {
  qel::ThreeWayColorWheel* control = wheels_[static_cast<size_t>(wheel)];
  const qel::Color colour = control->GetColor();
  float* target = WheelMember(Target().transform_, wheel);
  // The panel setting the wheel to the set's own colour reaches here too: that is no change.
  if (target[0] == colour.red && target[1] == colour.green && target[2] == colour.blue) return;
  MarkDirty();
  target[0] = colour.red;
  target[1] = colour.green;
  target[2] = colour.blue;
  changed.emit();
}

// Puts the wheel back to its neutral value in the panel's own settings, on the control and, if a
// set is being edited, in that set too. Resetting gain writes 1, 1, 1, while resetting lift writes
// 0, 0, 0.
void CanvasDisplaySettings::OnGradeWheelReset(int32_t wheel) {
  const float value = WheelDefault(wheel);
  SetTriple(WheelMember(panel_settings_.transform_, wheel), value);
  wheels_[static_cast<size_t>(wheel)]->SetRGB(value, value, value);
  if (ViewSettings* edited = EditedSettings()) {
    MarkDirty();
    SetTriple(WheelMember(edited->transform_, wheel), value);
  }
  changed.emit();
}

// Stores one channel's value and, when linked, copies it to the other two and moves their sliders.
// Linked, a green slider moved to 1.4 leaves all three values at 1.4; unlinked, red and blue keep
// theirs. The values pointer must lead to three floats, and a channel outside 0 to 2 changes
// nothing.
void CanvasDisplaySettings::SetLinkedChannel(std::array<qel::RangeValue*, 3>& sliders, float* values, bool linked,
                                             int32_t channel, float value) {
  if (channel < 0 || channel > 2) return;
  MarkDirty();
  values[channel] = value;
  if (linked) {
    for (int32_t c = 0; c < 3; ++c) {
      if (c == channel) continue;
      // The value is stored before its slider moves, so a notice from that slider would already
      // find the new number in place.
      values[c] = value;
      SetSliderValue(sliders[static_cast<size_t>(c)], value);
    }
  }
  changed.emit();
}

// The values and the link flag come from the same target settings, so each set keeps its own
// linking.
void CanvasDisplaySettings::OnSaturationChanged(int32_t channel, float value) {
  ViewSettings& target = Target();
  SetLinkedChannel(saturation_sliders_, target.transform_.rgbSaturation, target.saturation_linked_, channel, value);
}

// Works as for saturation, but with its own flag: contrast can be linked while saturation is not.
void CanvasDisplaySettings::OnContrastChanged(int32_t channel, float value) {
  ViewSettings& target = Target();
  SetLinkedChannel(contrast_sliders_, target.transform_.rgbContrast, target.contrast_linked_, channel, value);
}

// All three channels go to 1 whether or not they are linked. The triple is written after the
// sliders have moved, so the set ends at 1, 1, 1 whatever the moves trigger.
void CanvasDisplaySettings::OnSaturationReset() {
  for (qel::RangeValue* slider : saturation_sliders_) SetSliderValue(slider, 1.0f);
  MarkDirty();
  SetTriple(Target().transform_.rgbSaturation, 1.0f);
  changed.emit();
}

void CanvasDisplaySettings::OnContrastReset() {
  for (qel::RangeValue* slider : contrast_sliders_) SetSliderValue(slider, 1.0f);
  MarkDirty();
  // Target() is asked for again at the write, and the one emit that follows comes when sliders and
  // values already agree.
  SetTriple(Target().transform_.rgbContrast, 1.0f);
  changed.emit();
}

// The toggles' own state is the flag: a click flips both, and the panel sets the toggle from the set.
void CanvasDisplaySettings::OnSaturationLinkClicked() {
  MarkDirty();
  // Linking only stores the flag and leaves the values as they are. Saturations of 0.5, 1.0 and
  // 1.2 stay apart until a slider moves; red moved to 0.8 then brings all three to 0.8.
  Target().saturation_linked_ = saturation_link_->IsActive();
}

void CanvasDisplaySettings::OnContrastLinkClicked() {
  MarkDirty();
  // This touches the contrast flag alone, and since no value changes, no changed notice is sent.
  Target().contrast_linked_ = contrast_link_->IsActive();
}

}  // namespace dravolith
