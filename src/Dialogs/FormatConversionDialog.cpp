/*
 * Builds a window of image conversion options, keeps them as named presets and starts conversion
 * jobs. One ConversionJobInput carries the options everywhere: ReadControls fills it from the
 * widgets for saving a preset or starting a job, and ApplyToControls writes a loaded preset back.
 * The view's code runs on the dialog's thread; OnConvert posts to the main window thread, where
 * the current item is taken and the job started, and the outcome returns through the link to
 * ShowOutcome. Building order matters: controls_ready_ and then built_ hold back preset loading
 * and the writing of settings until the widgets exist.
 */
#include "Dialogs/FormatConversionDialog.h"

#include <algorithm>
#include <utility>

#include "Conversion/ConversionFormats.h"
#include "Dialogs/OptionWidgets.h"
#include "Documents/ImageController.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Areas/Geometry.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Controls/RadioButton.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/FolderSelectorView.h"
#include "Qel/Views/Separators.h"
#include "QelCore/Object.h"
#include "QelCore/StringUtilities.h"
#include "Settings/DravolithConfig.h"
#include "Settings/UserFolders.h"

namespace dravolith {
namespace {

constexpr int32_t kPoints = 12;
constexpr uint32_t kHintColor = 0x80ffffffu;
constexpr uint32_t kFieldColor = 0xff282828u;
constexpr uint32_t kPlaceholderColor = 0xa0646464u;
// The section's key "active" holds the key of the preset chosen last. BuildView reads it;
// OnPresetSelected and OnDeletePreset write it.
constexpr const char* kSettingsSection = "format_conversion_preset";


// A combo box of combo width w: its paddings and arrow come on top of the list's width.
qel::ComboBox* MakeCombo(int32_t width) {
  // MakeCombo(180) asks for a minimum width of 213 before UI scaling, with a popup of 180.
  auto* combo = new qel::ComboBox(width, __FILE__, __LINE__);
  combo->SetMinimumWidth(qel::UIScaledPixels(width + 33));
  combo->SetPopupSize(qel::UIScaledPixels(width), 30);
  return combo;
}

// The caller puts the returned frame into a layout, but keeps the inner TextInput in a member,
// since the text is read and written there.
qel::TextInputLineFramed* MakeInput(const std::string& text, int32_t kind, const std::string& hint) {
  auto* field = new qel::TextInputLineUI(text, kind, "", __FILE__, __LINE__);
  qel::TextInput* input = field->GetTextInput();
  input->SetHintText(hint, qel::Color(kHintColor));
  input->SetClearColor(qel::Color(kFieldColor));
  input->SetFontStyleItalic();
  return field;
}

qel::CheckBox* MakeCheck(const char* label, bool on) {
  qel::CheckBox* box = CreateCheckBox(label, kPoints);
  box->SetLabelItalic();
  box->SetChecked(on ? 1 : 0);
  return box;
}

qel::StaticTextLine* MakeTitle(const char* text) {
  qel::StaticTextLine* title = CreateStaticTextLine(text, kPoints);
  title->SetFontStyleItalic();
  return title;
}

// The integer value of a combo's choice; -1 for none or another kind.
int SelectedInt(const qel::ComboBox* combo) {
  // The kind is compared before the static_cast, which checks nothing itself: reading a string
  // item as an integer would be undefined.
  const qel::ActionItem::StoreValue* value = combo->GetSelectedValue();
  if (!value || value->GetKind() != qel::ActionItem::StoreValue::kInt) return -1;
  return static_cast<const qel::ActionItem::StoreInt*>(value)->GetInt();
}

// The counterpart of SelectedInt: it looks for the row by its stored value, not by position. A
// negative value skips the search, and a value that is not listed clears the choice as well.
void SelectInt(qel::ComboBox* combo, int value) {
  const qel::ActionItem::StoreInt probe(value);
  const int32_t index = value < 0 ? -1 : combo->FindItem(&probe);
  if (index < 0) combo->ClearSelection();
  else combo->SetSelectedIndex(index);
}

// The path the tool wrote, from its "writing <path>" line.
std::string WrittenPath(const std::string& transcript) {
  // The last match counts, so of several written files the last is returned; 8 is the length of
  // "writing ". In "reading a.png", newline, "writing b.dds", newline, the match is at 14, the
  // path starts at 22 and ends at 27, which gives "b.dds". Without a closing newline the rest of
  // the text is taken.
  const size_t at = transcript.rfind("writing ");
  if (at == std::string::npos) return "";
  const size_t start = at + 8, end = transcript.find('\n', start);
  return transcript.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// An empty data folder is returned as it is; appending to it would give "/Preset", a folder at the
// root.
std::string GetConversionPresetFolder() {
  const std::string data = GetUserDataFolder();
  return data.empty() ? data : data + "/Preset";
}

// What the view must hold besides its layout: the radio groups, the prompt, which is a frame of
// its own, and the link. prompt_field points into the prompt's layout, so it is of use only while
// the prompt lives.
struct FormatConversionDialogView::Owned {
  qel::ObjectRef<qel::RadioButtonGroup> srgb_group, address_group;
  qel::ObjectRef<qel::Frame> prompt;
  qel::TextInputLineFramed* prompt_field = nullptr;
  // A second shared pointer to the base's link. GetLink() gives only a reference, and OnConvert
  // needs a shared pointer to make its weak one.
  std::shared_ptr<DialogLink> link;
};

// The base gets a copy of the link, because the body still moves the parameter into owned_. The
// store and owned_ are made before the body runs, as both builders write to owned_ and BuildView
// lists the store's presets.
FormatConversionDialogView::FormatConversionDialogView(ImageController* caller, std::shared_ptr<DialogLink> link,
                                                       std::string preset_folder)
    : DialogView(caller, link),
      store_(std::make_unique<ConversionPresetStore>(std::move(preset_folder))),
      owned_(std::make_unique<Owned>()) {
  owned_->link = std::move(link);
  BuildPresetNamePrompt();
  BuildView();
}

// Defaulted here, below the definition of Owned: the unique_ptr needs the complete type to delete
// it.
FormatConversionDialogView::~FormatConversionDialogView() = default;

// Builds both columns, then settles which preset is shown. Both must be complete before a preset
// is loaded, because ReadControls and ApplyToControls touch widgets of each, such as the folder
// and the prefix in the output column.
void FormatConversionDialogView::BuildView() {
  qel::VLayout* main = GetLayout();
  main->SetContentStacking(qel::STACK_START);
  main->SetSpaceBetweenChildren(4);
  auto* inner = new qel::VLayout();
  auto* options = new qel::VLayout();
  auto* output = new qel::VLayout();
  BuildOptionsColumn(options);
  BuildOutputColumn(output);
  inner->AppendLayout(options, 0);
  inner->AppendView(new qel::HSeparator(qel::Color(0xff313131u), 0, 1, 20), 0);
  inner->AppendLayout(output, 1);
  main->AppendLayout(inner, 1);
  controls_ready_ = true;

  // The preset chosen last, when it is still listed; otherwise the one listed last stays chosen. Either
  // way the chosen preset's options are shown. From now on every choice is remembered.
  const std::string active = DravolithConfig::GetInstance()->GetString(kSettingsSection, "active");
  const qel::ActionItem::StoreString probe(active);
  const int32_t index = preset_combo_->FindItem(&probe);
  // The key must be in the combo box and still known to the store. With presets A, B, C and "B"
  // remembered, row 1 is chosen; with an unknown key C stays, chosen while the list was filled.
  if (index >= 0 && store_->Has(active)) preset_combo_->SetSelectedIndex(index);
  const std::string chosen = GetSelectedPresetKey();
  // Loaded explicitly, because the choice made while the list was filled came before
  // controls_ready_ and set no controls. When the remembered preset is missing or already chosen,
  // this call is what shows its options.
  if (store_->Has(chosen)) LoadPresetFile(chosen);
  // Set last, so the choices made while building don't write "active". Otherwise filling the list
  // would overwrite the remembered key with the last entry's before it is read above.
  built_ = true;
}

void FormatConversionDialogView::BuildOptionsColumn(qel::VLayout* column) {
  column->SetSpaceBetweenChildren(4);
  column->SetTopRightBottomLeftPadding(qel::UIScaledPixels(8), 0, qel::UIScaledPixels(8), 0);

  auto* preset_row = new qel::HLayout();
  preset_row->SetSpaceBetweenChildren(4);
  // The combo box has a layout of its own in the row, so OnDeletePreset can clear it and put in a
  // new box without touching the buttons. It must exist before MakePresetCombo, which appends to
  // it.
  preset_slot_ = new qel::HLayout();
  MakePresetCombo();
  preset_row->AppendLayout(preset_slot_, 0);
  // The list is read while the window is built. The item listed last ends chosen, as when every
  // registration chooses its own; choosing only that one spares drawing each label in turn.
  for (const ConversionPresetEntry& entry : store_->Reload()) {
    // preset_items_ and the combo box keep the same order, so a position in one is a row in the
    // other; OnDeletePreset relies on that. The key, not the name shown, identifies a preset.
    preset_items_.push_back(entry);
    const qel::ActionItem::StoreString value(entry.key);
    preset_combo_->AddItem(entry.name, &value);
  }
  // With three entries row 2 is chosen. The check keeps an empty list from asking for row -1.
  if (!preset_items_.empty()) preset_combo_->SetSelectedIndex(static_cast<int32_t>(preset_items_.size()) - 1);
  save_ = new qel::Button("Save", __FILE__, __LINE__);
  delete_ = new qel::Button("Delete", __FILE__, __LINE__);
  new_preset_ = new qel::Button("New Preset", __FILE__, __LINE__);
  save_->clicked.connect([this](qel::Button*) { OnSavePreset(); });
  delete_->clicked.connect([this](qel::Button*) { OnDeletePreset(); });
  new_preset_->clicked.connect([this](qel::Button*) { OnNewPreset(); });
  for (qel::Button* button : {save_, delete_, new_preset_}) preset_row->AppendView(button, 0);
  column->AppendLayout(preset_row, 0);

  auto* format_row = new qel::HLayout();
  format_row->SetSpaceBetweenChildren(4);
  format_row->SetContentStacking(qel::STACK_CENTER);
  format_combo_ = MakeCombo(480);
  // Replaces the minimum of 513 that MakeCombo(480) set, so the box may be narrower than its list.
  format_combo_->SetMinimumWidth(qel::UIScaledPixels(460));
  // The value stored with each row is the position in ConversionFormats, which the job later gets
  // as format_index. The filter box below works the same way with ConversionFilterNames.
  for (int i = 0; i < kConversionFormatCount; ++i) {
    const qel::ActionItem::StoreInt value(i);
    format_combo_->AddItem(ConversionFormats[i].description, &value);
  }
  // The choice is copied to a member on each change, and ReadControls uses the member. With
  // nothing chosen it becomes -1, which OnConvert refuses.
  format_combo_->selection_changed_notify.connect([this] { format_index_ = SelectedInt(format_combo_); });
  filter_combo_ = MakeCombo(180);
  for (int i = 0; i < kConversionFilterCount; ++i) {
    const qel::ActionItem::StoreInt value(i);
    filter_combo_->AddItem(ConversionFilterNames[i], &value);
  }
  filter_combo_->selection_changed_notify.connect([this] { filter_index_ = SelectedInt(filter_combo_); });
  format_row->AppendView(format_combo_, 0);
  format_row->AppendView(filter_combo_, 0);
  column->AppendLayout(format_row, 0);

  // The three groups side by side.
  auto* groups = new qel::HLayout();
  auto* srgb = new qel::VLayout("sRGB Layout");
  auto* address = new qel::VLayout();
  auto* inversion = new qel::VLayout();
  srgb->AppendView(MakeTitle("sRGB Mode"), 0);
  address->AppendView(MakeTitle("Address Mode"), 0);
  inversion->AppendView(MakeTitle("Inversion"), 0);
  owned_->srgb_group = qel::ObjectRef<qel::RadioButtonGroup>::Adopt(new qel::RadioButtonGroup(__FILE__, __LINE__));
  owned_->address_group = qel::ObjectRef<qel::RadioButtonGroup>::Adopt(new qel::RadioButtonGroup(__FILE__, __LINE__));
  const char* srgb_labels[] = {"none", "srgb input", "srgb output", "srgb input/output"};
  // A button's position is its mode: ReadControls casts i to ConversionSrgbMode and
  // ApplyToControls indexes with it, so the labels must keep the order of the enum. Each button
  // joins the group and, separately, the layout that places it.
  for (size_t i = 0; i < srgb_.size(); ++i) {
    srgb_[i] = CreateRadioButton(srgb_labels[i], kPoints);
    owned_->srgb_group->AddButton(srgb_[i]);
    srgb->AppendView(srgb_[i], 0);
  }
  // In the order shown; indexed by ConversionAddressMode (clamp, mirror, wrap).
  const char* address_labels[] = {"clamp", "mirror", "warp"};
  for (size_t i = 0; i < address_.size(); ++i) {
    address_[i] = CreateRadioButton(address_labels[i], kPoints);
    owned_->address_group->AddButton(address_[i]);
    address->AppendView(address_[i], 0);
  }
  // One button of each group starts active. With none active, ReadControls would leave the mode at
  // the default of ConversionJobInput.
  owned_->srgb_group->SetActiveButton(srgb_[0], false);
  owned_->address_group->SetActiveButton(address_[0], false);
  // The array is filled in two places: kPreserveExisting is made in BuildOutputColumn, the others
  // here. ReadControls and ApplyToControls use every entry without a null check, so a new index
  // needs its box made in one of the two.
  checks_[kHorizontalFlip] = MakeCheck("horizontal flip", false);
  checks_[kVerticalFlip] = MakeCheck("vertical flip", false);
  inversion->AppendView(checks_[kHorizontalFlip], 0);
  inversion->AppendView(checks_[kVerticalFlip], 0);
  groups->AppendLayout(srgb, 1);
  groups->AppendLayout(new qel::SpaceLayout(1, 1000, 1, 1), 1);
  groups->AppendLayout(address, 1);
  groups->AppendLayout(new qel::SpaceLayout(1, 1000, 1, 1), 1);
  groups->AppendLayout(inversion, 1);
  column->AppendLayout(new qel::SpaceLayout(1, 1, 4, 4), 0);
  column->AppendLayout(groups, 0);
  column->AppendLayout(new qel::SpaceLayout(1, 1, 4, 4), 0);

  auto* mip_row = new qel::HLayout();
  mip_row->SetSpaceBetweenChildren(4);
  mip_row->AppendView(MakeTitle("number of mipmap levels"), 0);
  qel::TextInputLineFramed* mips = MakeInput("0", qel::TextInputLineFramed::kInteger, "number of mipmap levels");
  mips->SetMinimumWidth(31);
  // The level count stays text all the way: ReadControls copies it into the options and
  // ApplyToControls writes it back, so an emptied field is passed on as an empty string.
  mip_input_ = mips->GetTextInput();
  mip_row->AppendView(mips, 1);
  column->AppendLayout(mip_row, 0);

  checks_[kPremultipliedAlpha] = MakeCheck("pre-multiplied alpha", false);
  checks_[kSeparateAlpha] = MakeCheck("separate alpha (DDS_ALPHA_MODE_CUSTOM)", false);
  checks_[kDx10Header] = MakeCheck("save with dx10 header", false);
  // The one check box that starts switched on.
  checks_[kUseGpu] = MakeCheck("use gpu (bc6/7)", true);
  for (CheckBoxIndex i : {kPremultipliedAlpha, kSeparateAlpha, kDx10Header, kUseGpu}) column->AppendView(checks_[i], 0);
}

// Makes the widgets for where the files go and what they are called, then the button and the
// status line. BuildView sets controls_ready_ only after this, since loading a preset writes the
// folder, the prefix, the suffix and a check box made here.
void FormatConversionDialogView::BuildOutputColumn(qel::VLayout* column) {
  column->SetTopRightBottomLeftPadding(8, 0, 0, 5);
  folder_ = new qel::FolderSelectorView(__FILE__, __LINE__);
  column->AppendView(folder_, 0);
  column->AppendLayout(new qel::SpaceLayout(1, 1, 1, 1000), 15);
  auto* names = new qel::HLayout();
  names->SetSpaceBetweenChildren(4);
  qel::TextInputLineFramed* prefix = MakeInput("", qel::TextInputLineFramed::kPlain, "prefix");
  qel::TextInputLineFramed* suffix = MakeInput("", qel::TextInputLineFramed::kPlain, "suffix");
  prefix->SetMinimumWidth(63);
  suffix->SetMinimumWidth(63);
  prefix_input_ = prefix->GetTextInput();
  suffix_input_ = suffix->GetTextInput();
  names->AppendView(prefix, 1);
  names->AppendView(suffix, 1);
  column->AppendLayout(names, 0);
  column->AppendLayout(new qel::SpaceLayout(1, 1, 1, 1000), 15);
  checks_[kPreserveExisting] = MakeCheck("preserve existing files", false);
  column->AppendView(checks_[kPreserveExisting], 0);
  column->AppendLayout(new qel::SpaceLayout(1, 1, 1, 1000), 15);
  convert_ = new qel::Button("Convert!", __FILE__, __LINE__);
  convert_->SetLabelFontSize(31);
  convert_->SetLabelItalic();
  convert_->SetMaximumWidth(200);
  convert_->clicked.connect([this](qel::Button*) { OnConvert(); });
  column->AppendView(convert_, 0);
  // One line under "Convert!": each job's outcome.
  status_ = CreateStaticTextLine("", kPoints);
  // The column gives the line its width: a new outcome then repaints the line alone, not the window.
  status_->DisableAutoWidth();
  column->AppendView(status_, 0);
}

// The prompt is built once, hidden, and shown again for each new preset, so its text and error
// line last from one use to the next unless they are cleared.
void FormatConversionDialogView::BuildPresetNamePrompt() {
  auto prompt = qel::ObjectRef<qel::Frame>::Adopt(new qel::Frame("preset name", __FILE__, __LINE__));
  prompt->SetBackgroundColor(qel::Color(0xfa191919u));
  auto* layout = new qel::VLayout();
  layout->SetContentStacking(qel::STACK_SPREAD);
  layout->SetPadding(qel::UIScaledPixels(6));
  owned_->prompt_field = new qel::TextInputLineUI("", qel::TextInputLineFramed::kPlain, "", __FILE__, __LINE__);
  qel::TextInput* input = owned_->prompt_field->GetTextInput();
  input->SetHintText("preset name", qel::Color(kPlaceholderColor));
  input->SetTextColor(qel::Color(0xff3232ffu));
  // Enter and the Ok button share one handler, so both treat an empty or refused name alike.
  input->enter_pressed.connect([this] { OnPresetNameAccepted(); });
  layout->AppendView(owned_->prompt_field, 0);
  prompt_error_ = CreateStaticTextLine("", kPoints);
  layout->AppendView(prompt_error_, 0);
  auto* buttons = new qel::HLayout();
  buttons->SetContentStacking(qel::STACK_SPREAD);
  buttons->SetSpaceBetweenChildren(4);
  auto* ok = new qel::Button("Ok", __FILE__, __LINE__);
  auto* cancel = new qel::Button("Cancel", __FILE__, __LINE__);
  ok->clicked.connect([this](qel::Button*) { OnPresetNameAccepted(); });
  cancel->clicked.connect([this](qel::Button*) { OnPresetNameCancelled(); });
  buttons->AppendView(ok, 0);
  buttons->AppendView(cancel, 0);
  layout->AppendLayout(buttons, 0);
  prompt->SetLayout(layout);
  // Centred, at most 256 x 128 and at most 128 from the top.
  prompt->geometry_request.connect([](int width, int height, qel::Geometry& rectangle, void*) {
    // For an area of 710 x 840 at UI scale 1 this gives 256 x 128 at x = (710 - 256) / 2 = 227 and
    // y = min(128, 356) = 128. In a height of 200 the centred position, 36, is the smaller and is
    // used. An area narrower than 256 is filled from edge to edge, with x = 0.
    const int32_t w = std::min(qel::UIScaledPixels(256), width), h = std::min(qel::UIScaledPixels(128), height);
    rectangle = qel::Geometry{(width - w) / 2, std::min(qel::UIScaledPixels(128), (height - h) / 2), w, h};
  });
  // Hidden before the reference is moved; after the move the prompt is reached only through
  // owned_->prompt.
  prompt->Hide();
  owned_->prompt = std::move(prompt);
}

qel::Frame* FormatConversionDialogView::GetPrompt() const { return owned_->prompt.Get(); }
qel::TextInput* FormatConversionDialogView::GetPromptInput() const { return owned_->prompt_field->GetTextInput(); }

// Needs both columns built. The format and the filter come from the members their boxes keep up to
// date, the rest from the widgets. The image itself is not set here: OnConvert's request adds it
// on the main window thread.
ConversionJobInput FormatConversionDialogView::ReadControls() const {
  ConversionJobInput o;
  o.format_index = format_index_;
  o.filter_index = filter_index_;
  // The position of the active button becomes the enum value: "srgb output" is at 2 and gives the
  // mode numbered 2.
  for (size_t i = 0; i < srgb_.size(); ++i)
    if (srgb_[i]->IsActive()) o.srgb = static_cast<ConversionSrgbMode>(i);
  for (size_t i = 0; i < address_.size(); ++i)
    if (address_[i]->IsActive()) o.address = static_cast<ConversionAddressMode>(i);
  o.horizontal_flip = checks_[kHorizontalFlip]->IsActive();
  o.vertical_flip = checks_[kVerticalFlip]->IsActive();
  o.premultiplied_alpha = checks_[kPremultipliedAlpha]->IsActive();
  o.separate_alpha = checks_[kSeparateAlpha]->IsActive();
  o.dx10_header = checks_[kDx10Header]->IsActive();
  o.use_gpu = checks_[kUseGpu]->IsActive();
  o.preserve_existing = checks_[kPreserveExisting]->IsActive();
  o.mipmaps = mip_input_->GetText();
  o.prefix = prefix_input_->GetText();
  o.suffix = suffix_input_->GetText();
  o.output_folder = folder_->GetPath();
  return o;
}

// The reverse of ReadControls; an option added to one belongs in the other too, or it would be
// lost when a preset is saved or loaded.
void FormatConversionDialogView::ApplyToControls(const ConversionJobInput& o) {
  SelectInt(format_combo_, o.format_index);
  SelectInt(filter_combo_, o.filter_index);
  // Set here as well, so that ReadControls returns the values applied whether or not the boxes
  // reported a change.
  format_index_ = o.format_index;
  filter_index_ = o.filter_index;
  // Both modes serve as array positions without a range check, so they must be values that have a
  // button.
  owned_->srgb_group->SetActiveButton(srgb_[static_cast<size_t>(o.srgb)], false);
  owned_->address_group->SetActiveButton(address_[static_cast<size_t>(o.address)], false);
  checks_[kHorizontalFlip]->SetChecked(o.horizontal_flip);
  checks_[kVerticalFlip]->SetChecked(o.vertical_flip);
  checks_[kPremultipliedAlpha]->SetChecked(o.premultiplied_alpha);
  checks_[kSeparateAlpha]->SetChecked(o.separate_alpha);
  checks_[kDx10Header]->SetChecked(o.dx10_header);
  checks_[kUseGpu]->SetChecked(o.use_gpu);
  checks_[kPreserveExisting]->SetChecked(o.preserve_existing);
  mip_input_->SetText(o.mipmaps);
  prefix_input_->SetText(o.prefix);
  suffix_input_->SetText(o.suffix);
  // The path is read with GetPath() but written through the selector's text entry.
  folder_->GetEntry()->SetText(o.output_folder);
}

// An empty string means no preset: no box yet, nothing chosen, or an item without a string value.
// The callers stop on it before they ask the store.
std::string FormatConversionDialogView::GetSelectedPresetKey() const {
  const qel::ActionItem::StoreValue* value = preset_combo_ ? preset_combo_->GetSelectedValue() : nullptr;
  if (!value || value->GetKind() != qel::ActionItem::StoreValue::kString) return "";
  return static_cast<const qel::ActionItem::StoreString*>(value)->GetString();
}

// Runs once while building and again after each deletion. The slot must be empty, or a second box
// would stand beside the first. The handler is connected before any item is added, so choices made
// by code reach OnPresetSelected as the user's do.
void FormatConversionDialogView::MakePresetCombo() {
  preset_combo_ = MakeCombo(450);
  preset_combo_->SetHintText("Conversion preset", qel::Color(kPlaceholderColor));
  preset_combo_->selection_changed_notify.connect([this] { OnPresetSelected(); });
  preset_slot_->AppendView(preset_combo_, 0);
}

// Expects a preset the store already has. Choosing the new row runs OnPresetSelected, which would
// ignore a key unknown to the store; for a known one it loads the file and remembers the key.
void FormatConversionDialogView::AddPresetItem(const ConversionPresetEntry& entry) {
  preset_items_.push_back(entry);
  const qel::ActionItem::StoreString value(entry.key);
  preset_combo_->AddItem(entry.name, &value);
  preset_combo_->SetSelectedIndex(preset_combo_->FindItem(&value));
}

void FormatConversionDialogView::LoadPresetFile(const std::string& key) {
  // While the window is built the presets are listed before the controls they set exist.
  if (!controls_ready_) return;
  Json::Value document;
  if (!store_->Load(key, &document)) return;
  // Reached only when the file was read; after a failed load both current_preset_ and the controls
  // stay as they were.
  current_preset_ = document;
  // The options start from what the window shows, so a value that ApplyConversionPreset leaves
  // alone keeps its present setting. When it returns false, no control changes.
  ConversionJobInput options = ReadControls();
  if (ApplyConversionPreset(document, &options)) ApplyToControls(options);
}

// Called for the user's choices and for those made by code: while the list is filled, after a new
// preset and after a deletion.
void FormatConversionDialogView::OnPresetSelected() {
  const std::string key = GetSelectedPresetKey();
  if (key.empty() || !store_->Has(key)) return;
  LoadPresetFile(key);
  if (built_) DravolithConfig::GetInstance()->SetString(kSettingsSection, "active", key);
}

void FormatConversionDialogView::ShowPrompt(bool take_focus) {
  // The prompt is reused, so the reason for an earlier refusal is removed before it appears again.
  prompt_error_->SetText("");
  owned_->prompt->ShowModal();
  if (take_focus)
    if (qel::WindowCompositor* compositor = qel::GetWindowCompositor())
      compositor->SetKeyFocusArea(GetPromptInput(), qel::KEY_NAV_NONE);
}

void FormatConversionDialogView::HidePrompt() { owned_->prompt->Hide(); }

void FormatConversionDialogView::OnNewPreset() { ShowPrompt(true); }

// Ends in one of three ways: an empty name closes the prompt like Cancel, a refused name keeps it
// open, and an accepted one closes it and makes the new preset the chosen one.
void FormatConversionDialogView::OnPresetNameAccepted() {
  const std::string name = GetPromptInput()->GetText();
  if (name.empty()) {
    HidePrompt();
    return;
  }
  std::string error;
  // The new preset takes the options as the window shows them now, with a fresh GUID as text and
  // the current clock reading. An empty key is the sign of failure, and the reason is then in
  // error.
  const std::string key =
      store_->Create(name, ReadControls(), qel::GuidToString(qel::CreateGuid()), ReadConversionPresetClock(), &error);
  if (key.empty()) {
    // The prompt stays open with the reason, so the name can be mended.
    prompt_error_->SetText(error);
    return;
  }
  HidePrompt();
  // Cleared so the next New Preset starts with an empty field. Then the item is added, after
  // Create, because choosing it asks the store for its key.
  GetPromptInput()->ClearText();
  AddPresetItem({name, key});
}

void FormatConversionDialogView::OnPresetNameCancelled() {
  HidePrompt();
  if (!GetPromptInput()->GetText().empty()) GetPromptInput()->ClearText();
}

// Overwrites the chosen preset with the window's present options under the same key, so the list
// needs no change.
void FormatConversionDialogView::OnSavePreset() {
  const std::string key = GetSelectedPresetKey();
  if (key.empty() || !store_->Has(key)) return;
  store_->Save(key, ReadControls(), ReadConversionPresetClock());
}

// Removes the preset from the store, then from preset_items_, and then rebuilds the combo box from
// what is left, so all three agree again before a new choice is made.
void FormatConversionDialogView::OnDeletePreset() {
  const std::string key = GetSelectedPresetKey();
  if (key.empty() || !store_->Has(key)) return;
  store_->Delete(key);
  // The position is kept after the erase, to choose a neighbour. With A, B, C and B deleted it is
  // 1, where C now stands; with C deleted it is 2, and the minimum with the last position, 1,
  // chooses B.
  size_t index = 0;
  while (index < preset_items_.size() && preset_items_[index].key != key) ++index;
  if (index < preset_items_.size()) preset_items_.erase(preset_items_.begin() + static_cast<std::ptrdiff_t>(index));
  // The combo box cannot drop an item: a new one takes its place with the entries that remain.
  preset_slot_->Clear();
  MakePresetCombo();
  // Refilled in the order of preset_items_, so the position found above is also the row in the new
  // box.
  for (const ConversionPresetEntry& entry : preset_items_) {
    const qel::ActionItem::StoreString value(entry.key);
    preset_combo_->AddItem(entry.name, &value);
  }
  if (preset_items_.empty()) {
    preset_combo_->SetSelectedIndex(0);
    // Written directly, because no item is left whose choice would write it through
    // OnPresetSelected.
    if (built_) DravolithConfig::GetInstance()->SetString(kSettingsSection, "active", "standard");
    return;
  }
  // The next entry takes the place, else the one before; choosing it writes `active`.
  preset_combo_->SetSelectedIndex(static_cast<int32_t>(std::min(index, preset_items_.size() - 1)));
}

// Runs on the dialog's thread and returns before the job is done. The options are read here, as
// the widgets belong to this thread, and moved into the request; later changes in the window don't
// affect a job already asked for.
void FormatConversionDialogView::OnConvert() {
  ConversionJobInput input = ReadControls();
  ImageController* caller = GetCaller();
  // Without a format, a filter or a controller nothing starts, and the status line keeps its text.
  if (input.format_index < 0 || input.filter_index < 0 || !caller) return;
  status_->SetText("converting...");
  // Counted up here and down in ShowOutcome, both on the dialog's thread, so no lock is needed.
  // Every path that gives up in the request below must therefore still call report.
  ++running_jobs_;
  // The current item is the main window's: it is taken there, and the job starts there; the outcome comes
  // back to this window's thread.
  std::weak_ptr<DialogLink> weak = owned_->link;
  // May be called from any thread, as the link allows that. The weak pointer keeps a long job from
  // holding the link alive; if the link or the view is gone by then, the outcome is dropped.
  auto report = [weak](const ConversionJobOutcome& outcome) {
    if (auto link = weak.lock()) {
      // The outcome is captured by value, since the call runs later on the other thread. The cast
      // holds because this dialog's factory makes no other kind of view.
      link->PostToDialog([outcome](DialogView& view) {
        static_cast<FormatConversionDialogView&>(view).ShowOutcome(outcome);
      });
    }
  };
  // Doesn't capture the view, which belongs to the dialog's thread; results go back through report
  // alone. The lambda is mutable because the item is written into its copy of the options, which
  // is then moved into the job.
  owned_->link->Post([caller, input = std::move(input), report]() mutable {
    TakeConversionItem(*caller, &input);
    if (!input.item) {
      ConversionJobOutcome outcome;
      outcome.message = "No image is open.";
      report(outcome);
      return;
    }
    // This runs on the main window thread, so that is the thread handed to the job. report is
    // passed without a move, as it is needed again if the start fails.
    if (!StartConversionJob(qel::GetCurrentWindowThread(), std::move(input), report)) {
      ConversionJobOutcome outcome;
      outcome.message = "The conversion worker did not start.";
      report(outcome);
    }
  });
}

// Several jobs may be under way; the line shows the outcome that came last. The check keeps the
// count from going below zero.
void FormatConversionDialogView::ShowOutcome(const ConversionJobOutcome& outcome) {
  if (running_jobs_ > 0) --running_jobs_;
  if (outcome.succeeded) {
    // Success is judged by the transcript too: without a "writing" line there is no path to show,
    // and the text says that nothing was written.
    const std::string path = WrittenPath(outcome.transcript);
    status_->SetText(path.empty() ? "Nothing was written." : path);
  } else {
    status_->SetText(outcome.message.empty() ? "The conversion failed." : outcome.message);
  }
}

// The window is not modal, so the main window stays usable and its current item may change while
// this one is open; the item is therefore taken at each conversion. An empty preset_folder selects
// the default folder, worked out here, when the frame is made, and not when the window first
// appears.
FormatConversionDialog::FormatConversionDialog(ImageController* caller, std::string preset_folder)
    : DialogFrame(caller,
                  {.thread_title = "BC Conversion",
                   .modal = false,
                   .centred_when_shown_again = false,
                   .width = 710,
                   .height = 840,
                   .title_text = kFormatConversionTitle,
                   .content_inset = 1,
                   .escape_hides = true,
                   .event_names = {"{Help Dialog Frame: Cancel}"}},
                  [folder = preset_folder.empty() ? GetConversionPresetFolder() : std::move(preset_folder)](
                      ImageController* c, std::shared_ptr<DialogLink> l) {
                    // The folder is copied, not moved, so the factory still holds it after making
                    // a view.
                    return new FormatConversionDialogView(c, std::move(l), folder);
                  }) {}

}  // namespace dravolith
