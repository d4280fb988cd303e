/*
 * Pairs a Direct3D 12 device with its graphics engine behind the display's interface, and holds
 * failed Direct3D calls at that boundary. Start-up makes the device, makes it current on the
 * thread and then builds the engine on it; a failed step logs its reason and yields null. While
 * running, a failed draw, present or resize is logged and the device's command list recovered, so
 * that the next frame has a list to record into. Registration hands the factory and the texture
 * back end to the display layer.
 */
#include "QelGraphics/Device/D3D12/D3D12DisplayBackend.h"

#include <memory>
#include <utility>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/D3D12/GraphicsEngineD3D.h"

namespace qel {
namespace {

class D3D12DisplayBackend : public DisplayBackend {
 public:
  D3D12DisplayBackend(std::unique_ptr<GpuDeviceD3D> device, std::unique_ptr<GraphicsEngineD3D> engine)
      : device_(std::move(device)), engine_(std::move(engine)) {}
  ~D3D12DisplayBackend() override {
    // The GPU may still be reading what the engine owns, so the wait comes first. The engine goes
    // before the device because it was built on a plain pointer to it.
    WaitIdle();
    engine_.reset();
    device_.reset();
  }

  GpuDevice* GetGpuDevice() override { return device_.get(); }
  GraphicsEngine* GetGraphicsEngine() override { return engine_.get(); }
  // The frame boundary: a failing call while drawing or presenting drops the frame with one line a run of
  // failures, and the next frame records afresh.
  bool DrawFrame(const std::function<void()>& draw) override {
    // Only D3D12CallFailed is held here; draw's exceptions of other types go on to the caller.
    try {
      draw();
      return true;
    } catch (const D3D12CallFailed& failure) {
      Dropped(failure);
      return false;
    }
  }
  void Present() override {
    try {
      device_->Present();
      // Only a present that went through ends a run of failures. A frame that draws but cannot be
      // presented therefore stays in the same run and logs nothing more.
      failing_ = false;
    } catch (const D3D12CallFailed& failure) {
      Dropped(failure);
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
  void Dropped(const D3D12CallFailed& failure) {
    // Three bad frames in a row log one line, but the list is recovered after each of them.
    if (!failing_) LogPrintf(0, "[D3D12DisplayBackend] Frame dropped: %s.", failure.what());
    failing_ = true;
    device_->RecoverCommandList();
  }

  std::unique_ptr<GpuDeviceD3D> device_;
  std::unique_ptr<GraphicsEngineD3D> engine_;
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
  // Comes before the engine is built, so that code in its constructor that asks for the thread's
  // device finds this one.
  device->MakeCurrent();
  std::unique_ptr<GraphicsEngineD3D> engine;
  try {
    engine = std::make_unique<GraphicsEngineD3D>(&display, device.get());
  } catch (const std::exception& failure) {
    LogPrintf(0, "[CreateD3D12DisplayBackend] The toolkit's Direct3D 12 renderers could not be made: %s.",
              failure.what());
    return nullptr;
  }
  if (!engine->IsReady()) {
    // A quad shader that does not compile: the message names it, for the log and the start-up box.
    LogPrintf(0, "[CreateD3D12DisplayBackend] The toolkit's Direct3D 12 renderers could not be made: %s",
              engine->GetError().c_str());
    SetDisplayFailureDetail(engine->GetError());
    return nullptr;
  }
  return std::make_unique<D3D12DisplayBackend>(std::move(device), std::move(engine));
}

}  // namespace

void RegisterD3D12DisplayBackend() {
  SetDeviceTextureBackend(GRAPHICS_API_D3D12, GetD3D12TextureBackend());
  SetDisplayBackendFactory(kGraphicsApiD3D12, CreateD3D12DisplayBackend);
}

}  // namespace qel
