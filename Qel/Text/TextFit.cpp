#include "Qel/Text/TextFit.h"

#include <algorithm>
#include <cmath>

#include "Qel/Text/StaticText.h"
#include "Qel/Text/TextEditor.h"

namespace qel {

TextFit FitTextInBox(const std::string& text, const std::string& font_name, float largest_pixels,
                     float smallest_pixels, int32_t width, int32_t height) {
  smallest_pixels = std::max(smallest_pixels, 1.0f);
  width = std::max(width, 1);
  height = std::max(height, 1);
  TextEditor measure;
  measure.SetFontName(font_name);
  measure.SetWordWrap(true);
  measure.SetText(text);
  measure.SetLayoutSize(width, height);
  // Whole pixels: the label takes its font size as a whole number.
  smallest_pixels = std::floor(smallest_pixels);
  float size = std::floor(std::max(largest_pixels, smallest_pixels));
  for (;;) {
    measure.SetFontSize(size);
    // A line that ends in neither a space nor a line feed was broken inside a word.
    bool words_whole = true;
    const std::vector<platform::LineMetrics> lines = measure.GetLineMetrics();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].trailing_whitespace_length == 0) words_whole = false;
    }
    const TextFit fit{size, measure.GetTextWidth(), measure.GetTextHeight()};
    if ((words_whole && fit.width <= width && fit.height <= height) || size <= smallest_pixels) return fit;
    size = std::max(smallest_pixels, std::floor(size * 0.9f));
  }
}

TextFit FitLabelInBox(StaticText& label, float largest_pixels, float smallest_pixels, int32_t width,
                      int32_t height) {
  const TextFit fit =
      FitTextInBox(label.GetText(), label.GetTextEngine()->GetFontName(), largest_pixels, smallest_pixels, width, height);
  label.SetFontSize(static_cast<int32_t>(fit.font_pixels));
  // One pixel more than measured, so that rounding never wraps a line the measure kept whole.
  label.SetFixedSize(std::min(fit.width + 1, width), fit.height);
  label.ComputeContentSize();
  label.SetFixedSize(std::min(fit.width + 1, width), label.GetTextEngine()->GetTextHeight());
  return fit;
}

}  // namespace qel
