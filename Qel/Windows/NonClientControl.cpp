/*
 * Turns mouse, focus and drag signals into a background colour and redraw requests. Mouse enter,
 * leave and release pick a target colour, and a fade moves the current colour towards it. The
 * animation's updates come back through a slot that stores the colour and asks for a redraw.
 * Drawing reads that stored colour, so the last write to it is what shows.
 */
#include "Qel/Windows/NonClientControl.h"

#include "QelCore/NamedColors.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {

NonClientControl::NonClientControl(const char* file, int line) {
  (void)file;
  (void)line;
  EnableKeyFocus();
  colour_animation_.updated.connect(sigc::mem_fun(*this, &NonClientControl::OnColorUpdated));
  auto redraw = [this] { RequestRedraw(); };
  mouse_enter.connect([this](int, int, unsigned long, unsigned long) {
    FadeTo(hover_colour_);
    mouse_inside_ = true;
    RequestRedraw();
  });
  mouse_leave.connect([this](int, int, unsigned long, unsigned long) {
    // Held down, the control keeps the hover colour until the button is released.
    if (!IsMouseOwner()) FadeTo(normal_colour_);
    mouse_inside_ = false;
    RequestRedraw();
  });
  mouse_up.connect([this](int, int, unsigned long, unsigned long) {
    // Settles the fade that leaving put off: released outside, the control goes back to its
    // resting colour; released inside, it fades to the hover colour.
    FadeTo(mouse_inside_ ? hover_colour_ : normal_colour_);
    RequestRedraw();
  });
  mouse_down.connect([redraw](int, int, unsigned long, unsigned long) { redraw(); });
  mouse_move.connect([redraw](int, int, int, int, unsigned long, unsigned long) { redraw(); });
  mouse_drag.connect([redraw](int, int, int, int, unsigned long, unsigned long) { redraw(); });
  mouse_click.connect([redraw](int, int, unsigned long, unsigned long) { redraw(); });
  mouse_double_click.connect([redraw](int, int, unsigned long, unsigned long) { redraw(); });
  key_focus_changed.connect([redraw](Area*, bool, KeyNavDirection) { redraw(); });
  drag_enter.connect([this](int, int) {
    current_colour_ = color::Beige;
    RequestRedraw();
  });
  drag_leave.connect([this](int, int) {
    current_colour_ = normal_colour_;
    RequestRedraw();
  });
}

NonClientControl::~NonClientControl() = default;

void NonClientControl::FadeTo(const Color& target) {
  colour_animation_.Stop();
  // Starting from the current colour lets a fade that was cut short turn round without a jump. The
  // full duration runs again even when little of the way is left.
  colour_animation_.SetStartValue(current_colour_);
  colour_animation_.SetEndValue(target);
  colour_animation_.SetDuration(kFadeMs);
  colour_animation_.Start();
}

void NonClientControl::OnColorUpdated(const Color& colour) {
  current_colour_ = colour;
  RequestRedraw();
}

void NonClientControl::SetColor(const Color& colour) {
  normal_colour_ = colour;
  current_colour_ = colour;
}

void NonClientControl::SetImage(const void* block, size_t block_size) {
  icon_ = CreateDeviceTextureFromRawData(block, block_size);
}

bool NonClientControl::HasIcon() const { return icon_.Get() != nullptr; }

void NonClientControl::Draw(GraphicsEngine& engine, bool) {
  const Geometry& g = GetGeometry();
  engine.DrawColorQuad(0, 0, g.width, g.height, current_colour_);
  if (!icon_) return;
  const int32_t iw = icon_->GetWidth(), ih = icon_->GetHeight();
  AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
  // Drawn at its own size, after the fill so that it blends over it. A control 40 wide puts a 16
  // wide icon at x 12; one 10 wide puts it at -3.
  engine.DrawTexturedQuadPremultiplied((g.width - iw) / 2, (g.height - ih) / 2, iw, ih, icon_, TexCoordTransform(),
                                       icon_colour_);
}

}  // namespace qel
