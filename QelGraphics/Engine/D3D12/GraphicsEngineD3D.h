#pragma once
// The graphics engine of a Direct3D 12 display: it owns the colour-quad, textured-quad and two blur
// renderers and lends them to the drawing front end, and copies a rectangle of the current target into a
// texture. The texture-unit operations do nothing here (passes bind their textures in descriptor tables),
// and the layer-blend and heat-map quads, which only OpenGL has programs for, draw nothing.
#include <memory>
#include <string>

#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

class GpuDeviceD3D;
class ShaderQuadColorDX;
class ShaderQuadGaussianBlurHorizontalDX;
class ShaderQuadGaussianBlurVerticalDX;
class ShaderQuadTexDX;

class GraphicsEngineD3D : public GraphicsEngine {
 public:
  // Scissoring on, the viewport and scissor on the display's window, then the renderers.
  GraphicsEngineD3D(GraphicsDisplay* display, GpuDeviceD3D* device);
  // The renderers go first, once the device has finished the work they recorded.
  ~GraphicsEngineD3D() override;

  // Whether every renderer the engine made could compile its shaders; GetError names the first that could
  // not.
  bool IsReady() const { return error_.empty(); }
  const std::string& GetError() const { return error_; }
  GpuDeviceD3D* GetDeviceD3D() const { return device_; }

  // A new RGBA8 texture holding the rectangle (top-left origin) of the current frame-buffer object's first
  // colour attachment, or of the window's back buffer when none is bound, clipped to it; null when nothing
  // of it lies inside, or when the target cannot be read (one log line).
  DeviceTextureRef CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override;

 private:
  // Makes the renderers and lends them to the front end.
  void CreateRenderers();

  GpuDeviceD3D* device_;
  std::unique_ptr<ShaderQuadTexDX> textured_;
  std::unique_ptr<ShaderQuadColorDX> colour_;
  std::unique_ptr<ShaderQuadGaussianBlurHorizontalDX> blur_horizontal_;
  std::unique_ptr<ShaderQuadGaussianBlurVerticalDX> blur_vertical_;
  std::string error_;
};

}  // namespace qel
