/*
 * Gives each thread a Win32-style message queue on top of its own X connection. The first call to
 * Current builds a thread's ThreadState, which enters a queue that other threads can post to in a
 * process-wide registry and opens the display when Connection is first asked for. DrainX reads X
 * events, offers them to the input method and the hooks, and leaves the rest to Translate, whose
 * messages land in the thread's private input deque. Take then hands out posted messages, input,
 * WM_QUIT and WM_PAINT, in that order. InitializeWindowing has to come before other Xlib use,
 * because XInitThreads must be the first Xlib call.
 */
#include "QelPlatform/Internal/X11Thread.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowKeys.h"

namespace qel::platform {
namespace x11 {
namespace {

// Atomic because the error handler can run on several threads at once, each reading its own
// connection.
std::atomic<uint64_t> g_error_count{0};

// One mutex guards both maps. The entries are shared pointers, so a window or queue looked up here
// stays alive for its holder even if its entry is erased a moment later.
struct Registry {
  std::mutex mutex;
  std::unordered_map<HWND, std::shared_ptr<WindowObject>> windows;
  std::unordered_map<uint32_t, std::shared_ptr<PostedQueue>> queues;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;  // outlives every thread's teardown
  return *registry;
}

// Xlib has one error handler per process but calls it on the thread that reads the error, so
// per-thread trap state tells a trapped error from one that belongs to another thread. The depth
// counts nested traps.
thread_local int t_trap_depth = 0;
thread_local bool t_trapped = false;

// Xlib's default handler ends the process; returning from this one lets the program go on after a
// failed request. Inside a trap the error only sets the flag and is neither counted nor logged.
int HandleXError(Display* display, XErrorEvent* error) {
  if (t_trap_depth > 0) {
    t_trapped = true;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof(text));
  ++g_error_count;
  LogPlatformError("[X11] %s (request %u.%u, resource 0x%lx)", text, error->request_code, error->minor_code,
                   error->resourceid);
  return 0;
}

// Destroyed when the thread exits, which takes the thread's windows, queue entry and connection
// with it.
thread_local std::unique_ptr<ThreadState> t_state;

// The order must match the fields of Atoms, because Open has XInternAtoms write its results
// through a pointer to that struct as if it were an array. The assertion below compares only the
// counts, so two swapped names would still compile.
const char* const kAtomNames[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PING", "_NET_WM_NAME",
    "UTF8_STRING", "_NET_WM_PID", "_NET_WM_ICON", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_MOTIF_WM_HINTS", "_NET_WM_MOVERESIZE",
    "_NET_ACTIVE_WINDOW", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
    "CARDINAL", "WINDOW", "ATOM"};
static_assert(sizeof(kAtomNames) / sizeof(kAtomNames[0]) == sizeof(Atoms) / sizeof(Atom));

// A null filter accepts messages of any window, and 0 for both bounds accepts any message.
// Otherwise both bounds are inclusive: 0x100 to 0x102 takes WM_KEYDOWN (0x100), WM_KEYUP (0x101)
// and WM_CHAR (0x102).
bool Matches(HWND hwnd, uint32_t message, HWND filter, uint32_t min, uint32_t max) {
  if (filter && hwnd != filter) return false;
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

bool Matches(const MSG& msg, HWND filter, uint32_t min, uint32_t max) {
  return Matches(msg.hwnd, msg.message, filter, min, max);
}

}  // namespace

// Runs when the last holder lets go, so a poster that fetched the queue just before its thread
// ended still writes to an open descriptor and not to a reused number.
PostedQueue::~PostedQueue() {
  if (event_fd >= 0) close(event_fd);
}

ThreadState::ThreadState() {
  queue = std::make_shared<PostedQueue>();
  // Non-blocking, so that the read in Take returns at once when nothing was posted. If this fails
  // the descriptor is negative: posts still reach the queue, but they cannot wake a waiting
  // thread.
  queue->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  queue->thread_id = GetCurrentThreadId();
  {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.queues[queue->thread_id] = queue;
  }
  // Tells a waiting thread about work its descriptors cannot show, since events Xlib has already
  // read no longer make the socket readable. QueuedAfterFlush also sends buffered requests first;
  // otherwise the thread could sleep waiting for answers to requests the server never got.
  input_source.pending = [this] {
    if (HasQueued()) return true;
    return display_ && XEventsQueued(display_, QueuedAfterFlush) > 0;
  };
  if (queue->event_fd >= 0) input_source.fds.push_back(queue->event_fd);
  AddThreadInputSource(&input_source);
}

// The order matters. The input source goes first, as its callback uses this object; the windows go
// while the connection is still open; cursors and the input method are freed before the display
// they belong to is closed.
ThreadState::~ThreadState() {
  RemoveThreadInputSource(&input_source);
  // A thread's windows end with it, as on Win32.
  std::vector<HWND> owned;
  // The handles are copied first so that the loop below does not walk the map while DestroyWindow
  // runs.
  for (auto& [xid, hwnd] : windows) owned.push_back(hwnd);
  for (HWND hwnd : owned) DestroyWindow(hwnd);
  {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.queues.erase(queue->thread_id);
  }
  if (display_) {
    for (auto& [shape, cursor] : font_cursors) XFreeCursor(display_, cursor);
    if (input_method_) XCloseIM(input_method_);
    XCloseDisplay(display_);
  }
}

// Null when the display could not be opened. A failure is final for the thread, so later calls do
// not sit through the retries again.
Display* ThreadState::Connection() {
  if (!open_tried_) Open();
  return display_;
}

// Makes at most six attempts with five pauses of 20 ms, so a missing display costs about 100 ms of
// sleep. The atoms must be interned before the window manager check, which reads a property named
// by one of them.
void ThreadState::Open() {
  open_tried_ = true;
  display_ = XOpenDisplay(nullptr);
  // A busy server can refuse a connection while its listen queue is full: a few short retries ride that out.
  for (int attempt = 0; !display_ && attempt < 5; ++attempt) {
    usleep(20000);
    display_ = XOpenDisplay(nullptr);
  }
  if (!display_) {
    LogPlatformError("[X11] Cannot open the display \"%s\".", getenv("DISPLAY") ? getenv("DISPLAY") : "");
    return;
  }
  // libXext makes its table of generic-event extensions on first use without a lock, so two threads' first
  // extension queries at once lose one table and what it holds. The first connection makes it (through the
  // RandR query the monitor functions would make anyway) before any other thread can ask.
  static std::once_flag extension_table;
  std::call_once(extension_table, [this] {
    int event_base = 0, error_base = 0;
    XRRQueryExtension(display_, &event_base, &error_base);
  });
  // One round trip fetches the whole table. False creates names the server does not know yet.
  XInternAtoms(display_, const_cast<char**>(kAtomNames), sizeof(kAtomNames) / sizeof(kAtomNames[0]), False,
               reinterpret_cast<Atom*>(&atoms_));

  // A window manager that follows EWMH names its check window on the root and on the window itself.
  ::Window root = DefaultRootWindow(display_);
  auto read_window = [&](::Window on) -> ::Window {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window result = 0;
    if (XGetWindowProperty(display_, on, atoms_.net_supporting_wm_check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1) {
      // Xlib returns 32-bit items as longs, which are 64 bits wide on common 64-bit systems, so
      // the data is read as unsigned long and then narrowed.
      result = static_cast<::Window>(reinterpret_cast<unsigned long*>(data)[0]);
    }
    if (data) XFree(data);
    return result;
  };
  ::Window check = read_window(root);
  // The root property can outlive the manager that set it and name a window that is gone or was
  // reused. Only a live check window names itself, so both reads have to agree.
  has_window_manager_ = check != 0 && read_window(check) == check;

  // Held keys repeat as presses only, as on Windows.
  Bool supported = False;
  // Without this a held key arrives as release and press pairs, and OnKey would see the key as up
  // before each repeat and never mark it as one.
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  XModifierKeymap* modifiers = XGetModifierMapping(display_);
  if (modifiers) {
    KeyCode num_lock = XKeysymToKeycode(display_, XK_Num_Lock);
    // The map has eight rows of max_keypermod key codes, and row m stands for state bit 1 << m.
    // Num Lock found in row 4 (Mod2) gives the mask 0x10. Unused slots hold 0, as does num_lock
    // when the keyboard lacks the key, hence the test for zero.
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < modifiers->max_keypermod; ++k) {
        if (num_lock && modifiers->modifiermap[m * modifiers->max_keypermod + k] == num_lock) {
          num_lock_mask_ = 1u << m;
        }
      }
    }
    XFreeModifiermap(modifiers);
  }

  // Added only after a successful open, so that waits also wake for data from the server.
  input_source.fds.push_back(ConnectionNumber(display_));
}

// Tried once per thread, since a failure would likely repeat. A call before the display is open
// does not use up the attempt. The result can be null.
XIM ThreadState::InputMethod() {
  if (!input_method_tried_ && display_) {
    input_method_tried_ = true;
    input_method_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  }
  return input_method_;
}

// Makes the input context at a window's first key event. The flag is set before the attempt, so a
// failure is not repeated for every key. A window that already has the focus got it while there
// was no context for OnFocus to tell, so the context is told here.
void ThreadState::PrepareInputContext(::Window xid) {
  const auto found = windows.find(xid);
  if (found == windows.end() || found->second->input_context_tried) return;
  HWND hwnd = found->second;
  hwnd->input_context_tried = true;
  CreateInputContext(display_, InputMethod(), *hwnd);
  if (hwnd->input_context && focus == hwnd) XSetICFocus(hwnd->input_context);
}

// With until_input the loop stops after the first event that makes the input deque longer. A mouse
// move that only replaces the last queued one leaves the size as it was, so reading goes on.
void ThreadState::DrainX(bool until_input) {
  if (!display_) return;
  const size_t before = input.size();
  while (!(until_input && input.size() > before) && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // This has to come before XFilterEvent, as the input method can only filter keys for a context
    // that exists.
    if (event.type == KeyPress || event.type == KeyRelease) PrepareInputContext(event.xkey.window);
    // The input method has used this event, for example as part of a composed character;
    // translating it too would deliver the key twice.
    if (XFilterEvent(&event, None)) continue;
    bool consumed = false;
    // By index: a hook may register another hook (a first drop target made inside a drop), which the deque
    // adds without moving this one; copying it instead would allocate for every event.
    for (size_t i = 0; i < event_hooks.size(); ++i) {
      const std::function<bool(XEvent&)>& hook = event_hooks[i];
      if (hook(event)) {
        consumed = true;
        break;
      }
    }
    if (!consumed) Translate(event);
  }
}

// Looks only at what is already in memory, takes nothing and applies no filter. The paint test
// must match the one in Take, or a thread would sleep over a due WM_PAINT or wake with nothing to
// fetch.
bool ThreadState::HasQueued() {
  if (!input.empty() || quit_posted) return true;
  {
    std::lock_guard lock(queue->mutex);
    if (!queue->messages.empty()) return true;
  }
  for (auto& [xid, hwnd] : windows) {
    if (hwnd->needs_paint && hwnd->visible) return true;
  }
  return false;
}

// Finds the first match and leaves the others in their order: with A1, B1, B2 queued, a filter for
// window B yields B1 and keeps A1 and B2. A peek changes no key state, but it does discard input
// for disabled windows. For posted messages the caller must hold the queue's mutex.
bool ThreadState::TakeFrom(std::deque<QueuedMessage>& from, MSG* msg, HWND filter, uint32_t min, uint32_t max,
                           bool remove) {
  for (auto it = from.begin(); it != from.end();) {
    if (!Matches(it->msg, filter, min, max)) {
      ++it;
      continue;
    }
    // Input for a disabled window is dropped, as Windows never delivers it.
    if (it->input && it->msg.hwnd && !it->msg.hwnd->enabled) {
      it = from.erase(it);
      continue;
    }
    *msg = it->msg;
    if (remove) {
      // Moved out before the erase, which destroys the element, because Taken still needs its
      // payload and text.
      QueuedMessage taken = std::move(*it);
      from.erase(it);
      Taken(taken);
    }
    return true;
  }
  return false;
}

// Brings key_state up to the message just removed, while async_key_state already moved on when the
// event was translated. The payload stays alive until the next queued message is removed.
void ThreadState::Taken(QueuedMessage& message) {
  current_payload = std::move(message.payload);
  const MSG& msg = message.msg;
  // Only the top bit changes, so a lock key keeps its toggle in the lowest bit: 0x01 becomes 0x81
  // when pressed and 0x01 again when released.
  auto set = [&](uint32_t vk, bool down) {
    if (vk == 0 || vk > 255) return;
    key_state[vk] = static_cast<uint8_t>(down ? (key_state[vk] | 0x80) : (key_state[vk] & ~0x80));
  };
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      set(static_cast<uint32_t>(msg.wParam), down);
      set(message.vk_specific, down);
      // NoteToggles packs Caps Lock in bit 0 and Num Lock in bit 1, so a value of 2 clears the
      // first toggle here and sets the second.
      key_state[VK_CAPITAL] = static_cast<uint8_t>((key_state[VK_CAPITAL] & 0x80) | (message.toggles & 1));
      key_state[VK_NUMLOCK] = static_cast<uint8_t>((key_state[VK_NUMLOCK] & 0x80) | ((message.toggles >> 1) & 1));
      if (down) {
        last_key_text = std::move(message.text);
        last_key_message = msg;
      }
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      set(VK_LBUTTON, msg.wParam & MK_LBUTTON);
      set(VK_RBUTTON, msg.wParam & MK_RBUTTON);
      set(VK_MBUTTON, msg.wParam & MK_MBUTTON);
      break;
    default:
      break;
  }
}

// Never waits; false means that nothing matches now. WM_QUIT is held back until no posted or input
// message matches, so work queued before it is still delivered.
bool ThreadState::Take(MSG* msg, HWND filter, uint32_t min, uint32_t max, bool remove) {
  {
    std::lock_guard lock(queue->mutex);
    bool found = TakeFrom(queue->messages, msg, filter, min, max, remove);
    // One read resets the counter however many posts it holds. While messages remain, for example
    // because the filter skipped them, the descriptor stays readable and later waits return at
    // once.
    if (queue->messages.empty() && queue->event_fd >= 0) {
      // Drained under the lock: a post after this point writes the fd again.
      uint64_t value = 0;
      [[maybe_unused]] ssize_t n = read(queue->event_fd, &value, sizeof(value));
    }
    if (found) return true;
  }
  if (TakeFrom(input, msg, filter, min, max, remove)) return true;
  // Events are read only as far as needed: GetAsyncKeyState answers for the moment of the message taken.
  while (display_ && XPending(display_) > 0) {
    // The event that ends this call may have made a message the filter rejects, which is why the
    // loop goes round until one matches or the connection has no more.
    DrainX(true);
    if (TakeFrom(input, msg, filter, min, max, remove)) return true;
  }
  // The quit message belongs to no window, so any window filter hides it, and a peek leaves the
  // flag set for the next call.
  if (quit_posted && !filter && Matches(nullptr, WM_QUIT, nullptr, min, max)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(quit_code);
    msg->time = GetTickCount();
    if (remove) quit_posted = false;
    return true;
  }
  // Paint requests are flags on the windows and not queue entries, so many exposures of one window
  // end in a single message.
  for (auto& [xid, hwnd] : windows) {
    if (hwnd->needs_paint && hwnd->visible && Matches(hwnd, WM_PAINT, filter, min, max)) {
      // WM_PAINT stays until the window is validated, as on Windows.
      *msg = MSG{};
      msg->hwnd = hwnd;
      msg->message = WM_PAINT;
      msg->time = GetTickCount();
      return true;
    }
  }
  return false;
}

void ThreadState::PostInput(QueuedMessage message) {
  // Mouse moves are coalesced as on Windows: a later position replaces one not yet taken.
  if (message.msg.message == WM_MOUSEMOVE && !input.empty()) {
    // Only the newest entry is compared, so a move never passes a click. An equal wParam is needed
    // too: a move with the left button held does not replace one made before the press.
    QueuedMessage& last = input.back();
    if (last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == message.msg.hwnd &&
        last.msg.wParam == message.msg.wParam) {
      last = std::move(message);
      return;
    }
  }
  input.push_back(std::move(message));
}

void ThreadState::PushFrontInput(std::vector<QueuedMessage> messages) {
  // Pushed in reverse so that the given order survives: A and B put in front of C are taken as A,
  // B, C.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) input.push_front(std::move(*it));
}

// Removes every raw handle to the window this state holds, so that a later window at the same
// address does not inherit its messages, focus or half a double click. Only the posted messages
// need the lock, as the input deque is the thread's own.
void ThreadState::ForgetWindow(HWND hwnd) {
  auto drop = [hwnd](std::deque<QueuedMessage>& from) {
    from.erase(std::remove_if(from.begin(), from.end(), [hwnd](const QueuedMessage& m) { return m.msg.hwnd == hwnd; }),
               from.end());
  };
  drop(input);
  std::lock_guard lock(queue->mutex);
  drop(queue->messages);
  if (focus == hwnd) focus = nullptr;
  if (hover == hwnd) hover = nullptr;
  if (capture == hwnd) capture = nullptr;
  if (last_click.hwnd == hwnd) last_click = {};
  if (drag.hwnd == hwnd) dragging = false;
}

namespace {

std::unique_ptr<ThreadState>& StateSlot() { return t_state; }

}  // namespace

// The state is for the calling thread only. Making it does not open the display.
ThreadState& Current() {
  std::unique_ptr<ThreadState>& state = StateSlot();
  if (!state) state = std::make_unique<ThreadState>();
  return *state;
}

// Null on a thread that has not used windowing yet, so asking does not create a queue as Current
// would.
ThreadState* CurrentIfAny() { return StateSlot().get(); }

// The handle is only compared as a key and not read, so one whose window is gone yields null. The
// returned pointer keeps the window alive while the caller works outside the lock.
std::shared_ptr<WindowObject> Acquire(HWND hwnd) {
  if (!hwnd) return nullptr;
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.windows.find(hwnd);
  return it == registry.windows.end() ? nullptr : it->second;
}

// Walks ownership level by level: if A owns B and B owns C, the list grows from A to A, B, C, and
// the ids of B and C are returned. A hidden window is left out, and what it owns is not reached
// through it.
std::vector<::Window> ShownOwnedWindows(HWND owner) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<HWND> owners{owner};
  std::vector<::Window> owned;
  // Owners come before what they own, so one pass per level of ownership.
  for (size_t level = 0; level < owners.size(); ++level) {
    for (const auto& [hwnd, window] : registry.windows) {
      // A window gone leaves its address to later windows, so owners can seem to loop: none is walked twice.
      if (window->parent == owners[level] && window->visible &&
          std::find(owners.begin(), owners.end(), hwnd) == owners.end()) {
        owners.push_back(hwnd);
        owned.push_back(window->xid);
      }
    }
  }
  return owned;
}

void RegisterWindow(std::shared_ptr<WindowObject> window) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  // std::move only casts here; the assignment empties the pointer after get() has supplied the
  // key.
  registry.windows[window.get()] = std::move(window);
}

void UnregisterWindow(HWND hwnd) {
  // Locals are destroyed in reverse order, so declaring this before the lock lets the window's
  // destructor run after the mutex is free.
  std::shared_ptr<WindowObject> last;  // released outside the lock
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.windows.find(hwnd);
  if (it != registry.windows.end()) {
    last = std::move(it->second);
    registry.windows.erase(it);
  }
}

std::shared_ptr<PostedQueue> QueueOfThread(uint32_t thread_id) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.queues.find(thread_id);
  return it == registry.queues.end() ? nullptr : it->second;
}

// Can be called from any thread. The message and the wake-up are written under the lock that Take
// holds while it drains, so the descriptor cannot be reset while a new message sits in the queue.
bool Post(PostedQueue& queue, QueuedMessage message) {
  std::lock_guard lock(queue.mutex);
  queue.messages.push_back(std::move(message));
  if (queue.event_fd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(queue.event_fd, &one, sizeof(one));
  }
  return true;
}

// Calls the window procedure directly, without queuing. The shared pointer is held across the
// call, so a procedure that destroys its own window does not free the object it is running from.
LRESULT Send(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return 0;
  if (window->thread_id != GetCurrentThreadId()) {
    LogPlatformError("[SendMessage] Message 0x%x to a window of another thread is not delivered.", message);
    return 0;
  }
  if (window->proc) return window->proc(hwnd, message, wparam, lparam);
  return DefWindowProc(hwnd, message, wparam, lparam);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_caught_(t_trapped) {
  XSync(display_, False);  // earlier errors are not ours to catch
  ++t_trap_depth;
  t_trapped = false;
}

// The sync comes before the depth drops, so late errors of the trapped requests are still caught.
// An error caught in an inner trap is passed on: going from depth 2 to 1 with the flag set leaves
// it set for the outer trap.
ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  --t_trap_depth;
  t_trapped = outer_caught_ || (t_trap_depth > 0 && t_trapped);
}

// Errors arrive after the requests that cause them, so only a full round trip shows whether the
// requests so far succeeded.
bool ErrorTrap::Caught() {
  XSync(display_, False);
  return t_trapped;
}

uint64_t ErrorCount() { return g_error_count.load(); }

// The event goes to the root with the masks a window manager selects there, so xid says which
// window is meant and not who receives it. The event is only buffered; the caller decides when to
// flush.
void SendRootMessage(Display* display, ::Window xid, Atom type, long d0, long d1, long d2, long d3, long d4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = d0;
  event.xclient.data.l[1] = d1;
  event.xclient.data.l[2] = d2;
  event.xclient.data.l[3] = d3;
  event.xclient.data.l[4] = d4;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
}

}  // namespace x11

// The process-wide setup runs once, and callers that arrive meanwhile wait for it. Each later call
// still opens the calling thread's own connection, so the result can differ between threads.
bool InitializeWindowing() {
  static std::once_flag once;
  static bool initialized = false;
  std::call_once(once, [] {
    if (!XInitThreads()) {
      LogPlatformError("[InitializeWindowing] XInitThreads failed.");
      return;
    }
    // Keyboard text comes through the input method in the user's character set.
    const char* current = setlocale(LC_CTYPE, nullptr);
    // A program that has already chosen a character locale keeps it; only the startup default is
    // replaced. Other categories, such as number formats, are not touched.
    if (!current || strcmp(current, "C") == 0) setlocale(LC_CTYPE, "");
    if (!XSupportsLocale()) setlocale(LC_CTYPE, "C");
    XSetLocaleModifiers("");
    // Installed before this function opens a connection, so that a failed request during setup
    // does not end the process.
    XSetErrorHandler(x11::HandleXError);
    initialized = true;
  });
  if (!initialized) return false;
  return x11::Current().Connection() != nullptr;
}

uint64_t GetWindowingErrorCount() { return x11::ErrorCount(); }

}  // namespace qel::platform
