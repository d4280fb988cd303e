#pragma once
// The graphics engine of a Vulkan display. Its quad, line and blur renderers come with the toolkit's
// Vulkan drawing; until they are lent to the front end it keeps the engine's state and draws nothing,
// while the device still clears and presents the window.
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

class GpuDeviceVulkan;

class GraphicsEngineVulkan : public GraphicsEngine {
 public:
  GraphicsEngineVulkan(GraphicsDisplay* display, GpuDeviceVulkan* device);
  ~GraphicsEngineVulkan() override;

  GpuDeviceVulkan* GetDeviceVulkan() const { return device_; }

 protected:
  // For the renderers, once they exist.
  using GraphicsEngine::SetRenderers;

 private:
  GpuDeviceVulkan* device_;
};

}  // namespace qel
