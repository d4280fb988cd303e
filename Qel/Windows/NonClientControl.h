#pragma once
// A title-bar button of the toolkit's own window frame: fills itself with a colour, shows a centred icon,
// and fades to a hover colour in 150 ms while the mouse is over it (held down, it keeps the hover colour
// until the button is released). What a click does is up to the owner, through mouse_click_notify.
#include <cstddef>

#include "Qel/Animations/Animation.h"
#include "Qel/Areas/View.h"
#include "QelCore/Color.h"
#include "QelCore/Object.h"

namespace qel {

class IOpenGLBaseTexture;

class NonClientControl : public View {
  QEL_OBJECT_TYPE(NonClientControl, View)

 public:
  explicit NonClientControl(const char* file = nullptr, int line = 0);
  ~NonClientControl() override;

  bool AcceptsKeyFocus(KeyNavDirection) override { return accepts_key_focus_; }
  void Draw(GraphicsEngine& engine, bool force) override;

  // The colour at rest, shown at once; a running fade still ends at its own target.
  void SetColor(const Color& colour);
  // The icon from a raw RGBA dump in memory; an invalid block leaves no icon. No redraw is queued.
  void SetImage(const void* block, size_t block_size);

  const Color& GetCurrentColor() const { return current_colour_; }
  const Color& GetNormalColor() const { return normal_colour_; }
  const Color& GetHoverColor() const { return hover_colour_; }
  bool IsMouseInside() const { return mouse_inside_; }
  bool HasIcon() const;
  const AnimationType<Color>& GetColorAnimation() const { return colour_animation_; }

  static constexpr int32_t kFadeMs = 150;

 private:
  void FadeTo(const Color& target);
  void OnColorUpdated(const Color& colour);

  Color normal_colour_{0u};
  Color hover_colour_{0xff444444u};
  Color current_colour_{0u};
  Color icon_colour_{0xffffffffu};
  bool mouse_inside_ = false;
  bool accepts_key_focus_ = true;
  AnimationType<Color> colour_animation_;
  ObjectRef<IOpenGLBaseTexture> icon_;
};

}  // namespace qel
