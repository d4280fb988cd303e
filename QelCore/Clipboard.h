#pragma once
// The clipboard's text.
#include <string>

namespace qel {

// The clipboard's text as UTF-16 (Unicode text first, else plain text); empty when it holds no text.
std::u16string GetClipboardWideText();
// The clipboard's text as UTF-8; malformed bytes from the owner become U+FFFD.
std::string GetClipboardText();

}  // namespace qel
