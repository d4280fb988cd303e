/*
 * Fills the Export dialog on the dialog's own thread and turns its buttons into events and an
 * export request. The view's constructor lays out the tabs, the quality box and the button row,
 * and connects both buttons to the view. A press on Export signals the frame, which hides the
 * window on the main window thread, while the view goes on to ask for a file name. The tab index
 * and the quality value then travel in an ExportSettings to the controller, stored there before
 * the export is requested.
 */
#include "Dialogs/ExportImageDialog.h"

#include "Dialogs/OptionWidgets.h"
#include "Documents/ImageController.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Tabs/TabView.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace dravolith {
namespace {

// The number stored with each label is what reaches ExportSettings::quality; 0 stands for the
// best. "Best" must stay first, because the constructor selects row 0, and OnExport also falls
// back to 0.
constexpr ExportQualityChoice kQualityChoices[] = {{"Best", 0}, {"High", 1}, {"Medium", 2}, {"Low", 3}};
constexpr int32_t kPoints = 12;
constexpr uint32_t kContentColor = 0xFF222222u;


// A container's page: the heading below a spacer. No expanding space above it: beside children of
// stretch 1 a stretch-16 space would ask more height than the window has (as on the Options pages).
qel::VLayout* MakePage() {
  auto* page = new qel::VLayout();
  page->SetContentStacking(qel::STACK_START);
  page->SetVerticalAndHorizontalPadding(qel::UIScaledPixels(8), qel::UIScaledPixels(8));
  page->SetSpaceBetweenChildren(qel::UIScaledPixels(2));
  page->AppendLayout(new qel::SpaceLayout(qel::UIScaledPixels(32)), 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  page->AppendView(CreateStaticTextLine("Export to rgba 8888", kPoints), 0, qel::MINOR_POSITION_START,
                   qel::MINOR_SIZE_FULL, 100.0f);
  return page;
}

}  // namespace

// The link is moved into the base class, so the parameter is empty in this body; the handlers
// reach it through GetLink().
ExportImageDialogView::ExportImageDialogView(ImageController* caller, std::shared_ptr<DialogLink> link)
    : DialogView(caller, std::move(link)) {
  qel::VLayout* layout = GetLayout();
  layout->SetContentStacking(qel::STACK_START);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  layout->SetPadding(qel::UIScaledPixels(2));

  tabs_ = new qel::TabView(__FILE__, __LINE__);
  tabs_->SetContentColor(qel::Color(kContentColor));
  layout->AppendView(tabs_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  qel::VLayout* png = MakePage();
  qel::VLayout* jpeg = MakePage();
  auto* quality_row = new qel::HLayout();
  quality_row->SetContentStacking(qel::STACK_CENTER);
  quality_row->AppendView(CreateStaticTextLine("Quality", kPoints), 0, qel::MINOR_POSITION_CENTER,
                          qel::MINOR_SIZE_FULL, 100.0f);
  quality_row->AppendLayout(new qel::SpaceLayout(qel::UIScaledPixels(4)), 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL,
                            100.0f);
  quality_ = new qel::ComboBox(qel::UIScaledPixels(96), __FILE__, __LINE__);
  quality_->SetPopupSize(qel::UIScaledPixels(64), 6);
  // Each row carries its number as a StoreInt, and OnExport reads that back, not the row or the
  // label: "Medium" gives 2.
  for (const ExportQualityChoice& choice : kQualityChoices) {
    const qel::ActionItem::StoreInt value(choice.value);
    quality_->AddItem(choice.label, &value);
  }
  quality_->SetSelectedIndex(0);
  quality_row->AppendView(quality_, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  jpeg->AppendLayout(quality_row, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  // The order of these two calls fixes the container numbers: PNG is tab 0 and JPEG tab 1.
  // OnExport picks the file filter by that index and stores it as settings.container, so a new tab
  // belongs after these.
  tabs_->AddTab("PNG", png);
  tabs_->AddTab("JPEG", jpeg);

  auto* buttons = new qel::HLayout();
  buttons->SetContentStacking(qel::STACK_END);
  buttons->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  export_ = new qel::Button("Export", __FILE__, __LINE__);
  cancel_ = new qel::Button("Cancel", __FILE__, __LINE__);
  for (qel::Button* button : {export_, cancel_}) {
    button->SetFixedWidth(qel::UIScaledPixels(80));
    buttons->AppendView(button, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  }
  buttons->AppendLayout(new qel::SpaceLayout(qel::UIScaledPixels(16)), 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  layout->AppendLayout(buttons, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  export_->clicked.connect([this](qel::Button*) { OnExport(); });
  cancel_->clicked.connect([this](qel::Button*) { OnCancel(); });
}

ExportImageDialogView::~ExportImageDialogView() = default;

void ExportImageDialogView::OnExport() {
  // Signalled first: the dialog is hidden whatever the save dialog answers.
  GetLink().SignalEvent(ExportImageDialog::kAcceptEvent);
  // A new object for each export drops the filters and the name of the one before; otherwise a PNG
  // export followed by a JPEG one would offer both filters.
  file_dialog_ = qel::FileDialog(qel::FileDialog::kKindSave);
  const int32_t container = tabs_->GetCurrentTabIndex();
  if (container == 0) file_dialog_.AddFilter("PNG (*.png)", "*.png;");
  else file_dialog_.AddFilter("JPEG (*.jpg;*.jpeg)", "*.jpg;*.jpeg");
  // The cast gives null when nothing is selected or the value is of another kind, and 0 is used
  // then. The quality is read for the PNG tab too.
  const auto* value = dynamic_cast<const qel::ActionItem::StoreInt*>(quality_->GetSelectedValue());
  const int32_t quality = value ? value->GetInt() : 0;
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  const bool chosen = display ? display->ShowSaveFileDialog(file_dialog_) : qel::RunSaveFileDialog(0, file_dialog_);
  // Cancelling the save dialog leaves the controller's settings as they were and requests nothing.
  if (!chosen || file_dialog_.GetFileName().empty()) return;
  ImageController* caller = GetCaller();
  if (!caller) return;
  ExportSettings settings;
  settings.path = file_dialog_.GetFileName();
  settings.container = container;
  settings.interlace = 0;
  settings.quality = quality;
  // Stored before the request, which takes no arguments: whoever answers it has to find the new
  // settings in the controller.
  caller->SetExportSettings(settings);
  caller->RequestExport();
}

// Signals the same event as Escape; here the frame's OnEvent alone does the hiding.
void ExportImageDialogView::OnCancel() { GetLink().SignalEvent(ExportImageDialog::kCancelEvent); }

// The event names stand in the order of kCancelEvent (0) and kAcceptEvent (1). The factory runs
// later, on the dialog's thread, whose end deletes the view it returns.
ExportImageDialog::ExportImageDialog(ImageController* caller)
    : DialogFrame(caller,
                  {.thread_title = "Export Dialog",
                   .modal = true,
                   .centred_when_shown_again = true,
                   .width = 460,
                   .height = 280,
                   .title_text = "Export",
                   .content_inset = 1,
                   .escape_hides = true,
                   .event_names = {"{Export Dialog: Cancel}", "{Export Dialog: Accept}"}},
                  [](ImageController* c, std::shared_ptr<DialogLink> l) { return new ExportImageDialogView(c, std::move(l)); }) {}

// Runs on the main window thread. The index is ignored, since cancel and accept both end in a
// hidden window.
void ExportImageDialog::OnEvent(size_t) { Hide(); }

}  // namespace dravolith
