/*
 * Builds the form that starts a new composition, checks its answers and hands them to the image
 * controller. The view lives on the dialog's own thread: its edit handlers enable or disable "Ok",
 * and OnOk checks the name and the folder before it copies the answers into a NewCompositionInfo.
 * That copy crosses to the main thread as a posted request, queued behind the one that hides the
 * window. When a dialog that is already running is shown again, Suggest is posted back to the view
 * to refill the folder and a free name.
 */
#include "Dialogs/CreateVorrelCompositorDialog.h"

#include <filesystem>
#include <system_error>

#include "Dialogs/OptionWidgets.h"
#include "Documents/ImageController.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace dravolith {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kPoints = 12;
// The folder picker's identity: it reopens where it was last used.
constexpr qel::GuidBytes kPickerGuid = {0x8E, 0x9A, 0x1D, 0x39, 0x16, 0x9C, 0x48, 0x41,
                                        0xA3, 0x31, 0xC8, 0x7B, 0x84, 0x0D, 0xE6, 0x58};


qel::TextInputLineFramed* MakeField() {
  return new qel::TextInputLineUI("", qel::TextInputLineFramed::kPlain, "", __FILE__, __LINE__);
}

// A row of the form: its label, then what follows.
qel::HLayout* MakeRow(qel::VLayout* form, const char* label) {
  auto* row = new qel::HLayout();
  row->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  // A null label leaves the row without a label column. An empty string still makes one of 90
  // units, so the status line starts level with the fields.
  if (label) {
    qel::StaticTextLine* text = CreateStaticTextLine(label, kPoints);
    text->SetFixedWidth(qel::UIScaledPixels(90));
    row->AppendView(text, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  }
  form->AppendLayout(row, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  return row;
}

// Runs the handler on either signal of the field's inner TextInput. Each connection holds its own
// copy of the handler, and the second drops the argument that text_set passes.
void WatchText(qel::TextInputLineFramed* field, std::function<void()> handler) {
  field->GetTextInput()->text_edited.connect(handler);
  field->GetTextInput()->text_set.connect([handler](qel::TextInput*) { handler(); });
}

}  // namespace

// Looks only at entries directly inside the folder, not in its subfolders. The error_code
// overloads report trouble instead of throwing: when the folder is missing or cannot be opened,
// the loop never starts and the answer is false, so such a name counts as free.
bool FolderHoldsComposition(const std::string& folder, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator it(fs::path(folder) / name, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == kCompositionDotExtension && it->is_regular_file(error)) return true;
  }
  return false;
}

// Counts up from 0 until a name is free. With a composition file in VorrelCompositor0 and none in
// VorrelCompositor1, the result is "VorrelCompositor1", even if that second folder exists and
// holds other files.
std::string SuggestCompositionName(const std::string& folder) {
  for (int n = 0;; ++n) {
    const std::string name = kSuggestedCompositionName + std::to_string(n);
    if (!FolderHoldsComposition(folder, name)) return name;
  }
}

CreateVorrelCompositorView::CreateVorrelCompositorView(ImageController* caller, std::shared_ptr<DialogLink> link)
    : DialogView(caller, std::move(link)) {
  qel::VLayout* layout = GetLayout();
  layout->SetContentStacking(qel::STACK_START);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  layout->SetPadding(qel::UIScaledPixels(2));
  auto* form = new qel::VLayout();
  form->SetContentStacking(qel::STACK_START);
  form->SetPadding(qel::UIScaledPixels(4));
  form->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  layout->AppendLayout(form, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);

  name_ = MakeField();
  MakeRow(form, "Name:")->AppendView(name_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  status_ = CreateStaticTextLine("", 1);
  status_->SetFontStyleItalic();
  status_->SetFontSize(13);
  status_->SetTextColor(qel::Color(1.0f, 0.0f, 0.0f, 1.0f));
  MakeRow(form, "")->AppendView(status_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);

  folder_ = MakeField();
  browse_ = new qel::Button("Browse...", __FILE__, __LINE__);
  browse_->SetFixedWidth(80);
  qel::HLayout* folder_row = MakeRow(form, "Folder:");
  folder_row->AppendView(folder_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  folder_row->AppendView(browse_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);

  description_ = MakeField();
  MakeRow(form, "Description:")->AppendView(description_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  author_ = MakeField();
  MakeRow(form, "Author:")->AppendView(author_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);

  empty_ = CreateCheckBox("Empty Composition", kPoints);
  qel::HLayout* empty_row = MakeRow(form, nullptr);
  empty_row->AppendView(empty_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  empty_row->AddSpace(0, 1);
  empty_row->AppendView(CreateStaticTextLine("Empty composition", kPoints), 0, qel::MINOR_POSITION_CENTER,
                        qel::MINOR_SIZE_FULL, 100.0f);

  ok_ = new qel::Button("Ok", __FILE__, __LINE__);
  cancel_ = new qel::Button("Cancel", __FILE__, __LINE__);
  ok_->SetFixedWidth(64);
  cancel_->SetFixedWidth(64);
  qel::HLayout* buttons = MakeRow(form, nullptr);
  buttons->SetSpaceBetweenChildren(qel::UIScaledPixels(6));
  buttons->AppendView(ok_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  buttons->AppendView(cancel_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);

  picker_.AddFilter("All files", "*.*");
  picker_.SetClientGuid(kPickerGuid);

  // The handlers touch the status line, "Ok" and the picker, so they are connected once all of
  // these exist. Suggest comes last, as it fills the fields the handlers watch.
  WatchText(name_, [this] { OnNameEdited(); });
  WatchText(folder_, [this] { OnFolderEdited(); });
  browse_->clicked.connect([this](qel::Button*) { OnBrowse(); });
  ok_->clicked.connect([this](qel::Button*) { OnOk(); });
  cancel_->clicked.connect([this](qel::Button*) { OnCancel(); });
  Suggest();
}

CreateVorrelCompositorView::~CreateVorrelCompositorView() = default;

// Keeps the picker's folder in last_folder_, which OnFolderEdited falls back to, and searches that
// same folder for a free name. "Ok" is enabled after both texts are set, so this outcome stands
// whatever the edit handlers did in between.
void CreateVorrelCompositorView::Suggest() {
  last_folder_ = picker_.GetCurrentFolder();
  folder_->GetTextInput()->SetText(last_folder_);
  name_->GetTextInput()->SetText(SuggestCompositionName(last_folder_));
  ok_->Enable();
}

void CreateVorrelCompositorView::SetStatus(const std::string& text) { status_->SetText(text); }

// An empty name disables "Ok". Any edit also clears the status line, since a message about the
// previous name no longer applies.
void CreateVorrelCompositorView::OnNameEdited() {
  if (name_->GetText().empty()) {
    ok_->Disable();
  } else if (!ok_->IsEnabled()) {
    ok_->Enable();
  }
  if (!status_->GetText().empty()) SetStatus("");
}

// An empty text or a path that is not an existing directory disables "Ok" and points the picker
// back at the last suggested folder. The error_code overload keeps a path that cannot be examined
// from throwing while the user is still typing.
void CreateVorrelCompositorView::OnFolderEdited() {
  const std::string folder = folder_->GetText();
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) {
    if (ok_->IsEnabled()) ok_->Disable();
    picker_.SetDefaultPath(last_folder_);
    return;
  }
  if (ok_->IsEnabled()) return;
  ok_->Enable();
  picker_.SetDefaultPath(folder);
}

// Without a graphics display on this thread the picker opens with no owner window (handle 0). When
// the picker returns false, the folder field keeps its text.
void CreateVorrelCompositorView::OnBrowse() {
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  if (!qel::RunFolderDialog(display ? display->GetWindowHandle() : 0, picker_)) return;
  folder_->GetTextInput()->SetText(picker_.GetPath());
}

void CreateVorrelCompositorView::OnOk() {
  const std::string name = name_->GetText();
  const std::string folder = folder_->GetText();
  const auto focus_name = [this] {
    if (qel::WindowCompositor* compositor = qel::GetWindowCompositor()) {
      compositor->SetKeyFocusArea(name_->GetTextInput(), qel::KEY_NAV_NONE);
    }
  };
  // The name is checked before it is joined to the folder. A refused name leaves the window open,
  // with its message shown and the key focus back in the name field.
  if (!IsCompositionName(name)) {
    SetStatus(kInvalidNameStatus);
    focus_name();
    return;
  }
  // Joined to an empty folder, the name would be a relative path, and the check below would look
  // in the working directory.
  if (folder.empty()) return;
  if (FolderHoldsComposition(folder, name)) {
    focus_name();
    SetStatus(kProjectExistsStatus);
    return;
  }
  SetStatus("");
  // The fields are read into info before ClearFields empties them further down.
  NewCompositionInfo info;
  info.name = name;
  info.folder = folder;
  info.author = author_->GetText();
  info.description = description_->GetText();
  info.empty_composition = empty_->IsActive() ? 1 : 0;
  // Requests run in the order they were posted, so the window is hidden before CreateComposition
  // starts.
  GetLink().RequestHide();
  ClearFields();
  // The main thread takes its own copy: nothing of this thread's is read there.
  ImageController* caller = GetCaller();
  GetLink().Post([caller, info] {
    if (caller) caller->CreateComposition(info);
  });
  GetLink().SignalEvent(CreateVorrelCompositorDialog::kOkEvent);
}

// Leaves nothing of this composition for the next showing. Suggest refills only the name and the
// folder, so the description and author start blank and the box unchecked.
void CreateVorrelCompositorView::ClearFields() {
  for (qel::TextInputLineFramed* field : {name_, description_, author_, folder_}) field->GetTextInput()->ClearText();
  empty_->SetChecked(0);
}

// Empties the form, asks the main thread to hide the window and signals the cancel event. Nothing
// reaches the image controller.
void CreateVorrelCompositorView::OnCancel() {
  ClearFields();
  GetLink().RequestHide();
  GetLink().SignalEvent(CreateVorrelCompositorDialog::kCancelEvent);
}

// The order of event_names must match kCancelEvent (0) and kOkEvent (1), because events are
// signalled by index. Index 0 must stay the cancel event: DialogView::OnKey signals it for Escape.
// The factory runs later, on the dialog's thread, when the window is first made.
CreateVorrelCompositorDialog::CreateVorrelCompositorDialog(ImageController* caller)
    : DialogFrame(caller,
                  {.thread_title = "Create Vorrel Compositor",
                   .modal = true,
                   .centred_when_shown_again = true,
                   .width = 660,
                   .height = 280,
                   .title_text = "Create Vorrel Compositor",
                   .content_inset = 10,
                   .escape_hides = true,
                   .event_names = {"{Create Vorrel Compositor Dialog: Cancel}", "{Create Vorrel Compositor Dialog: Ok}"}},
                  [](ImageController* c, std::shared_ptr<DialogLink> l) {
                    return new CreateVorrelCompositorView(c, std::move(l));
                  }) {}

void CreateVorrelCompositorDialog::Show() {
  // Read before DialogFrame::Show, which may start the window and so change the answer. A new
  // window needs no call here, because the view's constructor already runs Suggest.
  const bool shown_before = IsRunning();
  DialogFrame::Show();
  // Suggest touches widgets of the dialog's thread, so it is posted there rather than called. The
  // cast holds because this dialog's factory makes only CreateVorrelCompositorView.
  if (shown_before) PostToDialog([](DialogView& view) { static_cast<CreateVorrelCompositorView&>(view).Suggest(); });
}

}  // namespace dravolith
