#pragma once
// One of an item's eight colour-grading sets in the HDR panel: a square of a random opaque colour, outlined
// in white while its set is the edited one, with a corner marker (white for view 1, black for view 2) while
// split view shows it.
#include "Qel/Views/ColorView.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace dravolith {

class ColorGradeThumbnail : public qel::ColorView {
  QEL_OBJECT_TYPE(ColorGradeThumbnail, qel::ColorView)

 public:
  explicit ColorGradeThumbnail(const char* file = nullptr, int line = 0);
  ~ColorGradeThumbnail() override;

  // Each setter asks for a redraw when the flag changes.
  void SetSelected(bool selected);
  void SetView1Mark(bool mark);
  void SetView2Mark(bool mark);
  // All three flags off.
  void ClearFlags();
  bool IsSelected() const { return selected_; }
  bool HasView1Mark() const { return view1_mark_; }
  bool HasView2Mark() const { return view2_mark_; }

  void Draw(qel::GraphicsEngine& engine, bool force) override;
  // The thumbnail has no content: the fill of the base class would cover the outline and the marker.
  void PaintContent(qel::GraphicsEngine&, bool) override {}

 private:
  void SetFlag(bool& flag, bool value);

  bool selected_ = false;
  bool view1_mark_ = false;
  bool view2_mark_ = false;
  // Made on the first draw that needs it, on the drawing thread's display.
  qel::DeviceTextureRef marker_texture_;
  bool marker_tried_ = false;
};

}  // namespace dravolith
