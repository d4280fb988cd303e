#pragma once
// A view that shows a canvas layer (a tiled dark checkerboard until its owner replaces it) and hosts
// free-floating MovableView children that the user drags about. The owner connects each child's mouse_down
// and mouse_drag to OnChildMouseDown and OnChildMouseDrag, binding the child as the last argument.
#include <cstdint>
#include <memory>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelCore/Object.h"

namespace qel {

class BaseTexture;
class MovableView;

class CanvasView : public View {
  QEL_OBJECT_TYPE(CanvasView, View)

 public:
  static constexpr uint32_t kDarkCell = 0xff444444u;
  static constexpr uint32_t kLightCell = 0xff666666u;

  // 37 x 23 and at least that large.
  explicit CanvasView(const char* file = nullptr, int line = 0);
  // Drops its reference on every child.
  ~CanvasView() override;

  void PositionContent(float offset_x, float offset_y) override;
  // The children hit-test with the point as given: their geometry is absolute like it. A press moves the
  // child it hits to the front.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  // A canvas takes no layout.
  Layout* GetLayout() const override { return nullptr; }
  bool SetLayout(Layout*) override { return false; }
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;
  void PreLayout() override {}
  int32_t PostLayout(int32_t size_change) override;

  // Ignores null, a view already listed and one that cannot be attached; puts the view at the front.
  void AddMovableView(MovableView* view);
  void ShowMovableView(MovableView* view);
  void HideMovableView(MovableView* view);
  // Keeps a copy of the layer (null: none).
  void SetPaintLayer(const AbstractPaintLayer* layer);
  const AbstractPaintLayer* GetPaintLayer() const { return layer_.get(); }

  // Stores the press point inside the child as the drag origin.
  void OnChildMouseDown(int x, int y, unsigned long buttons, unsigned long keys, MovableView* child);
  // Moves the child by how far the pointer left the grabbed point, in the direction of the motion only,
  // never past the canvas's left or top edge. A fixed child stays.
  void OnChildMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys, MovableView* child);

  // Front first.
  const std::vector<MovableView*>& GetChildren() const { return children_; }
  MovableView* GetPressedChild() const { return pressed_child_; }

 private:
  bool IsListed(const MovableView* view) const;

  ObjectRef<BaseTexture> canvas_texture_;
  std::unique_ptr<AbstractPaintLayer> layer_;
  std::vector<MovableView*> children_;
  MovableView* pressed_child_ = nullptr;
  int32_t drag_origin_x_ = 0;
  int32_t drag_origin_y_ = 0;
};

}  // namespace qel
