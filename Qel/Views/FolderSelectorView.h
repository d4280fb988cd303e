#pragma once
// A one-line path entry with a "Select" button beside it. AbstractIOSelectorView builds the pair; what the
// button does is its subclass's: FolderSelectorView opens the folder browser and puts the chosen folder into
// the entry.
#include <string>

#include "Qel/Areas/View.h"
#include "QelCore/FileDialogs.h"

namespace qel {

class Button;
class HLayout;
class TextInput;

class AbstractIOSelectorView : public View {
  QEL_OBJECT_TYPE(AbstractIOSelectorView, View)

 public:
  explicit AbstractIOSelectorView(const char* file = nullptr, int line = 0);
  ~AbstractIOSelectorView() override;

  // Run by a click on the button.
  virtual void ChoosePath() = 0;
  // The entry's text.
  std::string GetPath() const;

  // The entry draws itself on the next frame.
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

  TextInput* GetEntry() const { return entry_; }
  Button* GetButton() const { return button_; }

 protected:
  // Both belong to the selector's layout.
  TextInput* entry_ = nullptr;
  Button* button_ = nullptr;
};

class FolderSelectorView : public AbstractIOSelectorView {
  QEL_OBJECT_TYPE(FolderSelectorView, AbstractIOSelectorView)

 public:
  explicit FolderSelectorView(const char* file = nullptr, int line = 0);
  ~FolderSelectorView() override;

  // A cancelled browser changes nothing; a chosen folder becomes the entry's text.
  void ChoosePath() override;

 private:
  FileDialog dialog_{FileDialog::kKindOpen};
};

}  // namespace qel
