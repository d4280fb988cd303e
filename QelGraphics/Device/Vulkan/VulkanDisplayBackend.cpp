#include "QelGraphics/Device/Vulkan/VulkanDisplayBackend.h"

#include <memory>
#include <utility>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"

namespace qel {
namespace {

class VulkanDisplayBackend : public DisplayBackend {
 public:
  VulkanDisplayBackend(std::unique_ptr<GpuDeviceVulkan> device, std::unique_ptr<GraphicsEngineVulkan> engine)
      : device_(std::move(device)), engine_(std::move(engine)) {}
  // The engine's device copies go first; the device waits for its queue before it goes.
  ~VulkanDisplayBackend() override {
    device_->WaitIdle();
    engine_.reset();
    device_.reset();
  }

  GpuDevice* GetGpuDevice() override { return device_.get(); }
  GraphicsEngine* GetGraphicsEngine() override { return engine_.get(); }
  void Present() override { device_->Present(); }
  void ResizeSwapChain(int32_t width, int32_t height) override { device_->Resize(width, height); }
  void MakeCurrent() override { device_->MakeCurrent(); }
  void WaitIdle() override { device_->WaitIdle(); }

 private:
  std::unique_ptr<GpuDeviceVulkan> device_;
  std::unique_ptr<GraphicsEngineVulkan> engine_;
};

// A device that did not start (no driver, no device, no surface or swap chain) or an engine whose passes
// could not load their shaders makes the display fail, and the program's start-up shows its
// initialisation box.
std::unique_ptr<DisplayBackend> CreateVulkanDisplayBackend(GraphicsDisplay& display) {
  auto device = std::make_unique<GpuDeviceVulkan>(nullptr, display.GetWindowHandle(), display.GetWindowWidth(),
                                                  display.GetWindowHeight(), RGBA8_UNORM);
  if (!device->IsReady()) {
    LogPrintf(0, "[CreateVulkanDisplayBackend] The Vulkan device could not start.");
    return nullptr;
  }
  device->DisableVSync();
  auto engine = std::make_unique<GraphicsEngineVulkan>(&display, device.get());
  if (!engine->IsReady()) {
    // A shader file is missing or broken: the device wrote the fatal line naming it.
    LogPrintf(0, "[CreateVulkanDisplayBackend] The toolkit's Vulkan passes could not be made.");
    device->WaitIdle();
    engine.reset();
    return nullptr;
  }
  return std::make_unique<VulkanDisplayBackend>(std::move(device), std::move(engine));
}

}  // namespace

void RegisterVulkanDisplayBackend() {
  SetDeviceTextureBackend(GRAPHICS_API_VULKAN, GetVulkanTextureBackend());
  SetDisplayBackendFactory(kGraphicsApiVulkan, CreateVulkanDisplayBackend);
}

}  // namespace qel
