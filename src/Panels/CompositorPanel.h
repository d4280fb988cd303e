#pragma once
// The Tools window's "Compositor" tab: the composition of the current procedural item. A list of its
// passes (select, reorder, delete, open in the outside editor, drag onto an input slot of the selected
// pass), the selected pass's input page, the render buffer's size and the composition's buttons. The tab
// edits the item in place; the item saves itself.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "QelCore/Object.h"

namespace qel {
class BackgroundView;
class MultiLayerLayout;
class Panel;
class StyledButton;
class TextInputLineUI;
class UIItemListView;
class VLayout;
class View;
}  // namespace qel

namespace dravolith {

class ImageCanvas;
class ImageController;
class ImageItem;
class PassInputPanel;
class ProceduralImageItem;
class ShaderPass;

class CompositorPanel {
 public:
  static constexpr uint32_t kPaneColour = 0xff202020u;
  static constexpr uint32_t kFieldBorder = 0xff333333u;
  static constexpr int32_t kFieldWidth = 64;
  enum Button : int32_t {
    kRebuild, kCompositionInfo, kShaderPassInfo, kResetFrame, kResetTime, kLoadShaderPass, kSaveShaderPass,
    kPaste, kButtonCount
  };

  CompositorPanel(ImageCanvas* canvas, ImageController* controller);
  ~CompositorPanel();
  CompositorPanel(const CompositorPanel&) = delete;
  CompositorPanel& operator=(const CompositorPanel&) = delete;

  // Builds the views once; every button starts disabled.
  void Build();
  // Null before Build.
  qel::VLayout* GetTopLayout() const;
  // A procedural item is shown, null shows nothing; any other item is ignored (the tab keeps what it shows).
  void SetItem(const std::shared_ptr<ImageItem>& item);
  // The list and the pages anew from the item's passes.
  void Fill();
  // The passes dropped and read again from the composition file, the clock restarted.
  void Rebuild();
  void RefreshStyle();

  // The list's gestures.
  void SelectPass(const std::shared_ptr<ShaderPass>& pass);
  void MovePass(const std::shared_ptr<ShaderPass>& pass, size_t index);
  void RemovePass(const std::shared_ptr<ShaderPass>& pass);
  // A list row dragged out to (x, y) in window coordinates: the slot of the current pass under it is
  // highlighted and becomes the selected slot.
  void DragOverSlot(int32_t x, int32_t y);
  // Wires the hovered slot of the current pass to the dropped pass.
  void DropOnSlot(const std::shared_ptr<ShaderPass>& pass);
  // The pass's source file in the outside editor (the setting external_editor; empty: xdg-open). False,
  // with a message, when it cannot be started; false without one when the file is missing.
  bool EditPassExternally(const std::shared_ptr<ShaderPass>& pass);
  // A buffer field's text: decimal, never below 0 and never above the limit; empty is 0.
  static int32_t ParseBufferSide(const std::string& text, int32_t limit);
  // Stores the field's value; a value other than the one stored marks the item modified.
  void OnBufferFieldChanged(bool height);

  ProceduralImageItem* GetItem() const { return item_.get(); }
  ImageController* GetController() const { return controller_; }
  qel::UIItemListView* GetList() const { return list_; }
  qel::MultiLayerLayout* GetPages() const { return pages_; }
  qel::StyledButton* GetButton(Button button) const { return buttons_[button]; }
  qel::TextInputLineUI* GetWidthField() const { return width_field_; }
  qel::TextInputLineUI* GetHeightField() const { return height_field_; }
  // The slot view under the last drag, null between drags.
  qel::View* GetHoveredSlot() const { return hovered_slot_; }

  // The dialogs of "Composition Info", "Shader Pass Info" and "Paste" live with the application, which
  // answers these (each emitted only when the dialog can be shown) and hands them over to be kept here.
  sigc::signal<void, std::shared_ptr<ProceduralImageItem>> composition_info_requested;
  sigc::signal<void, std::shared_ptr<ProceduralImageItem>> shader_pass_info_requested;
  sigc::signal<void, std::shared_ptr<ProceduralImageItem>> paste_requested;
  // Released first when the tab goes.
  void KeepDialogs(std::shared_ptr<void> dialogs) { dialogs_ = std::move(dialogs); }
  const std::shared_ptr<void>& GetDialogs() const { return dialogs_; }
  // The list entry of the pass shows its present name.
  void RenamePassEntry(const std::shared_ptr<ShaderPass>& pass);

 private:
  void BuildControls();
  void ClearPages();
  void EnableButtons(bool enabled);
  // The passes run again on the canvas's next frame.
  void RedrawCanvas();
  void MarkModified();
  void ShowPage(const std::shared_ptr<ShaderPass>& pass);
  void ChooseShaderFile();
  // The texture size limit of the window's device; 16384 when it is not known.
  int32_t TextureLimit() const;

  ImageCanvas* canvas_;
  ImageController* controller_;
  std::shared_ptr<ProceduralImageItem> item_;
  qel::BackgroundView* pages_pane_ = nullptr;
  qel::BackgroundView* controls_pane_ = nullptr;
  qel::MultiLayerLayout* pages_ = nullptr;
  qel::UIItemListView* list_ = nullptr;
  qel::Panel* controls_ = nullptr;
  qel::View* hovered_slot_ = nullptr;
  bool filling_ = false;
  qel::TextInputLineUI* width_field_ = nullptr;
  qel::TextInputLineUI* height_field_ = nullptr;
  qel::StyledButton* buttons_[kButtonCount] = {};
  // The pages shown, each keeping its pass alive until the next fill.
  std::vector<std::shared_ptr<PassInputPanel>> shown_pages_;
  std::vector<std::shared_ptr<ShaderPass>> shown_passes_;
  std::vector<sigc::connection> page_connections_;
  sigc::connection item_connection_;
  std::shared_ptr<void> dialogs_;
  qel::ObjectRef<qel::VLayout> top_layout_;
};

}  // namespace dravolith
