#pragma once
// The compositor tab's three small dialogs: Composition Info (description and author), Shader Pass Info
// (name and description of the current pass) and Create Layer From Clipboard (a new pass from shader text
// on the clipboard). Each is a floating frame inside the main window, centred over it, shown modally and
// holding the keyboard and pointer grabs while open. Enter in a field applies nothing: only "Ok" does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Areas/Geometry.h"
#include "QelCore/Object.h"

namespace qel {
class Area;
class Frame;
class NonClientControl;
class StaticTextLine;
class StyledButton;
class TextInputLineUI;
class VLayout;
}  // namespace qel

namespace dravolith {

class ImageController;
class ProceduralImageItem;
class ShaderPass;

inline constexpr const char* kLayerFileExtension = "vrlcompositor";

// The dialog's rectangle in a window of window_width x window_height (client size plus twice the client
// offsets): at most 384 x 200, 40 and 80 narrower than the window, centred; never a negative size.
qel::Geometry PlaceCompositorDialog(int32_t window_width, int32_t window_height, float scale);
// The file a pasted layer is compiled as: the name, with ".vrlcompositor" added unless it ends so already.
std::string PastedLayerPath(const std::string& name);

class CompositorDialog {
 public:
  static constexpr uint32_t kBackground = 0xFF2C2C2Cu;
  static constexpr uint32_t kTitleColour = 0xFF767676u;
  static constexpr uint32_t kLabelColour = 0xFF565656u;
  static constexpr int32_t kCloseIconSide = 9;
  static constexpr int32_t kButtonWidth = 64;

  virtual ~CompositorDialog();
  CompositorDialog(const CompositorDialog&) = delete;
  CompositorDialog& operator=(const CompositorDialog&) = delete;

  // Hides the frame, lets both grabs go and empties the fields; nothing is applied.
  void Close();
  // "Ok".
  virtual void Apply() = 0;

  qel::Frame* GetFrame() const { return frame_.Get(); }
  bool IsShown() const;
  qel::StyledButton* GetOkButton() const { return ok_; }
  qel::StyledButton* GetCancelButton() const { return cancel_; }
  qel::NonClientControl* GetCloseButton() const { return close_; }

 protected:
  CompositorDialog(const std::string& title, int32_t label_width, int32_t label_gap);
  // Shows the frame modally with both grabs; focus (when given) takes the key focus then.
  void ShowGrabbed(qel::Area* focus);
  // Hides the frame and lets both grabs go.
  void Release();
  // A labelled field in the content column, with 8 px above it.
  qel::TextInputLineUI* AddField(const std::string& label, const std::string& hint);
  // The red one-line message under the fields.
  qel::StaticTextLine* AddMessage();
  // 8 px, then "Ok" and "Cancel" centred.
  void AddButtons();
  void ClearField(qel::TextInputLineUI* field);
  static void Focus(qel::TextInputLineUI* field);

 private:
  void OnGeometryRequested(int width, int height, qel::Geometry& geometry, void* user_data);

  qel::ObjectRef<qel::Frame> frame_;
  qel::VLayout* content_ = nullptr;
  qel::NonClientControl* close_ = nullptr;
  qel::StyledButton* ok_ = nullptr;
  qel::StyledButton* cancel_ = nullptr;
  int32_t label_width_;
  int32_t label_gap_;
  std::vector<qel::TextInputLineUI*> fields_;
};

class CompositionInfoDialog : public CompositorDialog {
 public:
  CompositionInfoDialog();
  // The item's description and author in the fields.
  void Show(const std::shared_ptr<ProceduralImageItem>& item);
  // Both texts to the item, which saves when either changed.
  void Apply() override;

  qel::TextInputLineUI* GetDescriptionField() const { return description_; }
  qel::TextInputLineUI* GetAuthorField() const { return author_; }

 private:
  qel::TextInputLineUI* description_;
  qel::TextInputLineUI* author_;
  std::weak_ptr<ProceduralImageItem> item_;
};

class ShaderPassInfoDialog : public CompositorDialog {
 public:
  ShaderPassInfoDialog();
  // Nothing without a current pass; else its name and description, the name field focused.
  void Show(const std::shared_ptr<ProceduralImageItem>& item);
  // The name becomes a folder: one that is not an ordinary file name shows "invalid file name." and the
  // dialog stays open. Else the current pass is renamed and described, and the composition saved.
  void Apply() override;

  qel::TextInputLineUI* GetNameField() const { return name_; }
  qel::TextInputLineUI* GetShaderField() const { return shader_; }
  qel::StaticTextLine* GetMessage() const { return message_; }

  // The pass after Apply, under the name it now has.
  sigc::signal<void, std::shared_ptr<ShaderPass>> applied;

 private:
  qel::TextInputLineUI* name_;
  qel::TextInputLineUI* shader_;
  qel::StaticTextLine* message_;
  std::weak_ptr<ProceduralImageItem> item_;
};

class CreateLayerFromClipboardDialog : public CompositorDialog {
 public:
  explicit CreateLayerFromClipboardDialog(ImageController* controller);
  // An empty file name, "Ok" disabled, the field focused.
  void Show(const std::shared_ptr<ProceduralImageItem>& item);
  // A valid name closes the dialog and compiles the clipboard's text as a new pass of the item (nothing
  // for an empty clipboard); another shows "invalid file name." and keeps it open.
  void Apply() override;
  // "Ok" follows whether the field holds text; an edit clears the message.
  void OnFileNameEdited();

  qel::TextInputLineUI* GetFileNameField() const { return file_name_; }
  qel::StaticTextLine* GetMessage() const { return message_; }

 private:
  ImageController* controller_;
  qel::TextInputLineUI* file_name_;
  qel::StaticTextLine* message_;
  std::weak_ptr<ProceduralImageItem> item_;
};

// The three, made in the order the tab builds them.
struct CompositorDialogs {
  explicit CompositorDialogs(ImageController* controller)
      : shader_pass_info(), composition_info(), create_layer(controller) {}

  ShaderPassInfoDialog shader_pass_info;
  CompositionInfoDialog composition_info;
  CreateLayerFromClipboardDialog create_layer;
};

}  // namespace dravolith
