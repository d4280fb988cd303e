#pragma once
// What the canvas keeps for drawing procedural items: the frame buffer the passes render through (at the
// buffer size, not the canvas's target size), the pass quad, the quad that shows pass 0's picture as it is,
// the animation clock and timer, the pointer as the passes see it, and the local time read once per frame.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Object.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace qel {
class IOpenGLFrameBufferObject;
class IOpenGLShaderProgram;
}  // namespace qel

namespace dravolith {

struct ProceduralDrawState {
  // The animation period in milliseconds.
  static constexpr int32_t kAnimationPeriodMs = 16;

  ProceduralDrawState();
  // Deletes the quad's OpenGL objects; runs on the canvas's window thread.
  ~ProceduralDrawState();
  ProceduralDrawState(const ProceduralDrawState&) = delete;
  ProceduralDrawState& operator=(const ProceduralDrawState&) = delete;

  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer;
  // The pass quad: four vertices of four floats (64 bytes), and its vertex array.
  uint32_t quad_buffer = 0;
  uint32_t vertex_array = 0;

  // The canvas quad over pass 0's picture as a whole (rows from the bottom), for frames that show it without
  // the views' chains, and the picture size it was made for.
  qel::ObjectRef<qel::MeshBuffer> picture_quad;
  qel::ObjectRef<qel::CachedMeshBuffer> picture_quad_device;
  int32_t picture_quad_width = 0;
  int32_t picture_quad_height = 0;
  // The program that shows the picture through a neutral grade, and the to_AP0 rows written into it.
  qel::ObjectRef<qel::IOpenGLShaderProgram> neutral_grade_program;
  std::array<float, 9> neutral_grade_matrix = {};
  // False: every frame runs the image pass and the chains (to compare both ways of showing a picture).
  bool show_as_is = true;

  // The canvas clock: ticks and seconds since construction or the last restart, and the restarts counted.
  uint64_t tick_count = 0;
  float clock_seconds = 0.0f;
  int64_t clock_epoch = 0;
  qel::TimerHandle animation_timer;
  std::unique_ptr<qel::TimerFunctor> animation_functor;

  // The pointer in buffer pixels, y up: xy while a button is down, zw where it was last pressed, both of zw
  // negative once it is released.
  std::array<float, 4> mouse = {0.0f, 0.0f, 0.0f, 0.0f};

  // The passes run again on the next draw: the canvas asked for it, or its item changed. A draw for damage
  // alone (another view's) shows their last pictures as they are.
  bool passes_due = true;
  // An array element's uniform name, built here so that a warm frame allocates nothing.
  std::string uniform_name;

  // Local time of the frame: year, month, day, hour, minute, second, microseconds.
  std::array<int32_t, 7> date = {};
  // Where the frame's local time comes from; the system clock when empty.
  std::function<std::array<int32_t, 7>()> date_source;
  // The frame timer's milliseconds; a steady clock when empty.
  std::function<double()> milliseconds_source;
};

}  // namespace dravolith
