#pragma once
// The per-thread message queue. Posted messages come first, in the order posted; then the input of the
// thread's windows, translated from X events into Windows messages in the order it arrived; then WM_QUIT
// once PostQuitMessage was called; then WM_PAINT for a window that needs painting. The queue joins
// MsgWaitForMultipleObjects as the thread's input.
#include <cstdint>
#include <string>

#include "QelPlatform/WindowMessages.h"
#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

// Takes (PM_REMOVE) or looks at (PM_NOREMOVE) the next message for hwnd (null: any of the thread's
// windows and the thread itself) with an id in [min, max] (0, 0: all); false when there is none.
bool PeekMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max, uint32_t remove);
// Waits for the next message: 1, or 0 for WM_QUIT, or -1 on error (no queue can be made).
int GetMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max);
// Makes WM_CHAR (WM_SYSCHAR with Alt) messages, one per UTF-16 unit, from a key press taken last.
bool TranslateMessage(const MSG* msg);
// Calls the window procedure of the message's window; 0 for a thread message.
LRESULT DispatchMessage(const MSG* msg);
// Puts a message into the queue of the window's thread; false when the window is gone.
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam);
// Puts a thread message (no window) into another thread's queue; false when that thread has none.
bool PostThreadMessage(uint32_t thread_id, uint32_t message, WPARAM wparam, LPARAM lparam);
// The calling thread's next GetMessage answers WM_QUIT with the code once the queue is otherwise empty.
void PostQuitMessage(int exit_code);
// Calls the procedure of a window of the calling thread at once; 0 for another thread's window.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam);
// A process-wide message id for a name, the same for the same name, from 0xC000 upward; 0 for "".
uint32_t RegisterWindowMessage(const std::string& name);

}  // namespace qel::platform
