#pragma once
// One per window thread: routes the window's input events to its areas and draws the window each frame.
// This is the part the window thread calls. Until the area tree is routed and composed, no event reaches an
// area and a frame fills the window with the background colour.
#include <cstdint>
#include <memory>

#include <sigc++/trackable.h>

#include "QelCore/Color.h"

namespace qel {

class AbstractPaintLayer;
class InputArea;
class WindowThread;
struct Event;

class WindowCompositor : public sigc::trackable {
 public:
  // The window's background until one is set.
  static constexpr Color kDefaultBackground{0xFF222222u};

  explicit WindowCompositor(WindowThread* owner);
  ~WindowCompositor();
  WindowCompositor(const WindowCompositor&) = delete;
  WindowCompositor& operator=(const WindowCompositor&) = delete;

  void RouteEvent(const Event& event);
  // Releases the area that accepts the dragged data.
  void ClearDropTarget();
  // Called when the window thread ends.
  void ClearFocusAndDropTarget();
  // After a window size change: the floating windows follow it.
  void NotifyWindowsOfResize(int32_t width, int32_t height);

  // Draws one frame into the window's back buffer (the window thread presents it). `force` after a size
  // change and `first_frame` on the first frame redraw everything. Nothing while the window is minimised.
  void Draw(bool force, bool first_frame);
  // Sizes the render targets to the window as the engine reports it.
  void ResizeRenderTargets(int32_t width, int32_t height);
  // Keeps a copy of the layer; null is ignored.
  void SetWindowBackground(const AbstractPaintLayer* layer);
  const AbstractPaintLayer* GetWindowBackground() const { return background_.get(); }
  // The area whose overlay is drawn last in every frame; null for none.
  InputArea* GetOverlayArea() const { return overlay_area_; }

 private:
  WindowThread* owner_;
  std::unique_ptr<AbstractPaintLayer> background_;
  InputArea* overlay_area_ = nullptr;
};

}  // namespace qel
