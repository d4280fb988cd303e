#pragma once
// A view with a fill fraction: the base of the heat-map legend. Nothing in the program draws a plain one.
#include "Qel/Areas/View.h"

namespace qel {

class ProgressBar : public View {
  QEL_OBJECT_TYPE(ProgressBar, View)

 public:
  // Fraction 0.5; a layout may make it as small as 32 x 18 pixels and no smaller.
  ProgressBar(const char* file = nullptr, int line = 0);
  ~ProgressBar() override;

  float GetFraction() const { return fraction_; }
  void Draw(GraphicsEngine&, bool) override {}

 private:
  float fraction_ = 0.5f;
};

}  // namespace qel
