#pragma once
// The thin bar of the message popup: filled from the left edge up to a fraction of its width.
#include "Qel/Areas/View.h"
#include "QelCore/Color.h"

namespace dravolith {

class MessageTimeoutProgressBar : public qel::View {
  QEL_OBJECT_TYPE(MessageTimeoutProgressBar, qel::View)

 public:
  explicit MessageTimeoutProgressBar(const char* file = nullptr, int line = 0);
  ~MessageTimeoutProgressBar() override;

  // One quad of the bar's colour, as wide as the view's width times the fraction, cut toward zero.
  void Draw(qel::GraphicsEngine& engine, bool force) override;

  // Kept within 0 to 1.
  void SetFraction(float fraction);
  float GetFraction() const { return fraction_; }
  const qel::Color& GetColor() const { return colour_; }

 private:
  qel::Color colour_{255, 165, 0};
  float fraction_ = 0.0f;
};

}  // namespace dravolith
