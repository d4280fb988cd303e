#pragma once
// A display on the calling thread whose backend is the OpenGL device with the engine services (resource
// cache, viewport, scissor), for tests and benchmarks of the resource layer until the graphics engine
// makes its own backend. Uses only library headers (and the toolkit start-up), so benchmarks can
// include it too.
#include <memory>
#include <string>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/EngineServices.h"
#include "support/ToolkitStart.h"

namespace qel::test {

class ResourceBackend : public DisplayBackend {
 public:
  explicit ResourceBackend(GraphicsDisplay& display) {
    const DisplayRect client = display.GetClientRectangle();
    device_ = std::make_unique<GpuDeviceOpenGL>(display.GetWindowHandle(), client.width, client.height, RGBA8_UNORM,
                                                -1, -1, false);
    if (device_->HasContext()) engine_ = std::make_unique<EngineServices>();
  }
  // The engine's device copies go while the context is still there.
  ~ResourceBackend() override {
    if (device_) device_->MakeCurrent();
    engine_.reset();
    device_.reset();
  }

  GpuDevice* GetGpuDevice() override { return device_.get(); }
  GraphicsEngine* GetGraphicsEngine() override { return nullptr; }
  void MakeCurrent() override { device_->MakeCurrent(); }

  bool ok() const { return engine_ != nullptr; }
  GpuDeviceOpenGL* device() const { return device_.get(); }
  EngineServices* engine() const { return engine_.get(); }

  static std::unique_ptr<DisplayBackend> Make(GraphicsDisplay& display) {
    auto backend = std::make_unique<ResourceBackend>(display);
    if (!backend->ok()) return nullptr;
    return backend;
  }

 private:
  std::unique_ptr<GpuDeviceOpenGL> device_;
  std::unique_ptr<EngineServices> engine_;
};

// The toolkit started once, message boxes answered at once, and a shown display of the given client
// size on the calling thread with its device and engine services; destroyed with the object.
class ResourceDisplay {
 public:
  ResourceDisplay(const std::string& title, int32_t width, int32_t height) {
    if (!StartToolkit()) return;
    SetDisplayBackendFactory(kGraphicsApiOpenGL, &ResourceBackend::Make);
    display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL(title, width, height, 0, nullptr);
    if (display_) display_->ShowWindow();
  }
  ~ResourceDisplay() { delete display_; }
  ResourceDisplay(const ResourceDisplay&) = delete;
  ResourceDisplay& operator=(const ResourceDisplay&) = delete;

  bool ok() const { return display_ && display_->GetGpuDevice(); }
  GraphicsDisplay* display() const { return display_; }
  GpuDeviceOpenGL* device() const { return static_cast<GpuDeviceOpenGL*>(display_->GetGpuDevice()); }
  EngineServices* engine() const { return GetThreadEngineServices(); }

 private:
  GraphicsDisplay* display_ = nullptr;
};

}  // namespace qel::test
