/*
 * Builds the option pages from one table and writes a setting back on each click. The constructor
 * makes a check box or radio button per table row, takes its starting state from the settings
 * store and keeps the button at the row's index. That index ties the parts together: each click
 * handler carries it to OnClicked, which looks up the row and the button, saves the value, then
 * posts the redraw and a possible warning through the dialog's link.
 */
#include "Dialogs/OptionsDialog.h"

#include "Dialogs/OptionWidgets.h"
#include "Documents/ImageController.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/RadioButton.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelCore/Object.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {
namespace {

// The two radio rows share one key with opposite radio_value, so seven controls cover six
// settings. A tab text other than "Application" puts the control on the Rendering page.
constexpr OptionControl kOptionControls[] = {
    {"Application", "Single Instance Application", false, "application", "force_single_instance_of_dravolith", false},
    {"Application", "Restore Size on Startup", false, "application", "restore_size_on_startup", false},
    {"Rendering", "Gray Level", true, "rendering", "show_single_channel_as_level_of_gray", true},
    {"Rendering", "Channel Color", true, "rendering", "show_single_channel_as_level_of_gray", false},
    {"Rendering", "Scale Images to Canvas On Load", false, "rendering", "load_images_scaled_to_canvas", false},
    {"Rendering", "Load RGB8 as sRGB", false, "rendering", "load_rgb8_as_srgb", false},
    {"Rendering", "Gamma correct RGB8 on display", false, "rendering", "gamma_correct_rgb8_on_display", false},
};

constexpr int32_t kPoints = 12;
constexpr uint32_t kContentColor = 0xFF222222u;


// A tab's page, its controls from the top. No expanding space above them: a spacer of stretch 16 beside
// controls of stretch 1 asks sixteen times a control's height, more than the window has.
qel::VLayout* MakePage() {
  auto* page = new qel::VLayout();
  page->SetContentStacking(qel::STACK_START);
  page->SetVerticalAndHorizontalPadding(qel::UIScaledPixels(8), qel::UIScaledPixels(8));
  return page;
}

}  // namespace

// Defined here so that the header can do without the radio button types. The destructor is defined
// below for the same reason: unique_ptr needs the complete type to delete it.
struct OptionsDialogView::Group {
  qel::ObjectRef<qel::RadioButtonGroup> radios;
};

std::span<const OptionControl> GetOptionControls() { return kOptionControls; }

OptionsDialogView::OptionsDialogView(ImageController* caller, std::shared_ptr<DialogLink> link)
    : DialogView(caller, std::move(link)), group_(std::make_unique<Group>()) {
  qel::VLayout* layout = GetLayout();
  layout->SetContentStacking(qel::STACK_START);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  layout->SetPadding(qel::UIScaledPixels(2));

  tabs_ = new qel::TabView(__FILE__, __LINE__);
  tabs_->SetContentColor(qel::Color(kContentColor));
  layout->AppendView(tabs_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  qel::VLayout* application = MakePage();
  qel::VLayout* rendering = MakePage();

  group_->radios = qel::ObjectRef<qel::RadioButtonGroup>::Adopt(new qel::RadioButtonGroup(__FILE__, __LINE__));
  ConfigJson* settings = DravolithConfig::GetInstance();
  bool label_placed = false;
  for (size_t i = 0; i < std::size(kOptionControls); ++i) {
    const OptionControl& control = kOptionControls[i];
    const bool on_application = std::string_view(control.tab) == "Application";
    qel::VLayout* page = on_application ? application : rendering;
    const bool value = settings->GetBool(control.section, control.key);
    qel::AbstractButton* button = nullptr;
    if (control.radio) {
      // The caption goes in once, just before the first radio button, so the radio rows have to
      // stay next to each other in the table.
      if (!label_placed) {
        page->AppendView(CreateStaticTextLine("Single Channel View", kPoints), 1, qel::MINOR_POSITION_START,
                         qel::MINOR_SIZE_FULL, 100.0f);
        label_placed = true;
      }
      qel::RadioButton* radio = CreateRadioButton(control.label, kPoints);
      group_->radios->AddButton(radio);
      radio->clicked.connect([this, i](qel::RadioButton*) { OnClicked(i); });
      button = radio;
    } else {
      qel::CheckBox* box = CreateCheckBox(control.label, kPoints);
      // Set before the handler is connected, so filling in the stored state cannot write it back.
      box->SetChecked(value ? 1 : 0);
      box->clicked.connect([this, i](qel::CheckBox*) { OnClicked(i); });
      button = box;
    }
    page->AppendView(button, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
    controls_.push_back(button);
  }
  // The button whose value the setting holds is the chosen one.
  for (size_t i = 0; i < controls_.size(); ++i) {
    const OptionControl& control = kOptionControls[i];
    // With the setting true, "Gray Level" matches and is made active; with false, "Channel Color"
    // does. The radio flag is also what makes the cast below valid.
    if (control.radio && settings->GetBool(control.section, control.key) == control.radio_value) {
      group_->radios->SetActiveButton(static_cast<qel::RadioButton*>(controls_[i]), false);
    }
  }
  tabs_->AddTab("Application", application);
  tabs_->AddTab("Rendering", rendering);
}

OptionsDialogView::~OptionsDialogView() = default;

qel::AbstractButton* OptionsDialogView::GetControl(size_t index) const {
  return index < controls_.size() ? controls_[index] : nullptr;
}

void OptionsDialogView::OnClicked(size_t index) {
  const OptionControl& control = kOptionControls[index];
  // A radio button writes its own fixed value, whatever its state; a check box writes the state it
  // has when the handler runs.
  const bool value = control.radio ? control.radio_value : controls_[index]->IsActive();
  bool saved = false;
  DravolithConfig::GetInstance()->SetBool(control.section, control.key, value, &saved);
  ImageController* caller = GetCaller();
  // Captures plain values and not this, so the posted work does not need the view to be there when
  // it runs. The redraw follows even a failed save, since the new value holds for the run.
  GetLink().Post([caller, saved] {
    if (!caller) return;
    if (!saved) caller->ShowMessage(kSettingsNotSavedMessage);
    caller->RedrawCanvas();
  });
}

OptionsDialog::OptionsDialog(ImageController* caller)
    : DialogFrame(caller,
                  {.thread_title = "About Dialog Frame",
                   .modal = true,
                   .centred_when_shown_again = true,
                   .width = 460,
                   .height = 280,
                   .title_text = "Options",
                   .content_inset = 1,
                   .escape_hides = true,
                   .event_names = {"{About Dialog Frame: Cancel}"}},
                  [](ImageController* c, std::shared_ptr<DialogLink> l) { return new OptionsDialogView(c, std::move(l)); }) {}

}  // namespace dravolith
