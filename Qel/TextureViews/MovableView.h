#pragma once
// A free-floating panel for a CanvasView: a background layer, an optional content layout and an 18-pixel
// resize grip in the bottom-right corner. The user resizes it by the grip and moves it by dragging the
// view itself (through the canvas). While it holds the key focus a 4 x 4 white marker shows at its corner.
#include <cstdint>
#include <memory>

#include "Qel/Areas/View.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelCore/Color.h"

namespace qel {

class BasicView;

class MovableView : public View {
  QEL_OBJECT_TYPE(MovableView, View)

 public:
  // Fixed pixel sizes, not scaled with the interface.
  static constexpr int32_t kGripSize = 18;
  static constexpr int32_t kMarkerSize = 4;
  static constexpr uint32_t kGripColor = 0xffff6666u;
  static constexpr uint32_t kDarkCell = 0xff111111u;
  static constexpr uint32_t kBlackCell = 0xff000000u;

  explicit MovableView(const char* file = nullptr, int line = 0);
  ~MovableView() override;

  // The grip, then the layout, then the view itself.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  bool AcceptsKeyFocus(KeyNavDirection) override { return accepts_key_focus_; }
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // Takes the layout's size and puts the grip back in the corner.
  int32_t PostLayout(int32_t size_change) override;

  // Keeps a copy of the layer (null: no background).
  void SetPaintLayer(const AbstractPaintLayer* layer);
  const AbstractPaintLayer* GetPaintLayer() const { return background_.get(); }
  void QueueRedraw() { RequestRedraw(); }

  void OnGripMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  // Grows or shrinks the view by how far the pointer left the grabbed point, in the direction of the
  // motion only.
  void OnGripMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);

  // A fixed view stays where it is when the user drags it; the canvas's drag handlers honour the flag.
  void SetFixed(bool fixed) { fixed_ = fixed; }
  bool IsFixed() const { return fixed_; }

  BasicView* GetGrip() const { return grip_; }
  bool HasKeyFocusMarker() const { return has_key_focus_; }

 protected:
  // The grip follows the corner whatever resized the view.
  void GeometryChanged(bool moved, bool resized) override;

 private:
  void PlaceGrip();

  std::unique_ptr<AbstractPaintLayer> background_;
  BasicView* grip_ = nullptr;
  int32_t grip_press_x_ = 0;
  int32_t grip_press_y_ = 0;
  bool has_key_focus_ = false;
  bool accepts_key_focus_ = true;
  bool fixed_ = false;
};

}  // namespace qel
