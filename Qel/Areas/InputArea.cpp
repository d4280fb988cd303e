/*
 * Turns the hook calls of the compositor into signals and keeps the area's outside registrations
 * in step with it. Each Emit method takes a HookHold first, then fires the signal with arguments
 * and after it the plainer companions, where there are some. Drop-area calls go through
 * OwnDisplay, which answers only on the owner thread, so they are skipped elsewhere. The focus and
 * mouse-owner questions keep no state here: they compare this area with what the compositor holds
 * at that moment. The destructor undoes the drop registration and the grabs.
 */
#include "Qel/Areas/InputArea.h"

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace qel {

namespace {

DisplayRect ToDisplayRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

// A slot may drop the area's last reference (a view removing itself from its layout on a press, a button closing
// its own panel): the area then lives until its hook has told every signal, so that neither it nor a signal of it
// is destroyed while it emits, and goes after that. A floating area has no reference to hold.
class HookHold {
 public:
  // The pointer stays null when the area is floating or AddReference answers false, so the
  // destructor gives back only a reference that was really taken.
  explicit HookHold(InputArea* area) : area_(area->OwnsInitialReference() && area->AddReference() ? area : nullptr) {}
  ~HookHold() {
    // This may destroy the area. The hold is the first local of a hook, so it goes last, after the
    // final emit.
    if (area_) area_->RemoveReference();
  }
  // A copy would give the same reference back twice.
  HookHold(const HookHold&) = delete;
  HookHold& operator=(const HookHold&) = delete;

 private:
  InputArea* area_;
};

}  // namespace

InputArea::InputArea() { SetGeometry(0, 0, 1, 1); }

InputArea::~InputArea() {
  if (drop_target_) {
    if (GraphicsDisplay* display = OwnDisplay()) display->RemoveDropArea(this);
  }
  if (WindowCompositor* compositor = OwnCompositor()) {
    // An area can stand in a grab list more than once, and one call takes out one entry, so the
    // call is repeated until it answers false.
    while (compositor->UngrabPointer(this)) {
    }
    while (compositor->UngrabKeyboard(this)) {
    }
  }
}

// Null on a foreign thread, without a window thread, or before and after the display's life.
// Callers must check it and then simply leave the display alone.
GraphicsDisplay* InputArea::OwnDisplay() const {
  WindowThread* thread = GetCurrentWindowThread();
  if (!thread || thread != owner_thread_ || !thread->HasGraphicsDisplay()) return nullptr;
  return thread->GetGraphicsDisplay();
}

bool InputArea::HitTest(const Point& point, uint32_t event_type) const {
  // The wheel flag is asked before the geometry; other events go straight to the base test.
  if (event_type == QEL_MOUSE_WHEEL_EVENT && !mouse_wheel_enabled_) return false;
  return Area::HitTest(point, event_type);
}

Area* InputArea::FindInputAreaAt(const Point& point, uint32_t event_type) {
  return HitTest(point, event_type) ? this : nullptr;
}

void InputArea::GeometryChanged(bool, bool) {
  if (!drop_target_) return;
  // Moves and resizes are treated alike, since the display gets the whole absolute rectangle
  // again.
  if (GraphicsDisplay* display = OwnDisplay()) display->SetDropAreaRect(this, ToDisplayRect(GetAbsoluteGeometry()));
}

bool InputArea::HasKeyFocus() const {
  WindowCompositor* compositor = OwnCompositor();
  return compositor && compositor->GetKeyFocusArea() == this;
}

bool InputArea::IsMouseOwner() const {
  WindowCompositor* compositor = OwnCompositor();
  return compositor && compositor->GetMouseOwnerAreaRef().Get() == this;
}

// The flags are stored before the display is looked up, so they hold even where nothing can be
// registered. The drop kind sent along is the one stored at that time.
void InputArea::SetDragAndDropEnabled(bool as_source, bool as_target) {
  drag_source_ = as_source;
  drop_target_ = as_target;
  GraphicsDisplay* display = OwnDisplay();
  if (!display) return;
  if (as_target) {
    display->AddDropArea(this, ToDisplayRect(GetAbsoluteGeometry()), drop_kind_);
  } else {
    display->RemoveDropArea(this);
  }
}

void InputArea::AcceptFileDrops() {
  // Stored even while the area is no drop target: a later SetDragAndDropEnabled registers with it.
  // An area already registered has its kind changed in place.
  drop_kind_ = kFileDropKind;
  if (!drop_target_) return;
  if (GraphicsDisplay* display = OwnDisplay()) display->SetDropAreaKind(this, drop_kind_);
}

// ---------------------------------------------------------------------------------------------------------
// Hooks

void InputArea::EmitMouseDown(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_down.Fire(x, y, buttons, keys);
  mouse_down_notify.emit();
  mouse_down_area.emit(this);
}

void InputArea::EmitMouseUp(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_up.Fire(x, y, buttons, keys);
  mouse_up_notify.emit();
  mouse_up_area.emit(this);
}

void InputArea::EmitMouseMove(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_move.Fire(x, y, dx, dy, buttons, keys);
  mouse_move_notify.emit();
}

void InputArea::EmitMouseWheel(int x, int y, int delta, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_wheel.Fire(x, y, delta, buttons, keys);
}

void InputArea::EmitKeyUp(unsigned long key_code, unsigned long key_symbol, unsigned long modifiers) {
  const HookHold hold(this);
  key_up.emit(key_code, key_symbol, modifiers);
  key_up_notify.emit();
}

void InputArea::EmitKeyDown(unsigned long event_type, unsigned long key_code, unsigned long modifiers,
                            const char* text, unsigned short repeat_count) {
  const HookHold hold(this);
  key_down.emit(event_type, key_code, modifiers, text, repeat_count);
  key_down_notify.emit();
}

void InputArea::EmitMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_drag.Fire(x, y, dx, dy, buttons, keys);
  mouse_drag_notify.emit();
}

void InputArea::EmitMouseEnter(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  // Set before the signals, so that a slot asking IsMouseInside already sees the new state.
  mouse_inside_ = true;
  mouse_enter.Fire(x, y, buttons, keys);
  mouse_enter_notify.emit();
}

void InputArea::EmitMouseLeave(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  // Cleared before the signals, for the same reason as on entering.
  mouse_inside_ = false;
  mouse_leave.Fire(x, y, buttons, keys);
  mouse_leave_notify.emit();
}

void InputArea::EmitMouseClick(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_click.Fire(x, y, buttons, keys);
  mouse_click_notify.emit();
  mouse_click_area.emit(this);
}

void InputArea::EmitMouseDoubleClick(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_double_click.emit(x, y, buttons, keys);
  mouse_double_click_notify.emit();
}

void InputArea::EmitMouseDownOutside(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_down_outside.emit(x, y, buttons, keys);
}

// The compositor calls this on the area with the key focus when a press lands on something that
// does not take the focus, or on nothing at all.
void InputArea::EmitMouseNotify(int x, int y, unsigned long buttons, unsigned long keys) {
  const HookHold hold(this);
  mouse_down_elsewhere.emit(x, y, buttons, keys);
}

void InputArea::EmitMouseCancel() {
  const HookHold hold(this);
  mouse_cancel.emit();
}

}  // namespace qel
