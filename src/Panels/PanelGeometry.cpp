#include "Panels/PanelGeometry.h"

#include "Application/Dravolith.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace dravolith {

int32_t ScaledPixels(int32_t pixels) { return static_cast<int32_t>(static_cast<float>(pixels) * qel::UIScale()); }

PanelMetrics GetPanelMetrics(const Dravolith* application) {
  if (application) return {application->GetBorderWidth(), application->GetTitleHeight()};
  return {ScaledPixels(Dravolith::kBorderWidth), ScaledPixels(Dravolith::kTitleHeight)};
}

WindowSize GetWindowSize() {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay()) return {};
  const qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  return {display->GetWindowWidth(), display->GetWindowHeight()};
}

}  // namespace dravolith
