#pragma once
// The toolkit's editable text field: a view that owns one text engine, forwards the mouse and the keys to it,
// draws the texture the engine renders with its own blinking caret over it, and decides when an edit becomes
// the field's accepted value. Acceptance goes through an optional validator and an optional fixed prefix and
// suffix that frame the value in the shown text. The field reports to its owner only through signals.
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {

class Validator;

class TextInput : public View {
  QEL_OBJECT_TYPE(TextInput, View)

 public:
  // One phase of the caret blink.
  static constexpr int32_t kCaretBlinkMs = 500;
  // The toolkit's second Enter and its back-tab key codes.
  static constexpr uint32_t kEnterCode = 0xAAAA;
  static constexpr uint32_t kBackTabCode = 0xAAAB;

  explicit TextInput(const std::string& text = {}, bool multi_line = false);
  ~TextInput() override;

  // ---- Signals; a _notify signal carries nothing and follows its twin ----
  sigc::signal<void, TextInput*> char_typed;
  // A typed character was inserted, or an editing key changed the text.
  sigc::signal<void> text_edited;
  // The user confirmed an acceptable text (Enter in a single-line field, or the loss of the key focus);
  // the value is without prefix and suffix.
  sigc::signal<void, TextInput*, const std::string&> text_committed;
  sigc::signal<void> changed_notify;
  // SetText or ClearText was accepted.
  sigc::signal<void, TextInput*> text_set;
  sigc::signal<void, TextInput*> editing_started;
  sigc::signal<void> editing_started_notify;
  // The key focus left, after the commit attempt.
  sigc::signal<void, TextInput*> editing_finished;
  // Last, after Enter committed in a single-line field.
  sigc::signal<void> enter_pressed;
  sigc::signal<void> user_changed;
  // The accepted text changed.
  sigc::signal<void, TextInput*> changed;
  // A text was refused; the value without prefix and suffix.
  sigc::signal<void, const std::string&> validation_failed;

  // ---- View ----
  int32_t ComputeContentSize() override;
  bool WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char* text) override;
  // Whether a key press is the field's while it edits: what types text, and the keys that move the caret,
  // select, delete and use the clipboard. Function keys, Escape, Tab and other Ctrl combinations are not,
  // so shortcuts that use them still work while the field has the focus.
  bool TakesKey(uint32_t key_symbol, uint32_t modifiers) const;
  // The text is rendered again only when it or its look changed since the last draw, not for every redraw:
  // a field redraws with its slider, its caret and its frame.
  void Draw(GraphicsEngine& engine, bool force) override;
  // How often the text has been rendered into the field's texture.
  uint32_t GetRenderCount() const { return render_count_; }
  int32_t PostLayout(int32_t size_change) override { return View::PostLayout(size_change); }

  // ---- Text and value ----
  // The shown text, prefix and suffix included.
  std::string GetText() const;
  // The shown text without prefix and suffix.
  virtual std::string GetValueText() const;
  bool IsEmpty() const;
  // ApplyText; when accepted, text_set, changed and changed_notify.
  void SetText(const std::string& value);
  void ClearText() { SetText({}); }
  // Shows prefix + value + suffix when the value is accepted, without signals of acceptance; false, after
  // validation_failed, when refused.
  bool ApplyText(const std::string& text);
  // The last accepted value.
  const std::string& GetLastValidText() const { return last_valid_text_; }

  // ---- Validation ----
  // A copy of the validator; the current value is checked and emptied when refused. Null is ignored.
  void SetValidator(const Validator* validator);
  // These replace the validator without checking the current text.
  void SetIntegerValidator(int32_t minimum, int32_t maximum);
  void SetHexValidator(int32_t minimum, int32_t maximum);
  void SetDoubleValidator(double minimum, double maximum);
  void ClearValidator();
  const Validator* GetValidator() const { return validator_.get(); }
  // Off: an empty value is accepted too.
  void SetStrictValidation(bool strict) { strict_validation_ = strict; }
  bool IsStrictValidation() const { return strict_validation_; }
  // The shown text changes only with the next accepted text.
  void SetPrefix(const std::string& prefix) { prefix_ = prefix; }
  void SetSuffix(const std::string& suffix) { suffix_ = suffix; }
  const std::string& GetPrefix() const { return prefix_; }
  const std::string& GetSuffix() const { return suffix_; }

  // ---- Look ----
  void SetTextColor(const Color& color);
  void SetBackgroundColor(const Color& color);
  void SetClearColor(const Color& color);
  void SetHintText(const std::string& hint, const Color& color);
  // Points at the toolkit's fixed 96 DPI; below 1 ignored.
  void SetFontSize(int points);
  void SetFontPixelSize(int pixels);
  void SetFontStyleItalic();
  // Still owned by the field.
  TextEngine* GetTextEngine() const { return engine_.get(); }

  // ---- State ----
  bool IsMultiLine() const { return multi_line_; }
  bool IsEditing() const { return editing_; }
  bool IsCaretVisible() const { return caret_visible_; }
  bool IsCaretBlinking() const { return blink_timer_.IsActive(); }
  // Where the caret was last drawn, in the view's coordinates.
  const Geometry& GetCaretRectangle() const { return caret_rectangle_; }

 protected:
  // The text changes of a geometry change: a resize gives the engine the new layout size.
  void GeometryChanged(bool moved, bool resized) override;

  void OnMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnMouseUp(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseDoubleClick(int x, int y, unsigned long buttons, unsigned long keys);
  void OnKeyEvent(unsigned long event_type, unsigned long key_code, unsigned long modifiers, const char* text,
                  unsigned short repeat_count);
  void OnKeyFocusBegin();
  void OnKeyFocusEnd();
  void OnCaretBlink(void* data);
  // The value confirmed when the key focus leaves.
  void Commit();
  void RestartCaretBlink(bool visible);
  void StopCaretBlink(bool visible);

  // Prefix and suffix taken off a shown text.
  std::string StripText(const std::string& text) const;
  bool IsAcceptable(const std::string& value) const;
  // Shows prefix + value + suffix.
  void ShowValue(const std::string& value);
  // Enter in a single-line field.
  void CommitOnEnter();
  void ReplaceValidator(Validator* validator);
  // Drawn inside the field's clipping before the text, at the offset the text texture is drawn at.
  virtual void DrawUnderText(GraphicsEngine& engine, int32_t texture_y) {}

  // Marks the texture for rendering at the next draw and asks for that draw.
  void RedrawText();

  ObjectRef<IOpenGLBaseTexture> text_texture_;
  bool texture_dirty_ = true;
  uint32_t render_count_ = 0;
  std::string last_valid_text_;
  std::unique_ptr<Validator> validator_;
  std::string suffix_;
  std::string prefix_;
  Geometry caret_rectangle_{0, 0, 0, 0};
  bool caret_visible_ = false;
  std::unique_ptr<TimerFunctor> blink_functor_;
  TimerHandle blink_timer_;
  bool editing_ = false;
  bool multi_line_;
  bool focus_just_gained_ = false;
  std::unique_ptr<TextEngine> engine_;
  bool strict_validation_ = true;
  bool select_all_on_release_ = false;
  // The caret's top and height truncated like its left and width, instead of rounded up.
  bool truncate_caret_ = false;
};

// The single-line field of dialogs and spin boxes, its text at the top of the layout box.
class TextInputLine : public TextInput {
  QEL_OBJECT_TYPE(TextInputLine, TextInput)

 public:
  explicit TextInputLine(const std::string& text = {});
};

}  // namespace qel
