#pragma once
// Fonts of the text layer: fontconfig's families with the toolkit's own names added ("Segoe UI" is DejaVu Sans,
// "Consolas" DejaVu Sans Mono), served per thread without a display.
#include <string>

namespace qel::platform {

// The family of the face that text asking for this family (UTF-8) is drawn with on the calling thread; empty
// when fonts cannot be set up.
std::string ResolveFontFamily(const std::string& family);

}  // namespace qel::platform
