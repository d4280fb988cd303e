#pragma once
// An area that takes part in input: the compositor finds it under the mouse, calls its hooks, gives it the
// key focus, grabs the pointer or keyboard for it and routes drag-and-drop operations to it. Each hook turns
// the call into signals; most signals with arguments are followed at once by an argument-less companion.
#include <cstdint>

#include <sigc++/signal.h>

#include "Qel/Areas/Area.h"
#include "Qel/Threads/FiringSignal.h"

namespace qel {

class GraphicsDisplay;
struct Event;

class InputArea : public Area {
  QEL_OBJECT_TYPE(InputArea, Area)

 public:
  // The accepted-drop kind until AcceptFileDrops.
  static constexpr int32_t kDefaultDropKind = 4;
  static constexpr int32_t kFileDropKind = 3;

  // A new input area is 1 x 1.
  InputArea();
  // Leaves the display's drop areas and the compositor's grabs (on its own thread, while they exist).
  ~InputArea() override;

  // This area when the input hit test passes.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  // The area's hit test; a mouse-wheel event also needs the mouse-wheel flag.
  bool HitTest(const Point& point, uint32_t event_type) const;

  // ---- Hooks the compositor calls ----
  virtual void ReservedInputHook1() {}
  // An area held as the compositor's overlay area draws over the whole window here.
  virtual void DrawOverlay(GraphicsEngine& engine) {}
  virtual bool AcceptsKeyFocus(KeyNavDirection direction) { return false; }
  virtual bool IsSensitive() const { return GetSensitivity(); }
  // Asked on an ancestor of the pressed area that has the mouse-takeover flag; no class takes it.
  virtual bool ClaimMouseOwnership(const Event& event) { return false; }
  virtual bool AcceptsKeyFocusOnMouseDown() const { return accepts_key_focus_on_mouse_down_; }
  virtual bool AcceptsKeyFocusOnMouseEnter() const { return false; }
  virtual void EmitMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseUp(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseMove(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseWheel(int x, int y, int delta, unsigned long buttons, unsigned long keys);
  virtual void ReservedInputHook2() {}
  virtual void EmitKeyUp(unsigned long key_code, unsigned long key_symbol, unsigned long modifiers);
  virtual void EmitKeyDown(unsigned long event_type, unsigned long key_code, unsigned long modifiers,
                           const char* text, unsigned short repeat_count);
  virtual void EmitMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseEnter(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseLeave(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseClick(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseDoubleClick(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseDownOutside(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseNotify(int x, int y, unsigned long buttons, unsigned long keys);
  virtual void EmitMouseCancel();

  // ---- State ----
  bool HasKeyFocus() const;
  bool IsMouseInside() const { return mouse_inside_; }
  bool IsMouseOwner() const;
  // Once set, the compositor reports a second press as a double click.
  void EnableDoubleClick() { double_click_enabled_ = true; }
  bool IsDoubleClickEnabled() const { return double_click_enabled_; }
  void SetAcceptKeyFocusOnMouseDown(bool accept) { accepts_key_focus_on_mouse_down_ = accept; }
  // Read by the compositor when it looks for an ancestor to take the mouse over; nothing sets it.
  bool HasMouseTakeover() const { return mouse_takeover_; }

  // ---- Drag and drop ----
  // A drop target registers its absolute rectangle with the window's display; false takes it out.
  void SetDragAndDropEnabled(bool as_source, bool as_target);
  bool IsDragSource() const { return drag_source_; }
  bool IsDropTarget() const { return drop_target_; }
  // Accepts files (kind 3) instead of the default kind.
  void AcceptFileDrops();
  int32_t GetDropKind() const { return drop_kind_; }

  // ---- Signals ----
  // Move, enter and leave come with every pointer move over the window: fired without allocating.
  FiringSignal<int, int, int, int, unsigned long, unsigned long> mouse_move;
  sigc::signal<void> mouse_move_notify;
  // Fired without allocating: a press opens menus, which allocate nothing when opened again.
  FiringSignal<int, int, unsigned long, unsigned long> mouse_down;
  sigc::signal<void> mouse_down_notify;
  // Fired without allocating: every click ends in one, and a canvas pans and zooms with press and release.
  FiringSignal<int, int, unsigned long, unsigned long> mouse_up;
  sigc::signal<void> mouse_up_notify;
  FiringSignal<int, int, unsigned long, unsigned long> mouse_enter;
  sigc::signal<void> mouse_enter_notify;
  FiringSignal<int, int, unsigned long, unsigned long> mouse_leave;
  sigc::signal<void> mouse_leave_notify;
  FiringSignal<int, int, unsigned long, unsigned long> mouse_click;
  sigc::signal<void> mouse_click_notify;
  sigc::signal<void, InputArea*> mouse_click_area;
  sigc::signal<void, InputArea*> mouse_down_area;
  sigc::signal<void, InputArea*> mouse_up_area;
  sigc::signal<void, int, int, unsigned long, unsigned long> mouse_double_click;
  sigc::signal<void> mouse_double_click_notify;
  // Fired without allocating: a drag sends one per pointer move.
  FiringSignal<int, int, int, int, unsigned long, unsigned long> mouse_drag;
  sigc::signal<void> mouse_drag_notify;
  // Fired without allocating: a wheel turned fast sends many in a row.
  FiringSignal<int, int, int, unsigned long, unsigned long> mouse_wheel;
  sigc::signal<void> mouse_cancel;
  sigc::signal<void, unsigned long, unsigned long, unsigned long> key_up;
  sigc::signal<void> key_up_notify;
  sigc::signal<void, int, int> drag_enter;
  sigc::signal<void, int, int> drag_leave;
  sigc::signal<void, int, int> drag_over;
  sigc::signal<void, int, int> drop;
  sigc::signal<void> drop_notify;
  sigc::signal<void> begin_key_focus;
  sigc::signal<void> end_key_focus;
  sigc::signal<void, unsigned long, unsigned long, unsigned long, const char*, unsigned short> key_down;
  sigc::signal<void> key_down_notify;
  sigc::signal<void, int, int, unsigned long, unsigned long> mouse_down_outside;
  sigc::signal<void, int, int, unsigned long, unsigned long> mouse_down_elsewhere;
  sigc::signal<void, InputArea*> begin_keyboard_grab;
  sigc::signal<void, InputArea*> end_keyboard_grab;
  sigc::signal<void> window_focus_lost;

 protected:
  // A drop target's registration follows the area.
  void GeometryChanged(bool moved, bool resized) override;

 private:
  // The owner thread's display, only on that thread and while it exists.
  GraphicsDisplay* OwnDisplay() const;

  bool drag_source_ = false;
  bool drop_target_ = false;
  int32_t drop_kind_ = kDefaultDropKind;
  bool mouse_inside_ = false;
  bool double_click_enabled_ = false;
  bool accepts_key_focus_on_mouse_down_ = true;
  bool mouse_takeover_ = false;
};

}  // namespace qel
