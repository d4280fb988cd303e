/*
 * Makes the frame that a floating bar or panel lives in and reads the measures used to place it,
 * falling back to scaled default metrics or a zero size when there is no window to ask.
 */
#include "Panels/PanelGeometry.h"

#include "Panels/MainWindowInterface.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace dravolith {

qel::ObjectRef<qel::Frame> MakePanelFrame(uint32_t background, MainWindowInterface* application) {
  auto frame = qel::ObjectRef<qel::Frame>::Adopt(new qel::Frame(std::string(), __FILE__, __LINE__));
  frame->Show();
  frame->SetBackgroundColor(qel::Color(background));
  // Out of sight until the first geometry answer places it.
  frame->SetGeometry(0, kUnplacedFrameY, frame->GetWidth(), frame->GetHeight());
  // Stored even when null, so whoever reads the user data must check it.
  frame->SetUserData(application);
  return frame;
}


PanelMetrics GetPanelMetrics(const MainWindowInterface* application) {
  // Read afresh at each call, so callers should not keep the result across a window state change.
  if (application) return {application->GetBorderWidth(), application->GetTitleHeight()};
  return {qel::UIScaledPixels(MainWindowInterface::kBorderWidth), qel::UIScaledPixels(MainWindowInterface::kTitleHeight)};
}

ClientSize GetClientAreaSize() {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay()) return {};
  const qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  return {display->GetWindowWidth(), display->GetWindowHeight()};
}

}  // namespace dravolith
