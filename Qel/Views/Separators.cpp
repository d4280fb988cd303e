/*
 * Draws straight lines whose ends can differ in alpha from the middle. The horizontal and vertical
 * classes pin their thickness on construction, and at draw time turn their local geometry into a
 * start, a length and a fixed cross coordinate. The shared base then splits that run into coloured
 * segments. Sizes set in a constructor keep the interface scale of that moment, while the inset is
 * worked out again at each draw.
 */
#include "Qel/Views/Separators.h"

#include <algorithm>

#include "Qel/Layouts/UIMetrics.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

constexpr float kThickness = 3.0f;
constexpr float kDefaultFade = 10.0f;

Color WithAlpha(const Color& colour, float alpha) { return Color(colour.red, colour.green, colour.blue, alpha); }

}  // namespace

AbstractSeparator::AbstractSeparator(const Color& colour, float end_alpha, float middle_alpha, int32_t fade_length,
                                     const char* file, int line)
    : colour_(colour), end_alpha_(end_alpha), middle_alpha_(middle_alpha), fade_length_(fade_length) {}

// The default fade is multiplied by the scale here; a fade length passed in by a caller is used as
// it is.
AbstractSeparator::AbstractSeparator(const char* file, int line)
    : AbstractSeparator(Color(0xff888888u), 1.0f, 1.0f, static_cast<int32_t>(kDefaultFade * UIScale()), file, line) {}

void AbstractSeparator::DrawFadingLine(GraphicsEngine& engine, bool vertical, int32_t start, int32_t length,
                                       int32_t across) {
  AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
  const Color end = WithAlpha(colour_, end_alpha_);
  const Color middle = WithAlpha(colour_, middle_alpha_);
  const float c = static_cast<float>(across);
  auto line = [&](int64_t from, int64_t to, const Color& a, const Color& b) {
    const float f = static_cast<float>(from), t = static_cast<float>(to);
    if (vertical) {
      engine.DrawLineTwoColorsPremultiplied(c, f, c, t, a, b);
    } else {
      engine.DrawLineTwoColorsPremultiplied(f, c, t, c, a, b);
    }
  };
  // In 64 bits: a fade length near the int range must not wrap the comparison.
  const int64_t s = start, n = length, fade = fade_length_;
  // With start 3, length 94 and fade 10 the segments run 3 to 13, 13 to 87 and 87 to 97. With
  // length 20 the difference is 0, so one line without fades is drawn.
  if (n - 2 * fade > 0) {
    line(s, s + fade, end, middle);
    line(s + fade, s + n - fade, middle, middle);
    line(s + n - fade, s + n, middle, end);
  } else {
    line(s, s + n, middle, middle);
  }
}

HSeparator::HSeparator(const Color& colour, float end_alpha, float middle_alpha, int32_t fade_length)
    : AbstractSeparator(colour, end_alpha, middle_alpha, fade_length) {
  // Equal limits pin the height; the cast drops the fraction, so a scale of 1.5 gives 4.
  SetMinimumHeight(static_cast<int32_t>(kThickness * UIScale()));
  SetMaximumHeight(static_cast<int32_t>(kThickness * UIScale()));
}

HSeparator::HSeparator() : HSeparator(Color(0xff888888u), 1.0f, 1.0f, static_cast<int32_t>(kDefaultFade * UIScale())) {}

void HSeparator::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  const int32_t inset = static_cast<int32_t>(kThickness * UIScale());
  // A view 4 wide with an inset of 3 would give -2, which the clamp turns into 0.
  const int32_t width = static_cast<int32_t>(std::max<int64_t>(0, int64_t{r.width} - 2 * int64_t{inset}));
  DrawFadingLine(engine, false, r.x + inset, width, r.y + r.height / 2);
}

VSeparator::VSeparator(const Color& colour, float end_alpha, float middle_alpha, int32_t fade_length)
    : AbstractSeparator(colour, end_alpha, middle_alpha, fade_length) {
  SetMinimumWidth(static_cast<int32_t>(kThickness * UIScale()));
  SetMaximumWidth(static_cast<int32_t>(kThickness * UIScale()));
}

VSeparator::VSeparator() : VSeparator(Color(0xff888888u), 1.0f, 1.0f, static_cast<int32_t>(kDefaultFade * UIScale())) {}

void VSeparator::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  const int32_t inset = static_cast<int32_t>(kThickness * UIScale());
  const int32_t height = static_cast<int32_t>(std::max<int64_t>(0, int64_t{r.height} - 2 * int64_t{inset}));
  DrawFadingLine(engine, true, r.y + inset, height, r.x + r.width / 2);
}

}  // namespace qel
