#pragma once
// Mouse capture, cursor position and cursor shapes.
#include <cstdint>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

struct CursorRecord;
using HCURSOR = const CursorRecord*;

// All mouse input goes to the window (of the calling thread) until ReleaseCapture; answers the previous one.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
// With TME_LEAVE, one WM_MOUSELEAVE is sent when the pointer next leaves the window's client area.
bool TrackMouseEvent(HWND hwnd, uint32_t flags);
// Pointer position in screen coordinates.
bool GetCursorPos(POINT* point);
bool SetCursorPos(int32_t x, int32_t y);
// A shared cursor of one of the IDC_* shapes; null for an unknown id.
HCURSOR LoadCursor(uint32_t id);
// Shows the shape over the calling thread's windows; answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
// Counts shows and hides; the cursor is hidden over the thread's windows while the count is negative.
int ShowCursor(bool show);
// Milliseconds within which a second press makes a double click.
uint32_t GetDoubleClickTime();
// After a modal dialog of the calling thread's window closed: the key and button presses (and wheel turns)
// that reached the thread's windows while it was open are dropped, as a window that a modal dialog disables
// never gets them. Releases and moves stay, so the key and button states stay true.
void DropPressesMadeDuringModal();

}  // namespace qel::platform
