#pragma once
// The Help dialog: the main window's keyboard shortcuts in three sections, one list row each. Modal; shown
// again, the window keeps its place and its list keeps its scroll position.
#include <span>

#include "Dialogs/DialogFrame.h"

namespace qel {
class ListView;
}  // namespace qel

namespace dravolith {

struct HelpRow {
  bool section;
  const char* key;  // the section's title for a section row
  const char* description;
};

// The rows in the order shown (UTF-8).
std::span<const HelpRow> GetHelpRows();

class HelpDialogView : public DialogView {
 public:
  HelpDialogView(ImageController* caller, std::shared_ptr<DialogLink> link);
  ~HelpDialogView() override;

  qel::ListView* GetListView() const { return list_; }

 private:
  qel::ListView* list_ = nullptr;
};

class HelpDialog : public DialogFrame {
 public:
  explicit HelpDialog(ImageController* caller);
};

}  // namespace dravolith
