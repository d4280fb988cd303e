#pragma once
// Push buttons. AbstractButton turns its input signals into a visual state (pressed, normal, prelight),
// keeps the active flag of toggles, check boxes and radio buttons, and owns the label's text, colour and
// size. Button lays an optional image and a label out side by side or stacked over one of four state
// layers and tells its clicks; ToggleButton keeps its pressed look while active.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelCore/Color.h"

namespace qel {

class StaticText;
class TextureArea;

class AbstractButton : public View {
  QEL_OBJECT_TYPE(AbstractButton, View)

 public:
  enum VisualState : int32_t { kPressed = 0, kNormal = 1, kPrelight = 2 };

  explicit AbstractButton(const char* file = nullptr, int line = 0);
  ~AbstractButton() override;

  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  virtual void SetActive(bool active);
  // Negative sizes are ignored.
  virtual void SetLabelFontSize(int32_t points);
  virtual void OnMouseUp(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void OnMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void OnMouseMove(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys) {}
  virtual void OnMouseEnter(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void OnMouseLeave(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void OnMouseClick(int x, int y, unsigned long buttons, unsigned long keys) = 0;

  bool IsActive() const { return active_; }
  // Applied whatever the enabled state.
  void SetLabelColor(const Color& colour);
  void SetLabelItalic();
  int32_t GetVisualState() const { return visual_state_; }
  bool IsMouseHeld() const { return mouse_held_; }
  const std::string& GetLabel() const { return label_; }
  const Color& GetLabelColor() const { return label_colour_; }
  int32_t GetLabelFontSize() const { return label_font_size_; }
  StaticText* GetLabelView() const { return label_view_; }

  // After every handler, also when the state stayed the same.
  sigc::signal<void, AbstractButton*> state_changed;

 protected:
  void SetVisualState(int32_t state);

  bool active_ = false;
  bool mouse_held_ = false;
  int32_t visual_state_ = kNormal;
  std::string label_;
  Color label_colour_{0xffffffffu};
  StaticText* label_view_ = nullptr;
  int32_t label_font_size_ = 0;
};

class Button : public AbstractButton {
  QEL_OBJECT_TYPE(Button, AbstractButton)

 public:
  enum StyleIndex : int32_t { kStyleNormal = 1, kStylePrelight = 2, kStylePressed = 3, kStyleDisabled = 4 };
  static constexpr uint32_t kDisabledLabelColor = 0xff222222u;

  explicit Button(const std::string& label, const char* file = nullptr, int line = 0);
  explicit Button(const char* file = nullptr, int line = 0) : Button(std::string(), file, line) {}
  ~Button() override;

  void SetLabel(const std::string& label);
  // A copy of the image's look; null is ignored.
  void SetImage(TextureArea* image);
  // The picture of a raw RGBA dump block of block_size bytes, tinted; a block that is not a valid dump
  // changes nothing.
  void SetImageData(const void* block, size_t block_size, const Color& tint, int32_t write_alpha);
  // 0 side by side, 1 stacked.
  void SetOrientation(int32_t orientation);
  // 0 image first, 1 label first.
  void SetItemOrder(int32_t order);
  // 0 start, 1 end, 2 centre, 3 spread.
  void SetContentAlignment(int32_t alignment);
  void SetSpacing(int32_t pixels);
  void SetPadding(int32_t top, int32_t right, int32_t bottom, int32_t left);
  // The button keeps a clone of a non-null layer; the colours are stored even for null. Indices outside 1-4
  // change nothing.
  void SetStateStyle(int32_t index, const AbstractPaintLayer* layer, const Color& tint, const Color& second);
  void SetImageTint(const Color& tint);

  void Activate() override;
  void Deactivate() override;
  void SetLabelFontSize(int32_t points) override;
  void OnMouseClick(int x, int y, unsigned long buttons, unsigned long keys) override;
  void RefreshStyle() override;
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

  bool IsTogglable() const { return togglable_; }
  // The style index the next draw paints with.
  int32_t ChooseStyleIndex() const;
  const AbstractPaintLayer* GetStateLayer(int32_t index) const;
  const AbstractPaintLayer* GetCurrentLayer() const { return current_layer_; }
  Color GetStateTint(int32_t index) const;
  Color GetStateSecondColor(int32_t index) const;
  TextureArea* GetImageView() const { return image_view_; }
  // left, right, top, bottom.
  std::array<int32_t, 4> GetPaddings() const { return paddings_; }
  int32_t GetSpacing() const { return spacing_; }

  sigc::signal<void, Button*> clicked;
  sigc::signal<void> clicked_notify;
  sigc::signal<void, Button*> changed;

 protected:
  void RebuildContent(const std::string& label, TextureArea* image);

  bool togglable_ = false;
  bool stay_active_ = false;

 private:
  int32_t orientation_ = 0;
  int32_t item_order_ = 0;
  int32_t alignment_ = 2;
  int32_t spacing_ = 0;
  int32_t image_min_width_ = 16, image_min_height_ = 16;
  int32_t image_max_width_ = 2147483647, image_max_height_ = 2147483647;
  std::array<std::unique_ptr<AbstractPaintLayer>, 4> layers_;
  AbstractPaintLayer* current_layer_ = nullptr;
  std::array<Color, 4> tints_;
  std::array<Color, 4> seconds_;
  TextureArea* image_view_ = nullptr;
  std::array<int32_t, 4> paddings_{2, 2, 2, 2};
};

// A button whose four state looks are nine-slice pictures of the built-in button faces.
class StyledButton : public Button {
  QEL_OBJECT_TYPE(StyledButton, Button)

 public:
  explicit StyledButton(const std::string& label, const char* file = nullptr, int line = 0);
};

class ToggleButton : public Button {
  QEL_OBJECT_TYPE(ToggleButton, Button)

 public:
  explicit ToggleButton(const std::string& label, const char* file = nullptr, int line = 0);
  explicit ToggleButton(const char* file = nullptr, int line = 0) : ToggleButton(std::string(), file, line) {}

  // An active button then ignores its clicks; nothing clears it.
  void SetStayActive() { stay_active_ = true; }
};

}  // namespace qel
