/*
 * Builds two-state controls from a text label and a small box view held in one horizontal layout,
 * and turns clicks or calls into a stored flag plus signals. The shared base measures, clips and
 * draws; it hands the box's rectangle to a callback through which the concrete control paints its
 * own look. Drawing reads the box position from the layout's result, so a layout pass has to come
 * before a useful draw. The flag is stored before the signals go out, so slots see the new state.
 */
#include "Qel/Controls/CheckBox.h"

#include <algorithm>
#include <climits>

#include "Qel/Controls/ControlPictures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

// 12 points at 96 DPI with the toolkit's points factor, in single precision: 15.9999, truncated to 15.
int32_t CheckLabelMinimumSize() { return static_cast<int32_t>(12.0f * 0.0138888f * 96.0f); }
// 1.1 times the 12-point size in double precision: 17.5999, truncated to 17.
int32_t CheckBoxSide() { return static_cast<int32_t>(12.0 * 1.1 * 0.0138888 * 96.0); }

// The far edges are summed in 64 bits because x plus width can exceed int32_t. Rectangles that
// merely touch count as no overlap and give all zeros.
Geometry Intersect(const Geometry& a, const Geometry& b) {
  const int64_t x0 = std::max<int64_t>(a.x, b.x), y0 = std::max<int64_t>(a.y, b.y);
  const int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (x1 <= x0 || y1 <= y0) return Geometry{0, 0, 0, 0};
  return Geometry{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                  static_cast<int32_t>(y1 - y0)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// CheckLogic

CheckLogic::CheckLogic(const std::string& label, int32_t kind, const char* file, int line)
    : AbstractButton(file, line), kind_(kind) {
  auto* text = new StaticTextLine(std::string(), __FILE__, __LINE__);
  // The layout owns the label; this reference keeps it valid for as long as the control is.
  text->AddReference();
  label_view_ = text;
  label_ = label;
  if (label.empty()) {
    text->SetMaximumWidth(1);  // takes no room
  } else {
    SetMinimumSize(CheckLabelMinimumSize(), CheckLabelMinimumSize());
  }
  text->SetText(label);
  text->SetTextColor(label_colour_);
  RequestRedraw();

  content_ = new HLayout();
  box_ = new BasicView(__FILE__, __LINE__);
  // Neither child takes part in toggling: the flag is flipped by the control's own click handler.
  box_->SetSensitive(false);
  text->SetSensitive(false);
  box_->SetMinimumSize(CheckBoxSide(), CheckBoxSide());
  content_->SetSpaceBetweenChildren(4);
  content_->SetContentStacking(1);
  // The order of appending decides the sides, the first view being the left one.
  if (kind_ == 0) {
    content_->AppendView(text, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
    content_->AppendView(box_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  } else {
    content_->AppendView(box_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
    content_->AppendView(text, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  }
  content_->SetStretchFactor(0);
  SetLayout(content_);
}

// The pointer is cleared before the reference taken in the constructor is given back, so nothing
// reached during the release finds a stale label.
CheckLogic::~CheckLogic() {
  if (StaticText* text = std::exchange(label_view_, nullptr)) text->RemoveReference();
}

// Works in up to two passes. The first lifts the label's width limit, which an earlier call may
// have left behind, so that a widened control can show more text again. The second runs when the
// label sticks out. The old size is saved beforehand because PostLayout can change the geometry,
// and the result is reported against it.
int32_t CheckLogic::ComputeContentSize() {
  PreLayout();
  Layout* layout = GetLayout();
  if (!layout) return PostLayout(SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
  const int32_t width = geometry_.width, height = geometry_.height;
  label_view_->SetMaximumWidth(INT_MAX);
  layout->SetHeight(1);
  PostLayout(layout->ComputeContentSize());
  const Geometry label = label_view_->GetGeometryInAncestor(this);
  // For example, a label at x 21 and 200 wide in a control 100 wide keeps 79 pixels. The whole
  // rectangle is compared, so a label cut in height alone also causes the second pass.
  const Geometry shown = Intersect(label, Geometry{0, 0, geometry_.width, geometry_.height});
  if (!(shown == label)) {
    label_view_->SetMaximumWidth(shown.width);
    layout->SetWidth(1);
    PostLayout(layout->ComputeContentSize());
  }
  return SizeChangeSince(width, height);
}

// A style refresh replaces a colour set earlier through SetLabelColor with opaque white.
void CheckLogic::RefreshStyle() { SetLabelColor(Color(0xffffffffu)); }

void CheckLogic::SetChecked(int32_t value) {
  if (value == 1) {
    Activate();
  } else {
    Deactivate();
  }
}

Geometry CheckLogic::GetBoxGeometry() const { return box_->GetGeometryInAncestor(this); }

void CheckLogic::DrawControl(GraphicsEngine& engine, const std::function<void(const Geometry& box)>& draw_box) {
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(GpuRect{0, 0, local.width, local.height});
  {
    // The inner block ends the blend scope before the clipping rectangle is popped, undoing the
    // two in reverse order.
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    draw_box(GetBoxGeometry());
    if (label_view_) label_view_->DrawIfNeeded(engine, true);
  }
  engine.PopClippingRectangle();
}

void CheckLogic::DrawCentred(GraphicsEngine& engine, const Geometry& box, const DeviceTextureRef& texture,
                             const Color& tint) {
  // Without a texture the box still gets its fill and outline. With a 12 pixel texture in a 17
  // pixel box the offset is 5 / 2 = 2, leaving 3 pixels on the far side.
  if (!texture) return;
  const int32_t tw = texture->GetWidth(), th = texture->GetHeight();
  engine.DrawTexturedQuadPremultiplied(box.x + (box.width - tw) / 2, box.y + (box.height - th) / 2, tw, th, texture,
                                       TexCoordTransform(), tint);
}

// The result indexes the theme's colour arrays, so a state outside 0 to 2 is pulled to the nearest
// end.
size_t CheckLogic::StateIndex() const {
  return static_cast<size_t>(std::clamp<int32_t>(visual_state_, kPressed, kPrelight));
}

// ---------------------------------------------------------------------------------------------------------
// CheckBox

CheckBox::CheckBox(const std::string& label, int32_t active, int32_t kind, const char* file, int line)
    : CheckLogic(label, kind, file, line),
      tick_(CreateDeviceTextureFromRawData(kTickPicture.block, kTickPicture.size)) {
  // Activate and Deactivate are pure in the base class, so this call has to wait for the body of
  // this constructor, where the virtual calls reach CheckBox's own versions.
  SetChecked(active);
}

CheckBox::~CheckBox() = default;

void CheckBox::ChangeTo(bool active) {
  active_ = active;
  ObjectWeakRef<CheckBox> self(this);
  changed.emit(this);
  if (!self) return;
  active_changed.emit(active);
  if (!self) return;
  RequestRedraw();
}

// Asking for the state the box already has emits nothing, which also stops a slot that calls back
// with the same state from recursing.
void CheckBox::Activate() {
  if (!active_) ChangeTo(true);
}

void CheckBox::Deactivate() {
  if (active_) ChangeTo(false);
}

// Flips the flag itself instead of using ChangeTo, because a click first emits clicked and
// clicked_notify and then the two change signals. The new state is copied, so active_changed
// reports what this click did even if a slot has changed the flag meanwhile.
void CheckBox::OnMouseClick(int, int, unsigned long, unsigned long) {
  active_ = !active_;
  const bool now = active_;
  // A slot may delete the box: nothing of it is touched after that.
  ObjectWeakRef<CheckBox> self(this);
  clicked.emit(this);
  if (!self) return;
  clicked_notify.emit();
  if (!self) return;
  changed.emit(this);
  if (!self) return;
  active_changed.emit(now);
  if (!self) return;
  RequestRedraw();
}

void CheckBox::Draw(GraphicsEngine& engine, bool) {
  DrawControl(engine, [&](const Geometry& box) {
    const size_t state = StateIndex();
    const bool enabled = IsEnabled();
    // A disabled box is black whatever its visual state; the theme's fills apply to enabled boxes.
    // The outline is drawn last so that it lies over the fill and the tick.
    const Color fill = !enabled ? Color(0xff000000u)
                       : active_ ? ThemeColors::check_box_fill[state]
                                 : ThemeColors::check_box_fill_inactive[state];
    engine.DrawColorQuad(box.x, box.y, box.width, box.height, fill);
    if (active_) DrawCentred(engine, box, tick_, enabled ? ThemeColors::check_box_tick : Color(0xff666666u));
    engine.DrawQuadOutline(static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.width),
                           static_cast<float>(box.height), enabled ? Color(0xff222222u) : Color(0xff555555u));
  });
}

}  // namespace qel
