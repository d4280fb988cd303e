#pragma once
// The non-client parts of a borderless window: eight thin resize frames along the edges and corners, a
// drag frame across the top that holds the title, and up to three button frames (minimize, maximize,
// close) at the right end of the drag frame. Each part is a floating Frame; the decoration keeps each
// rectangle in step with the window's client size and hands it to the thread's display, whose hit test
// lets the window system move and resize the window. What a button does is up to the views put in it.
#include <cstdint>
#include <memory>

#include "QelCore/Color.h"

namespace qel {

class Frame;
class Layout;
class View;

enum WindowDecorationFlags : uint32_t {
  DECORATION_MINIMIZE = 1,
  DECORATION_MAXIMIZE = 2,
  DECORATION_CLOSE = 4,
  DECORATION_NO_RESIZE = 8,
};

class WindowDecoration {
 public:
  // Sizes in pixels, already scaled by the caller. Made on the window's thread.
  WindowDecoration(int32_t title_height, int32_t border, int32_t button_width, int32_t button_height,
                   uint32_t flags);
  // Releases every frame and the menu bar.
  ~WindowDecoration();
  WindowDecoration(const WindowDecoration&) = delete;
  WindowDecoration& operator=(const WindowDecoration&) = delete;

  // Null layouts and frames that were not made are ignored.
  void SetTitleLayout(Layout* layout);
  void SetCloseButtonLayout(Layout* layout);
  void SetMaximizeButtonLayout(Layout* layout);
  void SetMinimizeButtonLayout(Layout* layout);
  // Its rectangle is left out of the caption from the drag frame's next placement on; null clears it.
  void SetMenuBar(View* menu_bar);
  // The drag frame and the resize frames; the button frames keep their background.
  void SetFrameColor(const Color& colour);
  // Taken at the frames' next placement.
  void SetTitleHeight(int32_t pixels);
  void SetBorderSize(int32_t pixels);
  void RequestRedraw();

  enum Part {
    kTopLeftResize,
    kTopResize,
    kTopRightResize,
    kLeftResize,
    kRightResize,
    kBottomLeftResize,
    kBottomResize,
    kBottomRightResize,
    kDrag,
    kMinimize,
    kMaximize,
    kClose,
    kPartCount,
  };
  // Null for a part the flags left out.
  Frame* GetFrame(Part part) const;

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace qel
