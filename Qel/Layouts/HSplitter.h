#pragma once
// Stacks its children from top to bottom, each above a 5-pixel separator, and shares the height by
// weights. A separator dragged with the mouse shows a translucent bar where it will go; on release it moves
// there, stays clear of its neighbours, and the weights are taken from the new positions so that later
// size changes keep the proportions the user chose.
#include <cstdint>
#include <vector>

#include "Qel/Areas/View.h"
#include "QelCore/Matrix4.h"

namespace qel {

class BasicView;

class HSplitter : public View {
  QEL_OBJECT_TYPE(HSplitter, View)

 public:
  // Fixed pixel numbers, not scaled with the interface.
  static constexpr int32_t kSeparatorHeight = 5;
  static constexpr int32_t kGripWidth = 20;
  static constexpr int32_t kReleaseMargin = 10;
  static constexpr uint32_t kBarColor = 0xbb868686u;
  static constexpr uint32_t kGripColor = 0xff111111u;

  // 100 x 100 at (0, 0).
  explicit HSplitter(const char* file = nullptr, int line = 0);
  // Detaches every child and separator.
  ~HSplitter() override;

  // Places the separators and gives each child the band above its separator; always 3.
  int32_t ComputeContentSize() override;
  // The separators first, then the children, then the splitter.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  Area* FindKeyFocusTarget(KeyNavDirection direction) override;
  // The drag bar, while a separator is dragged.
  void DrawOverlay(GraphicsEngine& engine) override;
  bool AcceptsKeyFocus(KeyNavDirection) override { return false; }
  void ResetDrawQueued() override;
  bool SkipsRedrawOnRelayout() const override { return true; }
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

  // Appends a view or layout with its weight (a negative weight counts as 0); null is ignored, and so is an
  // area that has another parent.
  void AddView(Area* area, float weight);

  void OnSeparatorMouseDown(int x, int y, unsigned long buttons, unsigned long keys, int index);
  void OnSeparatorMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys, int index);
  void OnSeparatorMouseUp(int x, int y, unsigned long buttons, unsigned long keys, int index);
  // Keeps the separator inside the splitter and 5 pixels clear of its neighbours, then takes the weights
  // from the positions and lays out again.
  void ClampSeparator(int index);

  const std::vector<Area*>& GetChildren() const { return children_; }
  const std::vector<BasicView*>& GetSeparators() const { return separators_; }
  const std::vector<float>& GetWeights() const { return weights_; }
  int GetDraggedSeparator() const { return dragged_; }
  int32_t GetDragDistance() const { return drag_distance_; }
  // Where the drag bar is drawn, in window coordinates; empty when no separator is dragged.
  Geometry GetDragBar() const;

 private:
  // The weights as the layout uses them: negative ones as 0, and all equal when none is above 0.
  float EffectiveWeight(size_t index) const;
  float LargestWeight() const;
  // Pixels per unit of (weight / largest weight).
  double UnitHeight(int32_t height) const;
  void PlaceSeparatorsByWeight();
  void SetSeparatorY(size_t index, int32_t y);
  int32_t SeparatorY(size_t index) const;

  std::vector<Area*> children_;
  std::vector<BasicView*> separators_;
  std::vector<float> weights_;
  bool weights_changed_ = false;
  int32_t last_width_ = 100;
  int32_t last_height_ = 100;
  int dragged_ = -1;
  int32_t press_x_ = 0;
  int32_t press_y_ = 0;
  int32_t drag_distance_ = 0;
  Matrix4 drawn_model_view_;
};

}  // namespace qel
