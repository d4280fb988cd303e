/*
 * Runs an editable text field around an engine that holds the text, layout and selection. Input
 * events go to the engine and set texture_dirty_; the next Draw then renders the texture again and
 * lays the caret over it as a separate quad. The engine shows prefix, value and suffix, while
 * validation, commit signals and last_valid_text_ work on the bare value. Gaining the focus stores
 * the value to fall back on, Enter commits without ending the edit, and losing the focus commits
 * or, if the validator refuses, restores the last accepted value.
 */
#include "Qel/Text/TextInput.h"

#include <algorithm>
#include <cmath>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/TextEditor.h"
#include "Qel/Text/Validators.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/Utf.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

// The button of a press or release, from the mouse-state bits the compositor passes on.
int ButtonOf(unsigned long mouse_state) {
  Event event{};
  event.mouse_state = static_cast<uint32_t>(mouse_state);
  return event.GetEventButton();
}

// Sizes below a pixel are no size at all.
int32_t WholePixels(float value, bool round_up) {
  const float whole = round_up ? std::ceil(value) : std::trunc(value);
  // Written as a negated comparison so that NaN also gives 0. A width of 0.9 becomes 0 when
  // truncated and 1 when rounded up.
  if (!(whole >= 1.0f)) return 0;
  // The float constant is really 2147483648, so the largest value that reaches the cast is
  // 2147483520, which fits.
  return whole >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(whole);
}

// Unlike WholePixels this keeps zero and negative values, which a scrolled caret position can
// have: -3.5 becomes -3 either way, 3.5 becomes 3 or 4. Values out of range stop at the int32
// limits, and NaN fails the first comparison and gives INT32_MIN.
int32_t ToPixel(float value, bool round_up) {
  const float whole = round_up ? std::ceil(value) : std::trunc(value);
  if (!(whole > -2147483648.0f)) return INT32_MIN;
  return whole >= 2147483647.0f ? INT32_MAX : static_cast<int32_t>(whole);
}

}  // namespace

TextInput::TextInput(const std::string& text, bool multi_line)
    : multi_line_(multi_line), engine_(std::make_unique<TextEditor>()) {
  engine_->SetFontName(kDefaultFontName);
  // 12 points are 15.999897 pixels, so the engine starts at 15, the same whole number the minimum
  // height below uses.
  engine_->SetFontSize(std::trunc(FontPointsToPixels(kDefaultFontPoints)));
  engine_->SetCaretColor(Color(0xFFFF0000u));
  RedrawText();
  engine_->SetTextColor(Color(0xFFFFFFFFu));
  RedrawText();
  engine_->SetSelectedTextColor(Color(0xFFFFFFFFu));
  RedrawText();
  engine_->SetSelectionColor(Color(0xFF1A8DFFu));
  RedrawText();
  engine_->SetBackgroundColor(Color(0x00000000u));
  RedrawText();
  engine_->SetClearColor(Color(0x00000000u));

  // Four font heights by one.
  const auto font_pixels = static_cast<int32_t>(FontPointsToPixels(kDefaultFontPoints));
  // The width is computed from 48 points and truncated once, giving 63 pixels rather than 4 times
  // 15; the minimum height is 15.
  SetMinimumSize(static_cast<int32_t>(FontPointsToPixels(4 * kDefaultFontPoints)), font_pixels);

  mouse_down.connect(sigc::mem_fun(*this, &TextInput::OnMouseDown));
  mouse_drag.connect(sigc::mem_fun(*this, &TextInput::OnMouseDrag));
  mouse_up.connect(sigc::mem_fun(*this, &TextInput::OnMouseUp));
  mouse_double_click.connect(sigc::mem_fun(*this, &TextInput::OnMouseDoubleClick));
  key_down.connect(sigc::mem_fun(*this, &TextInput::OnKeyEvent));
  begin_key_focus.connect(sigc::mem_fun(*this, &TextInput::OnKeyFocusBegin));
  end_key_focus.connect(sigc::mem_fun(*this, &TextInput::OnKeyFocusEnd));

  if (ApplyText(text)) {
    text_set.emit(this);
    changed.emit(this);
    changed_notify.emit();
  }

  blink_functor_ = std::make_unique<TimerFunctor>();
  blink_functor_->tick.connect(sigc::mem_fun(*this, &TextInput::OnCaretBlink));

  SetKeyFocusOnMouseDown(true);
  EnableDoubleClick();
}

TextInput::~TextInput() {
  // The thread's handler may be gone already; the free function asks the timer for its handler.
  RemoveTimer(blink_timer_);
  text_texture_.Release();
}

TextInputLine::TextInputLine(const std::string& text) : TextInput(text, false) {
  engine_->SetParagraphAlignmentTop();
}

// ---------------------------------------------------------------------------------------------------------
// Text and value

std::string TextInput::StripText(const std::string& text) const {
  // Accepts framed and bare text alike: with the prefix "$", both "$5" and "5" give "5". One
  // prefix at most is removed, and the suffix is looked for in what is left, so the same
  // characters cannot count as both.
  std::string value = text;
  if (!prefix_.empty() && value.compare(0, prefix_.size(), prefix_) == 0) value.erase(0, prefix_.size());
  if (!suffix_.empty()) {
    const size_t at = value.rfind(suffix_);
    // The last occurrence counts only if it reaches the end of the text; a suffix in the middle
    // belongs to the value.
    if (at != std::string::npos && at + suffix_.size() == value.size()) value.erase(at);
  }
  return value;
}

bool TextInput::IsAcceptable(const std::string& value) const {
  if (!validator_) return true;
  const int answer = validator_->Validate(value);
  // An answer of kEmpty passes unless strict_validation_ is set, so an ordinary field can be left
  // blank even when its validator wants a number.
  return answer == Validator::kAccepted || (!strict_validation_ && answer == Validator::kEmpty);
}

// Puts the frame around a bare value; passing text that already has it would double it. It neither
// marks the texture dirty nor asks for a redraw, so that is left to the callers, or for
// CommitOnEnter to OnKeyEvent.
void TextInput::ShowValue(const std::string& value) { engine_->SetText(prefix_ + value + suffix_); }

std::string TextInput::GetText() const { return engine_ ? engine_->GetText() : std::string(); }

std::string TextInput::GetValueText() const { return StripText(GetText()); }

bool TextInput::IsEmpty() const { return !engine_ || engine_->GetText().empty(); }

// A refused text leaves the shown text and last_valid_text_ as they were and reports the stripped
// value. The caller emits the change signals, and only when this answers true.
bool TextInput::ApplyText(const std::string& text) {
  const std::string value = StripText(text);
  if (!IsAcceptable(value)) {
    validation_failed.emit(value);
    return false;
  }
  // Asked before ShowValue replaces the text, because the answer concerns the old text: a
  // single-line field that had a selection gets its new text selected as a whole.
  const bool had_selection = engine_->HasSelection();
  texture_dirty_ = true;
  ShowValue(value);
  last_valid_text_ = value;
  if (!multi_line_) {
    if (had_selection) {
      engine_->SelectAll();
    } else {
      engine_->MoveCaretToLineStart();
    }
  }
  RequestRedraw();
  return true;
}

// Emits no user_changed, which is how listeners tell a value set by code from one committed by the
// user.
void TextInput::SetText(const std::string& value) {
  if (!ApplyText(value)) return;
  text_set.emit(this);
  changed.emit(this);
  changed_notify.emit();
}

// Runs when the focus is lost. It does not compare the value with the earlier one, so the commit
// signals go out for an unedited field too. editing_finished and window_focus_lost follow in both
// outcomes, after the text has been settled.
void TextInput::Commit() {
  const std::string value = StripText(engine_->GetText());
  if (IsAcceptable(value)) {
    last_valid_text_ = value;
    ShowValue(value);
    text_committed.emit(this, value);
    changed.emit(this);
    changed_notify.emit();
    user_changed.emit();
  } else {
    validation_failed.emit(value);
    ShowValue(last_valid_text_);
  }
  texture_dirty_ = true;
  editing_finished.emit(this);
  window_focus_lost.emit();
  RequestRedraw();
}

// Editing goes on after Enter, so editing_finished is not emitted here. When the focus is lost
// later, Commit runs as well and emits text_committed again, even for the same value.
void TextInput::CommitOnEnter() {
  const std::string value = StripText(engine_->GetText());
  if (IsAcceptable(value)) {
    last_valid_text_ = value;
    engine_->SelectAll();
    text_committed.emit(this, value);
    changed.emit(this);
    changed_notify.emit();
    user_changed.emit();
    enter_pressed.emit();
  } else {
    validation_failed.emit(value);
    ShowValue(last_valid_text_);
    engine_->SelectAll();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Validation

void TextInput::ReplaceValidator(Validator* validator) { validator_.reset(validator); }

void TextInput::SetValidator(const Validator* validator) {
  if (!validator) return;
  // The field owns a clone, so the caller keeps its own validator and may destroy it.
  ReplaceValidator(validator->Clone());
  // The value is checked, not the shown text: a prefix or suffix would refuse every framed value.
  const std::string value = StripText(engine_->GetText());
  if (IsAcceptable(value)) return;
  validation_failed.emit(value);
  texture_dirty_ = true;
  // Goes past ShowValue, so the prefix and suffix vanish too and the engine sees an empty text,
  // the state in which it draws the hint.
  engine_->SetText({});
  changed.emit(this);
  changed_notify.emit();
  user_changed.emit();
}

// Unlike SetValidator, this leaves the present text unchecked; the new range first applies at the
// next commit or SetText. The same holds for the hex and double variants.
void TextInput::SetIntegerValidator(int32_t minimum, int32_t maximum) {
  ReplaceValidator(new IntegerValidator(minimum, maximum));
  engine_->SetTextAlignmentRight();
  texture_dirty_ = true;
}

void TextInput::SetHexValidator(int32_t minimum, int32_t maximum) {
  ReplaceValidator(new HexRegExpValidator(minimum, maximum));
  engine_->SetTextAlignmentRight();
  texture_dirty_ = true;
}

void TextInput::SetDoubleValidator(double minimum, double maximum) {
  ReplaceValidator(new DoubleValidator(minimum, maximum));
  engine_->SetTextAlignmentLeft();
  texture_dirty_ = true;
}

void TextInput::ClearValidator() {
  ReplaceValidator(nullptr);
  engine_->SetTextAlignmentLeft();
  texture_dirty_ = true;
}

// ---------------------------------------------------------------------------------------------------------
// Look

void TextInput::SetTextColor(const Color& color) {
  engine_->SetTextColor(color);
  RedrawText();
}

void TextInput::SetBackgroundColor(const Color& color) {
  engine_->SetBackgroundColor(color);
  RedrawText();
}

// Shown from the next draw on: no redraw is asked for.
void TextInput::SetClearColor(const Color& color) {
  engine_->SetClearColor(color);
  texture_dirty_ = true;
}

void TextInput::SetHintText(const std::string& hint, const Color& color) {
  engine_->SetHintText(hint, color);
  texture_dirty_ = true;
}

void TextInput::SetFontSize(int points) {
  if (points < 1) return;
  const float pixels = FontPointsToPixels(static_cast<float>(points));
  engine_->SetFontSize(pixels);
  const auto whole = static_cast<int32_t>(std::min(pixels, 2147483647.0f));
  // The minimum becomes a square of one font height: 12 points give 15 by 15, replacing the wider
  // minimum from the constructor. SetFontPixelSize leaves the minimum alone.
  SetMinimumSize(whole, whole);
  RedrawText();
}

void TextInput::SetFontPixelSize(int pixels) {
  if (pixels < 1) return;
  engine_->SetFontSize(static_cast<float>(pixels));
  RedrawText();
}

void TextInput::SetFontStyleItalic() {
  engine_->SetFontStyleItalic();
  texture_dirty_ = true;
}

// ---------------------------------------------------------------------------------------------------------
// Focus, mouse and keys

void TextInput::OnKeyFocusBegin() {
  editing_ = true;
  // Together with focus_just_gained_ this carries the first click through: the press uses up one
  // flag, the release the other. If the focus came without a click, both wait for the first one.
  select_all_on_release_ = true;
  texture_dirty_ = true;
  // This is the value Escape brings back, and the one Commit restores when the edited text is
  // refused.
  last_valid_text_ = StripText(engine_->GetText());
  editing_started.emit(this);
  editing_started_notify.emit();
  RequestRedraw();
  focus_just_gained_ = true;
}

void TextInput::OnKeyFocusEnd() {
  texture_dirty_ = true;
  editing_ = false;
  if (IsA(TextInputLine::kTypeInfo)) engine_->ResetCaret();
  Commit();
  RemoveTimer(blink_timer_);
  caret_visible_ = false;
  RequestRedraw();
}

void TextInput::OnMouseDown(int x, int y, unsigned long buttons, unsigned long keys) {
  texture_dirty_ = true;
  engine_->OnMouseDown(ButtonOf(buttons), static_cast<float>(x), static_cast<float>(y), static_cast<uint32_t>(keys));
  if (focus_just_gained_) {
    last_valid_text_ = StripText(engine_->GetText());
    focus_just_gained_ = false;
    if (engine_->GetText().empty() || multi_line_) {
      StopCaretBlink(false);
      RestartCaretBlink(true);
    } else {
      // The release selects the whole text: a still caret marks the field as taken.
      caret_visible_ = true;
    }
  } else {
    RemoveTimer(blink_timer_);
    caret_visible_ = false;
    RequestRedraw();
    RestartCaretBlink(true);
  }
  RequestRedraw();
}

void TextInput::OnMouseDrag(int x, int y, int, int, unsigned long, unsigned long) {
  // A drag picks its own range, which selecting everything on release would overwrite.
  select_all_on_release_ = false;
  texture_dirty_ = true;
  engine_->OnMouseMove(static_cast<float>(x), static_cast<float>(y));
  RequestRedraw();
}

void TextInput::OnMouseUp(int x, int y, unsigned long buttons, unsigned long) {
  if (select_all_on_release_ && !multi_line_) {
    engine_->SelectAll();
    select_all_on_release_ = false;
  }
  texture_dirty_ = true;
  engine_->OnMouseUp(ButtonOf(buttons), static_cast<float>(x), static_cast<float>(y));
  RequestRedraw();
}

void TextInput::OnMouseDoubleClick(int, int, unsigned long, unsigned long) {
  texture_dirty_ = true;
  if (multi_line_) {
    engine_->SelectWord();
  } else {
    engine_->SelectLine();
  }
  RequestRedraw();
}

void TextInput::OnKeyEvent(unsigned long event_type, unsigned long key_code, unsigned long modifiers,
                           const char* text, unsigned short) {
  texture_dirty_ = true;
  if (event_type == QEL_KEYDOWN || event_type == QEL_CHARACTER_EVENT) {
    // Text decides before the key code: an event that carries text is typed whatever its key, so
    // the Enter, Escape and editing branches see only key presses without text. U+1F600 arrives as
    // four UTF-8 bytes and makes two InsertChar calls but one char_typed.
    if (text && *text) {
      StopCaretBlink(false);
      RestartCaretBlink(true);
      // Every unit: a character beyond the basic plane is a pair, and half of one is no character.
      for (char16_t unit : Utf8ToWide(text)) engine_->InsertChar(unit);
      char_typed.emit(this);
      text_edited.emit();
    } else if (event_type == QEL_KEYDOWN) {
      if ((key_code == platform::VK_RETURN || key_code == kEnterCode) && !multi_line_) {
        CommitOnEnter();
      } else if (key_code == platform::VK_ESCAPE && HasKeyFocus()) {
        ShowValue(last_valid_text_);
        engine_->ResetCaret();
        // Losing the focus commits the restored text.
        if (WindowCompositor* compositor = OwnCompositor()) compositor->SetKeyFocusArea(nullptr, KEY_NAV_NONE);
      } else {
        StopCaretBlink(false);
        RestartCaretBlink(true);
        if (engine_->OnKeyDown(static_cast<unsigned>(key_code), static_cast<uint32_t>(modifiers))) {
          text_edited.emit();
        }
      }
    }
  }
  RequestRedraw();
}

// Events other than key presses are accepted even while not editing. Tab is declined in both kinds
// of field, Up and Down in single-line ones. Escape is wanted here, because OnKeyEvent uses it to
// restore the value, although TakesKey declines it.
bool TextInput::WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char*) {
  if (event_type != QEL_KEYDOWN) return true;
  if (!editing_) return false;
  if (key_symbol == platform::VK_TAB || key_symbol == kBackTabCode) return false;
  if (!multi_line_ && (key_symbol == platform::VK_UP || key_symbol == platform::VK_DOWN)) return false;
  return true;
}

bool TextInput::TakesKey(uint32_t key_symbol, uint32_t modifiers) const {
  if (!editing_) return false;
  switch (key_symbol) {
    case platform::VK_TAB:
    case kBackTabCode:
    case platform::VK_ESCAPE:
      return false;
    case platform::VK_UP:
    case platform::VK_DOWN:
      // Decided before the Ctrl test, so a multi-line field takes Ctrl+Up as well.
      return multi_line_;
    default:
      break;
  }
  if (key_symbol >= platform::VK_F1 && key_symbol <= platform::VK_F24) return false;
  // Only the Ctrl bit matters: Shift+A is taken as typing and Ctrl+C as an editor key, while
  // Ctrl+S is left to others.
  if (!(modifiers & kKeyModifierControl)) return true;
  // The editor's own Ctrl keys.
  switch (key_symbol) {
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case platform::VK_INSERT:
    case platform::VK_LEFT:
    case platform::VK_RIGHT:
    case platform::VK_HOME:
    case platform::VK_END:
    case platform::VK_BACK:
    case platform::VK_DELETE:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Caret blink

void TextInput::RestartCaretBlink(bool visible) {
  // A second timer would make two blinks.
  RemoveTimer(blink_timer_);
  // Without a live thread or a timer handler the caret still takes the requested state, but stands
  // still.
  WindowThread* thread = LiveOwnerThread();
  if (TimerHandler* timers = thread ? thread->GetTimerHandler() : nullptr) {
    timers->AddOneShotTimer(blink_timer_, kCaretBlinkMs, blink_functor_.get(), nullptr);
  }
  caret_visible_ = visible;
  RequestRedraw();
}

void TextInput::StopCaretBlink(bool visible) {
  RemoveTimer(blink_timer_);
  caret_visible_ = visible;
  RequestRedraw();
}

void TextInput::OnCaretBlink(void*) {
  // The timer fires once, so each tick arms the next with the caret state flipped; a full on-off
  // cycle lasts twice kCaretBlinkMs. texture_dirty_ stays untouched, so a blink redraws the caret
  // over the existing texture.
  RestartCaretBlink(!caret_visible_);
}

// ---------------------------------------------------------------------------------------------------------
// Size and drawing

void TextInput::GeometryChanged(bool moved, bool resized) {
  // Only a new size lays the text out anew; a moved field draws the texture it has.
  if (resized) texture_dirty_ = true;
  View::GeometryChanged(moved, resized);
  if (resized) engine_->SetLayoutSize(geometry_.width, geometry_.height);
}

void TextInput::RedrawText() {
  texture_dirty_ = true;
  RequestRedraw();
}

int32_t TextInput::ComputeContentSize() {
  const int32_t width = geometry_.width;
  const int32_t height = geometry_.height;
  const int32_t text_height = engine_->GetTextHeight();
  const int32_t text_width = engine_->GetTextWidth();
  const Area* parent = GetParent();
  if (!multi_line_) {
    // A single-line field takes only its height from the text; its width is left as the layout set
    // it.
    if (minor_size_policy_ == MINOR_SIZE_FULL || minor_size_policy_ == MINOR_SIZE_FIT) SetHeight(text_height);
  } else if (parent && &parent->GetTypeInfo() == &VLayout::kTypeInfo) {
    if (minor_size_policy_ == MINOR_SIZE_FIT) SetWidth(text_width);
    if (stretch_factor_ == 0) SetHeight(GetMinimumHeight());
  } else if (parent && &parent->GetTypeInfo() == &HLayout::kTypeInfo) {
    if (minor_size_policy_ == MINOR_SIZE_FIT) SetHeight(text_height);
    if (stretch_factor_ == 0) SetWidth(GetMinimumWidth());
  }
  engine_->SetLayoutSize(geometry_.width, geometry_.height);
  if (geometry_.width != width || geometry_.height != height) texture_dirty_ = true;
  // Reports each axis against the size on entry: going from 200 by 30 to 200 by 22 gives
  // SIZE_WIDTH_UNCHANGED with SIZE_HEIGHT_SMALLER.
  int32_t bits = 0;
  if (geometry_.width == width) bits |= SIZE_WIDTH_UNCHANGED;
  else bits |= geometry_.width < width ? SIZE_WIDTH_SMALLER : SIZE_WIDTH_LARGER;
  if (geometry_.height == height) bits |= SIZE_HEIGHT_UNCHANGED;
  else bits |= geometry_.height < height ? SIZE_HEIGHT_SMALLER : SIZE_HEIGHT_LARGER;
  return bits;
}

void TextInput::Draw(GraphicsEngine& engine, bool) {
  if (texture_dirty_ || !text_texture_) {
    text_texture_ = engine_->RenderToDeviceTexture(false);
    // Cleared even if rendering gave no texture; the null test above makes the next draw try
    // again.
    texture_dirty_ = false;
    ++render_count_;
  }
  if (!text_texture_) return;
  const int32_t texture_width = text_texture_->GetWidth();
  const int32_t texture_height = text_texture_->GetHeight();
  // The texture is centred vertically; the caret stands where its text is drawn.
  const int32_t texture_y = static_cast<int32_t>((int64_t{geometry_.height} - texture_height) / 2);

  const TextMatrix3 transform = engine_->GetTransform();
  const RectF caret = engine_->GetCaretRect();
  caret_rectangle_.x = ToPixel(transform.m[0][2] + caret.left, false);
  // The sum is made in 64 bits and clamped, since ToPixel may already be at a limit. With an
  // offset of 2.3, a caret top of 1.5 and texture_y 9, 3.8 rounds up to 4 and gives 13; with
  // truncate_caret_ it gives 12.
  caret_rectangle_.y = ClampToInt32(int64_t{ToPixel(transform.m[1][2] + caret.top, !truncate_caret_)} + texture_y);
  caret_rectangle_.width = WholePixels(caret.right - caret.left, false);
  caret_rectangle_.height = WholePixels(caret.bottom - caret.top, !truncate_caret_);

  // A texture taller than the field gets a negative texture_y, 30 in 20 giving -5, and the clip
  // cuts what sticks out.
  engine.PushClippingRectangle({0, 0, std::max(geometry_.width, 0), std::max(geometry_.height, 0)});
  DrawUnderText(engine, texture_y);
  {
    // The engine's pixels are premultiplied, so the source factor is one. Multiplying by alpha
    // again would turn half-transparent white from 0.5 into 0.25 and darken the glyph edges.
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    TexCoordTransform coordinates;
    coordinates.SetWrap(WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE);
    coordinates.SetMode(TexCoordMode::Offset);
    engine.DrawTexturedQuad(0.0f, static_cast<float>(texture_y), static_cast<float>(texture_width),
                            static_cast<float>(texture_height), text_texture_, coordinates,
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
    if (caret_visible_) {
      engine.DrawColorQuad(caret_rectangle_.x, caret_rectangle_.y, caret_rectangle_.width, caret_rectangle_.height,
                           engine_->GetCaretColor());
    }
  }
  engine.PopClippingRectangle();
}

}  // namespace qel
