#pragma once
// One per window thread: routes the window's input events to its areas and draws the window each frame.
// Routing keeps the window's input state: key focus, the area under the pointer, the mouse owner (the area
// that took the press and keeps the mouse until the release), pointer and keyboard grabs, the open menu
// pages, the drop target, the floating windows in stacking order and the proximity watchers. Every area,
// page and window it remembers is held through a weak reference, so destroying one at any time only makes
// it forgotten. Drawing composes the main layout in a persistent off-screen texture (only views that asked
// repaint), copies it onto the window, and draws the areas' own textures, the floating windows and the
// overlay above it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Qel/Areas/Area.h"
#include "QelCore/Color.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/TextureRenderTarget.h"

namespace qel {

class AbstractPaintLayer;
class Frame;
class GpuDevice;
class InputArea;
class InputAreaProximity;
class MenuPage;
class View;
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
  // Drawn in this frame, not only composited again.
  bool redrawn = false;
};

// A floating window's colour and depth textures.
struct WindowRenderTargets {
  ObjectRef<IOpenGLTexture2D> colour;
  ObjectRef<IOpenGLTexture2D> depth;
};

class WindowCompositor : public sigc::trackable {
 public:
  // Largest side of the off-screen texture the main layout is composed in; content beyond it is not shown.
  // The texture is sized to the window in steps of kMainTargetStep, grown with it and never shrunk. The first
  // one fits the window in the finer kFirstMainTargetStep: the driver zero-fills every byte of it before the
  // window's first frame, and a new process pays for each page it touches first.
  static constexpr int32_t kMainTargetSize = 4096;
  static constexpr int32_t kMainTargetStep = 256;
  static constexpr int32_t kFirstMainTargetStep = 64;
  // The side of the main targets that holds a window side, in steps of step.
  static int32_t MainTargetSideFor(int32_t window_side, int32_t step = kMainTargetStep);
  // The window's background until one is set.
  static constexpr Color kDefaultBackground{0xFF222222u};
  // Rectangles kept for the next present before the whole window is presented instead; also the most
  // rectangles a frame redraws apart (more are joined), so that the lists keep the room reserved once.
  static constexpr size_t kMostRectanglesToPresent = GraphicsDisplay::kRectanglesPresentedInPlace;
  // Motion a drag-source owner may make, in pixels on either axis, before it loses the mouse.
  static constexpr int32_t kDragThreshold = 30;

  explicit WindowCompositor(WindowThread* owner);
  ~WindowCompositor();
  WindowCompositor(const WindowCompositor&) = delete;
  WindowCompositor& operator=(const WindowCompositor&) = delete;

  // ---- Routing ----
  // Mouse (1-5, 12, 16), keys (7, 8, 34), the window losing the focus (14) and drag and drop (21-26);
  // every other type changes nothing.
  void RouteEvent(const Event& event);
  // Releases the area that accepts the dragged data.
  void ClearDropTarget();
  // Called when the window thread ends.
  void ClearFocusAndDropTarget();
  // After a window size change: the visible floating windows place themselves again, front to back.
  void NotifyWindowsOfResize(int32_t width, int32_t height);
  // The input area under the point: the visible floating windows front to back, then the main layout.
  // `window` (when given) receives the floating window that answered, null for the main layout.
  InputArea* FindAreaUnderPointer(const Point& point, uint32_t event_type, Frame** window = nullptr);

  // ---- Drawing ----
  // Draws one frame into the window's back buffer (the window thread presents it). `force` after a size
  // change and `first_frame` on the first frame redraw everything. Nothing while the window is minimised.
  void Draw(bool force, bool first_frame);
  // Presents what the frames drawn since the last present changed: only those rectangles where the window
  // keeps its back buffer (the rest of it still holds what the window shows), the whole frame otherwise.
  void PresentDrawnFrames();
  // The window rectangles the frames drawn since the last present redrew; empty when the whole window is
  // presented (a frame drawn in full, or more rectangles than kMostRectanglesToPresent).
  const std::vector<DisplayRect>& GetRectanglesToPresent() const { return to_present_; }
  // Sizes the render targets to the window as the engine reports it.
  void ResizeRenderTargets(int32_t width, int32_t height);

  // ---- Damage: the part of the main layout a frame repaints ----
  // The main layout's texture keeps its pixels, so a frame repaints only the rectangle around what
  // changed: every view that lies in it draws in full, clipped to it, in the order a full frame draws
  // them, and the rest keep their pixels. Areas report their window rectangles here (Area::NoteDamage).
  void AddDamage(const Geometry& rect) { damage_ = BoundingUnion(damage_, rect); }
  // From any thread: the next frame repaints the whole main layout (a request whose rectangle this thread
  // cannot read).
  void DamageEverything() { damage_everything_.store(true, std::memory_order_relaxed); }
  // The damage reported since the last frame, which starts afresh.
  Geometry TakePendingDamage() { return std::exchange(damage_, Geometry{}); }
  // While a frame's walk repaints a rectangle, that rectangle; null while everything draws as asked (a full
  // frame, a floating window, a view drawn outside a frame).
  const Geometry* GetDrawnDamage() const { return drawn_damage_; }
  // Sets the walk's rectangle and answers the previous one; see DamageScope.
  const Geometry* SetDrawnDamage(const Geometry* damage) { return std::exchange(drawn_damage_, damage); }
  // Views that drew themselves (View::Draw) in the frame being drawn and in the last finished frame.
  void CountViewDraw() { ++views_drawn_; }
  int32_t GetViewsDrawnLastFrame() const { return views_drawn_last_frame_; }
  // The rectangle the last frame repainted of the main layout, the whole window for a full frame.
  const Geometry& GetLastRepaintedRect() const { return last_repainted_; }
  // The rectangle the last frame drew straight onto the window from the view that paints every pixel of it
  // (empty when the whole window came from the main texture).
  const Geometry& GetDrawnOnWindowRect() const { return drawn_on_window_; }
  // Whether the walk under way leaves this view out: it is drawn straight onto the window after the main
  // texture, and what the texture would hold of it is never shown.
  bool LeavesOut(const View* view) const { return left_out_view_ == view; }
  // Whether the views being drawn straight onto the window are drawn only because the window needs their
  // pixels again: nothing in their rectangle changed this frame.
  bool IsReshowing() const { return reshowing_; }
  // Keeps a copy of the layer; null is ignored.
  void SetWindowBackground(const AbstractPaintLayer* layer);
  const AbstractPaintLayer* GetWindowBackground() const { return background_.get(); }
  // The area whose overlay is drawn last in every frame, and the view it belongs to; a null area switches
  // the overlay off. Both are forgotten when destroyed.
  void SetOverlayArea(InputArea* area, View* view);
  InputArea* GetOverlayArea() const { return overlay_area_.Get(); }
  View* GetOverlayView() const { return overlay_view_.Get(); }
  // Keeps a copy (and a reference on its texture) until the end of the frame.
  void AddRenderTexture(const RenderTextureRecord& record);
  const std::vector<RenderTextureRecord>& GetRenderTextureRecords() const { return render_textures_; }
  // The floating window's texture pair, or an empty pair when it is not registered.
  const WindowRenderTargets& GetWindowRenderTargets(Frame* frame) const;
  // The floating window or overlay view being drawn; the timer handler reads and sets it.
  void SetDrawnView(View* view);
  View* GetDrawnView() const { return drawn_view_.Get(); }
  const ObjectRef<IOpenGLTexture2D>& GetMainColorTexture() const { return main_colour_; }
  // The main depth-stencil texture, null until something asked for it.
  const ObjectRef<IOpenGLTexture2D>& GetMainDepthTexture() const { return main_depth_; }
  // For a draw that tests depth or stencil in the main layout: makes the depth-stencil texture when missing
  // (of the colour texture's size, attached and cleared to depth 1, stencil 0 when the main frame buffer is
  // bound) and answers it; null before the first frame or without a device. Kept and cleared every frame
  // afterwards.
  const ObjectRef<IOpenGLTexture2D>& UseMainDepthTexture();
  const ObjectRef<IOpenGLFrameBufferObject>& GetMainFrameBuffer() const { return frame_buffer_; }
  TextureRenderTarget& GetTextureRenderTarget() { return texture_render_target_; }

  // ---- Focus and ownership ----
  // Moves the key focus (null clears it): the old area's chain is cleared and it hears end_key_focus and
  // key_focus_changed (false); the new one is marked with its chain and hears begin_key_focus,
  // key_focus_changed (true) and child_focus_changed. Under a keyboard grab an area outside the grab is
  // refused with nothing changed; an input area that does not accept the focus is refused after the old
  // one lost it. Answers whether an area holds the focus afterwards.
  bool SetKeyFocusArea(Area* area, KeyNavDirection direction);
  Area* GetKeyFocusArea() const { return key_focus_area_.Get(); }
  // The keyboard grab takes the key focus; the window's display always consents.
  bool GrabKeyboard(InputArea* area);
  bool UngrabKeyboard(InputArea* area);
  // The pointer grab becomes mouse owner and mouse-over area.
  bool GrabPointer(InputArea* area);
  bool UngrabPointer(InputArea* area);
  InputArea* GetPointerGrabArea() const { return pointer_grabs_.empty() ? nullptr : pointer_grabs_.front(); }
  InputArea* GetKeyboardGrabArea() const { return keyboard_grabs_.empty() ? nullptr : keyboard_grabs_.front(); }
  void SetMouseOwnerArea(InputArea* area);
  // Forgets the mouse owner, the mouse-over area and the menu's pressed and hovered areas; no hook is called.
  void ResetMouseOwnership();
  const ObjectWeakRef<InputArea>& GetMouseOwnerAreaRef() const { return mouse_owner_; }
  InputArea* GetMouseOverArea() const { return mouse_over_.Get(); }
  // Of the last mouse event, in client coordinates.
  Point GetMousePosition() const { return mouse_position_; }
  Point GetLastMotionDelta() const { return motion_delta_; }

  // ---- Menus ----
  // Registers an opening page with its chain of parent pages. A page that does not continue the open chain
  // is ignored unless `close_others`, which closes the open chain from its last page first.
  void AddMenu(MenuPage* page, Object* owner_data, bool close_others);
  void RemoveMenu(MenuPage* page);
  // The open pages, root of the chain first (destroyed ones left out).
  std::vector<MenuPage*> GetOpenMenus() const;
  bool IsInMenuMode() const { return menu_mode_; }
  Object* GetMenuOwnerData() const { return menu_mode_ ? menu_owner_data_.Get() : nullptr; }

  // ---- Floating windows and watchers ----
  void RegisterFrame(Frame* frame);
  // To the back of the stacking order: drawn first, hit last.
  void SendWindowToBack(Frame* frame);
  // To the front of the stacking order: drawn last, hit first. Nothing for null or an unlisted frame.
  void RaiseFrame(Frame* frame);
  void AddModalWindow(Frame* frame);
  // Front of the stacking order first; destroyed windows left out.
  std::vector<Frame*> GetWindows() const;
  // The most recently added first; a destroyed window stays listed as null.
  std::vector<Frame*> GetModalWindows() const;
  void AddProximityWatcher(InputAreaProximity* watcher);
  void RemoveProximityWatcher(InputAreaProximity* watcher);

  // ---- Signals ----
  sigc::signal<void, Frame*> window_shown;
  sigc::signal<void, Frame*> window_hidden;
  // Offered every key event first (type, key symbol, modifiers, text, direction); the last slot answering
  // true consumes it.
  sigc::signal<bool, uint32_t, uint32_t, uint32_t, const char*, KeyNavDirection> key_event_filter;
  // Emitted when an input area loses or gains the key focus.
  sigc::signal<void, Area*, bool, KeyNavDirection> key_focus_changed;
  // Enter on the key-focus input area that does not take the key itself.
  sigc::signal<void, Area*> key_activated;

 private:
  void ProcessMouseEvent(const Event& event);
  // Answers whether the mouse-over area changed.
  bool UpdateMouseOverArea(const Event& event);
  void DispatchMouseButtons(const Event& event, bool mouse_over_changed);
  void TrackMouseMotion(const Event& event, bool mouse_over_changed);
  void ProcessMenuMouseEvent(const Event& event);
  void ProcessKeyEvent(const Event& event);
  void ProcessDndEvent(const Event& event);
  void SendKeyEvent(Area* area, const Event& event);
  Area* FindKeyFocusAreaInWindows(const Event& event);
  // The focus area loses the focus without another one gaining it.
  void DropKeyFocus(KeyNavDirection direction, bool redraw);
  void SetMouseOver(InputArea* area);
  void LeaveMenuMode();
  bool HasOpenMenus();
  // Drops the entries of destroyed pages, and with `closed_too` those of pages no longer open.
  void PruneMenus(bool closed_too);
  // A page is listed through a weak link. A link that leaves the list stays connected to its page among the
  // spare links, so that opening the same menu again connects nothing and allocates nothing.
  using MenuPageLink = std::unique_ptr<ObjectWeakRef<MenuPage>>;
  MenuPageLink TakeMenuLink(MenuPage* page);
  void DropMenuLink(size_t index);
  void ReleaseDropTarget();
  void OnFrameDestroyed(Object* object);
  // A grabbing area leaves its grabs while it is still whole, so its slots never run on a half-destroyed
  // object; the watch ends once the area holds no grab.
  void WatchGrab(InputArea* area);
  void UnwatchGrab(InputArea* area);
  void OnGrabDestroyed(Object* object);
  void FeedProximityWatchers(const Point& point);

  // Drawing. Render targets are made once the window's device exists.
  void CreateRenderTargets();
  // Grows the main colour texture (and the depth texture, once made) to hold a window of this size;
  // answers whether they were made anew (their content is then undefined until a full pass).
  bool FitMainTargets(GpuDevice* device, int32_t width, int32_t height);
  // A depth-stencil texture of the main colour texture's size.
  ObjectRef<IOpenGLTexture2D> MakeMainDepth(GpuDevice* device) const;
  void AddWindowRenderTargets(Frame* frame);
  void DrawMainLayout(GraphicsEngine& engine, bool full);
  // Whether this, the window's first frame, may go straight onto the window, the main texture made after
  // it: an OpenGL window, where the two paths show the same pixels.
  bool DrawsFirstFrameOntoWindow(const GraphicsEngine& engine) const;
  // The whole main layout straight onto the window, background first, as the texture would hold it.
  void DrawWholeLayoutOntoWindow(GraphicsEngine& engine);
  // The main layout's walk over the window's background layer, which is drawn first when asked (else only
  // pushed for the views), then the layer stack emptied.
  void WalkMainLayout(GraphicsEngine& engine, bool draw_background, bool full);
  // The walk into the main texture, of the whole window or clipped to the damage.
  void DrawIntoMainTexture(GraphicsEngine& engine, bool full, const Geometry& damage, bool opaque);
  // Draws every view in `rect` straight onto the window, in the order a full frame draws them.
  void DrawStraightOntoWindow(GraphicsEngine& engine, const Geometry& rect);
  // The texture's used corner onto the window, all of it or all but `except`, and only in `within` when given.
  void PresentTexture(GraphicsEngine& engine, ObjectRef<IOpenGLBaseTexture> texture, int32_t x, int32_t y,
                      const Geometry* except = nullptr, const Geometry* within = nullptr);
  // Whether this frame may draw onto the window only what changed: the back buffer still holds the last
  // frame, all of it, and nothing is drawn over the main layout in every frame (floating windows, overlay).
  bool CanBuildOnWindow(GraphicsEngine& engine, bool full) const;
  // The main layout onto a window that keeps the last frame: only the rectangles around what changed.
  void RebuildWindowParts(GraphicsEngine& engine, const View* direct_view, const Geometry& direct,
                          const Geometry& damage);
  // Adds the window rectangles where the areas' own textures changed: redrawn, moved, shown or gone.
  void CollectChangedTextures(const std::vector<RenderTextureRecord>& records);
  void AddToPresent(const Geometry& rect);
  // Adds to a list of at most kMostRectanglesToPresent rectangles, the last one taking in any more.
  static void AddBounded(std::vector<Geometry>& list, const Geometry& rect);
  void ComposeRenderTextures(GraphicsEngine& engine);
  // One record's texture over the window, blended, clipped to `within` when given.
  void ComposeRecord(GraphicsEngine& engine, GpuRS* states, const RenderTextureRecord& record, const Geometry* within);
  // The records over the window, clipped to `within`; the records are kept.
  void ComposeRecords(GraphicsEngine& engine, const std::vector<RenderTextureRecord>& records, const Geometry& within);
  void DrawFloatingWindows(GraphicsEngine& engine, const std::vector<ObjectWeakRef<Frame>>& list, bool include_modal);
  void DrawWindow(GraphicsEngine& engine, Frame* frame);
  // Clipping, viewport, scissor and projection of the whole window.
  void SetUpWindow(GraphicsEngine& engine);

  WindowThread* owner_;

  Point owner_local_position_;
  Point mouse_position_;
  Point motion_delta_;
  ObjectWeakRef<Area> key_focus_area_;
  ObjectWeakRef<InputArea> mouse_owner_;
  ObjectWeakRef<InputArea> mouse_over_;
  ObjectWeakRef<InputArea> takeover_candidate_;
  Point owner_motion_;
  ObjectWeakRef<Object> menu_owner_data_;
  // Holds one reference while set.
  InputArea* drop_target_ = nullptr;
  bool menu_hold_open_ = false;
  std::vector<MenuPageLink> menu_pages_;
  std::vector<MenuPageLink> spare_menu_links_;
  // Scratch for the chain of an opening page, kept for its capacity.
  std::vector<MenuPage*> menu_chain_;
  ObjectWeakRef<InputArea> menu_mouse_owner_;
  ObjectWeakRef<InputArea> menu_hover_;
  bool menu_mode_ = false;
  bool pass_through_ = false;
  std::vector<ObjectWeakRef<Frame>> windows_;
  std::vector<ObjectWeakRef<Frame>> modal_windows_;
  // An input area leaves both stacks in its destructor.
  std::vector<InputArea*> pointer_grabs_;
  std::vector<InputArea*> keyboard_grabs_;
  std::vector<std::pair<InputArea*, sigc::connection>> grab_watches_;
  // A watcher unregisters in its destructor; entries removed while watchers are fed become null and are
  // dropped afterwards.
  std::vector<InputAreaProximity*> watchers_;
  int feeding_watchers_ = 0;

  Geometry damage_;
  std::atomic<bool> damage_everything_{false};
  const Geometry* drawn_damage_ = nullptr;
  Geometry last_repainted_;
  // Drawn by the last frame straight onto the window; the main texture does not hold it.
  Geometry drawn_on_window_;
  const View* left_out_view_ = nullptr;
  bool reshowing_ = false;
  int32_t views_drawn_ = 0;
  int32_t views_drawn_last_frame_ = 0;
  std::vector<RenderTextureRecord> render_textures_;
  // Destinations of the areas' textures drawn in the frame being drawn.
  std::vector<Geometry> redrawn_textures_;
  // The areas' textures the last frame composited onto the window, and where (the areas are only compared,
  // never reached through these).
  struct ShownTexture {
    const Area* area;
    Geometry destination;
  };
  std::vector<ShownTexture> shown_textures_;
  std::vector<ShownTexture> shown_scratch_;
  // The window rectangles a frame building on the last one redraws, kept apart from each other.
  std::vector<Geometry> rebuilt_;
  // What to present at the next present: rectangles, or the whole window.
  std::vector<DisplayRect> to_present_;
  bool present_whole_ = true;
  // Where the floating windows were drawn over the main layout in the frame being drawn, and in the last
  // one: a frame building on the last one draws the layout again where a window no longer covers it.
  std::vector<Geometry> windows_drawn_;
  std::vector<Geometry> windows_drawn_before_;
  // The overlay drew over the last frame, anywhere.
  bool overlay_drawn_ = false;
  // The window's size at the last frame: a new size leaves the back buffer undefined.
  int32_t last_window_width_ = -1;
  int32_t last_window_height_ = -1;
  // Scratch lists of a frame, kept so that their room is reused: the records being composed, and the
  // floating windows being drawn (while `walking_windows_`).
  std::vector<RenderTextureRecord> composing_;
  std::vector<ObjectWeakRef<Frame>> window_walk_;
  bool walking_windows_ = false;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  ObjectRef<IOpenGLTexture2D> main_colour_;
  ObjectRef<IOpenGLTexture2D> main_depth_;
  // Chosen for the window's interface when the frame buffer is made.
  PixelFormatId main_format_ = RGBA16_FLOAT;
  bool main_targets_fresh_ = false;
  // Set once a frame has been drawn: until then the main texture is not made (see DrawsFirstFrameOntoWindow).
  bool drew_a_frame_ = false;
  TextureRenderTarget texture_render_target_;
  std::map<Frame*, WindowRenderTargets> window_targets_;
  ObjectWeakRef<View> drawn_view_;
  std::unique_ptr<AbstractPaintLayer> background_;
  ObjectWeakRef<InputArea> overlay_area_;
  ObjectWeakRef<View> overlay_view_;
};

// Sets the compositor's walk rectangle for a scope and puts the previous one back; null compositor: nothing.
class DamageScope {
 public:
  DamageScope(WindowCompositor* compositor, const Geometry* damage)
      : compositor_(compositor), previous_(compositor ? compositor->SetDrawnDamage(damage) : nullptr) {}
  ~DamageScope() {
    if (compositor_) compositor_->SetDrawnDamage(previous_);
  }
  DamageScope(const DamageScope&) = delete;
  DamageScope& operator=(const DamageScope&) = delete;

 private:
  WindowCompositor* compositor_;
  const Geometry* previous_;
};

}  // namespace qel
