#pragma once
// One-line text fields in a coloured box with a one-pixel frame that turns orange while the field inside has
// the key focus. CustomTextContainer is the box, CustomTextInputLine the transparent field made to sit in it,
// TextInputLineFramed the two together; the UI variants differ only in their colours.
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Text/TextInput.h"
#include "Qel/Views/ColorView.h"
#include "QelCore/Color.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {

class CustomTextContainer : public ColorView {
 public:
  static constexpr uint32_t kBoxColor = 0xFF272727u;
  static constexpr uint32_t kBorderColor = 0xFF404040u;
  // The frame while the key focus is inside the box, whatever the border colour.
  static constexpr uint32_t kFocusColor = 0xFFFFA500u;

  explicit CustomTextContainer(const char* file = nullptr, int line = 0);
  ~CustomTextContainer() override;

  void SetBorderColor(const Color& colour);
  const Color& GetBorderColor() const { return border_colour_; }
  void SetBackgroundColor(const Color& colour) { SetColor(colour); }
  // The frame is drawn on the edge of the box, so the field is laid out inside it.
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // The key focus lies on the field inside, found through the focus chain.
  bool HasFocusInside() const { return HasKeyFocusDescendant() || IsKeyFocusArea(); }

 private:
  Color border_colour_{kBorderColor};
};

class CustomTextInputLine : public TextInputLine {
 public:
  // Selected text is underlaid with the selection image in this tint.
  static constexpr uint32_t kSelectionTint = 0xFFB4E1F0u;
  static constexpr int32_t kSelectionImageSize = 64;

  explicit CustomTextInputLine(const std::string& text = {}, const char* file = nullptr, int line = 0);
  ~CustomTextInputLine() override;

  Texture2D* GetSelectionImage() const { return selection_image_.Get(); }

 protected:
  void DrawUnderText(GraphicsEngine& engine, int32_t texture_y) override;

 private:
  ObjectRef<Texture2D> selection_image_;
};

// The raw RGBA dump of the selection image: white, its corner pixels partly transparent.
const std::vector<uint8_t>& SelectionImageBlock();

class TextInputLineFramed : public CustomTextContainer {
 public:
  enum Kind : int32_t { kPlain = 1, kInteger = 2, kDouble = 3, kHexadecimal = 4 };
  static constexpr uint32_t kHintColor = 0xA0646464u;

  // Kind 2 takes whole numbers, 3 decimal numbers, 4 hexadecimal numbers; any other kind any text.
  TextInputLineFramed(const std::string& text, int32_t kind, const std::string& hint, const char* file = nullptr,
                      int line = 0);
  ~TextInputLineFramed() override;

  std::string GetText() const { return field_->GetText(); }
  void SetTextColor(const Color& colour) { field_->SetTextColor(colour); }
  CustomTextInputLine* GetTextInput() const { return field_; }

  sigc::signal<void> changed_notify;

 private:
  CustomTextInputLine* field_ = nullptr;
};

class TextContainerUI : public CustomTextContainer {
 public:
  static constexpr uint32_t kBoxColor = 0xFF202020u;
  static constexpr uint32_t kBorderColor = 0xFF292929u;

  explicit TextContainerUI(const char* file = nullptr, int line = 0);
};

class TextInputLineUI : public TextInputLineFramed {
 public:
  static constexpr uint32_t kBoxColor = 0xFF202020u;
  static constexpr uint32_t kBorderColor = 0xFF292929u;
  static constexpr uint32_t kHintColor = 0xFF292929u;

  TextInputLineUI(const std::string& text, int32_t kind, const std::string& hint, const char* file = nullptr,
                  int line = 0);
};

}  // namespace qel
