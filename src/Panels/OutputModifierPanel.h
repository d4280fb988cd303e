#pragma once
// "Image Output Modifiers": a small floating window on the image canvas listing the loaded output
// modifiers after "None", and the "Add Mod" button that loads another from a pass source file. The entry
// chosen in the list is the canvas's selected modifier. Modifiers are only ever added.
#include <cstdint>
#include <memory>
#include <string>

#include "QelCore/Object.h"

namespace qel {
class MovableView;
class StyledButton;
class UIItemListView;
}  // namespace qel

namespace dravolith {

class ImageCanvas;
class ImageController;
class ImageItem;

class OutputModifierPanel {
 public:
  // Sizes at a UI scale of 1.
  static constexpr int32_t kWidth = 256;
  static constexpr int32_t kHeight = 400;
  static constexpr int32_t kSpacing = 4;
  static constexpr uint32_t kBackground = 0xbbbbbbbbu;
  static constexpr uint32_t kTitleColour = 0xff202020u;

  // Builds the panel and adds it, hidden, to the canvas.
  explicit OutputModifierPanel(ImageCanvas* canvas);
  ~OutputModifierPanel();
  OutputModifierPanel(const OutputModifierPanel&) = delete;
  OutputModifierPanel& operator=(const OutputModifierPanel&) = delete;

  // Appends an entry named by the item, the item as its payload.
  void AddModifier(const std::shared_ptr<ImageItem>& modifier);
  void Toggle();
  // The list's selection: a listed modifier becomes the canvas's; "None" or anything else clears it.
  void OnModifierSelected(const std::shared_ptr<void>& payload);
  // "Add Mod": the open-file dialog, then the chosen file compiled as a modifier.
  void OnAddClicked();
  // What "Add Mod" does with a chosen file; nothing for an empty path.
  void LoadModifierFile(const std::string& path);

  qel::MovableView* GetView() const { return view_.Get(); }
  qel::UIItemListView* GetList() const { return list_; }
  qel::StyledButton* GetAddButton() const { return add_button_; }

 private:
  ImageCanvas* canvas_ = nullptr;
  qel::ObjectRef<qel::MovableView> view_;
  qel::UIItemListView* list_ = nullptr;
  qel::StyledButton* add_button_ = nullptr;
};

}  // namespace dravolith
