#pragma once
// Fonts of the text layer: fontconfig's families with the toolkit's own names added ("Segoe UI" is DejaVu Sans,
// "Consolas" DejaVu Sans Mono), one font map for the whole process, without a display.
#include <cstdint>
#include <string>

namespace qel::platform {

// The family of the face that text asking for this family (UTF-8) is drawn with on the calling thread; empty
// when fonts cannot be set up.
std::string ResolveFontFamily(const std::string& family);

// The family (UTF-8) layouts hand Pango for a requested one: a name that reaches its face only through an alias
// or a default (the toolkit's "Segoe UI", a missing family) becomes the face's own family, so that the
// description Pango makes of that face when it measures it is the pattern already loaded; a family the face
// carries itself (also a second name such as "DejaVu Sans Condensed") and a list are kept. Decided once per
// process.
const std::string& FontFamilyForPango(const std::string& family);

// How many font maps the text layer has made in this process (one once any text was laid out).
uint64_t GetFontMapsMade();

}  // namespace qel::platform
