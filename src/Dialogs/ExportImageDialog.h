#pragma once
// The Export dialog: a PNG tab and a JPEG tab with its quality box. "Export" hides the dialog, asks for the
// file on the dialog's thread, stores the request in the controller and signals its export event; the main
// window thread writes the file.
#include <memory>

#include "Dialogs/DialogFrame.h"
#include "QelCore/FileDialogs.h"

namespace qel {
class Button;
class ComboBox;
class TabView;
}  // namespace qel

namespace dravolith {

struct ExportQualityChoice {
  const char* label;
  int32_t value;
};

class ExportImageDialogView : public DialogView {
 public:
  ExportImageDialogView(ImageController* caller, std::shared_ptr<DialogLink> link);
  ~ExportImageDialogView() override;

  qel::TabView* GetTabView() const { return tabs_; }
  qel::ComboBox* GetQualityBox() const { return quality_; }
  qel::Button* GetExportButton() const { return export_; }
  qel::Button* GetCancelButton() const { return cancel_; }

 private:
  void OnExport();
  void OnCancel();

  qel::TabView* tabs_ = nullptr;
  qel::ComboBox* quality_ = nullptr;
  qel::Button* export_ = nullptr;
  qel::Button* cancel_ = nullptr;
  qel::FileDialog file_dialog_{qel::FileDialog::kKindSave};
};

class ExportImageDialog : public DialogFrame {
 public:
  static constexpr size_t kCancelEvent = 0;
  static constexpr size_t kAcceptEvent = 1;

  explicit ExportImageDialog(ImageController* caller);
  // Both events hide the dialog.
  void OnEvent(size_t index) override;
};

}  // namespace dravolith
