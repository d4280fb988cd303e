#pragma once
// The base of every widget: an input area that owns at most one layout (its content), sizes itself from it,
// draws itself on demand (Draw, then PaintContent) and asks for redraws once per frame. A redraw request
// records the view's rectangle with its window thread, wakes the thread and tells the parent. A view may
// draw into its own texture, which the compositor then composites onto the window.
#include <cstdint>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "Qel/Areas/InputArea.h"
#include "Qel/Threads/FiringSignal.h"

namespace qel {

class GraphicsEngine;
class Layout;
class UIDisabledScope;

class View : public InputArea {
  QEL_OBJECT_TYPE(View, InputArea)

 public:
  View();
  // Leaves the relayout queues and detaches the layout.
  ~View() override;

  // Makes the view as large as its layout's content (clamped by its own limits) and answers how its size
  // changed; without a layout 3.
  int32_t ComputeContentSize() override;
  // Moves the layout to (0, 0) and passes the offsets on.
  void PositionContent(float offset_x, float offset_y) override;
  // The layout's answer, else this view; a mouse-wheel event stops here only with the mouse-wheel flag.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  Area* FindKeyFocusTarget(KeyNavDirection direction) override;
  void Enable() override;
  void Disable() override;
  // The layout's textures first, then this view's own.
  void PushRenderTexture(GraphicsEngine& engine) override;
  bool AcceptsKeyFocus(KeyNavDirection direction) override { return key_focus_allowed_; }

  // ---- Drawing ----
  // Called once per frame by the parent layout or the compositor: a forced or queued draw repaints the view
  // in full, otherwise only PaintContent runs, so that children that queued a draw draw themselves. Hidden
  // views draw nothing and keep their flags.
  virtual void DrawIfNeeded(GraphicsEngine& engine, bool force);
  // Once per frame: the dirty rectangle, a wake-up of the thread (null: the owner thread), the layout's
  // children queued too, then queue_draw and queue_draw_notify.
  virtual void RequestRedraw(WindowThread* thread = nullptr);
  // A dirty rectangle and a wake-up on the calling thread's window thread; no flag, no signal, so the next
  // frame only runs PaintContent.
  virtual void QueueRedrawRegion();
  virtual bool IsDrawQueued() const { return draw_queued_; }
  // Clears the flag here and on the views directly in the layout (nested layouts keep theirs).
  virtual void ResetDrawQueued();
  // True for views that lay out their content without redrawing themselves.
  virtual bool SkipsRedrawOnRelayout() const { return false; }
  virtual bool HasLayout() const { return layout_ != nullptr; }
  virtual Layout* GetLayout() const { return layout_; }
  // False for null and for a layout that has a parent or contains this view; true for the view's own
  // layout (nothing happens then).
  virtual bool SetLayout(Layout* layout);
  virtual void RefreshStyle() {}
  // Once per frame: child_queue_draw, then child_queue_draw_notify.
  virtual void ChildRequestedRedraw(Area* area);
  // Every view class draws itself here, in its own coordinates.
  virtual void Draw(GraphicsEngine& engine, bool force) = 0;
  // Views draw their layout or other content here.
  virtual void PaintContent(GraphicsEngine& engine, bool force) {}
  // The layout gets the view's local rectangle.
  virtual void PreLayout();
  // The view takes the size of a non-empty layout; answers the bits it is given.
  virtual int32_t PostLayout(int32_t size_change);
  virtual void SpareHook1() {}
  virtual void SpareHook2() {}
  virtual Layout* GetContentLayout() const { return GetLayout(); }
  virtual bool SetContentLayout(Layout* layout) { return SetLayout(layout); }

  // A view whose Draw writes every pixel of its rectangle without blending: the compositor paints no window
  // background under it where the damage lies inside it.
  void SetPaintsEveryPixel(bool paints) { paints_every_pixel_ = paints; }
  bool PaintsEveryPixel() const { return paints_every_pixel_; }

  bool IsFullRedraw() const { return full_redraw_; }
  bool IsChildDrawRequested() const { return child_draw_requested_; }
  void DisableKeyFocus() { key_focus_allowed_ = false; }
  void EnableKeyFocus() { key_focus_allowed_ = true; }
  // Detaches and forgets the layout without signals.
  void RemoveLayout();
  // Binds the view's own frame buffer for drawing into its texture (first copying the window content
  // behind the view when the view redraws). False, with nothing bound, when the device cannot make the
  // textures (a view larger than the largest texture): the view then draws without one.
  bool PrepareRenderTexture(GraphicsEngine& engine, bool force);

  sigc::signal<void, View*, Layout*> layout_added;
  sigc::signal<void, View*, Layout*> layout_removed;
  // Fired without allocating: every redraw request passes through them.
  FiringSignal<View*> queue_draw;
  FiringSignal<> queue_draw_notify;
  FiringSignal<Area*> child_queue_draw;
  FiringSignal<> child_queue_draw_notify;

 protected:
  // The size-change bits of the view's size now against an earlier width and height.
  int32_t SizeChangeSince(int32_t width, int32_t height) const;
  // The drop-area update, then a redraw after a resize once the layout is done.
  void GeometryChanged(bool moved, bool resized) override;

  Layout* layout_ = nullptr;
  bool draw_queued_ = false;
  bool child_draw_requested_ = false;
  bool full_redraw_ = false;
  bool key_focus_allowed_ = true;
  bool paints_every_pixel_ = false;

 private:
  friend class Layout;  // clears the flags of the views it holds after a frame

  // Step 3 of a draw: Draw and PaintContent as the flags ask, with the background painted unless
  // `paint_background` is false.
  void DrawContent(GraphicsEngine& engine, bool force, bool paint_background, UIDisabledScope& disabled_scope);
  // The rectangle the compositor's walk repaints, or null while everything draws as asked.
  const Geometry* DrawnDamage() const;
  // Draws into the view's texture; false when it could not be bound.
  bool DrawIntoTexture(GraphicsEngine& engine, bool force, UIDisabledScope& disabled_scope);
  void DisconnectLayout();

  sigc::connection layout_queue_draw_;
  sigc::connection layout_child_queue_draw_;
};

}  // namespace qel
