#pragma once
// The input page of one shader pass: four slot thumbnails (a texture file, the keyboard map, another pass's
// output, or nothing), the "Set Texture", "Use Keyboard" and "Reset" buttons acting on the selected slot,
// and one cell per parameter that the pass's definition declares, bound to the parameter's uniform. The
// page is made once per pass and kept with it (ShaderPass::input_page_); it refers to its pass without
// owning it, so that the pair makes no cycle.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "QelCore/Color.h"
#include "QelCore/Object.h"

namespace qel {
class IOpenGLBaseTexture;
class ListEntry;
class ListView;
class MultiLayerTextureArea;
class StyledButton;
class TextContainerUI;
class VLayout;
}  // namespace qel

namespace dravolith {

class ShaderPass;
struct PassInputPanelImpl;

class PassInputPanel {
 public:
  static constexpr int32_t kSlots = 4;
  // Pixels at a UI scale of 1.
  static constexpr int32_t kThumbnailSide = 96;
  static constexpr int32_t kThumbnailPadding = 2;
  static constexpr int32_t kSpacing = 4;
  static constexpr uint32_t kThumbnailBackground = 0xff2b0b30u;
  static constexpr uint32_t kFrameNormal = 0xff404040u;
  static constexpr uint32_t kFrameSelected = 0xffffa500u;
  // The empty slot: a checkerboard of 8 x 8 squares.
  static constexpr int32_t kEmptySide = 64;
  static constexpr uint32_t kEmptyLight = 0xff535353u;
  static constexpr uint32_t kEmptyDark = 0xff323232u;
  static constexpr int32_t kIconSide = 21;
  static constexpr uint32_t kDeleteKey = 0x2e;
  static constexpr const char* kKeyMapText = "{key map}";

  // The page of the pass (non-null, kept alive by whoever holds the page).
  explicit PassInputPanel(ShaderPass* pass);
  ~PassInputPanel();
  PassInputPanel(const PassInputPanel&) = delete;
  PassInputPanel& operator=(const PassInputPanel&) = delete;

  // The page of the pass, made on the first call; null for a null pass.
  static std::shared_ptr<PassInputPanel> Of(ShaderPass* pass);

  qel::VLayout* GetLayout() const;
  ShaderPass* GetPass() const { return pass_; }

  // A press on thumbnail `slot`: its frame turns orange and the three buttons are enabled; another slot
  // only clears the previous one.
  void SelectInput(int32_t slot);
  void ClearInputSelection();
  int32_t GetSelectedInput() const { return selected_input_; }
  // "Set Texture" with the file chosen: the file as the selected slot's texture; false (slot unchanged) for
  // no selection or a file that does not load.
  bool SetSelectedInputTexture(const std::string& path);
  // "Set Texture": asks for the file first.
  void ChooseSelectedInputTexture();
  // "Reset" and Delete: the selected slot back to empty, with its declared icon.
  void ResetSelectedInput();
  // Slot `slot` back to empty; false when it held nothing.
  bool ResetInput(int32_t slot);
  // "Use Keyboard": the selected slot reads the keyboard map.
  void UseKeyboardForSelectedInput();
  // The slot reads that pass's output: its name shown on the thumbnail. Null shows nothing new.
  void ShowInputPass(int32_t slot, const std::string& name);
  void EnableInputButtons();
  void DisableInputButtons();
  void SetFrameColour(int32_t slot, uint32_t argb);
  uint32_t GetFrameColour(int32_t slot) const;

  qel::MultiLayerTextureArea* GetSlotView(int32_t slot) const;
  // "Set Texture", "Use Keyboard", "Reset".
  qel::StyledButton* GetButton(int32_t index) const;
  qel::ListView* GetParameterList() const;
  // In declaration order.
  const std::vector<qel::ListEntry*>& GetParameterCells() const;

  // A slot's texture or reset changed what the composition holds.
  sigc::signal<void> modified;
  // A parameter's value went into the pass's program.
  sigc::signal<void> picture_changed;

 private:
  void BuildSlots();
  void BuildParameters();
  void ShowEmpty(int32_t slot);
  void ShowDeclaredIcon(int32_t slot);

  ShaderPass* pass_;
  int32_t selected_input_ = -1;
  std::unique_ptr<PassInputPanelImpl> impl_;
};

}  // namespace dravolith
