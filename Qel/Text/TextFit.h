#pragma once
// Fitting a label's text into a box: wrapped at word boundaries, made smaller until it fits, never cut.
#include <cstdint>
#include <string>

namespace qel {

class StaticText;

struct TextFit {
  float font_pixels = 0.0f;
  // The wrapped text's size at that font size.
  int32_t width = 0;
  int32_t height = 0;
};

// The largest font size from largest_pixels down (in steps of a tenth, not below smallest_pixels) at which
// the text, wrapped at word boundaries within width, breaks no word and is at most height tall. At the
// smallest size it is taken whatever it measures.
TextFit FitTextInBox(const std::string& text, const std::string& font_name, float largest_pixels,
                     float smallest_pixels, int32_t width, int32_t height);

// Gives a multi-line label the fitted size: its font size, and its width and height as the wrapped text's.
TextFit FitLabelInBox(StaticText& label, float largest_pixels, float smallest_pixels, int32_t width,
                      int32_t height);

}  // namespace qel
