/*
 * Turns mouse signals into a visual state and paints a push or toggle button from it. The mouse
 * slots set visual_state_; Draw combines it with the enabled and active flags to pick one of four
 * style slots and leaves that layer in current_layer_, which PaintContent lays under the label and
 * image. Changes of text, picture, orientation, order or alignment go through RebuildContent,
 * which replaces the views that changed, makes a new layout and measures again. The two subclasses
 * at the end differ in set-up alone: one loads texture faces, the other makes the button
 * togglable.
 */
#include "Qel/Controls/Button.h"

#include <algorithm>
#include <utility>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ControlPictures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/TextureArea.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

// The source colour is added unscaled, which suits colours already multiplied by their alpha: an
// opaque fill replaces what lies below, and 0x00000000 leaves it unchanged.
const AlphaBlendState kButtonBlend{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA};

// 12 points at 96 DPI with the toolkit's points factor, in single precision: 15.9999, truncated to 15.
int32_t ButtonMinimumSize() { return static_cast<int32_t>(12.0f * 0.0138888f * 96.0f); }

// Style indices count from 1 and the arrays from 0, so callers check here before casting index - 1
// to size_t, where an index of 0 would wrap to a huge slot.
bool ValidStyleIndex(int32_t index) { return index >= Button::kStyleNormal && index <= Button::kStyleDisabled; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// AbstractButton

AbstractButton::AbstractButton(const char*, int) {
  mouse_click.connect([this](int x, int y, unsigned long b, unsigned long k) { OnMouseClick(x, y, b, k); });
  mouse_down.connect([this](int x, int y, unsigned long b, unsigned long k) { OnMouseDown(x, y, b, k); });
  // A double click runs the press handler too, so it sets mouse_held_ and shows the pressed look
  // like a single press.
  mouse_double_click.connect([this](int x, int y, unsigned long b, unsigned long k) { OnMouseDown(x, y, b, k); });
  mouse_up.connect([this](int x, int y, unsigned long b, unsigned long k) { OnMouseUp(x, y, b, k); });
  mouse_move.connect([this](int x, int y, int dx, int dy, unsigned long b, unsigned long k) {
    OnMouseMove(x, y, dx, dy, b, k);
  });
  mouse_enter.connect([this](int x, int y, unsigned long b, unsigned long k) { OnMouseEnter(x, y, b, k); });
  mouse_leave.connect([this](int x, int y, unsigned long b, unsigned long k) { OnMouseLeave(x, y, b, k); });
}

AbstractButton::~AbstractButton() = default;

void AbstractButton::SetActive(bool active) {
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void AbstractButton::SetLabelFontSize(int32_t points) {
  if (points < 0) return;
  // Stored even while there is no label view: RebuildContent applies it to a label made later.
  // Zero is accepted; negative sizes leave everything unchanged.
  label_font_size_ = points;
  if (!label_view_) return;
  label_view_->SetFontSizePoints(points);
  ComputeContentSize();
  RequestRedraw();
}

void AbstractButton::SetLabelColor(const Color& colour) {
  // Kept apart from the view because the enabled slot and RebuildContent take the colour from
  // here.
  label_colour_ = colour;
  if (label_view_) label_view_->SetTextColor(colour);
  RequestRedraw();
}

void AbstractButton::SetLabelItalic() {
  if (label_view_) label_view_->SetFontStyleItalic();
}

void AbstractButton::SetVisualState(int32_t state) {
  // Written before the signal so that slots read the new state. The signal goes out on each call,
  // even when the state stays the same.
  visual_state_ = state;
  state_changed.emit(this);
  RequestRedraw();
}

void AbstractButton::OnMouseDown(int, int, unsigned long, unsigned long) {
  mouse_held_ = true;
  SetVisualState(kPressed);
}

void AbstractButton::OnMouseUp(int, int, unsigned long, unsigned long) {
  mouse_held_ = false;
  bool inside = false;
  // The release may come after the pointer has left, so its position is looked up afresh. Without
  // a compositor the button counts it as outside and goes back to normal.
  if (WindowCompositor* compositor = GetWindowCompositor()) {
    const Point p = compositor->GetMousePosition();
    const Geometry g = GetAbsoluteGeometry();
    // Right and bottom edges are excluded: with x 10 and width 50 the button covers 10 to 59, so
    // adjacent buttons never both claim a pixel.
    inside = p.x >= g.x && p.y >= g.y && p.x < g.x + g.width && p.y < g.y + g.height;
  }
  SetVisualState(inside ? kPrelight : kNormal);
}

void AbstractButton::OnMouseEnter(int, int, unsigned long, unsigned long) {
  SetVisualState(mouse_held_ ? kPressed : kPrelight);
}

// mouse_held_ stays set here, which lets OnMouseEnter restore the pressed look when the pointer
// comes back during the same press.
void AbstractButton::OnMouseLeave(int, int, unsigned long, unsigned long) { SetVisualState(kNormal); }

// ---------------------------------------------------------------------------------------------------------
// Button

Button::Button(const std::string& label, const char* file, int line) : AbstractButton(file, line) {
  tints_.fill(Color(0xffffffffu));
  seconds_.fill(Color(0x00000000u));
  const int32_t minimum = ButtonMinimumSize();
  SetMinimumSize(minimum, minimum);
  RebuildContent(label, nullptr);
  // One fill per style slot, in index order: normal, prelight, pressed, disabled.
  const uint32_t fills[4] = {0xff323232u, 0xff404040u, 0xff111111u, 0x00000000u};
  for (size_t i = 0; i < 4; ++i) layers_[i] = std::make_unique<ColorLayer>(Color(fills[i]), true, kButtonBlend);
  // A non-owning pointer into layers_. Setting it now gives PaintContent a face even before the
  // first Draw.
  current_layer_ = layers_[0].get();
  // Both slots look up label_view_ when they run, since RebuildContent may have replaced or
  // dropped the view after they were connected.
  enabled.connect([this] {
    if (label_view_) label_view_->SetTextColor(label_colour_);
  });
  disabled.connect([this] {
    if (label_view_) label_view_->SetTextColor(Color(kDisabledLabelColor));
  });
}

Button::~Button() {
  // The views leave the layout first, then the button gives up the references it took in
  // RebuildContent.
  if (Layout* layout = GetLayout()) {
    if (label_view_) layout->RemoveChild(label_view_);
    if (image_view_) layout->RemoveChild(image_view_);
  }
  if (image_view_) std::exchange(image_view_, nullptr)->RemoveReference();
  if (label_view_) std::exchange(label_view_, nullptr)->RemoveReference();
}

// Passing the button's own image_view_ means "unchanged", because RebuildContent compares
// pointers. The setters below pass label_ for the same reason.
void Button::SetLabel(const std::string& label) { RebuildContent(label, image_view_); }

void Button::SetImage(TextureArea* image) {
  if (!image) return;
  RebuildContent(label_, image);
}

void Button::SetImageData(const void* block, size_t block_size, const Color& tint, int32_t write_alpha) {
  ObjectRef<TextureArea> picture = ObjectRef<TextureArea>::Adopt(new TextureArea(__FILE__, __LINE__));
  picture->SetImage(block, block_size, tint, write_alpha != 0);
  // A block that yields no texture layer leaves the present image and label in place.
  if (!picture->IsTextureLayer()) {
    LogPrintf(1, "[Button::SetImageData] Not a picture.");
    return;
  }
  // RebuildContent copies the look into a view of its own, so the temporary picture can go when
  // this returns.
  RebuildContent(label_, picture.Get());
}

void Button::SetOrientation(int32_t orientation) {
  orientation_ = orientation;
  RebuildContent(label_, image_view_);
}

void Button::SetItemOrder(int32_t order) {
  item_order_ = order;
  RebuildContent(label_, image_view_);
}

void Button::SetContentAlignment(int32_t alignment) {
  alignment_ = alignment;
  RebuildContent(label_, image_view_);
}

void Button::SetSpacing(int32_t pixels) {
  spacing_ = std::max(pixels, 0);
  // The live layout is adjusted in place, without a rebuild; spacing_ is also kept for the next
  // layout.
  if (auto* linear = dynamic_cast<LinearLayout*>(GetLayout())) linear->SetSpaceBetweenChildren(spacing_);
  ComputeContentSize();
  RequestRedraw();
}

void Button::SetPadding(int32_t top, int32_t right, int32_t bottom, int32_t left) {
  // Stored as left, right, top, bottom, while the layout takes top, right, bottom, left; hence the
  // indices 2, 1, 3, 0. SetPadding(1, 2, 3, 4) stores {4, 2, 1, 3} and hands on 1, 2, 3, 4.
  paddings_ = {std::max(left, 0), std::max(right, 0), std::max(top, 0), std::max(bottom, 0)};
  if (Layout* layout = GetLayout()) layout->SetTopRightBottomLeftPadding(paddings_[2], paddings_[1], paddings_[3], paddings_[0]);
  ComputeContentSize();
  RequestRedraw();
}

void Button::SetStateStyle(int32_t index, const AbstractPaintLayer* layer, const Color& tint, const Color& second) {
  if (!ValidStyleIndex(index)) return;
  const size_t i = static_cast<size_t>(index - 1);
  if (layer) {
    // Tested before the assignment destroys the old layer; otherwise current_layer_ could be left
    // dangling. A null layer changes just the two colours.
    const bool was_current = current_layer_ == layers_[i].get();
    layers_[i] = layer->Clone();
    if (was_current) current_layer_ = layers_[i].get();
  }
  tints_[i] = tint;
  seconds_[i] = second;
}

// Overwrites the tints of all four slots, including those given through SetStateStyle.
void Button::SetImageTint(const Color& tint) { tints_.fill(tint); }

void Button::Activate() {
  // Returning early on no change means `changed` reports real transitions here. Unlike a click,
  // this emits no `clicked`.
  if (!togglable_ || active_) return;
  active_ = true;
  changed.emit(this);
  RequestRedraw();
}

void Button::Deactivate() {
  if (!togglable_ || !active_) return;
  active_ = false;
  changed.emit(this);
  RequestRedraw();
}

void Button::SetLabelFontSize(int32_t points) {
  AbstractButton::SetLabelFontSize(points);
  ComputeContentSize();
  RequestRedraw();
}

void Button::OnMouseClick(int, int, unsigned long, unsigned long) {
  // With stay_active_ set, clicking an active toggle neither releases it nor emits a signal.
  if (active_ && togglable_ && stay_active_) return;
  // Flipped before the signals so that slots see the new state. A plain button skips this but
  // still emits `changed` below.
  if (togglable_) active_ = !active_;
  // A slot may delete the button: nothing of it is touched after that.
  ObjectWeakRef<Button> self(this);
  clicked.emit(this);
  if (!self) return;
  clicked_notify.emit();
  if (!self) return;
  changed.emit(this);
  if (!self) return;
  RequestRedraw();
}

void Button::RefreshStyle() {
  const uint32_t fills[4] = {0x00000000u, 0xff111111u, 0xff000000u, 0x00000000u};
  const bool had_current = current_layer_ != nullptr;
  size_t current = 0;
  // The current slot is found by address before the layers are replaced, then restored by number:
  // if slot 2 was current, the new layer in slot 2 becomes current.
  for (size_t i = 0; i < 4; ++i) {
    if (current_layer_ == layers_[i].get()) current = i;
  }
  for (size_t i = 0; i < 4; ++i) layers_[i] = std::make_unique<ColorLayer>(Color(fills[i]), true, kButtonBlend);
  if (had_current) current_layer_ = layers_[current].get();
  tints_.fill(Color(0xffffffffu));
  seconds_.fill(Color(0xff000000u));
  SetLabelColor(ThemeColors::button_label);
}

int32_t Button::ChooseStyleIndex() const {
  if (!IsEnabled()) return kStyleDisabled;
  // For a toggle, active_ outranks the mouse: an active one looks pressed even under the pointer,
  // and an inactive one held down looks normal until it is flipped.
  if (togglable_) {
    if (!active_ && visual_state_ == kPrelight) return kStylePrelight;
    return active_ ? kStylePressed : kStyleNormal;
  }
  switch (visual_state_) {
    case kPressed:
      return kStylePressed;
    case kPrelight:
      return kStylePrelight;
    default:
      return kStyleNormal;
  }
}

const AbstractPaintLayer* Button::GetStateLayer(int32_t index) const {
  return ValidStyleIndex(index) ? layers_[static_cast<size_t>(index - 1)].get() : nullptr;
}

Color Button::GetStateTint(int32_t index) const {
  return ValidStyleIndex(index) ? tints_[static_cast<size_t>(index - 1)] : Color();
}

Color Button::GetStateSecondColor(int32_t index) const {
  return ValidStyleIndex(index) ? seconds_[static_cast<size_t>(index - 1)] : Color();
}

void Button::Draw(GraphicsEngine& engine, bool) {
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(GpuRect{0, 0, local.width, local.height});
  const size_t index = static_cast<size_t>(ChooseStyleIndex() - 1);
  // Set even when there is no painter, because PaintContent reads it later. ChooseStyleIndex
  // returns one of the four style constants, so the slot needs no range check.
  current_layer_ = layers_[index].get();
  if (image_view_) image_view_->SetTextureColor(tints_[index]);
  if (BasePainter* painter = GetCurrentPainter()) {
    current_layer_->SetGeometry(local);
    painter->DrawPaintLayer(engine, local, current_layer_);
  }
  engine.PopClippingRectangle();
}

void Button::PaintContent(GraphicsEngine& engine, bool force) {
  Layout* layout = GetLayout();
  if (!layout) return;
  BasePainter* painter = GetCurrentPainter();
  const Geometry local = GetLocalGeometry();
  // Every frame visits every button for the draws its label may have queued; the face goes under the label
  // only when something in it draws: pushing it copies the layer, two allocations per button and frame.
  const bool content_draws =
      force || IsDrawQueued() || layout->IsDrawQueued() || layout->IsChildDrawRequested();
  // Kept in a variable so that the pop at the end matches the push, whatever the draw flags say
  // after the layout has drawn.
  const bool pushed = painter && current_layer_ && content_draws;
  if (pushed) painter->PushLayer(engine, local, current_layer_, false);
  if (painter) painter->PushBackgroundStack();
  engine.PushClippingRectangle(GpuRect{0, 0, local.width, local.height});
  layout->DrawIfNeeded(engine, force);
  engine.PopClippingRectangle();
  if (painter) painter->PopBackgroundStack();
  if (pushed) painter->PopLayers(1);
}

// Both arguments may be the button's own members. The button holds a reference to each view, so a
// view that is kept survives the removal of the old layout and moves to the new one.
void Button::RebuildContent(const std::string& label, TextureArea* image) {
  Layout* old_layout = GetLayout();
  // 1. The image: a copy of the given one's look, sized by its texture or by its own limits.
  if (image != image_view_) {
    TextureArea* old_image = std::exchange(image_view_, nullptr);
    if (image) {
      image_view_ = new TextureArea(__FILE__, __LINE__);
      image_view_->AddReference();
      std::unique_ptr<AbstractPaintLayer> look = image->GetPaintLayer();
      image_view_->SetPaintLayer(look.get());
      if (look && look->GetKind() == AbstractPaintLayer::kTexture) {
        // A texture fixes the view at its own size by making minimum and maximum equal: a 16 by 24
        // texture gives 16 and 24 for both. Other looks take over the limits of the given view.
        image_min_width_ = image_max_width_ = image->GetTextureWidth();
        image_min_height_ = image_max_height_ = image->GetTextureHeight();
      } else {
        image_min_width_ = image->GetMinimumWidth();
        image_min_height_ = image->GetMinimumHeight();
        image_max_width_ = image->GetMaximumWidth();
        image_max_height_ = image->GetMaximumHeight();
      }
      image_view_->SetMinimumSize(image_min_width_, image_min_height_);
      image_view_->SetMaximumSize(image_max_width_, image_max_height_);
    }
    if (old_image) {
      if (old_layout) old_layout->RemoveChild(old_image);
      old_image->RemoveReference();
    }
  }
  // 2. The label: an equal text keeps its view.
  label_ = label;
  // "OK" to "OK" keeps the view, "OK" to "Open" replaces it, "OK" to empty drops it, and empty to
  // empty creates nothing.
  if ((label_view_ && label_view_->GetText() != label) || (!label_view_ && !label.empty())) {
    if (StaticText* old_label = std::exchange(label_view_, nullptr)) {
      if (old_layout) old_layout->RemoveChild(old_label);
      old_label->RemoveReference();
    }
    if (!label.empty()) {
      label_view_ = new StaticTextLine(label, __FILE__, __LINE__);
      label_view_->AddReference();
      // The disabled slot ran before this view existed, so a label made on a disabled button must
      // get its grey state here.
      label_view_->SetTextColor(IsEnabled() ? label_colour_ : Color(kDisabledLabelColor));
    }
  }
  // 3. The old layout goes.
  if (old_layout) {
    if (label_view_) old_layout->RemoveChild(label_view_);
    if (image_view_) old_layout->RemoveChild(image_view_);
    RemoveLayout();
  }
  // 4. A new one for what exists.
  LinearLayout* layout = nullptr;
  // Orientation 0 is horizontal and 1 vertical. Any other value gives no layout, and the button
  // then has no content to paint.
  auto make = [this]() -> LinearLayout* {
    if (orientation_ == 0) return new HLayout();
    if (orientation_ == 1) return new VLayout();
    return nullptr;
  };
  auto append = [](LinearLayout* to, View* view) { to->AppendView(view, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f); };
  if (label_view_ && image_view_) {
    // Order 0 puts the image first and 1 the label; other orders make no layout. With a single
    // view the order is not consulted.
    if (item_order_ == 0 || item_order_ == 1) layout = make();
    if (layout) {
      append(layout, item_order_ == 0 ? static_cast<View*>(image_view_) : label_view_);
      append(layout, item_order_ == 0 ? static_cast<View*>(label_view_) : image_view_);
    }
  } else if (label_view_ || image_view_) {
    layout = make();
    if (layout) append(layout, label_view_ ? static_cast<View*>(label_view_) : image_view_);
  }
  // 5. Hit tests land on the button.
  if (label_view_) {
    label_view_->SetSensitive(false);
    label_view_->SetFontSizePoints(label_font_size_);
  }
  if (image_view_) image_view_->SetSensitive(false);
  // 6.
  if (layout) {
    static const int32_t kStacking[4] = {1, 2, 0, 3};
    // The table maps alignments 0, 1, 2, 3 to stackings 1, 2, 0, 3. A value outside it leaves the
    // new layout's stacking untouched.
    if (alignment_ >= 0 && alignment_ < 4) layout->SetContentStacking(kStacking[alignment_]);
    layout->SetSpaceBetweenChildren(spacing_);
    layout->SetTopRightBottomLeftPadding(paddings_[2], paddings_[1], paddings_[3], paddings_[0]);
    SetLayout(layout);
  }
  ComputeContentSize();
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// StyledButton

StyledButton::StyledButton(const std::string& label, const char* file, int line) : Button(label, file, line) {
  const RawPicture* faces[4] = {&kButtonNormalPicture, &kButtonPrelightPicture, &kButtonPressedPicture,
                                &kButtonDisabledPicture};
  for (int32_t index = kStyleNormal; index <= kStyleDisabled; ++index) {
    const RawPicture& face = *faces[index - 1];
    DeviceTextureRef texture = CreateDeviceTextureFromRawData(face.block, face.size);
    // Without a device texture the plain colour look stays.
    if (!texture) continue;
    // A local object is enough, since SetStateStyle stores a clone.
    const SliceScaledTextureLayer layer(std::move(texture), 6.0f, 6.0f, 6.0f, 6.0f, Color(0xffffffffu), true,
                                        kButtonBlend);
    SetStateStyle(index, &layer, Color(0xffffffffu), Color(0xff000000u));
  }
}

// ---------------------------------------------------------------------------------------------------------
// ToggleButton

ToggleButton::ToggleButton(const std::string& label, const char* file, int line) : Button(label, file, line) {
  // Set once the base is built; from then on clicks flip active_, Activate and Deactivate take
  // effect, and ChooseStyleIndex uses its toggle branch.
  togglable_ = true;
  const int32_t minimum = ButtonMinimumSize();
  SetMinimumSize(minimum, minimum);
}

}  // namespace qel
