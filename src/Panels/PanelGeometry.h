#pragma once
// What the main window's floating bars and panels share when they answer their place: the window's
// metrics at the UI scale and the client size of the calling thread's window.
#include <cstdint>

#include "Qel/Layouts/UIMetrics.h"
#include "QelCore/Object.h"

namespace qel {
class Frame;
}  // namespace qel

namespace dravolith {

class MainWindowInterface;

// Where a floating frame waits, far below the window, until its first geometry answer places it.
inline constexpr int32_t kUnplacedFrameY = 0x1FFFFFFF;

// A shown floating frame of that background (0xAARRGGBB) waiting below the window, with the main window
// (or null) as its user data.
qel::ObjectRef<qel::Frame> MakePanelFrame(uint32_t background, MainWindowInterface* application);

struct PanelMetrics {
  int32_t border = 0;
  int32_t title_height = 0;
};
// The main window's present border and title-row height; without one the metrics of a window in its normal
// state.
PanelMetrics GetPanelMetrics(const MainWindowInterface* application);

struct ClientSize {
  int32_t width = 0;
  int32_t height = 0;
};
// The client size of the calling thread's window; zeros without one.
ClientSize GetClientAreaSize();

}  // namespace dravolith
