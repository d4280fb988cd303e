#include "Qel/Controls/InputAreaProximity.h"

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Threads/WindowThread.h"

namespace qel {

namespace {

WindowCompositor* CurrentCompositor() {
  WindowThread* thread = GetCurrentWindowThread();
  return thread && thread->HasWindowCompositor() ? thread->GetWindowCompositor() : nullptr;
}

// Left and top edges inside, right and bottom outside.
bool Inside(int64_t px, int64_t py, int64_t x, int64_t y, int64_t w, int64_t h) {
  return px >= x && py >= y && px < x + w && py < y + h;
}

}  // namespace

InputAreaProximity::InputAreaProximity(Area* view, int32_t margin) : view_(view), margin_(margin) {
  if (!view) return;
  if ((compositor_ = CurrentCompositor())) compositor_->AddProximityWatcher(this);
}

InputAreaProximity::~InputAreaProximity() {
  if (destroyed_while_emitting_) *destroyed_while_emitting_ = true;
  // A compositor torn down with its thread has already forgotten every watcher.
  if (compositor_ && CurrentCompositor() == compositor_) compositor_->RemoveProximityWatcher(this);
}

// The flag's address stays in the member only on the path where a slot deleted the watcher, member and all;
// GCC cannot see that and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void InputAreaProximity::OnPointerMove(const Point& position) {
  Area* view = view_.Get();
  if (!view) return;
  const Geometry r = view->GetAbsoluteGeometry();
  const int64_t m = margin_;
  int64_t zx = int64_t{r.x} - m, zy = int64_t{r.y} - m;
  int64_t zw = int64_t{r.width} + 2 * m, zh = int64_t{r.height} + 2 * m;
  if (zw < 1 || zh < 1) zx = zy = zw = zh = 0;
  const int64_t px = position.x, py = position.y;
  const bool inside_zone = Inside(px, py, zx, zy, zw, zh);
  // A slot may delete this watcher: nothing of it is touched after that.
  bool destroyed = false;
  destroyed_while_emitting_ = &destroyed;
  if (near_ && !inside_zone) {
    near_ = false;
    mouse_far.Fire(position);
  } else if (!near_ && inside_zone) {
    near_ = true;
    mouse_near.Fire(position);
  }
  if (destroyed) return;
  destroyed_while_emitting_ = nullptr;
  if (!near_ || Inside(px, py, r.x, r.y, r.width, r.height)) return;
  const int64_t right = int64_t{r.x} + r.width, bottom = int64_t{r.y} + r.height;
  const int64_t dx = px < r.x ? r.x - px : px > right ? right - px : 0;
  const int64_t dy = py < r.y ? r.y - py : py > bottom ? bottom - py : 0;
  mouse_within.Fire(position, Point{ClampToInt32(dx), ClampToInt32(dy)});
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace qel
