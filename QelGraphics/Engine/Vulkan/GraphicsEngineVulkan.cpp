#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"

#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace qel {

GraphicsEngineVulkan::GraphicsEngineVulkan(GraphicsDisplay* display, GpuDeviceVulkan* device)
    : GraphicsEngine(display, device, kGraphicsApiVulkan), device_(device) {}

GraphicsEngineVulkan::~GraphicsEngineVulkan() = default;

}  // namespace qel
