#pragma once
// A main window thread whose whole layout is one image canvas with its tools, as the canvas benchmarks draw
// it, with the window's context current on the calling thread.
#include <cstdint>

#include "Canvas/ImageCanvas.h"
#include "Panels/CanvasTools.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace qel::bench {

struct CanvasWindow {
  WindowThread* thread = nullptr;  // null when no window of the interface could be made
  dravolith::ImageCanvas* canvas = nullptr;
};

inline CanvasWindow MakeCanvasWindow(const char* title, int32_t width, int32_t height,
                                     int graphics_api = kGraphicsApiOpenGL) {
  CanvasWindow window;
  InitializeToolkit();
  window.thread = MakeMainWindowThread(title, width, height, 0, nullptr, false, nullptr, nullptr, graphics_api);
  if (!window.thread) return window;
  window.thread->GetGraphicsDisplay()->MakeContextCurrent();
  auto* main = new Layout;
  window.thread->SetLayout(main);
  window.canvas = new dravolith::ImageCanvas(nullptr, __FILE__, __LINE__);
  dravolith::AttachCanvasTools(window.canvas);
  main->AddChild(static_cast<size_t>(-1), window.canvas, 1, 0, 0, 100.0f);
  window.canvas->SetGeometry(0, 0, width, height);
  return window;
}

// Hides the canvas's Tools window whatever the shared settings file says (other programs write it): shown,
// its histogram makes frames count the whole picture. Answers whether it was shown; false with no window.
inline bool HideCanvasTools(dravolith::ImageCanvas* canvas) {
  dravolith::CanvasToolsInterface* tools = canvas ? canvas->GetTools() : nullptr;
  MovableView* view = tools ? tools->GetView() : nullptr;
  if (!view) return false;
  const bool shown = view->IsVisible();
  canvas->HideMovableView(view);
  return shown;
}

}  // namespace qel::bench
