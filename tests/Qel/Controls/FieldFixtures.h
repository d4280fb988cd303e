#pragma once
// What the tests of the value controls share: a window thread whose loop never runs, with a plain main layout,
// pointer and key events routed through its compositor by hand, views drawn into an offscreen target and read
// back, and a clock the test moves for the repeat timers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "support/DrawTarget.h"

namespace qel::test {

// 0xAARRGGBB as the floats a target holds.
inline Rgba ArgbToRgba(uint32_t argb) {
  auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
  return {channel(16), channel(8), channel(0), channel(24)};
}

class FieldsWindow : public CompositorFixture {
 protected:
  void SetUp() override {
    CompositorFixture::SetUp();
    GetCurrentTimerHandler()->SetClock([this] { return now_; });
    // The painter's art the build draws: the arrows and rounded shapes of the controls.
    GetQelGraphicsResources().AddSearchPath(DRAV_PAINTER_ART_DIR);
  }

  // The view in the main layout at the geometry.
  template <class T>
  T* Add(T* view, int32_t x, int32_t y, int32_t width, int32_t height) {
    Append(main_.Get(), view);
    view->SetGeometry(x, y, width, height);
    return view;
  }
  // The view's layout run as the loop would run it.
  void LayOut(Area* area) { thread_->RelayoutArea(area, false); }
  void Focus(Area* area) { compositor_->SetKeyFocusArea(area, KEY_NAV_NONE); }
  void Type(const std::string& text) {
    Event event = KeyEvent(QEL_CHARACTER_EVENT, 0);
    std::strncpy(event.text, text.c_str(), sizeof event.text - 1);
    Route(event);
  }
  void Press(uint32_t key) { Route(KeyEvent(QEL_KEYDOWN, key)); }
  // Left-button events with the bits the display gives them, in window coordinates.
  void Mouse(uint32_t type, int32_t x, int32_t y) {
    Route(LeftButtonEvent(type, x, y));
  }
  // Moves the clock to `ms` and runs the timers once, as one pass of the loop would.
  void RunAt(double ms) {
    now_ = ms;
    GetCurrentTimerHandler()->RunTimers();
  }

  double now_ = 0;
};

}  // namespace qel::test
