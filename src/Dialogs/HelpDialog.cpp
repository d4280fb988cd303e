/*
 * Shows a fixed table of shortcuts as a scrolling two-column list in a modal dialog. The view's
 * constructor walks the table once and makes one cell per row, so the table alone settles the text
 * and the order. GetHelpRows hands out the same table the list is built from. The dialog class
 * adds only the window's properties and a factory for the view.
 */
#include "Dialogs/HelpDialog.h"

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListView.h"

namespace dravolith {
namespace {

// A row with an empty key continues the one above it: the up arrow moves to the next cubemap face
// or, in the row below it, the next volume slice. Keep such pairs together when rows move.
constexpr HelpRow kHelpRows[] = {
    {true, "Interface", ""},
    {false, "F1", "show help dialog"},
    {false, "Space", "show/hide texture info"},
    {false, "CTRL + Space", "show/hide view options"},
    {false, "CTRL + o", "open image file"},
    {false, "CTRL + s", "save image file"},
    {false, "CTRL + F4", "close image file"},
    {false, "CTRL+\u2192", "next image"},
    {false, "CTRL+\u2190", "previous image"},
    {true, "View Options", ""},
    {false, "1", "show all color channels"},
    {false, "2", "show red channel only"},
    {false, "3", "show green channel only"},
    {false, "4", "show blue channel only"},
    {false, "5", "show alpha channel only"},
    {false, "6", "enable/disable linear filtering"},
    {false, "7", "scale image to canvas"},
    {false, "8", "scale image 1:1"},
    {false, "9", "show/hide grid"},
    {true, "Texture Navigation", ""},
    {false, "SHIFT+\u2191", "view lower mipmap level"},
    {false, "SHIFT+\u2193", "view higher mipmap level"},
    {false, "\u2191", "next cubemap face"},
    {false, "", "next volume slice"},
    {false, "\u2193", "previous cubemap face"},
    {false, "", "previous volume slice"},
    {false, "\u23CE", "cycle through view mode (cross, 3D, ...)"},
};

// Label column widths, in steps of 16 px at UI scale 1.
constexpr int32_t kSectionWidth = 20 * 16;
constexpr int32_t kShortcutWidth = 8 * 16;
constexpr int32_t kBoldWeight = 700;


}  // namespace

// The span points at the static table, so it stays valid for the whole run and copies nothing.
std::span<const HelpRow> GetHelpRows() { return kHelpRows; }

HelpDialogView::HelpDialogView(ImageController* caller, std::shared_ptr<DialogLink> link)
    : DialogView(caller, std::move(link)) {
  qel::VLayout* layout = GetLayout();
  layout->SetContentStacking(qel::STACK_START);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(4));

  list_ = new qel::ListView(__FILE__, __LINE__);
  for (const HelpRow& row : kHelpRows) {
    auto* cell = new qel::CellStaticText(row.key, row.description, true, __FILE__, __LINE__);
    if (row.section) {
      cell->SetLabelItalic();
      cell->SetLabelFontWeight(kBoldWeight);
    }
    // A heading gets 320 pixels at UI scale 1 and a shortcut 128, so the descriptions line up in a
    // column while a long heading is not held to the shortcut's width.
    cell->SetFixedWidth(qel::UIScaledPixels(row.section ? kSectionWidth : kShortcutWidth));
    list_->AddEntry(cell);
  }
  list_->EnableVerticalScrollBar();
  auto* row = new qel::HLayout();
  row->SetContentStacking(qel::STACK_SPREAD);
  row->AppendView(list_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  layout->AppendLayout(row, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
}

HelpDialogView::~HelpDialogView() = default;

HelpDialog::HelpDialog(ImageController* caller)
    : DialogFrame(caller,
                  {.thread_title = "Help Dialog Frame",
                   .modal = true,
                   .centred_when_shown_again = false,
                   .width = 460,
                   .height = 768,
                   .title_text = "Help",
                   .content_inset = 1,
                   .escape_hides = true,
                   .event_names = {"{Help Dialog Frame: Cancel}"}},
                  [](ImageController* c, std::shared_ptr<DialogLink> l) { return new HelpDialogView(c, std::move(l)); }) {}

}  // namespace dravolith
