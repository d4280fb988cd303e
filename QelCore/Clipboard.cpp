/*
 * Reads the platform's clipboard text as UTF-16; the UTF-8 getter converts that result back.
 */
#include "QelCore/Clipboard.h"

#include "QelCore/Utf.h"
#include "QelPlatform/Clipboard.h"

namespace qel {

std::u16string GetClipboardWideText() { return Utf8ToWide(platform::GetClipboardText()); }

std::string GetClipboardText() { return Ucs2ToUtf8(GetClipboardWideText()); }

}  // namespace qel
