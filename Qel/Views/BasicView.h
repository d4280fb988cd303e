#pragma once
// A plain view that draws nothing, neither itself nor its layout (View::DrawIfNeeded recognises it by its
// type record), but takes part in layout, geometry and input: the handles that their owner paints, such
// as a scroll bar's slider and track.
#include "Qel/Areas/View.h"

namespace qel {

class BasicView : public View {
  QEL_OBJECT_TYPE(BasicView, View)

 public:
  explicit BasicView(const char* file = nullptr, int line = 0) {}

  void Draw(GraphicsEngine&, bool) override {}
};

}  // namespace qel
