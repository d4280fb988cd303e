/*
 * Builds a modal dialog around one centred text box. The text is put together once, while the view
 * is constructed, and AboutDialog only hands its base the frame's settings and a factory that
 * makes the view from the caller and the link.
 */
#include "Dialogs/AboutDialog.h"

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextBox.h"
#include "QelCore/SystemUtilities.h"

namespace dravolith {
namespace {

constexpr const char* kWebAddress = "https://www.dravolith.example";
constexpr const char* kLegalNotice = "Copyright (c) The Dravolith developers. All rights reserved.";


}  // namespace

// The version record fills two strings and four numbers, and only the strings reach the text. Name
// "A" with version "1.2" gives "A 1.2" as the first line; if both stay empty, that line is a
// single blank.
std::string GetAboutText() {
  std::string name, version;
  int major = 0, minor = 0, patch = 0, build = 0;
  qel::ReadVersionResource(&name, &version, &major, &minor, &patch, &build);
  return name + " " + version + "\n" + kWebAddress + "\n" + kLegalNotice;
}

AboutDialogView::AboutDialogView(ImageController* caller, std::shared_ptr<DialogLink> link)
    : DialogView(caller, std::move(link)) {
  qel::VLayout* layout = GetLayout();
  layout->SetContentStacking(qel::STACK_START);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  layout->SetPadding(qel::UIScaledPixels(2));

  // The inner layout carries the text with its own padding of 4, inside the outer padding of 2;
  // both are scaled with the interface.
  auto* inner = new qel::VLayout();
  inner->SetContentStacking(qel::STACK_SPREAD);
  inner->SetPadding(qel::UIScaledPixels(4));
  text_ = new qel::StaticTextBox(GetAboutText(), __FILE__, __LINE__);
  text_->SetTextAlignmentCenter();
  inner->AppendView(text_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  layout->AppendLayout(inner, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
}

AboutDialogView::~AboutDialogView() = default;

AboutDialog::AboutDialog(ImageController* caller)
    : DialogFrame(caller,
                  {.thread_title = "About Dialog Frame",
                   .modal = true,
                   .centred_when_shown_again = true,
                   .width = 460,
                   .height = 180,
                   .title_text = "About",
                   .content_inset = 1,
                   .escape_hides = true,
                   .event_names = {"{About Dialog Frame: Cancel}"}},
                  [](ImageController* c, std::shared_ptr<DialogLink> l) { return new AboutDialogView(c, std::move(l)); }) {}

}  // namespace dravolith
