#pragma once
// A floating window inside a toolkit window: a view that no layout places. The window compositor lists
// every frame in stacking order, draws the visible ones above the main layout and asks them for the area
// under the pointer before the main layout. A frame is hidden until shown; its owner computes its
// rectangle from the window size through geometry_request.
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "QelCore/Color.h"

namespace qel {

class ColorLayer;

class Frame : public View {
  QEL_OBJECT_TYPE(Frame, View)

 public:
  // 15 x 15 at (0, 0), hidden, on a transparent background, registered with the calling thread's
  // compositor (when it has one). A press does not give it the key focus.
  explicit Frame(const std::string& name = std::string(), const char* file = nullptr, int line = 0);
  ~Frame() override;

  void SetGeometryFromRect(const Geometry& geometry) override { Area::SetGeometryFromRect(geometry); }
  void SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height) override {
    Area::SetGeometry(x, y, width, height);
  }
  // The frame places itself; nothing moves its content.
  void PositionContent(float, float) override {}
  void Show() override { SetVisible(true, false); }
  void Hide() override { SetVisible(false, false); }
  // The frame must be hit; then its layout's answer, else the frame itself (a wheel event only with the
  // wheel flag).
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  bool AcceptsKeyFocus(KeyNavDirection) override { return accepts_key_focus_; }
  // The layout gets the frame's local rectangle and the frame is queued for a relayout.
  bool SetLayout(Layout* layout) override;
  // The background, clipped to the frame.
  void Draw(GraphicsEngine& engine, bool force) override;
  // The layout, clipped to the frame.
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // The placement, then the layout's rectangle: the frame's, or 1 x 1 when the frame follows its size.
  void PreLayout() override;
  // When the frame follows its layout's size it takes it; always answers both sizes unchanged.
  int32_t PostLayout(int32_t size_change) override;

  virtual void SetSizeFollowsLayout(bool follows) { size_follows_layout_ = follows; }
  // Showing a shown frame or hiding a hidden one does nothing, not even change the modal flag.
  virtual void SetVisible(bool visible, bool modal);
  virtual Geometry GetLocalRectangle() const { return GetLocalGeometry(); }
  // The placement against the window's present size; answers the local rectangle.
  virtual Geometry UpdateGeometryFromWindow();

  bool IsVisible() const { return Area::IsVisible(); }
  bool IsModal() const { return modal_; }
  bool IsFirstDrawPending() const { return first_draw_pending_; }
  void ClearFirstDrawPending() { first_draw_pending_ = false; }
  bool IsSizeFollowingLayout() const { return size_follows_layout_; }
  // A slot for dialog-opening signals: shows the frame as modal.
  void ShowModal() { SetVisible(true, true); }

  const std::string& GetName() const { return name_; }
  void SetUserData(void* data) { user_data_ = data; }
  void* GetUserData() const { return user_data_; }
  // A new background layer of that colour; no redraw is queued.
  void SetBackgroundColor(const Color& colour);
  const ColorLayer& GetBackgroundLayer() const { return *background_; }
  // Clamped to [0, 1]; a changed value queues a redraw.
  void SetOpacity(float opacity);
  float GetOpacity() const { return opacity_; }

  sigc::signal<void, Frame*> window_shown;
  sigc::signal<void, Frame*> window_hidden;
  // (window client width, height, the rectangle to fill in, user data): each slot may overwrite the
  // rectangle, which is applied unless its width or height is 0.
  sigc::signal<void, int, int, Geometry&, void*> geometry_request;

 private:
  void Place();

  std::string name_;
  std::unique_ptr<ColorLayer> background_;
  void* user_data_ = nullptr;
  bool modal_ = false;
  bool first_draw_pending_ = true;
  bool size_follows_layout_ = false;
  bool accepts_key_focus_ = false;
  float opacity_ = 1.0f;
};

// Moves the frame to the back of the calling thread's window list: drawn first, hit last.
void SendFrameToBack(Frame* frame);

}  // namespace qel
