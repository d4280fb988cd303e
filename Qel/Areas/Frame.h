#pragma once
// A floating window inside a toolkit window: a view that no layout places, drawn above the main layout.
#include "Qel/Areas/View.h"

namespace qel {

class Frame : public View {
  QEL_OBJECT_TYPE(Frame, View)

 public:
  Frame() = default;
  void Draw(GraphicsEngine&, bool) override {}
};

}  // namespace qel
