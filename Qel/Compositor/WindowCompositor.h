#pragma once
// One per window thread: routes the window's input events to its areas and draws the window each frame.
// This is the part the window thread calls. Until the area tree is routed and composed, no event reaches an
// area and a frame fills the window with the background colour.
#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Qel/Areas/Area.h"
#include "QelCore/Color.h"
#include "QelGraphics/Device/GpuRenderStates.h"

namespace qel {

class AbstractPaintLayer;
class InputArea;
class WindowThread;
struct Event;

// An area that drew into its own texture, collected while the main layout draws and composited over it.
struct RenderTextureRecord {
  ObjectRef<IOpenGLBaseTexture> texture;
  // The area's absolute geometry.
  Geometry destination;
  // The engine's clipping rectangle when the record was made.
  GpuRect clipping;
  Area* area = nullptr;
};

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
  // Keeps a copy (and a reference on its texture) until the end of the frame.
  void AddRenderTexture(const RenderTextureRecord& record);
  const std::vector<RenderTextureRecord>& GetRenderTextureRecords() const { return render_textures_; }

  // ---- Focus and ownership ----
  // Moves the key focus (null clears it): the old area's chain is cleared and it hears end_key_focus and
  // key_focus_changed (false); the new one is marked with its chain and hears begin_key_focus,
  // key_focus_changed (true) and child_focus_changed. An input area that does not accept the focus is
  // refused after the old one lost it. Answers whether an area holds the focus afterwards.
  bool SetKeyFocusArea(Area* area, KeyNavDirection direction);
  Area* GetKeyFocusArea() const { return key_focus_area_.Get(); }
  // Grabs arrive with the event routing; until then no area holds one.
  bool UngrabPointer(InputArea* area) { return false; }
  bool UngrabKeyboard(InputArea* area) { return false; }
  const ObjectWeakRef<InputArea>& GetMouseOwnerAreaRef() const { return mouse_owner_; }
  // Of the last mouse event, in client coordinates.
  Point GetMousePosition() const { return mouse_position_; }

  // Emitted when an input area loses or gains the key focus.
  sigc::signal<void, Area*, bool, KeyNavDirection> key_focus_changed;

 private:
  WindowThread* owner_;
  ObjectWeakRef<Area> key_focus_area_;
  ObjectWeakRef<InputArea> mouse_owner_;
  Point mouse_position_;
  std::vector<RenderTextureRecord> render_textures_;
  std::unique_ptr<AbstractPaintLayer> background_;
  InputArea* overlay_area_ = nullptr;
};

}  // namespace qel
