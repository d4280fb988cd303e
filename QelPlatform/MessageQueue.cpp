/*
 * Gives a thread a Windows-style message loop on top of the x11 thread state and its queues.
 * GetMessage repeats PeekMessage and sleeps between tries, TranslateMessage puts characters in
 * front of the waiting input, and DispatchMessage hands the message to the window's procedure.
 * Posting goes through the target thread's queue, while sending calls straight through x11::Send.
 */
#include "QelPlatform/MessageQueue.h"

#include <map>
#include <mutex>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {

bool PeekMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max, uint32_t remove) {
  if (!msg) return false;
  x11::ThreadState& state = x11::Current();
  state.Connection();  // input of the thread's windows is read on the same connection that made them
  return state.Take(msg, hwnd, min, max, (remove & PM_REMOVE) != 0);
}

int GetMessage(MSG* msg, HWND hwnd, uint32_t min, uint32_t max) {
  if (!msg) return -1;
  for (;;) {
    if (PeekMessage(msg, hwnd, min, max, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
    // Waking up does not prove that a message passes the filter, so the loop peeks again instead
    // of returning.
    if (MsgWaitForMultipleObjects(0, nullptr, false, kInfinite) == kWaitFailed) return -1;
  }
}

bool TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return false;
  x11::ThreadState& state = x11::Current();
  const MSG& last = state.last_key_message;
  // The text belongs to one key press only, so each field must match the message it was kept for;
  // a copy of an older press gets no characters.
  if (state.last_key_text.empty() || last.hwnd != msg->hwnd || last.message != msg->message ||
      last.wParam != msg->wParam || last.lParam != msg->lParam || last.time != msg->time) {
    return false;
  }
  // The characters come next, before any later input, as Windows posts them.
  std::vector<x11::QueuedMessage> characters;
  // A character outside the basic plane is two UTF-16 units and so becomes two messages, both with
  // the key's window, lParam and time.
  for (char16_t unit : state.last_key_text) {
    x11::QueuedMessage m;
    m.msg = *msg;
    m.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    m.msg.wParam = unit;
    m.input = true;
    characters.push_back(std::move(m));
  }
  // Translating the same press twice would otherwise type its text twice.
  state.last_key_text.clear();
  state.PushFrontInput(std::move(characters));
  return true;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  // Holding the pointer keeps the window object alive until the procedure has returned.
  std::shared_ptr<WindowObject> window = x11::Acquire(msg->hwnd);
  if (!window || window->thread_id != GetCurrentThreadId()) return 0;
  return x11::Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  if (!window) return false;
  x11::QueuedMessage m;
  m.msg.hwnd = hwnd;
  m.msg.message = message;
  m.msg.wParam = wparam;
  m.msg.lParam = lparam;
  m.msg.time = GetTickCount();
  return x11::Post(*window->queue, std::move(m));
}

bool PostThreadMessage(uint32_t thread_id, uint32_t message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<x11::PostedQueue> queue = x11::QueueOfThread(thread_id);
  if (!queue) return false;
  x11::QueuedMessage m;
  m.msg.message = message;
  m.msg.wParam = wparam;
  m.msg.lParam = lparam;
  m.msg.time = GetTickCount();
  return x11::Post(*queue, std::move(m));
}

void PostQuitMessage(int exit_code) {
  x11::ThreadState& state = x11::Current();
  // A flag rather than a queued message, so that WM_QUIT can wait behind what is already queued; a
  // second call replaces the code.
  state.quit_posted = true;
  state.quit_code = exit_code;
}

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  return x11::Send(hwnd, message, wparam, lparam);
}

uint32_t RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  static std::mutex mutex;
  static std::map<std::string, uint32_t>* ids = new std::map<std::string, uint32_t>;
  std::lock_guard lock(mutex);
  // A known name keeps its id, since emplace does not overwrite. New ones count up from the map's
  // size: the first gets 0xC000, the second 0xC001.
  auto [it, added] = ids->emplace(name, 0xC000 + static_cast<uint32_t>(ids->size()));
  if (it->second > 0xFFFF) {
    LogPlatformError("[RegisterWindowMessage] No message id is left.");
    // Taken out again so that a later call for this name fails too, instead of finding an id above
    // 0xFFFF.
    ids->erase(it);
    return 0;
  }
  return it->second;
}

}  // namespace qel::platform
