#include "QelGraphics/Device/OpenGL/OpenGLDisplayBackend.h"

#include <memory>
#include <utility>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelPlatform/GlContext.h"

namespace qel {
namespace {

class OpenGLDisplayBackend : public DisplayBackend {
 public:
  // The engine comes right after the device.
  OpenGLDisplayBackend(GraphicsDisplay& display, std::unique_ptr<GpuDeviceOpenGL> device)
      : device_(std::move(device)),
        engine_(std::make_unique<GraphicsEngine>(&display, device_.get(), kGraphicsApiOpenGL)) {}
  // The engine's device copies go while the context is still there.
  ~OpenGLDisplayBackend() override {
    if (device_->HasContext()) device_->MakeCurrent();
    engine_.reset();
    device_.reset();
  }

  GpuDevice* GetGpuDevice() override { return device_.get(); }
  GraphicsEngine* GetGraphicsEngine() override { return engine_.get(); }
  void MakeCurrent() override { device_->MakeCurrent(); }

 private:
  std::unique_ptr<GpuDeviceOpenGL> device_;
  std::unique_ptr<GraphicsEngine> engine_;
};

// A device without a context is kept: start-up reads its version (0) and refuses it with its message.
std::unique_ptr<DisplayBackend> CreateOpenGLDisplayBackend(GraphicsDisplay& display) {
  auto device = std::make_unique<GpuDeviceOpenGL>(display.GetWindowHandle(), display.GetWindowWidth(),
                                                  display.GetWindowHeight(), RGBA8_UNORM, -1, -1, false);
  if (device->HasContext()) platform::SetSwapInterval(display.GetWindowHandle(), 0);
  return std::make_unique<OpenGLDisplayBackend>(display, std::move(device));
}

}  // namespace

void RegisterOpenGLDisplayBackend() { SetDisplayBackendFactory(kGraphicsApiOpenGL, CreateOpenGLDisplayBackend); }

}  // namespace qel
