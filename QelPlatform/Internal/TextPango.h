#pragma once
// Inside the text layer only: the Pango, Cairo and fontconfig side of fonts, glyph runs and bitmaps.
#include <pango/pangocairo.h>

#include "QelPlatform/Text/TextTypes.h"

namespace qel::platform {

// Glyphs of one font for a part of a line. The glyph string is a view into the layout's or an owned string;
// it stays valid for the drawing call it is handed to.
class GlyphRun {
 public:
  PangoFont* font = nullptr;
  PangoGlyphString glyphs{};
};

// The calling thread's Pango context over its own font map (Pango's font maps are not thread-safe): 96 DPI,
// grey antialiasing, hint metrics off, unrounded glyph positions, left-to-right base. Null when fonts cannot
// be set up.
PangoContext* GetThreadPangoContext();

}  // namespace qel::platform
