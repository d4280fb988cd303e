/*
 * Draws a single quad across the stored fraction of the view's width; SetFraction only stores that
 * number, so its caller also requests the redraw.
 */
#include "Popups/MessageTimeoutProgressBar.h"

#include <algorithm>
#include <cmath>

#include "QelGraphics/Engine/GraphicsEngine.h"

namespace dravolith {

MessageTimeoutProgressBar::MessageTimeoutProgressBar(const char* file, int line) {
  (void)file;
  (void)line;
}

MessageTimeoutProgressBar::~MessageTimeoutProgressBar() = default;

void MessageTimeoutProgressBar::SetFraction(float fraction) {
  // std::clamp would let NaN through, and Draw would then convert it to an integer.
  fraction_ = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
}

void MessageTimeoutProgressBar::Draw(qel::GraphicsEngine& engine, bool) {
  const auto width = static_cast<int32_t>(static_cast<float>(GetWidth()) * fraction_);
  engine.DrawColorQuad(0, 0, width, GetHeight(), colour_);
}

}  // namespace dravolith
