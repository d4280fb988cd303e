#include "Qel/Compositor/WindowCompositor.h"

#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

WindowCompositor::WindowCompositor(WindowThread* owner)
    : owner_(owner), background_(std::make_unique<ColorLayer>(kDefaultBackground)) {}

WindowCompositor::~WindowCompositor() = default;

void WindowCompositor::RouteEvent(const Event&) {}

void WindowCompositor::ClearDropTarget() {}

void WindowCompositor::ClearFocusAndDropTarget() {}

void WindowCompositor::NotifyWindowsOfResize(int32_t, int32_t) {}

void WindowCompositor::Draw(bool, bool) {
  GraphicsDisplay* display = owner_->GetGraphicsDisplay();
  if (!display || display->IsWindowMinimized()) return;
  GpuDevice* device = display->GetGpuDevice();
  if (!device) return;
  display->MakeContextCurrent();
  const int32_t width = display->GetWindowWidth();
  const int32_t height = display->GetWindowHeight();
  if (GraphicsEngine* engine = display->GetGraphicsEngine()) {
    engine->SetViewport(0, 0, width, height);
    engine->SetScissor(0, 0, width, height);
  }
  device->Clear(kDefaultBackground, 1.0f, 0, true, false, false);
}

void WindowCompositor::ResizeRenderTargets(int32_t, int32_t) {
  if (GraphicsDisplay* display = owner_->GetGraphicsDisplay()) display->MakeContextCurrent();
}

void WindowCompositor::SetWindowBackground(const AbstractPaintLayer* layer) {
  if (layer) background_ = layer->Clone();
}

}  // namespace qel
