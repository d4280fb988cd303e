#include "QelGraphics/Device/OpenGL/OpenGLDisplayBackend.h"

#include <memory>
#include <utility>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/GlContext.h"

namespace qel {
namespace {

class OpenGLDisplayBackend : public DisplayBackend {
 public:
  explicit OpenGLDisplayBackend(std::unique_ptr<GpuDeviceOpenGL> device) : device_(std::move(device)) {}

  GpuDevice* GetGpuDevice() override { return device_.get(); }
  // The engine is made by the graphics engine layer.
  GraphicsEngine* GetGraphicsEngine() override { return nullptr; }
  void MakeCurrent() override { device_->MakeCurrent(); }
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (GpuRS* states = device_->GetRenderStates()) states->SetViewport(x, y, width, height);
  }
  void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (GpuRS* states = device_->GetRenderStates()) states->SetScissor(x, y, width, height);
  }

 private:
  std::unique_ptr<GpuDeviceOpenGL> device_;
};

// A device without a context is kept: start-up reads its version (0) and refuses it with its message.
std::unique_ptr<DisplayBackend> CreateOpenGLDisplayBackend(GraphicsDisplay& display) {
  auto device = std::make_unique<GpuDeviceOpenGL>(display.GetWindowHandle(), display.GetWindowWidth(),
                                                  display.GetWindowHeight(), RGBA8_UNORM, -1, -1, false);
  if (device->HasContext()) platform::SetSwapInterval(display.GetWindowHandle(), 0);
  return std::make_unique<OpenGLDisplayBackend>(std::move(device));
}

}  // namespace

void RegisterOpenGLDisplayBackend() { SetDisplayBackendFactory(kGraphicsApiOpenGL, CreateOpenGLDisplayBackend); }

}  // namespace qel
