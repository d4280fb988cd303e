#include "Qel/Compositor/WindowCompositor.h"

#include "Qel/Areas/InputArea.h"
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

void WindowCompositor::ClearFocusAndDropTarget() {
  // The chain's references would keep the focused branch alive past the window.
  if (Area* focus = key_focus_area_.Get()) focus->ClearKeyFocusChainUp();
  key_focus_area_ = nullptr;
}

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
  // Nothing composites the collected textures yet; they are the frame's only.
  render_textures_.clear();
}

void WindowCompositor::ResizeRenderTargets(int32_t, int32_t) {
  if (GraphicsDisplay* display = owner_->GetGraphicsDisplay()) display->MakeContextCurrent();
}

void WindowCompositor::AddRenderTexture(const RenderTextureRecord& record) { render_textures_.push_back(record); }

bool WindowCompositor::SetKeyFocusArea(Area* area, KeyNavDirection direction) {
  Area* current = key_focus_area_.Get();
  if (area && area == current) return true;
  const bool refused = area && area->IsInputArea() && !static_cast<InputArea*>(area)->AcceptsKeyFocus(direction);
  if (current) {
    key_focus_area_ = nullptr;
    if (current->IsInputArea()) static_cast<InputArea*>(current)->end_key_focus.emit();
    current->ClearKeyFocusChainUp();
    if (current->IsInputArea()) {
      key_focus_changed.emit(current, false, direction);
      current->key_focus_changed.emit(current, false, direction);
    }
  }
  if (refused || !area) return false;
  key_focus_area_ = area;
  area->SetKeyFocusChain();
  if (area->IsInputArea()) {
    static_cast<InputArea*>(area)->begin_key_focus.emit();
    key_focus_changed.emit(area, true, direction);
    area->key_focus_changed.emit(area, true, direction);
  }
  area->child_focus_changed.emit(area);
  return true;
}

void WindowCompositor::SetWindowBackground(const AbstractPaintLayer* layer) {
  if (layer) background_ = layer->Clone();
}

}  // namespace qel
