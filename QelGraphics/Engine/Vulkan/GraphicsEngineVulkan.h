#pragma once
// The graphics engine of a Vulkan display: it owns the colour-quad, textured-quad and two blur passes
// and lends them to the drawing front end, and copies a rectangle of the current target into a texture.
// The texture-unit operations do nothing here (passes bind their textures in descriptor sets), and the
// layer-blend and heat-map quads, which only OpenGL has programs for, draw nothing.
#include <memory>

#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

class GpuDeviceVulkan;
class ShaderQuadColorVk;
class ShaderQuadTexVk;
class ShaderQuadGaussianBlurHorizontalVk;
class ShaderQuadGaussianBlurVerticalVk;

class GraphicsEngineVulkan : public GraphicsEngine {
 public:
  // Scissoring on, the viewport and scissor on the display's window, then the four passes. A pass whose
  // shader files cannot be loaded leaves the engine not ready (the device wrote the fatal line).
  GraphicsEngineVulkan(GraphicsDisplay* display, GpuDeviceVulkan* device);
  // The passes go first; the device waits for its queue before they do.
  ~GraphicsEngineVulkan() override;

  bool IsReady() const;
  GpuDeviceVulkan* GetDeviceVulkan() const { return device_; }
  ShaderQuadColorVk* GetShaderQuadColor() const { return colour_.get(); }
  ShaderQuadTexVk* GetShaderQuadTex() const { return textured_.get(); }
  ShaderQuadGaussianBlurHorizontalVk* GetBlurHorizontal() const { return blur_horizontal_.get(); }
  ShaderQuadGaussianBlurVerticalVk* GetBlurVertical() const { return blur_vertical_.get(); }

  // A new RGBA8 texture holding the rectangle (top-left origin) of the current frame-buffer object's
  // first colour attachment, or of the window's image when none is bound, clipped to it; null when
  // nothing of it lies inside, or when the target cannot be read (one log line).
  DeviceTextureRef CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override;

 private:
  GpuDeviceVulkan* device_;
  std::unique_ptr<ShaderQuadTexVk> textured_;
  std::unique_ptr<ShaderQuadColorVk> colour_;
  std::unique_ptr<ShaderQuadGaussianBlurHorizontalVk> blur_horizontal_;
  std::unique_ptr<ShaderQuadGaussianBlurVerticalVk> blur_vertical_;
};

}  // namespace qel
