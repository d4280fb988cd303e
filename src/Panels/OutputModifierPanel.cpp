/*
 * Builds a small floating window for an image canvas: a title above a framed, scrolling list and
 * an "Add Mod" button. The constructor wires the list to OnModifierSelected(), which hands the
 * chosen item to the canvas, and the button to OnAddClicked(), which passes a chosen path to
 * LoadModifierFile() and so to the canvas's controller. Loading adds no row by itself;
 * AddModifier() appends one. The canvas pointer may be null: the window is then still built, but
 * stays hidden, and selecting, toggling and loading do nothing.
 */
#include "Panels/OutputModifierPanel.h"

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include <filesystem>
#include <system_error>

#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/ItemListView.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileDialogs.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace dravolith {
namespace {


// One gap serves both between and around the children, so the inner and outer layouts line up.
// kSpacing is a size at UI scale 1, hence the scaling.
void Space(qel::LinearLayout& layout) {
  const int32_t gap = qel::UIScaledPixels(OutputModifierPanel::kSpacing);
  layout.SetSpaceBetweenChildren(gap);
  layout.SetHorizontalPadding(gap);
  layout.SetVerticalPadding(gap);
}

}  // namespace

// Builds from the inside out: the list in its scroll view, then the button row, the bordered panel
// around both, and last the movable view that holds the title and that panel.
OutputModifierPanel::OutputModifierPanel(ImageCanvas* canvas) : canvas_(canvas) {
  auto* title = new qel::StaticTextLine("Image Output Modifiers", __FILE__, __LINE__);
  title->SetInsensitive();
  title->SetTextColor(qel::Color(kTitleColour));

  list_ = new qel::UIItemListView(__FILE__, __LINE__);
  // The null payload is what makes this row mean no modifier: OnModifierSelected() passes it on as
  // a null item.
  list_->AddItem("None", nullptr);
  auto* list_column = new qel::VLayout();
  list_column->AppendView(list_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  auto* scroll = new qel::ScrollView(__FILE__, __LINE__);
  scroll->EnableVerticalScrollBar();
  scroll->EnableHorizontalScrollBar();
  scroll->SetContent(list_column, false);

  add_button_ = new qel::StyledButton("Add Mod", __FILE__, __LINE__);
  auto* buttons = new qel::HLayout();
  buttons->SetSpaceBetweenChildren(qel::UIScaledPixels(kSpacing));
  buttons->AppendView(add_button_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);

  auto* inner = new qel::VLayout();
  Space(*inner);
  inner->AppendView(scroll, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  inner->AppendLayout(buttons, 0);
  auto* panel = new qel::Panel(__FILE__, __LINE__);
  panel->SetLayout(inner);

  auto* outer = new qel::VLayout();
  Space(*outer);
  outer->AppendView(title, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_OWN);
  outer->AppendView(panel, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);

  view_ = qel::ObjectRef<qel::MovableView>::Adopt(new qel::MovableView(__FILE__, __LINE__));
  view_->SetLayout(outer);
  const qel::ColorLayer background(qel::Color(kBackground), true);
  view_->SetPaintLayer(&background);
  view_->EnableRenderToTexture();
  view_->SetGeometryFromRect({0, 0, qel::UIScaledPixels(kWidth), qel::UIScaledPixels(kHeight)});

  add_button_->clicked_notify.connect(sigc::mem_fun(*this, &OutputModifierPanel::OnAddClicked));
  list_->item_selected.connect(sigc::mem_fun(*this, &OutputModifierPanel::OnModifierSelected));
  if (canvas_) {
    // sigc::bind appends the view after the signal's own arguments, so the canvas's shared handler
    // knows which child is being pressed or dragged.
    view_->mouse_down.connect(
        sigc::bind(sigc::mem_fun(*canvas_, &qel::CanvasView::OnChildMouseDown), view_.Get()));
    view_->mouse_drag.connect(
        sigc::bind(sigc::mem_fun(*canvas_, &qel::CanvasView::OnChildMouseDrag), view_.Get()));
    canvas_->AddMovableView(view_.Get());
    // Hidden only after it was added, since the canvas manages the visibility of its movable
    // views; Toggle() goes through the canvas for the same reason.
    canvas_->HideMovableView(view_.Get());
  } else {
    view_->Hide();
  }
}

OutputModifierPanel::~OutputModifierPanel() = default;

// A null item is refused because a null payload already stands for "None". An item without a file
// name gets a general label, so that its row is not blank.
void OutputModifierPanel::AddModifier(const std::shared_ptr<ImageItem>& modifier) {
  if (!modifier) return;
  list_->AddItem(modifier->file_name_.empty() ? std::string("Output modifier") : modifier->file_name_, modifier);
  view_->RequestRedraw();
}

// Visibility is read from the view itself, with no flag kept here that could fall out of step with
// it.
void OutputModifierPanel::Toggle() {
  if (!canvas_) return;
  if (view_->IsVisible()) {
    canvas_->HideMovableView(view_.Get());
  } else {
    canvas_->ShowMovableView(view_.Get());
  }
  canvas_->RequestRedraw();
}

void OutputModifierPanel::OnModifierSelected(const std::shared_ptr<void>& payload) {
  // Payloads are only ever the listed items (or none for "None").
  if (canvas_) canvas_->SelectOutputModifier(std::static_pointer_cast<ImageItem>(payload));
}

void OutputModifierPanel::OnAddClicked() {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  // The dialog is opened through the display of the calling thread's window, so without one there
  // is nothing to ask and no file is loaded.
  if (thread && thread->HasGraphicsDisplay()) {
    qel::FileDialog dialog(0);
    dialog.AddFilter("All files", "*");
    dialog.SetMultiSelect(false);
    if (thread->GetGraphicsDisplay()->ShowOpenFileDialog(dialog) && !dialog.GetFileNames().empty()) {
      LoadModifierFile(dialog.GetFileNames().front());
    }
  }
  list_->RequestRedraw();
}

// The controller is looked up through the canvas at each call, so a null canvas and a canvas
// without a controller end the same way: nothing is loaded.
void OutputModifierPanel::LoadModifierFile(const std::string& path) {
  ImageController* controller = canvas_ ? canvas_->GetController() : nullptr;
  if (path.empty() || !controller) return;
  controller->LoadShaderFile(path, ShaderPassTarget::OutputModifier, nullptr);
}

}  // namespace dravolith
