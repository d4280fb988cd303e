#pragma once
// Fills a rectangle with the plot of up to three functions sampled in a one-row texture: per pixel and
// channel, the pixel's height within the rectangle against the function's value at its column; the area
// under each curve takes the "below" colour, the rest the "above" colour (FunctionGraph.frag). The graph
// views make one each and draw it on OpenGL windows. Its four vertices stream through a range of the
// stream buffer of the drawing thread's engine, reserved by that engine on its first graph, so windows
// of several threads each draw from their own buffer.
#include <cstdint>

#include "QelCore/Color.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/OpenGL/EngineProgram.h"

namespace qel {

class FunctionGraph2DRenderer {
 public:
  // Builds the program on the calling thread's OpenGL device; without one the renderer draws nothing.
  FunctionGraph2DRenderer();
  ~FunctionGraph2DRenderer();
  FunctionGraph2DRenderer(const FunctionGraph2DRenderer&) = delete;
  FunctionGraph2DRenderer& operator=(const FunctionGraph2DRenderer&) = delete;

  // Moves the plot against its rectangle: +x to the right, +y downward on the screen.
  void SetRectOffset(float offset_x, float offset_y);
  // The texture whose first row holds the functions; a 2D texture, or nothing is drawn.
  void SetFunctionTexture(DeviceTextureRef texture);
  // The rectangle in the engine's top-left-origin coordinates; target_height is the height of the render
  // target in pixels, which turns the rectangle into window coordinates; z and target_width are not read.
  // Nothing is drawn without a function texture or an OpenGL engine on the calling thread.
  void Render(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t target_width,
              int32_t target_height, const Color& below, const Color& above);

  bool HasProgram() const { return program_.IsDrawable(); }

 private:
  EngineProgram program_;
  float offset_x_ = 0.0f;
  float offset_y_ = 0.0f;
  DeviceTextureRef function_texture_;
};

}  // namespace qel
