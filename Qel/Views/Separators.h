#pragma once
// Thin lines between groups of controls: HSeparator runs across its width at its vertical middle, VSeparator
// down its height at its horizontal middle. Both ends fade from the middle alpha to the end alpha over the
// fade length, 3 pixels in from each end.
#include <cstdint>

#include "Qel/Areas/View.h"
#include "QelCore/Color.h"

namespace qel {

class AbstractSeparator : public View {
  QEL_OBJECT_TYPE(AbstractSeparator, View)

 public:
  // The colour's own alpha is not used: the two alphas replace it.
  AbstractSeparator(const Color& colour, float end_alpha, float middle_alpha, int32_t fade_length,
                    const char* file = nullptr, int line = 0);
  // 0xff888888, alphas 1 and 1, a fade of 10 pixels at the interface scale.
  explicit AbstractSeparator(const char* file = nullptr, int line = 0);

  const Color& GetColor() const { return colour_; }
  float GetEndAlpha() const { return end_alpha_; }
  float GetMiddleAlpha() const { return middle_alpha_; }
  int32_t GetFadeLength() const { return fade_length_; }

 protected:
  // Three segments along one axis from `start` over `length` (fading in, solid, fading out), or a single
  // line in the middle alpha when the fades do not leave a middle. `across` is the fixed coordinate.
  void DrawFadingLine(GraphicsEngine& engine, bool vertical, int32_t start, int32_t length, int32_t across);

  Color colour_;
  float end_alpha_;
  float middle_alpha_;
  int32_t fade_length_;
};

class HSeparator : public AbstractSeparator {
  QEL_OBJECT_TYPE(HSeparator, AbstractSeparator)

 public:
  // The height is fixed at 3 pixels at the interface scale.
  HSeparator(const Color& colour, float end_alpha, float middle_alpha, int32_t fade_length);
  HSeparator();

  void Draw(GraphicsEngine& engine, bool force) override;
};

class VSeparator : public AbstractSeparator {
  QEL_OBJECT_TYPE(VSeparator, AbstractSeparator)

 public:
  // The width is fixed at 3 pixels at the interface scale.
  VSeparator(const Color& colour, float end_alpha, float middle_alpha, int32_t fade_length);
  VSeparator();

  void Draw(GraphicsEngine& engine, bool force) override;
};

}  // namespace qel
