#pragma once
// Text on the desktop's clipboard: the X CLIPBOARD selection, exchanged as UTF-8.
#include <string>

namespace qel::platform {

// The clipboard's text as UTF-8, up to its first NUL; UTF-8 forms are asked for first, then Latin-1 text.
// Empty when there is no display, no owner, no text, or the owner does not answer within two seconds (a
// text sent in increments gets a second more for each MiB received).
std::string GetClipboardText();
// Makes the calling thread the clipboard's owner with this text. Other programs' requests are answered by the
// thread's message loop, so the text is served while the thread pumps its messages. False without a display
// or when the server gives the clipboard to someone else.
bool SetClipboardText(const std::string& text);

}  // namespace qel::platform
