#pragma once
// The canvas's pointer buttons and the 3D cube view's rotation, which a left drag turns.
#include <cstdint>

#include "QelCore/Matrix4.h"

namespace dravolith {

struct CanvasPointerState {
  // Radians of turn per pixel of drag.
  static constexpr float kTurnPerPixel = 0.01f;

  // Follows a drag to (x, y): only while the left button is held does it turn the cube.
  void Drag(int32_t x, int32_t y);

  // The 3D cube view multiplies its model matrix by it.
  qel::Matrix4 rotation;
  // 1 while that button is not held.
  uint8_t left_up = 1;
  uint8_t right_up = 1;
  int32_t last_x = 0;
  int32_t last_y = 0;
  float pitch = 0.0f;
  float yaw = 0.0f;
};

}  // namespace dravolith
