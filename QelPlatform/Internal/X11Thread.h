#pragma once
// Private to the platform layer: the windowing state of one thread (its X connection, windows and
// message queue) and of one window. Each window thread owns its connection, as a Win32 thread owns
// its windows and queue; other threads reach a window through their own connection and its XID.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "QelPlatform/Wait.h"
#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

struct WindowClass;

namespace x11 {

struct Atoms {
  Atom wm_protocols, wm_delete_window, wm_state, wm_change_state, net_wm_ping, net_wm_name, utf8_string,
      net_wm_pid, net_wm_icon, net_wm_window_type, net_wm_window_type_normal, net_wm_window_type_dialog,
      net_wm_window_type_utility, net_wm_window_type_popup_menu, net_wm_state, net_wm_state_modal,
      net_wm_state_maximized_vert, net_wm_state_maximized_horz, net_wm_state_hidden, net_wm_state_skip_taskbar,
      motif_wm_hints, net_wm_moveresize, net_active_window, net_workarea, net_current_desktop,
      net_supporting_wm_check, net_supported, cardinal, window, atom;
};

// One message waiting in a queue, with what the translation of its X event left for later steps.
struct QueuedMessage {
  MSG msg;
  std::shared_ptr<void> payload;  // keeps what lParam points to alive until the message is handled
  std::u16string text;            // the characters a key press makes, for TranslateMessage
  uint8_t vk_specific = 0;        // left/right form of a modifier key (VK_LSHIFT ...), for the key state
  uint8_t toggles = 0;            // bit 0 caps lock, bit 1 num lock, as the server saw them
  bool input = false;             // made from an X input event (dropped while the window is disabled)
};

// The part of a thread's queue that other threads post into.
struct PostedQueue {
  std::mutex mutex;
  std::deque<QueuedMessage> messages;
  int event_fd = -1;  // readable while something was posted since the owner last found the queue empty
  uint32_t thread_id = 0;
  ~PostedQueue();
};

}  // namespace x11

struct WindowObject {
  ::Window xid = 0;
  uint32_t thread_id = 0;
  std::shared_ptr<x11::PostedQueue> queue;
  WNDPROC proc = nullptr;
  uint32_t class_style = 0;
  std::string class_name;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  HWND parent = nullptr;
  bool popup = false;  // override-redirect: the window manager never sees it

  // Cached geometry and state: written by the owner (from its events and requests), read anywhere.
  std::atomic<int32_t> x{0}, y{0}, width{0}, height{0};
  std::atomic<bool> visible{false}, enabled{true}, zoomed{false}, iconic{false}, custom_frame{false};
  std::atomic<bool> viewable{false};      // mapped on the server, so it can take the keyboard
  std::atomic<bool> focus_on_map{false};  // asked for the keyboard before it was mapped
  std::atomic<intptr_t> user_data{0};

  std::mutex restore_mutex;  // guards restore_rect, which maximising from any thread writes
  RECT restore_rect;

  // Owner thread only.
  int32_t reported_width = -1, reported_height = -1;  // the size last told by WM_SIZE
  int32_t reported_x = INT32_MIN, reported_y = INT32_MIN;
  bool needs_paint = false;
  bool track_leave = false;
  bool pointer_in_client = false;
  bool mapped = false;
  ::Window frame_parent = 0;  // the window manager's frame, when it reparented us
  XIC input_context = nullptr;
  bool input_context_tried = false;  // made with the first key, not with the window
  Colormap colormap = 0;
  // OpenGL draws through the process's connection for the server (see FindWindowGl), with its configuration.
  Display* gl_connection = nullptr;
  GLXFBConfig fb_config = nullptr;
};

namespace x11 {

// A custom-frame move or resize carried out in this process while no window manager runs.
struct FrameDrag {
  HWND hwnd = nullptr;
  int32_t hit = 0;
  int32_t start_x = 0, start_y = 0;  // pointer, screen coordinates
  RECT start_rect;
};

struct ClickRecord {
  HWND hwnd = nullptr;
  unsigned int button = 0;
  Time time = 0;
  int x_root = 0, y_root = 0;
  bool valid = false;
};

class ThreadState {
 public:
  ThreadState();
  ~ThreadState();
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  // The thread's connection, opened on first use; null when there is no display.
  Display* Connection();
  Display* ConnectionIfOpen() const { return display_; }
  const Atoms& atoms() const { return atoms_; }
  bool HasWindowManager() const { return has_window_manager_; }
  // The thread's input method, opened with the first key any of its windows gets: it reads the locale's
  // compose tables, which a window that is never typed in has no use for.
  XIM InputMethod();
  bool InputMethodTried() const { return input_method_tried_; }
  // Gives the window its input context before the key event is filtered, so that the first key composes too.
  void PrepareInputContext(::Window xid);

  // Reads X events that have arrived and turns them into queued messages: all of them, or with
  // until_input only until one more message is queued, so key and button states stay at that message's moment.
  void DrainX(bool until_input = false);
  // Takes or peeks the next message matching the filter; false when none.
  bool Take(MSG* msg, HWND filter, uint32_t min, uint32_t max, bool remove);
  // True when Take would find something now (without reading the connection).
  bool HasQueued();

  void PostInput(QueuedMessage message);
  void PushFrontInput(std::vector<QueuedMessage> messages);
  void ForgetWindow(HWND hwnd);

  std::shared_ptr<PostedQueue> queue;
  ThreadInputSource input_source;
  std::unordered_map<::Window, HWND> windows;
  std::deque<QueuedMessage> input;
  bool quit_posted = false;
  int quit_code = 0;

  // Key state as of the last message taken (GetKeyState) and as of the last X event read.
  std::array<uint8_t, 256> key_state{};
  std::array<uint8_t, 256> async_key_state{};
  std::u16string last_key_text;  // characters of the key message taken last, for TranslateMessage
  MSG last_key_message;
  std::shared_ptr<void> current_payload;  // payload of the message taken last

  HWND focus = nullptr;
  HWND capture = nullptr;
  HWND hover = nullptr;
  ClickRecord last_click;
  int32_t nc_press_hit[4] = {0, 0, 0, 0};  // hit code of a non-client press per button, while held
  FrameDrag drag;
  bool dragging = false;
  Cursor current_cursor = 0;
  int cursor_show_count = 0;
  std::unordered_map<unsigned int, Cursor> font_cursors;
  // A deque: a hook may add another while it runs, and the running one must stay where it is.
  std::deque<std::function<bool(XEvent&)>> event_hooks;

 private:
  void Open();
  // One X event into queued messages; one function per kind of event.
  void Translate(XEvent& event);
  uint8_t NoteToggles(unsigned int state);
  LRESULT HitTest(HWND hwnd, int x_root, int y_root);
  void OnButtonPress(HWND hwnd, XButtonEvent& b);
  void OnButtonRelease(HWND hwnd, XButtonEvent& b);
  void OnMotion(HWND hwnd, XEvent& event);
  void OnEnter(HWND hwnd);
  void OnLeave(HWND hwnd, XCrossingEvent& c);
  void OnKey(HWND hwnd, XKeyEvent& k, bool down);
  void OnFocus(HWND hwnd, XFocusChangeEvent& f, bool focus_in);
  void OnConfigure(HWND hwnd, XConfigureEvent& c);
  void OnReparent(HWND hwnd, XReparentEvent& r);
  void OnMap(HWND hwnd, XMapEvent& m);
  void OnUnmap(HWND hwnd, XUnmapEvent& u);
  void OnProperty(HWND hwnd, XPropertyEvent& p);
  void OnClientMessage(HWND hwnd, XEvent& event);
  bool TakeFrom(std::deque<QueuedMessage>& from, MSG* msg, HWND filter, uint32_t min, uint32_t max, bool remove);
  void Taken(QueuedMessage& message);

  Display* display_ = nullptr;
  bool open_tried_ = false;
  Atoms atoms_{};
  bool has_window_manager_ = false;
  XIM input_method_ = nullptr;
  bool input_method_tried_ = false;
  unsigned int num_lock_mask_ = 0;

  friend struct Translator;
};

// Key presses become text through the thread's input method, which may want events of its own.
void CreateInputContext(Display* display, XIM input_method, WindowObject& window);

// The calling thread's windowing state, created on first use.
ThreadState& Current();
// The calling thread's state only when it already exists.
ThreadState* CurrentIfAny();

// Looks a window up; null when it has been destroyed. The reference keeps the record alive.
std::shared_ptr<WindowObject> Acquire(HWND hwnd);
void RegisterWindow(std::shared_ptr<WindowObject> window);
// The shown windows `owner` owns, directly or through others.
std::vector<::Window> ShownOwnedWindows(HWND owner);
void UnregisterWindow(HWND hwnd);
// The queue of a thread, when that thread has one.
std::shared_ptr<PostedQueue> QueueOfThread(uint32_t thread_id);

// Pushes a message into a posted queue and wakes its owner.
bool Post(PostedQueue& queue, QueuedMessage message);

// Sends a message to a window of the calling thread at once, as SendMessage does.
LRESULT Send(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam);

// While alive, X errors of the calling thread's requests are caught quietly instead of being reported.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server's answers so far; true when one of them was an error.
  bool Caught();

 private:
  Display* display_;
  bool outer_caught_;
};

// Number of X protocol errors reported in this process (the handler logs each one and goes on).
uint64_t ErrorCount();

// OpenGL goes through one connection of the process per server rather than through each window thread's
// own: GLX sets the driver up again for every connection it is used on (its screen, its configurations),
// and contexts share objects only on one connection. The frame-buffer configuration is chosen there once.
struct WindowGl {
  Visual* visual = nullptr;  // the configuration's visual on the caller's connection
  int depth = 0;
  GLXFBConfig config = nullptr;
  Display* connection = nullptr;  // the process's OpenGL connection
};
// What a window made on `display` (the calling thread's connection) needs to draw with OpenGL, the OpenGL
// connection opened and set up on first use; false without GLX or a connection.
bool FindWindowGl(Display* display, WindowGl* found);
// A window going: the server can give its number to a later window, whose first present must then size
// the driver's back buffer like any new window's.
void ForgetDrawnSize(::Window xid);

// Keys: the virtual-key code of a key event, its extended-key flag and its left/right form.
struct KeyTranslation {
  uint32_t vk = 0;
  uint32_t vk_specific = 0;
  bool extended = false;
  uint32_t scan_code = 0;
};
KeyTranslation TranslateKey(XKeyEvent& event);
// Unicode of a keysym when it names a character (Latin-1 and the direct Unicode range), else 0.
uint32_t KeysymToCodePoint(KeySym keysym);

// Custom frame: the in-process move/resize while no window manager runs.
void StartFrameDrag(ThreadState& state, HWND hwnd, int32_t hit, int32_t x_root, int32_t y_root);
void ContinueFrameDrag(ThreadState& state, int32_t x_root, int32_t y_root);
void EndFrameDrag(ThreadState& state);

// Ends the calling thread's capture and tells the window that had it.
void ReleaseCaptureOf(ThreadState& state);

// Sends a client message to the root window, as EWMH asks of a client that wants something of its manager.
void SendRootMessage(Display* display, ::Window xid, Atom type, long d0, long d1, long d2, long d3, long d4);

// Work area of the monitor that holds most of the rectangle, in screen coordinates.
RECT WorkAreaFor(Display* display, const RECT& rect);

}  // namespace x11
}  // namespace qel::platform
