/*
 * Builds and runs a tab for editing a procedural image: the current shader pass's input page in
 * one pane, the pass list, buffer size fields and buttons in the other. Build creates the widgets
 * and must run before SetItem binds an item. Fill then makes a page and a list entry for each
 * pass, and runs again when the item reports changed passes. List events bring a pass back as an
 * untyped payload for selecting, moving, removing, editing or wiring. Wiring, inputs and sizes
 * report their edits through MarkModified, which redraws the canvas and flags the item unsaved.
 */
#include "Panels/CompositorPanel.h"

#include <sigc++/functors/mem_fun.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/ItemListView.h"
#include "Panels/PassInputPanel.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/HSplitter.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/TextureArea.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileDialogs.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {
namespace {

// TextureLimit falls back to this when no OpenGL device can be asked or it reports no limit.
constexpr int32_t kUnknownTextureLimit = 16384;


// The cast is unchecked. It holds because Fill gives the list nothing but ShaderPass pointers as
// payloads, and the result shares ownership with the payload.
std::shared_ptr<ShaderPass> PassOf(const std::shared_ptr<void>& payload) {
  return std::static_pointer_cast<ShaderPass>(payload);
}

// The last component of a path written with either separator.
std::string FilePart(const std::string& path) {
  // "shaders\blur.glsl" and "shaders/blur.glsl" both give "blur.glsl". A path without a separator
  // comes back whole, and one that ends in a separator gives an empty name.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

qel::HLayout* Row(int32_t gap) {
  auto* row = new qel::HLayout();
  row->SetSpaceBetweenChildren(qel::UIScaledPixels(gap));
  row->SetHorizontalPadding(0);
  row->SetVerticalPadding(0);
  return row;
}

}  // namespace

// Either pointer may be null, as every use tests it first. No widget exists until Build is called.
CompositorPanel::CompositorPanel(ImageCanvas* canvas, ImageController* controller)
    : canvas_(canvas), controller_(controller) {}

// The item and the pages are shared and may outlive the panel, so their connections are cut here.
// Otherwise a later notice would call into a destroyed object.
CompositorPanel::~CompositorPanel() {
  dialogs_.reset();
  item_connection_.disconnect();
  ClearPages();
  item_.reset();
}

qel::VLayout* CompositorPanel::GetTopLayout() const { return top_layout_.Get(); }

void CompositorPanel::Build() {
  if (top_layout_) return;
  pages_ = new qel::MultiLayerLayout(__FILE__, __LINE__);
  // This creates controls_ and list_, which the pane and the list connections below need.
  BuildControls();

  pages_pane_ = new qel::BackgroundView(__FILE__, __LINE__);
  pages_pane_->SetColor(qel::Color(kPaneColour), true, {false, qel::BLEND_ONE, qel::BLEND_ZERO});
  pages_pane_->SetLayout(pages_);
  controls_pane_ = new qel::BackgroundView(__FILE__, __LINE__);
  controls_pane_->SetColor(qel::Color(kPaneColour), true, {false, qel::BLEND_ONE, qel::BLEND_ZERO});
  auto* controls_column = new qel::VLayout();
  controls_column->AppendView(controls_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  controls_pane_->SetLayout(controls_column);

  auto* splitter = new qel::HSplitter(__FILE__, __LINE__);
  splitter->AddView(pages_pane_, 1.0f);
  splitter->AddView(controls_pane_, 2.0f);
  auto* inner = new qel::VLayout();
  inner->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  inner->AppendView(splitter, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  // The reference held here also serves as the sign that the tab is built: Build returns early
  // once it is set, and Fill does nothing before.
  top_layout_ = qel::ObjectRef<qel::VLayout>::Adopt(new qel::VLayout());
  top_layout_->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  top_layout_->SetHorizontalPadding(qel::UIScaledPixels(4));
  top_layout_->SetVerticalPadding(qel::UIScaledPixels(4));
  top_layout_->AppendLayout(inner, 1);

  // The notice carries only the dragged pass, so the pointer position is read from the window's
  // display. Each move updates hovered_slot_, and the release handler relies on it because it gets
  // no position either.
  list_->item_drag_moved.connect([this](const std::shared_ptr<void>&) {
    qel::WindowThread* thread = qel::GetCurrentWindowThread();
    if (!thread || !thread->HasGraphicsDisplay()) return;
    const auto point = thread->GetGraphicsDisplay()->GetMouseClientPosition();
    DragOverSlot(point.x, point.y);
  });
  list_->item_drag_released.connect([this](const std::shared_ptr<void>& payload) { DropOnSlot(PassOf(payload)); });
  list_->item_selected.connect([this](const std::shared_ptr<void>& payload) { SelectPass(PassOf(payload)); });
  list_->item_removed.connect([this](const std::shared_ptr<void>& payload) { RemovePass(PassOf(payload)); });
  list_->item_moved.connect(
      [this](const std::shared_ptr<void>& payload, size_t index) { MovePass(PassOf(payload), index); });
  list_->item_edit_clicked.connect(
      [this](const std::shared_ptr<void>& payload) { EditPassExternally(PassOf(payload)); });
  // The buttons stay disabled until SetItem binds an item.
  EnableButtons(false);
}

void CompositorPanel::BuildControls() {
  list_ = new qel::UIItemListView(__FILE__, __LINE__);
  auto* list_column = new qel::VLayout();
  list_column->AppendView(list_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  auto* scroll = new qel::ScrollView(__FILE__, __LINE__);
  scroll->EnableVerticalScrollBar();
  scroll->SetContent(list_column, false);

  auto* size_row = Row(2);
  auto* label = new qel::StaticTextLine("buffer size", __FILE__, __LINE__);
  size_row->AppendView(label, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  width_field_ = new qel::TextInputLineUI("", qel::TextInputLineFramed::kInteger, "width", __FILE__, __LINE__);
  height_field_ = new qel::TextInputLineUI("", qel::TextInputLineFramed::kInteger, "height", __FILE__, __LINE__);
  for (qel::TextInputLineUI* field : {width_field_, height_field_}) {
    field->SetFixedWidth(qel::UIScaledPixels(kFieldWidth));
    field->SetBorderColor(qel::Color(kFieldBorder));
    size_row->AppendView(field, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  }
  width_field_->changed_notify.connect([this] { OnBufferFieldChanged(false); });
  height_field_->changed_notify.connect([this] { OnBufferFieldChanged(true); });

  // The names must follow the order of the Button enum, because buttons_ is indexed by it. The
  // order on screen is set separately by the loops below, where Paste sits between Load and Save.
  const char* names[kButtonCount] = {"Rebuild",    "Composition Info", "Shader Pass Info", "Reset Frame",
                                     "Reset Time", "Load Shader Pass", "Save Shader Pass", "Paste"};
  for (int32_t b = 0; b < kButtonCount; ++b) buttons_[b] = new qel::StyledButton(names[b], __FILE__, __LINE__);
  auto* column = new qel::VLayout();
  column->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  column->SetHorizontalPadding(qel::UIScaledPixels(4));
  column->SetVerticalPadding(qel::UIScaledPixels(4));
  column->AppendView(scroll, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  column->AppendLayout(size_row, 0);
  for (Button b : {kRebuild, kCompositionInfo, kShaderPassInfo}) {
    column->AppendView(buttons_[b], 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);
  }
  auto* clock_row = Row(4);
  for (Button b : {kResetFrame, kResetTime}) {
    clock_row->AppendView(buttons_[b], 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  }
  column->AppendLayout(clock_row, 0);
  auto* file_row = Row(4);
  for (Button b : {kLoadShaderPass, kPaste, kSaveShaderPass}) {
    file_row->AppendView(buttons_[b], 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  }
  column->AppendLayout(file_row, 0);
  controls_ = new qel::Panel(__FILE__, __LINE__);
  controls_->SetLayout(column);

  buttons_[kRebuild]->clicked_notify.connect(sigc::mem_fun(*this, &CompositorPanel::Rebuild));
  buttons_[kResetFrame]->clicked_notify.connect([this] {
    if (item_) item_->ResetFrameCounter();
  });
  // Restarts the canvas's shader clock as well as the frame counter, while the Reset Frame button
  // leaves the clock running.
  buttons_[kResetTime]->clicked_notify.connect([this] {
    if (!item_) return;
    if (canvas_) canvas_->RestartShaderClock();
    item_->ResetFrameCounter();
  });
  buttons_[kCompositionInfo]->clicked_notify.connect([this] {
    if (item_) composition_info_requested.emit(item_);
  });
  buttons_[kShaderPassInfo]->clicked_notify.connect([this] {
    if (item_ && item_->current_pass_) shader_pass_info_requested.emit(item_);
  });
  buttons_[kPaste]->clicked_notify.connect([this] {
    if (item_) paste_requested.emit(item_);
  });
  buttons_[kLoadShaderPass]->clicked_notify.connect(sigc::mem_fun(*this, &CompositorPanel::ChooseShaderFile));
  buttons_[kSaveShaderPass]->clicked_notify.connect([this] {
    if (item_) item_->SaveComposition();
  });
}

// Dereferences every button, so BuildControls must have run before.
void CompositorPanel::EnableButtons(bool enabled) {
  for (qel::StyledButton* button : buttons_) {
    if (enabled) {
      button->Enable();
    } else {
      button->Disable();
    }
  }
}

// Empties the tab but keeps the bound item, and also works before Build, when pages_ and list_ are
// still null. The two shown_ vectors are parallel and must be cleared together. hovered_slot_
// points at a view inside a page, so it may not survive the pages.
void CompositorPanel::ClearPages() {
  if (pages_) pages_->RemoveAllLayers();
  if (list_) list_->RemoveAllItems();
  // Only this tab's own connections: others may listen to the pages too.
  for (sigc::connection& connection : page_connections_) connection.disconnect();
  page_connections_.clear();
  shown_pages_.clear();
  shown_passes_.clear();
  hovered_slot_ = nullptr;
}

// Binds a procedural item, or unbinds the tab when given null. An item of another kind is ignored
// and the present one stays bound.
void CompositorPanel::SetItem(const std::shared_ptr<ImageItem>& item) {
  auto procedural = std::dynamic_pointer_cast<ProceduralImageItem>(item);
  if (item && !procedural) return;
  ClearPages();
  // The old item has to be disconnected before it is replaced, or its later changes would still
  // refill this tab.
  item_connection_.disconnect();
  item_ = std::move(procedural);
  EnableButtons(item_ != nullptr);
  if (!item_) return;
  Fill();
  item_connection_ = item_->passes_changed.connect(sigc::mem_fun(*this, &CompositorPanel::Fill));
}

// Rebuilds the pages and the list from the item's passes. It leaves item_connection_ alone, so it
// can run as the handler of that very signal.
void CompositorPanel::Fill() {
  if (!item_ || !top_layout_) return;
  RedrawCanvas();
  // The old pages and list entries must go first, or a second fill would show each pass twice.
  ClearPages();
  for (const std::shared_ptr<ShaderPass>& pass : item_->passes_) {
    const std::shared_ptr<PassInputPanel> page = PassInputPanel::Of(pass.get());
    pages_->AppendLayout(page->GetLayout(), 1);
    page_connections_.push_back(page->modified.connect(sigc::mem_fun(*this, &CompositorPanel::MarkModified)));
    page_connections_.push_back(page->picture_changed.connect(sigc::mem_fun(*this, &CompositorPanel::RedrawCanvas)));
    // Page and pass are pushed in the same step, so equal positions in the two vectors belong
    // together. ShowPage depends on that.
    shown_pages_.push_back(page);
    shown_passes_.push_back(pass);
    list_->AddItem(pass->name_, pass);
  }
  if (item_->current_pass_) {
    list_->SelectItem(item_->current_pass_);
    ShowPage(item_->current_pass_);
  }
  // Showing the sizes is no edit: the item keeps them as they are.
  filling_ = true;
  // Setting the text can reach OnBufferFieldChanged, which returns at once while filling_ is true.
  // Without the flag, merely showing an item could mark it unsaved.
  width_field_->GetTextInput()->SetText(std::to_string(item_->buffer_width_));
  height_field_->GetTextInput()->SetText(std::to_string(item_->buffer_height_));
  filling_ = false;
}

// Finds the page by the pass's position in shown_passes_. A pass that is not in the last fill has
// no page, and the current one stays up.
void CompositorPanel::ShowPage(const std::shared_ptr<ShaderPass>& pass) {
  if (!pass) return;
  const auto shown = std::find(shown_passes_.begin(), shown_passes_.end(), pass);
  if (shown == shown_passes_.end()) return;
  pages_->SetActiveArea(shown_pages_[static_cast<size_t>(shown - shown_passes_.begin())]->GetLayout());
  pages_pane_->RequestRedraw();
}

void CompositorPanel::Rebuild() {
  if (!item_) return;
  // SetItem overwrites item_, so a separate reference keeps the item alive and at hand through the
  // whole rebuild.
  const std::shared_ptr<ProceduralImageItem> item = item_;
  ClearPages();
  // SetItem below fills the pages once; the item's notice at the end of the read would fill them before it.
  item_connection_.disconnect();
  item->RebuildComposition();
  item->ResetFrameCounter();
  item->RestartClock();
  SetItem(item);
  if (pages_pane_) pages_pane_->RequestRedraw();
}

// Both panes are created together in Build, so testing one of them covers the two.
void CompositorPanel::RefreshStyle() {
  if (!pages_pane_) return;
  for (qel::BackgroundView* pane : {pages_pane_, controls_pane_}) {
    pane->SetColor(qel::Color(kPaneColour), true, {false, qel::BLEND_ONE, qel::BLEND_ZERO});
  }
}

// Changes which pass is current and which page is on top. The composition stays the same, so the
// item is not marked unsaved.
void CompositorPanel::SelectPass(const std::shared_ptr<ShaderPass>& pass) {
  if (!item_ || !pass) return;
  item_->current_pass_ = pass;
  ShowPage(pass);
}

// The index is the pass's place in the finished order. Moving A to 2 in A, B, C, D first leaves B,
// C, D and then gives B, C, A, D. The shown_ vectors keep their old order, which does no harm
// because ShowPage searches by pass.
void CompositorPanel::MovePass(const std::shared_ptr<ShaderPass>& pass, size_t index) {
  if (!item_) return;
  std::vector<std::shared_ptr<ShaderPass>>& passes = item_->passes_;
  // After the erase the vector is one shorter, so the largest index let through, size - 1, inserts
  // exactly at its end.
  if (index >= passes.size()) return;
  const auto at = std::find(passes.begin(), passes.end(), pass);
  if (at == passes.end() || static_cast<size_t>(at - passes.begin()) == index) return;
  passes.erase(at);
  passes.insert(passes.begin() + static_cast<ptrdiff_t>(index), pass);
}

void CompositorPanel::RemovePass(const std::shared_ptr<ShaderPass>& pass) {
  if (!item_) return;
  std::vector<std::shared_ptr<ShaderPass>>& passes = item_->passes_;
  const auto at = std::find(passes.begin(), passes.end(), pass);
  if (at == passes.end()) return;
  // The position is taken before the erase, which invalidates the iterator.
  const size_t index = static_cast<size_t>(at - passes.begin());
  passes.erase(at);
  if (passes.empty()) {
    item_->current_pass_.reset();
  } else {
    // The pass that slid into the gap becomes current, or the new last one if the end was removed.
    // From A, B, C, removing B selects C, and removing C gives min(2, 1) = 1, which is B.
    item_->current_pass_ = passes[std::min(index, passes.size() - 1)];
    ShowPage(item_->current_pass_);
  }
  // A slot fed by the removed pass returns to its empty look; its page stays shown until the next fill.
  for (const std::shared_ptr<ShaderPass>& remaining : passes) {
    for (int32_t slot = 0; slot < ShaderPass::kInputSlots; ++slot) {
      if (remaining->input_passes_[static_cast<size_t>(slot)] == pass) {
        PassInputPanel::Of(remaining.get())->ResetInput(slot);
      }
    }
  }
  MarkModified();
}

// The text is read from the pass, so its name_ must be changed before this is called.
void CompositorPanel::RenamePassEntry(const std::shared_ptr<ShaderPass>& pass) {
  if (list_ && pass) list_->SetItemName(pass, pass->name_);
}

// Finds the input slot under the pointer on the current pass's page and moves the highlight there.
// Going from slot 1 to slot 2 clears the selection and selects 2, while further moves inside slot
// 2 change nothing.
void CompositorPanel::DragOverSlot(int32_t x, int32_t y) {
  const std::shared_ptr<ShaderPass> current = item_ ? item_->current_pass_ : nullptr;
  if (!current) {
    hovered_slot_ = nullptr;
    return;
  }
  const std::shared_ptr<PassInputPanel> page = PassInputPanel::Of(current.get());
  int32_t under = -1, hovered = -1;
  for (int32_t slot = 0; slot < PassInputPanel::kSlots; ++slot) {
    qel::View* view = page->GetSlotView(slot);
    const qel::Geometry g = view->GetAbsoluteGeometry();
    // The right and bottom edges are excluded, so a slot at x = 10 with width 20 takes 10 to 29
    // and a point on a shared border hits one slot only. If slots overlap, the lowest number wins.
    if (under < 0 && x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) under = slot;
    if (view == hovered_slot_) hovered = slot;
  }
  if (hovered >= 0 && hovered != under) page->ClearInputSelection();
  if (under >= 0 && under != hovered) page->SelectInput(under);
  hovered_slot_ = under >= 0 ? page->GetSlotView(under) : nullptr;
}

void CompositorPanel::DropOnSlot(const std::shared_ptr<ShaderPass>& pass) {
  qel::View* target = hovered_slot_;
  // Cleared before any of the early returns, so an abandoned drop cannot leave a target for the
  // next drag.
  hovered_slot_ = nullptr;
  const std::shared_ptr<ShaderPass> current = item_ ? item_->current_pass_ : nullptr;
  if (!current || !target || !pass) return;
  // A pass removed while it was dragged is wired nowhere.
  if (std::find(item_->passes_.begin(), item_->passes_.end(), pass) == item_->passes_.end()) return;
  const std::shared_ptr<PassInputPanel> page = PassInputPanel::Of(current.get());
  for (int32_t slot = 0; slot < PassInputPanel::kSlots; ++slot) {
    // The hovered view is matched against the current pass's own page. If another pass became
    // current in the meantime, no slot matches and nothing is wired.
    if (page->GetSlotView(slot) != target) continue;
    page->ShowInputPass(slot, pass->name_);
    // A pass may read itself: the feedback input.
    current->input_passes_[static_cast<size_t>(slot)] = pass;
    page->EnableInputButtons();
    MarkModified();
    return;
  }
}

// Returns true only if the editor was started. With composition folder "/work/comp", a pass named
// "blur" and file path "src/blur.glsl", it opens "/work/comp/blur/blur.glsl".
bool CompositorPanel::EditPassExternally(const std::shared_ptr<ShaderPass>& pass) {
  if (!item_ || !pass) return false;
  const std::string path = item_->composition_folder_ + "/" + pass->name_ + "/" + FilePart(pass->file_path_);
  std::error_code error;
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  // One program path, started with the file as its only argument: never a shell line.
  std::string editor;
  DravolithConfig::GetInstance()->TryGetString("application", "external_editor", &editor);
  // With no editor configured, xdg-open hands the file to the desktop's default application.
  if (editor.empty()) editor = "xdg-open";
  std::string why;
  if (qel::RunExternalProgram(editor, path, &why)) return true;
  qel::LogPrintf(1, "[CompositorPanel::EditPassExternally] %s did not start: %s", editor.c_str(), why.c_str());
  if (controller_) controller_->ShowMessage("The editor \"" + editor + "\" could not be started: " + why);
  return false;
}

// Empty text gives 0. Other text is clamped while still 64 bits wide, so a large number stops at
// the limit instead of wrapping. With a limit of 16384, 20000 becomes 16384 and a parsed -5
// becomes 0. A negative limit is raised to 0 because clamp needs its upper bound at or above the
// lower one.
int32_t CompositorPanel::ParseBufferSide(const std::string& text, int32_t limit) {
  if (text.empty()) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(qel::DecimalStringToInt64(text), 0, std::max(limit, 0)));
}

void CompositorPanel::OnBufferFieldChanged(bool height) {
  if (!item_ || filling_) return;
  const std::string text = (height ? height_field_ : width_field_)->GetText();
  const int64_t typed = text.empty() ? 0 : qel::DecimalStringToInt64(text);
  int32_t& stored = height ? item_->buffer_height_ : item_->buffer_width_;
  // stored is a reference into the item, so the comparison has to come before the assignment below
  // overwrites the old size.
  const bool changed = typed != stored;
  stored = ParseBufferSide(text, TextureLimit());
  if (changed) MarkModified();
}

// Asks the current thread's OpenGL device for its largest texture side. No window thread, no
// display, another kind of device or a limit of 0 all lead to the fallback, so the result is above
// zero.
int32_t CompositorPanel::TextureLimit() const {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  qel::GpuDevice* device = thread && thread->HasGraphicsDisplay() ? thread->GetGraphicsDisplay()->GetGpuDevice()
                                                                  : nullptr;
  const auto* opengl = dynamic_cast<qel::GpuDeviceOpenGL*>(device);
  const int32_t limit = opengl && opengl->GetGpuInfo() ? opengl->GetGpuInfo()->max_texture_size : 0;
  return limit > 0 ? limit : kUnknownTextureLimit;
}

void CompositorPanel::RedrawCanvas() {
  if (canvas_) canvas_->RequestRedraw();
}

void CompositorPanel::MarkModified() {
  if (!item_) return;
  // Wiring, inputs and the pass list are what the passes read.
  RedrawCanvas();
  // The flag is set before the signal goes out, so listeners that look at the item already find it
  // unsaved.
  item_->unsaved_ = true;
  if (controller_) controller_->item_unsaved_changed.emit(item_->GetImageInfo(), true);
}

// Needs a bound item, a controller and the window's display, which owns the dialog call. Without
// any of them the click does nothing.
void CompositorPanel::ChooseShaderFile() {
  if (!item_ || !controller_) return;
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay()) return;
  qel::FileDialog dialog(0);
  dialog.AddFilter("All files", "*");
  dialog.SetMultiSelect(false);
  // A cancelled dialog and an empty selection both end here, so front() below has a file name to
  // return.
  if (!thread->GetGraphicsDisplay()->ShowOpenFileDialog(dialog) || dialog.GetFileNames().empty()) return;
  controller_->LoadShaderFile(dialog.GetFileNames().front(), ShaderPassTarget::AddToItem, item_);
}

}  // namespace dravolith
