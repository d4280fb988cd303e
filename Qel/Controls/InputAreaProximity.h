#pragma once
// Tells a control when the pointer comes near one of its views, moves in the band around it, and goes
// away, without the view receiving the mouse: the zone is the view's window rectangle grown by a margin
// on every side, and the window compositor feeds the watcher every pointer position.
#include <cstdint>

#include <sigc++/signal.h>

#include "Qel/Areas/Area.h"
#include "Qel/Threads/FiringSignal.h"

namespace qel {

class WindowCompositor;

class InputAreaProximity {
 public:
  // A null view makes a watcher that is never registered and never emits.
  InputAreaProximity(Area* view, int32_t margin);
  virtual ~InputAreaProximity();
  InputAreaProximity(const InputAreaProximity&) = delete;
  InputAreaProximity& operator=(const InputAreaProximity&) = delete;

  // Near on a position inside the zone, far on one outside it; inside the zone but off the view, also the
  // offset from the position to the view. Nothing once the view is destroyed.
  virtual void OnPointerMove(const Point& position);

  bool IsNear() const { return near_; }

  // Fired at pointer moves: they allocate nothing.
  FiringSignal<const Point&> mouse_near;
  // (position, offset to the view's rectangle).
  FiringSignal<const Point&, const Point&> mouse_within;
  FiringSignal<const Point&> mouse_far;

 private:
  ObjectWeakRef<Area> view_;
  int32_t margin_;
  bool near_ = false;
  // The compositor registered with, while it is the calling thread's.
  WindowCompositor* compositor_ = nullptr;
  bool* destroyed_while_emitting_ = nullptr;
};

}  // namespace qel
