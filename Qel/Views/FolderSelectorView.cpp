/*
 * Shows a text entry beside a button that lets the user pick a path. The base class builds the row
 * and connects the click to ChoosePath, which the derived class implements with the display's
 * folder dialog. The chosen path is written into the entry, and GetPath reads it back from there,
 * so text typed by hand counts as the path too.
 */
#include "Qel/Views/FolderSelectorView.h"

#include "Qel/Controls/Button.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/TextInput.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {

// ---------------------------------------------------------------------------------------------------------
// AbstractIOSelectorView

AbstractIOSelectorView::AbstractIOSelectorView(const char*, int) {
  auto* layout = new HLayout();
  button_ = new Button("Select", __FILE__, __LINE__);
  button_->SetPadding(0, 2, 0, 2);
  button_->SetLabelItalic();
  button_->SetLabelColor(Color(0x80ffffffu));
  entry_ = new TextInput(std::string(), false);
  entry_->SetClearColor(Color(0xff282828u));
  entry_->SetHintText("Output Folder", Color(0x80ffffffu));
  layout->AppendView(entry_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  layout->AppendView(button_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  button_->SetMinimumWidth(20);
  // The hover handlers change no state; they just ask for a repaint of the whole row. The click
  // goes through the virtual ChoosePath, so the derived class decides which dialog appears.
  button_->mouse_enter.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
  button_->mouse_leave.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
  button_->mouse_click.connect([this](int, int, unsigned long, unsigned long) { ChoosePath(); });
  SetMinimumSize(32, 18);
  SetLayout(layout);
}

AbstractIOSelectorView::~AbstractIOSelectorView() = default;

std::string AbstractIOSelectorView::GetPath() const { return entry_->GetText(); }

// Paints nothing itself but passes the redraw on to the entry.
void AbstractIOSelectorView::Draw(GraphicsEngine&, bool) { entry_->RequestRedraw(); }

void AbstractIOSelectorView::PaintContent(GraphicsEngine& engine, bool force) {
  if (Layout* layout = GetLayout()) layout->DrawIfNeeded(engine, force);
}

// ---------------------------------------------------------------------------------------------------------
// FolderSelectorView

FolderSelectorView::FolderSelectorView(const char* file, int line) : AbstractIOSelectorView(file, line) {}

FolderSelectorView::~FolderSelectorView() = default;

void FolderSelectorView::ChoosePath() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  if (!display) {
    LogPrintf(1, "[FolderSelectorView::ChoosePath] No display on this thread.");
    return;
  }
  // When the dialog returns false, the entry keeps the text it had and no redraw is requested.
  if (!display->ShowBrowseFolderDialog(dialog_)) return;
  entry_->SetText(dialog_.GetPath());
  RequestRedraw();
}

}  // namespace qel
