/*
 * Provides small modal dialogs that share one frame: a title row with a close cross above a column
 * of content. A derived constructor fills that column from top to bottom with AddField, AddMessage
 * and AddButtons, so the order of the calls is the order on screen. Show loads the fields, keeps
 * the item weakly and ends in ShowGrabbed, which takes keyboard and pointer. Ok runs the derived
 * Apply, which checks its input where a name has to be valid, calls Release to hide the frame and
 * drop the grabs, and then acts on the item if it still exists. Cancel and the cross go through
 * Close, which discards the input.
 */
#include "Dialogs/CompositorDialogs.h"

#include <algorithm>
#include <vector>

#include <sigc++/functors/mem_fun.h>

#include "Common/PixelPicture.h"
#include "Composition/CompositionFolder.h"
#include "Composition/DravContext.h"
#include "Dialogs/CreateVorrelCompositorDialog.h"
#include "Documents/ImageController.h"
#include "Documents/ProceduralImageItem.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/NonClientControl.h"
#include "QelCore/Clipboard.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace dravolith {
namespace {

constexpr int32_t kMaxWidth = 384;
constexpr int32_t kMaxHeight = 200;
constexpr int32_t kWidthMargin = 40;
constexpr int32_t kHeightMargin = 80;
constexpr int32_t kRowGap = 8;
// 0.8 x the 12-point interface font.
constexpr int32_t kMessagePixels = 13;


// The strokes run between fixed corners, (1, 1) to (7, 7) and (1, 7) to (7, 1), so they don't
// follow kCloseIconSide; a different side needs new coordinates.
std::vector<uint8_t> DrawSmallCross() {
  PixelPicture picture(CompositorDialog::kCloseIconSide, CompositorDialog::kCloseIconSide);
  picture.Line(1, 1, 7, 7);
  picture.Line(1, 7, 7, 1);
  return picture.Dump();
}

// The gap is used as given, so a caller scales it first, as AddButtons does.
qel::HLayout* CentredRow(int32_t gap) {
  auto* row = new qel::HLayout();
  row->SetContentStacking(qel::STACK_CENTER);
  row->SetSpaceBetweenChildren(gap);
  row->SetPadding(0);
  return row;
}

}  // namespace

// Takes the preferred size, or the window less its margins where that is smaller, and centres it.
// At scale 1 a 1000x600 window gives 384x200 at (308, 200), and a 300x100 window gives 260x20 at
// (20, 40). At scale 2 the 1000x600 window gives 768x400 at (116, 100). A window smaller than a
// margin gives 0 for that side, not a negative size.
qel::Geometry PlaceCompositorDialog(int32_t window_width, int32_t window_height, float scale) {
  const auto scaled = [scale](int32_t pixels) { return static_cast<int32_t>(static_cast<float>(pixels) * scale); };
  const int32_t width = std::max(0, std::min(scaled(kMaxWidth), window_width - scaled(kWidthMargin)));
  const int32_t height = std::max(0, std::min(scaled(kMaxHeight), window_height - scaled(kHeightMargin)));
  return qel::Geometry{(window_width - width) / 2, (window_height - height) / 2, width, height};
}

// Only the part behind the last dot is compared, and case counts. A name with no dot, or with some
// other ending, is kept whole and gets the extension behind it, so "brick" becomes "brick." plus
// the extension.
std::string PastedLayerPath(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && name.compare(dot + 1, std::string::npos, kLayerFileExtension) == 0) return name;
  return name + "." + kLayerFileExtension;
}

// ---- The frame every dialog shares ----

CompositorDialog::CompositorDialog(const std::string& title, int32_t label_width, int32_t label_gap)
    : label_width_(label_width), label_gap_(label_gap) {
  // Adopt takes over the reference that the new frame starts with; the destructor gives it up
  // again. The frame is hidden at once, so that constructing a dialog doesn't show it.
  frame_ = qel::ObjectRef<qel::Frame>::Adopt(new qel::Frame(std::string(), __FILE__, __LINE__));
  frame_->Hide();
  frame_->SetBackgroundColor(qel::Color(kBackground));
  // The frame asks for its geometry through this signal, so size and position are worked out from
  // the window as it is at that moment and not stored here.
  frame_->geometry_request.connect(sigc::mem_fun(*this, &CompositorDialog::OnGeometryRequested));

  auto* outer = new qel::VLayout();
  outer->SetPadding(qel::UIScaledPixels(2));
  qel::HLayout* title_row = CentredRow(0);
  auto* title_text = new qel::StaticTextLine(title, __FILE__, __LINE__);
  title_text->SetTextColor(qel::Color(kTitleColour));
  title_text->SetTextAlignmentCenter();
  title_text->SetInsensitive();
  title_text->DisableKeyFocus();
  title_row->AppendView(title_text, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  close_ = new qel::NonClientControl(__FILE__, __LINE__);
  const std::vector<uint8_t> cross = DrawSmallCross();
  close_->SetImage(cross.data(), cross.size());
  close_->SetFixedSize(kCloseIconSide, kCloseIconSide);
  close_->SetColor(qel::Color(kBackground));
  close_->DisableKeyFocus();
  // The cross does the same as Cancel: the input is dropped and Apply isn't run.
  close_->mouse_click_notify.connect([this] { Close(); });
  title_row->AppendView(close_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN, 100.0f);
  outer->AppendLayout(title_row, 0);

  // Starts empty. The derived constructors fill it through the Add methods, which need it to
  // exist, and it takes the height that the title row leaves.
  content_ = new qel::VLayout();
  content_->SetPadding(qel::UIScaledPixels(4));
  content_->SetContentStacking(qel::STACK_SPREAD);
  outer->AppendLayout(content_, 1);
  frame_->SetLayout(outer);
}

// Release comes first because it needs the frame to hide it and to name it when the grabs are
// given back.
CompositorDialog::~CompositorDialog() {
  Release();
  frame_.Release();
}

bool CompositorDialog::IsShown() const { return frame_->IsVisible(); }

// Without a window thread or a display the proposed geometry stays as it came in.
void CompositorDialog::OnGeometryRequested(int, int, qel::Geometry& geometry, void*) {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay()) return;
  const qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  // The client offset is added once for each side: a client width of 1000 with an offset of 10 is
  // centred as 1020.
  geometry = PlaceCompositorDialog(display->GetWindowWidth() + 2 * display->GetClientOffsetX(),
                                   display->GetWindowHeight() + 2 * display->GetClientOffsetY(), qel::UIScale());
}

// Appends a gap and then a row of label, gap and field. The label has the same fixed width in each
// row of a dialog, so the fields line up, and the field takes the rest of the row.
qel::TextInputLineUI* CompositorDialog::AddField(const std::string& label, const std::string& hint) {
  content_->AppendLayout(new qel::SpaceLayout(qel::UIScaledPixels(kRowGap)), 0);
  auto* row = new qel::HLayout();
  row->SetPadding(0);
  row->SetSpaceBetweenChildren(0);
  auto* text = new qel::StaticTextLine(label, __FILE__, __LINE__);
  text->SetFontStyleItalic();
  text->SetTextColor(qel::Color(kLabelColour));
  text->SetTextAlignmentRight();
  text->SetFixedWidth(qel::UIScaledPixels(label_width_));
  row->AppendView(text, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  row->AppendLayout(new qel::SpaceLayout(qel::UIScaledPixels(label_gap_), qel::UIScaledPixels(label_gap_), 1, 1), 0);
  auto* field = new qel::TextInputLineUI("", qel::TextInputLineFramed::kPlain, hint, __FILE__, __LINE__);
  row->AppendView(field, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  content_->AppendLayout(row, 0);
  // Close clears the fields listed here; a field made without AddField would keep its text.
  fields_.push_back(field);
  return field;
}

// The line starts empty and is filled by Apply when it refuses a name. It isn't in the list that
// Close clears, so each Show that uses one resets it.
qel::StaticTextLine* CompositorDialog::AddMessage() {
  auto* message = new qel::StaticTextLine("", __FILE__, __LINE__);
  message->SetFontStyleItalic();
  message->SetTextColor(qel::Color(1.0f, 0.0f, 0.0f, 1.0f));
  message->SetFontSize(kMessagePixels);
  message->SetInsensitive();
  content_->AppendView(message, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  return message;
}

// Creates the Ok button, so a derived constructor has to call this before it uses GetOkButton.
void CompositorDialog::AddButtons() {
  content_->AppendLayout(new qel::SpaceLayout(qel::UIScaledPixels(kRowGap)), 0);
  qel::HLayout* row = CentredRow(qel::UIScaledPixels(2));
  ok_ = new qel::StyledButton("Ok", __FILE__, __LINE__);
  cancel_ = new qel::StyledButton("Cancel", __FILE__, __LINE__);
  for (qel::StyledButton* button : {ok_, cancel_}) {
    button->SetFixedWidth(qel::UIScaledPixels(kButtonWidth));
    row->AppendView(button, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN, 100.0f);
  }
  // Ok doesn't hide the dialog by itself. Apply decides that, which lets it keep the dialog open
  // after a refused name.
  ok_->clicked_notify.connect([this] { Apply(); });
  cancel_->clicked_notify.connect([this] { Close(); });
  content_->AppendLayout(row, 0);
}

// Without a compositor the frame is shown but nothing is raised, grabbed or focused.
void CompositorDialog::ShowGrabbed(qel::Area* focus) {
  frame_->ShowModal();
  qel::WindowCompositor* compositor = qel::GetWindowCompositor();
  if (!compositor) return;
  // Frames made later (the bars) stand in front until the dialog comes forward.
  compositor->RaiseFrame(frame_.Get());
  compositor->GrabKeyboard(frame_.Get());
  compositor->GrabPointer(frame_.Get());
  // The grab made the frame the mouse owner, which would swallow the first press on a field or a button.
  compositor->SetMouseOwnerArea(nullptr);
  // Set last, after the grabs and the reset of the mouse owner. Null makes no focus request, as in
  // Composition Info.
  if (focus) compositor->SetKeyFocusArea(focus, qel::KEY_NAV_NONE);
}

// Leaves the text in the fields, which is why Apply can still read them afterwards. It can run
// twice for one showing, first from Apply or Close and again from the destructor.
void CompositorDialog::Release() {
  if (!frame_) return;
  frame_->Hide();
  if (qel::WindowCompositor* compositor = qel::GetWindowCompositor()) {
    compositor->UngrabKeyboard(frame_.Get());
    compositor->UngrabPointer(frame_.Get());
  }
}

void CompositorDialog::Close() {
  Release();
  for (qel::TextInputLineUI* field : fields_) ClearField(field);
}

void CompositorDialog::ClearField(qel::TextInputLineUI* field) {
  if (!field->GetText().empty()) field->GetTextInput()->ClearText();
}

// The focus goes to the text input inside the field, since that is the area that takes the typing.
void CompositorDialog::Focus(qel::TextInputLineUI* field) {
  if (qel::WindowCompositor* compositor = qel::GetWindowCompositor()) {
    compositor->SetKeyFocusArea(field->GetTextInput(), qel::KEY_NAV_NONE);
  }
}

// ---- Composition Info ----

CompositionInfoDialog::CompositionInfoDialog() : CompositorDialog("Composition Info", 80, 2) {
  description_ = AddField("description:", "");
  author_ = AddField("author:", "");
  AddButtons();
}

// Both fields are overwritten from the item, so text left from an earlier showing doesn't come
// back. A null item leaves the dialog as it is.
void CompositionInfoDialog::Show(const std::shared_ptr<ProceduralImageItem>& item) {
  if (!item) return;
  item_ = item;
  description_->GetTextInput()->SetText(item->composition_description_);
  author_->GetTextInput()->SetText(item->composition_author_);
  ShowGrabbed(nullptr);
}

// Neither text is checked, so the dialog can close first. If the item has gone since Show, the
// input is dropped.
void CompositionInfoDialog::Apply() {
  Release();
  if (const std::shared_ptr<ProceduralImageItem> item = item_.lock()) {
    item->SetCompositionInfo(description_->GetText(), author_->GetText());
  }
}

// ---- Shader Pass Info ----

ShaderPassInfoDialog::ShaderPassInfoDialog() : CompositorDialog("Shader Pass Info", 56, 2) {
  name_ = AddField("name:", "");
  shader_ = AddField("shader:", "");
  message_ = AddMessage();
  AddButtons();
  // The first edit after a refused name takes the message away.
  name_->GetTextInput()->text_edited.connect([this] {
    if (!message_->GetText().empty()) message_->SetText("");
  });
}

// Needs a current pass as well as an item; without one the dialog isn't shown.
void ShaderPassInfoDialog::Show(const std::shared_ptr<ProceduralImageItem>& item) {
  if (!item || !item->current_pass_) return;
  item_ = item;
  message_->SetText("");
  name_->GetTextInput()->SetText(item->current_pass_->name_);
  shader_->GetTextInput()->SetText(item->current_pass_->description_);
  ShowGrabbed(name_->GetTextInput());
}

void ShaderPassInfoDialog::Apply() {
  const std::shared_ptr<ProceduralImageItem> item = item_.lock();
  // The pass is looked up again at Ok, not remembered from Show. An unchanged name skips the check
  // below, so the description of a pass can be edited even if its present name wouldn't be
  // accepted.
  const std::shared_ptr<ShaderPass> pass = item ? item->current_pass_ : nullptr;
  // The name becomes the pass's folder in the composition.
  if (pass && name_->GetText() != pass->name_ && !IsCompositionName(name_->GetText())) {
    // Returning before Release keeps the dialog, its grabs and the typed text, with the focus back
    // on the name.
    message_->SetText(kInvalidNameStatus);
    Focus(name_);
    return;
  }
  Release();
  if (!pass) return;
  // The description goes first and the name second, the reverse of the order of the fields. The
  // signal follows, once the item has been given both.
  item->SetShaderPassInfo(shader_->GetText(), name_->GetText());
  applied.emit(pass);
}

// ---- Create Layer From Clipboard ----

CreateLayerFromClipboardDialog::CreateLayerFromClipboardDialog(ImageController* controller)
    : CompositorDialog("Create Layer From Clipboard", 80, 4), controller_(controller) {
  file_name_ = AddField("layer file", "file name");
  message_ = AddMessage();
  AddButtons();
  // An empty name can't be applied, so Ok starts disabled and OnFileNameEdited enables it.
  GetOkButton()->Disable();
  // Typing, text set by code and the end of editing all lead to the same handler, so the state of
  // Ok follows the text however it changed.
  qel::TextInput* input = file_name_->GetTextInput();
  input->text_edited.connect([this] { OnFileNameEdited(); });
  input->text_set.connect([this](qel::TextInput*) { OnFileNameEdited(); });
  input->editing_finished.connect([this](qel::TextInput*) { OnFileNameEdited(); });
}

void CreateLayerFromClipboardDialog::Show(const std::shared_ptr<ProceduralImageItem>& item) {
  if (!item) return;
  item_ = item;
  ClearField(file_name_);
  message_->SetText("");
  // Done here as well because ClearField skips a field that is already empty, so no signal can be
  // counted on to disable Ok.
  GetOkButton()->Disable();
  ShowGrabbed(file_name_->GetTextInput());
}

// Only looks at whether there is text; whether the name is acceptable is decided in Apply.
void CreateLayerFromClipboardDialog::OnFileNameEdited() {
  qel::StyledButton* ok = GetOkButton();
  if (file_name_->GetText().empty()) {
    ok->Disable();
  } else if (!ok->IsEnabled()) {
    ok->Enable();
  }
  if (!message_->GetText().empty()) message_->SetText("");
}

// The name is checked while the dialog is still up, so it can be corrected. The clipboard is read
// only after that, at Ok and not at Show, so text copied in between counts.
void CreateLayerFromClipboardDialog::Apply() {
  const std::string name = file_name_->GetText();
  if (!IsCompositionName(name)) {
    message_->SetText(kInvalidNameStatus);
    Focus(file_name_);
    return;
  }
  Release();
  const std::shared_ptr<ProceduralImageItem> item = item_.lock();
  const std::string text = qel::GetClipboardText();
  // With no text, item or controller, the dialog just closes without a message.
  if (text.empty() || !item || !controller_) return;
  // A text of exactly kMaxPassSourceBytes passes; one byte more is refused. The controller shows
  // the message because the dialog, with its own message line, is already hidden.
  if (text.size() > kMaxPassSourceBytes) {
    qel::LogPrintf(1, "[CreateLayerFromClipboardDialog::Apply] The clipboard's %zu bytes are more than a pass "
                      "source may hold.", text.size());
    controller_->ShowMessage("The clipboard's text is too large for a pass source.");
    return;
  }
  // The name is passed as typed, and the path separately with the extension ensured.
  controller_->CompileShaderSource(item, name, text, PastedLayerPath(name), ShaderPassTarget::AddToItem);
}

}  // namespace dravolith
