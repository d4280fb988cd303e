#include "QelGraphics/Device/D3D12/D3D12DisplayBackend.h"

#include <memory>
#include <utility>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// The engine is the drawing base without renderers of its own for now: the window is cleared and
// presented, and the toolkit's quads draw nothing on this interface yet.
class D3D12DisplayBackend : public DisplayBackend {
 public:
  D3D12DisplayBackend(std::unique_ptr<GpuDeviceD3D> device, std::unique_ptr<GraphicsEngine> engine)
      : device_(std::move(device)), engine_(std::move(engine)) {}
  ~D3D12DisplayBackend() override {
    WaitIdle();
    engine_.reset();
    device_.reset();
  }

  GpuDevice* GetGpuDevice() override { return device_.get(); }
  GraphicsEngine* GetGraphicsEngine() override { return engine_.get(); }
  // The frame boundary: a failing call drops the frame with one line, and the next frame records afresh.
  void Present() override {
    try {
      device_->Present();
      failing_ = false;
    } catch (const std::exception& failure) {
      if (!failing_) LogPrintf(0, "[D3D12DisplayBackend] Frame dropped: %s.", failure.what());
      failing_ = true;
      device_->RecoverCommandList();
    }
  }
  void ResizeSwapChain(int32_t width, int32_t height) override {
    try {
      device_->Resize(width, height);
    } catch (const std::exception& failure) {
      LogPrintf(0, "[D3D12DisplayBackend] Resize to %d x %d failed: %s.", width, height, failure.what());
      device_->RecoverCommandList();
    }
  }
  void MakeCurrent() override { device_->MakeCurrent(); }
  void WaitIdle() override {
    try {
      device_->WaitForGpuIdle();
    } catch (const std::exception& failure) {
      LogPrintf(0, "[D3D12DisplayBackend] Waiting for the GPU failed: %s.", failure.what());
    }
  }

 private:
  std::unique_ptr<GpuDeviceD3D> device_;
  std::unique_ptr<GraphicsEngine> engine_;
  bool failing_ = false;
};

// A device that cannot start makes the display fail, and the program's start-up shows its box.
std::unique_ptr<DisplayBackend> CreateD3D12DisplayBackend(GraphicsDisplay& display) {
  std::unique_ptr<GpuDeviceD3D> device;
  try {
    device = std::make_unique<GpuDeviceD3D>(display.GetWindowHandle(), display.GetWindowWidth(),
                                            display.GetWindowHeight(), RGBA8_UNORM);
  } catch (const std::exception& failure) {
    LogPrintf(0, "[CreateD3D12DisplayBackend] The Direct3D 12 device could not start: %s.", failure.what());
    return nullptr;
  }
  device->MakeCurrent();
  auto engine = std::make_unique<GraphicsEngine>(&display, device.get(), kGraphicsApiD3D12);
  return std::make_unique<D3D12DisplayBackend>(std::move(device), std::move(engine));
}

}  // namespace

void RegisterD3D12DisplayBackend() {
  SetDeviceTextureBackend(GRAPHICS_API_D3D12, GetD3D12TextureBackend());
  SetDisplayBackendFactory(kGraphicsApiD3D12, CreateD3D12DisplayBackend);
}

}  // namespace qel
