#pragma once
// Inside the text layer only: the Pango, Cairo and fontconfig side of fonts, glyph runs and bitmaps.
#include <pango/pangocairo.h>

#include <mutex>

#include "QelPlatform/Text/TextTypes.h"

namespace qel::platform {

// Glyphs of one font for a part of a line. The glyph string is a view into the layout's or an owned string;
// it stays valid for the drawing call it is handed to.
class GlyphRun {
 public:
  PangoFont* font = nullptr;
  PangoGlyphString glyphs{};
};

// The process's Pango context over its one font map, so that a window made on another thread finds the fonts
// the first one loaded: 96 DPI, grey antialiasing, hint metrics off, unrounded glyph positions, left-to-right
// base, "en-us". Null when fonts cannot be set up.
PangoContext* GetPangoContext();

// Pango's font maps and fonts are not thread-safe: every call that may reach them (laying out, shaping,
// measuring or drawing with a font, dropping a layout or a font) holds this lock. Never held while calling out
// of the text layer.
std::recursive_mutex& PangoLock();

}  // namespace qel::platform
