#include "QelGraphics/Device/OpenGL/OpenGLDisplayBackend.h"

#include <memory>
#include <utility>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelPlatform/GlContext.h"

namespace qel {
namespace {

class OpenGLDisplayBackend : public DisplayBackend {
 public:
  OpenGLDisplayBackend(std::unique_ptr<GpuDeviceOpenGL> device, std::unique_ptr<GraphicsEngineOpenGL> engine)
      : device_(std::move(device)), engine_(std::move(engine)) {}
  // The engine's programs, buffers and device copies go while the context is still there.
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
  std::unique_ptr<GraphicsEngineOpenGL> engine_;
};

// The engine comes right after the device. It refuses a context older than the renderers need (or none
// at all), and the display then fails to start.
std::unique_ptr<DisplayBackend> CreateOpenGLDisplayBackend(GraphicsDisplay& display) {
  auto device = std::make_unique<GpuDeviceOpenGL>(display.GetWindowHandle(), display.GetWindowWidth(),
                                                  display.GetWindowHeight(), RGBA8_UNORM, -1, -1, false);
  if (device->HasContext()) platform::SetSwapInterval(display.GetWindowHandle(), 0);
  std::unique_ptr<GraphicsEngineOpenGL> engine = GraphicsEngineOpenGL::Create(&display, device.get());
  if (!engine) return nullptr;
  return std::make_unique<OpenGLDisplayBackend>(std::move(device), std::move(engine));
}

}  // namespace

void RegisterOpenGLDisplayBackend() { SetDisplayBackendFactory(kGraphicsApiOpenGL, CreateOpenGLDisplayBackend); }

}  // namespace qel
