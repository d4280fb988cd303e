#pragma once
// Two-state controls with a text label. CheckLogic lays a label and a small square box out side by side and
// clips a long label at the control's edge; CheckBox is the ticked/unticked control on top of it. The visual
// state and mouse handling come from AbstractButton; the active flag is the ticked state.
#include <cstdint>
#include <functional>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Controls/Button.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

class BasicView;
class HLayout;

class CheckLogic : public AbstractButton {
  QEL_OBJECT_TYPE(CheckLogic, AbstractButton)

 public:
  // kind 0: label left of the box; 1: box left of the label; any other value is taken as 1.
  CheckLogic(const std::string& label, int32_t kind, const char* file = nullptr, int line = 0);
  ~CheckLogic() override;

  // Lays the control out with the label free to grow, then, when the label reaches past the control's
  // edge (its own limits cap its size), limits the label to the part that shows.
  int32_t ComputeContentSize() override;
  void RefreshStyle() override;

  // 1 activates, any other value deactivates (through the virtual operations).
  void SetChecked(int32_t value);

  int32_t GetKind() const { return kind_; }
  BasicView* GetBoxView() const { return box_; }

 protected:
  // The box's rectangle in the control's coordinates.
  Geometry GetBoxGeometry() const;
  // Index into the theme's fills by visual state.
  size_t StateIndex() const;
  // Clipped to the control, with premultiplied blending: the box's look, then the label.
  void DrawControl(GraphicsEngine& engine, const std::function<void(const Geometry& box)>& draw_box);
  // The texture at its own size in the middle of the box (halves truncated).
  static void DrawCentred(GraphicsEngine& engine, const Geometry& box, const DeviceTextureRef& texture,
                          const Color& tint);

 private:
  HLayout* content_ = nullptr;
  BasicView* box_ = nullptr;
  int32_t kind_;
};

class CheckBox : public CheckLogic {
  QEL_OBJECT_TYPE(CheckBox, CheckLogic)

 public:
  // Starts ticked only for active 1 (the signals then fire before anyone can be connected).
  CheckBox(const std::string& label, int32_t active, int32_t kind, const char* file = nullptr, int line = 0);
  CheckBox(const std::string& label, int32_t active, const char* file = nullptr, int line = 0)
      : CheckBox(label, active, 1, file, line) {}
  ~CheckBox() override;

  void Draw(GraphicsEngine& engine, bool force) override;
  void Activate() override;
  void Deactivate() override;
  void OnMouseClick(int x, int y, unsigned long buttons, unsigned long keys) override;

  const DeviceTextureRef& GetTickTexture() const { return tick_; }

  sigc::signal<void, CheckBox*> clicked;
  sigc::signal<void> clicked_notify;
  sigc::signal<void, CheckBox*> changed;
  sigc::signal<void, bool> active_changed;

 private:
  // Sets the flag and tells it: changed, then active_changed.
  void ChangeTo(bool active);

  DeviceTextureRef tick_;
};

}  // namespace qel
