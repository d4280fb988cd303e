#pragma once
// Windows: classes, creation, placement and state. A window belongs to the thread that created it;
// its messages arrive in that thread's queue (QelPlatform/MessageQueue.h). Calls from other threads
// (show, move, raise, enable) act through the calling thread's own X connection.
// Frames are drawn by the window manager outside the client area, so window and client rectangles
// coincide and frame metrics are 0.
#include <cstdint>
#include <string>

#include "QelPlatform/WindowMessages.h"
#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

// Once per process, first in main and before any other thread starts: makes Xlib thread-safe,
// selects the user's character locale when none is set, and installs an X error handler that logs
// instead of ending the process. Creates the calling thread's message queue. False without X.
bool InitializeWindowing();
// Number of X protocol errors reported so far (each one is also logged).
uint64_t GetWindowingErrorCount();

struct WNDCLASSEX {
  uint32_t style = 0;  // CS_*
  WNDPROC lpfnWndProc = nullptr;
  uint32_t icon_id = 0;    // program icon resource id; the icon itself comes through SetWindowIcon
  uint32_t cursor_id = IDC_ARROW;
  std::string lpszClassName;
};

// Registers a class for the process; false when the name is taken or the record is incomplete.
bool RegisterClassEx(const WNDCLASSEX& window_class);
// Removes a class; false when it is not registered.
bool UnregisterClass(const std::string& class_name);

// Creates a top-level window owned by the calling thread, hidden unless style has WS_VISIBLE.
// The window kind follows from the styles: WS_POPUP without a caption is a popup (override-redirect,
// never managed), WS_EX_TOOLWINDOW a utility window, WS_EX_DLGMODALFRAME a dialog (modal when it has
// a parent), anything else a normal window; a parent makes it transient for the parent's window.
// Its visual is the GLX configuration chosen for windows, so an OpenGL context can draw into it.
// Null (and a log line) when the class is unknown or there is no display.
HWND CreateWindowEx(uint32_t ex_style, const std::string& class_name, const std::string& title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent);
// Destroys a window of the calling thread; its queued messages go with it.
bool DestroyWindow(HWND hwnd);
// Whether the handle names a live window.
bool IsWindow(HWND hwnd);
// The id of the thread that owns the window; 0 when it is not a window.
uint32_t GetWindowThreadId(HWND hwnd);

// SW_*; answers whether the window was visible before.
bool ShowWindow(HWND hwnd, int command);
// Moves and/or sizes (SWP_NOMOVE, SWP_NOSIZE), raises unless SWP_NOZORDER; insert_after other than null
// only keeps the window above nothing in particular here.
bool SetWindowPos(HWND hwnd, HWND insert_after, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool GetClientRect(HWND hwnd, RECT* rect);
bool GetWindowRect(HWND hwnd, RECT* rect);
bool ClientToScreen(HWND hwnd, POINT* point);
bool ScreenToClient(HWND hwnd, POINT* point);
// Raises the window and gives it the keyboard (through the window manager when one runs); a window
// not yet shown gets the keyboard when it is mapped.
bool SetForegroundWindow(HWND hwnd);
// Gives the keyboard to a window of the calling thread; answers the window that had it (null if none).
HWND SetFocus(HWND hwnd);
// The calling thread's window that has the keyboard, or null.
HWND GetFocus();
// A disabled window receives no keyboard or mouse messages. Answers whether it was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool IsIconic(HWND hwnd);
bool SetWindowText(HWND hwnd, const std::string& title);
// Sets the window's icon from 32-bit ARGB pixels, row by row.
bool SetWindowIcon(HWND hwnd, int32_t width, int32_t height, const uint32_t* argb);
// Only GWLP_USERDATA is kept; answers the previous value.
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
intptr_t GetWindowLongPtr(HWND hwnd, int index);

// The defaults a window procedure relies on: WM_PAINT validates, WM_CLOSE destroys, WM_NCHITTEST answers
// HTCLIENT inside the window, WM_NCLBUTTONDOWN on a caption or edge starts a move or resize, a double click
// on a caption toggles maximise, WM_NCCALCSIZE keeps the proposed rectangle; anything else answers 0.
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam);
// Marks the window painted (rect is ignored: the whole window is painted at once).
bool ValidateRect(HWND hwnd, const RECT* rect);
// Asks for a WM_PAINT.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
// Frame sizes are 0, so the rectangle stays as it is.
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t ex_style);
// The whole window becomes client area: the window manager draws no frame, and each mouse press first
// asks the procedure for WM_NCHITTEST; caption and edge answers arrive as non-client messages.
bool ExtendFrameIntoClientArea(HWND hwnd);

}  // namespace qel::platform
