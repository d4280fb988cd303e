/*
 * Implements a Win32-style window API on Xlib. A class registered here supplies the procedure and
 * style that CreateWindowEx copies into a shared WindowObject paired with an X window, and later
 * calls turn the handle back into that object through Acquire, whose shared pointer keeps it alive
 * for the length of the call. Requests go out on the calling thread's X connection and are flushed
 * before the public call returns, while position, size and state are cached in the object so
 * queries need no round trip. With a window manager, maximizing, minimizing and activation are
 * requests to it; without one, the code moves, unmaps, restacks and focuses windows itself.
 */
#include "QelPlatform/Window.h"

#include <X11/Xatom.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/WindowMonitor.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {
namespace {

using x11::Acquire;

constexpr int32_t kMaxExtent = 32767;  // X window sizes and positions are 16-bit

// The mutex guards the map for every thread. Records are stored by value under their class name,
// so the caller's WNDCLASSEX may go away after registration.
struct ClassTable {
  std::mutex mutex;
  std::map<std::string, WNDCLASSEX> classes;
};

// The table is made on first use and never deleted, so a thread still running while the process
// exits can't meet a destroyed map or mutex.
ClassTable& Classes() {
  static ClassTable* table = new ClassTable;
  return *table;
}

// The caller's connection: calls on another thread's window go through it.
Display* CallerConnection() { return x11::Current().Connection(); }

// DestroyWindow, SetFocus and ValidateRect refuse a window that fails this test; InvalidateRect
// instead takes a route through the X server.
bool OwnedByCaller(const WindowObject& window) { return window.thread_id == GetCurrentThreadId(); }

void SetAtomProperty(Display* display, ::Window xid, Atom property, const std::vector<Atom>& values) {
  // Xlib reads format-32 property data as an array of long, whatever the width of long, so the
  // atoms are copied into longs first.
  std::vector<long> data(values.begin(), values.end());
  XChangeProperty(display, xid, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// The message goes to the queue stored in the window, not the caller's, so a call from another
// thread still reaches the thread that owns the window.
void PostTo(WindowObject& window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  x11::QueuedMessage m;
  m.msg.hwnd = &window;
  m.msg.message = message;
  m.msg.wParam = wparam;
  m.msg.lParam = lparam;
  x11::Post(*window.queue, std::move(m));
}

void MoveResize(Display* display, WindowObject& window, int32_t x, int32_t y, int32_t width, int32_t height) {
  // X rejects a width or height of zero, so 0 becomes 1, and a request for 40000 becomes 32767
  // instead of wrapping in a 16-bit field.
  width = std::clamp(width, 1, kMaxExtent);
  height = std::clamp(height, 1, kMaxExtent);
  x = std::clamp(x, -kMaxExtent, kMaxExtent);
  y = std::clamp(y, -kMaxExtent, kMaxExtent);
  XMoveResizeWindow(display, window.xid, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The cache takes the requested values at once, without waiting for the server, so GetWindowRect
  // right after a move answers the new place. A window manager may still grant something else.
  window.x = x;
  window.y = y;
  window.width = width;
  window.height = height;
}

void SetNetState(Display* display, const x11::Atoms& atoms, WindowObject& window, bool add, Atom first, Atom second) {
  // A mapped window asks its manager; an unmapped one states its wish for when it is mapped.
  if (window.viewable || window.iconic) {
    // In this EWMH message 1 adds and 0 removes. Two atoms fit in one request, so both maximized
    // directions change together; the 1 after them marks the sender as a normal application.
    x11::SendRootMessage(display, window.xid, atoms.net_wm_state, add ? 1 : 0, static_cast<long>(first),
                         static_cast<long>(second), 1, 0);
    return;
  }
  // The property is read, changed and written back, because other states such as modal or
  // skip-taskbar may already be in it. Maximizing a modal dialog turns {modal} into {modal, vert,
  // horz}.
  std::vector<Atom> states;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window.xid, atoms.net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success && data && format == 32) {
    // Xlib hands format-32 items back as longs too, so the buffer must not be read as 32-bit
    // integers.
    auto* values = reinterpret_cast<unsigned long*>(data);
    states.assign(values, values + count);
  }
  // Xlib may return a buffer even when there are no items or the format is not the one expected,
  // so freeing depends on the pointer alone.
  if (data) XFree(data);
  // Both atoms are taken out even when adding, so repeated requests leave no duplicates.
  states.erase(std::remove_if(states.begin(), states.end(), [&](Atom a) { return a == first || a == second; }),
               states.end());
  if (add) {
    states.push_back(first);
    if (second) states.push_back(second);
  }
  SetAtomProperty(display, window.xid, atoms.net_wm_state, states);
}

// With a manager only the wish is recorded and sent, and the manager picks the geometry. Without
// one the work area is applied directly, and restore_mutex keeps the saved rectangle and the
// zoomed flag in step when several threads call.
void Maximize(Display* display, WindowObject& window, bool maximize) {
  x11::ThreadState& caller = x11::Current();
  if (caller.HasWindowManager()) {
    window.zoomed = maximize;
    SetNetState(display, caller.atoms(), window, maximize, caller.atoms().net_wm_state_maximized_vert,
                caller.atoms().net_wm_state_maximized_horz);
    return;
  }
  // No window manager: fill the work area ourselves and remember where to go back to.
  std::lock_guard lock(window.restore_mutex);
  // Testing zoomed keeps a second maximize from overwriting restore_rect with the work area. A
  // window at 100,50 sized 800x600 saves {100, 50, 900, 650}, and restoring gets the width back as
  // 900 - 100 = 800.
  if (maximize && !window.zoomed) {
    window.restore_rect = {window.x, window.y, window.x + window.width, window.y + window.height};
    window.zoomed = true;
    RECT work = x11::WorkAreaFor(display, window.restore_rect);
    MoveResize(display, window, work.left, work.top, work.right - work.left, work.bottom - work.top);
  } else if (!maximize && window.zoomed) {
    window.zoomed = false;
    const RECT& r = window.restore_rect;
    MoveResize(display, window, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
}

// Gives the window the keyboard now when it is viewable, else as soon as it is mapped.
void TakeKeyboard(Display* display, WindowObject& window) {
  if (window.viewable) {
    XSetInputFocus(display, window.xid, RevertToParent, CurrentTime);
  } else {
    // X answers a focus request for an unviewable window with a BadMatch error, so the wish is
    // kept as a flag. Unmap clears it again.
    window.focus_on_map = true;
  }
}

// Windows keeps the windows a window owns above it, as a window manager does transient windows: on a bare
// server every raise of a window puts the shown windows it owns back over it, in the order they had.
void KeepOwnedAbove(Display* display, HWND owner) {
  if (x11::Current().HasWindowManager()) return;
  const std::vector<::Window> owned = x11::ShownOwnedWindows(owner);
  // Most windows own nothing that is shown, and leaving here saves them the round trip of
  // XQueryTree.
  if (owned.empty()) return;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  // XQueryTree lists children from bottom to top, so raising the owned ones in that order keeps
  // their order among themselves. A stack of main, dialog1, other, dialog2 ends as main, other,
  // dialog1, dialog2.
  for (unsigned i = 0; i < count; ++i) {
    if (std::find(owned.begin(), owned.end(), children[i]) != owned.end()) XRaiseWindow(display, children[i]);
  }
  if (children) XFree(children);
}

// XMapRaised lifts the window even when it is already mapped, so the windows it owns must be put
// back over it afterwards. A popup does not take the keyboard here even if activation is asked
// for, which leaves the focus where it was.
void Map(Display* display, WindowObject& window, bool activate) {
  window.visible = true;
  XMapRaised(display, window.xid);
  KeepOwnedAbove(display, &window);
  // A window manager gives a newly mapped window the keyboard itself.
  if (!activate || window.popup || x11::Current().HasWindowManager()) return;
  TakeKeyboard(display, window);
}

void Unmap(Display* display, WindowObject& window, bool withdraw) {
  // Not viewable from here on, so no focus request meets an unmapped window.
  window.viewable = false;
  // Dropping the pending wish keeps a window hidden before it was ever mapped from taking the
  // keyboard at some later map that did not ask for it.
  window.focus_on_map = false;
  // XWithdrawWindow also sends the root window a synthetic UnmapNotify, which tells a manager to
  // let go of the window even if it was iconic and so already unmapped. The plain unmap serves
  // minimizing without a manager.
  if (withdraw) XWithdrawWindow(display, window.xid, DefaultScreen(display));
  else XUnmapWindow(display, window.xid);
}

}  // namespace

bool RegisterClassEx(const WNDCLASSEX& window_class) {
  if (window_class.lpszClassName.empty() || !window_class.lpfnWndProc) {
    LogPlatformError("[RegisterClassEx] A class needs a name and a window procedure.");
    return false;
  }
  ClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  // emplace leaves an existing entry untouched, so a duplicate name fails and the first
  // registration stays in force.
  if (!table.classes.emplace(window_class.lpszClassName, window_class).second) {
    LogPlatformError("[RegisterClassEx] Class \"%s\" is already registered.", window_class.lpszClassName.c_str());
    return false;
  }
  return true;
}

// Windows already created keep working, since CreateWindowEx copied the procedure and style out of
// the record.
bool UnregisterClass(const std::string& class_name) {
  ClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  return table.classes.erase(class_name) > 0;
}

namespace {

// This is the base selection for every window made here. CreateInputContext widens it, and must
// keep all of these bits when it does.
constexpr long kWindowEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                  PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                                  ExposureMask | StructureNotifyMask | PropertyChangeMask;

// Copies the record out under the lock, so the lock is not held while the window is made and a
// concurrent UnregisterClass can't pull the record away. The output is untouched when the name is
// unknown.
bool FindClass(const std::string& class_name, WNDCLASSEX* window_class) {
  ClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  auto it = table.classes.find(class_name);
  if (it == table.classes.end()) return false;
  *window_class = it->second;
  return true;
}

// The X window itself. The visual must be the one OpenGL will draw with: X fixes it when the window is made.
bool CreateXWindow(Display* display, WindowObject& window, int32_t x, int32_t y, int32_t width, int32_t height) {
  ::Window root = DefaultRootWindow(display);
  // The screen's default visual is the fallback when no OpenGL configuration is found. In that
  // case fb_config and gl_connection are not set here.
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  int depth = DefaultDepth(display, DefaultScreen(display));
  x11::WindowGl gl;
  if (x11::FindWindowGl(display, &gl)) {
    visual = gl.visual;
    depth = gl.depth;
    window.fb_config = gl.config;
    window.gl_connection = gl.connection;
  }
  // The colormap must be made for the same visual as the window, or X refuses to create the
  // window. Each window has its own, which DestroyWindow frees.
  window.colormap = XCreateColormap(display, root, visual, AllocNone);

  XSetWindowAttributes attributes{};
  attributes.colormap = window.colormap;
  // A border pixel has to be given when the depth may differ from the root's: the default copies
  // the parent's border and fails with BadMatch on a mismatch.
  attributes.border_pixel = 0;
  // Without a background the server does not fill exposed areas with a colour, so nothing flashes
  // up before the window is painted.
  attributes.background_pixmap = None;
  attributes.event_mask = kWindowEventMask;
  // Override-redirect makes the server map and place a popup without consulting the window
  // manager.
  attributes.override_redirect = window.popup ? True : False;
  window.xid = XCreateWindow(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             depth, InputOutput, visual,
                             CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask | CWOverrideRedirect,
                             &attributes);
  if (!window.xid) {
    XFreeColormap(display, window.colormap);
    return false;
  }
  window.x = window.reported_x = x;
  window.y = window.reported_y = y;
  window.width = window.reported_width = width;
  window.height = window.reported_height = height;
  return true;
}

// What every window manager reads: class, protocols, owner process, input and initial state, placement.
void SetManagerHints(Display* display, const x11::Atoms& atoms, WindowObject& window) {
  // The hint's fields are non-const char pointers, so the program name is held in a local string
  // that stays alive until XSetClassHint has written the property.
  XClassHint class_hint;
  std::string program = program_invocation_short_name ? program_invocation_short_name : window.class_name;
  class_hint.res_name = program.data();
  class_hint.res_class = window.class_name.data();
  XSetClassHint(display, window.xid, &class_hint);

  // WM_DELETE_WINDOW makes a manager send a message when the user closes the window, where it
  // would otherwise cut off the client's connection. The ping protocol lets it notice a program
  // that has stopped answering.
  Atom protocols[] = {atoms.wm_delete_window, atoms.net_wm_ping};
  XSetWMProtocols(display, window.xid, protocols, 2);

  // The process id must be a long: Xlib reads a whole long for a format-32 item, which would run
  // past a 4-byte pid_t on 64-bit systems.
  long pid = static_cast<long>(getpid());
  XChangeProperty(display, window.xid, atoms.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);

  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  XSetWMHints(display, window.xid, &wm_hints);

  // The position is the client area's: the frame goes around it.
  XSizeHints size_hints{};
  // USPosition and USSize present the geometry as the user's choice, so managers tend to honour it
  // instead of placing the window themselves.
  size_hints.flags = USPosition | USSize | PWinGravity;
  size_hints.x = window.x;
  size_hints.y = window.y;
  size_hints.width = window.width;
  size_hints.height = window.height;
  size_hints.win_gravity = StaticGravity;
  XSetWMNormalHints(display, window.xid, &size_hints);
}

// The window's kind as EWMH types and states: popup menu, utility, dialog (modal over its owner) or normal.
void SetKindProperties(Display* display, const x11::Atoms& atoms, WindowObject& window, uint32_t ex_style,
                       const WindowObject* owner) {
  // The order of the tests decides when styles overlap: popup beats tool window, which beats
  // dialog. A window with both WS_EX_TOOLWINDOW and WS_EX_DLGMODALFRAME becomes a utility window
  // and is therefore not modal, even with an owner.
  Atom type = atoms.net_wm_window_type_normal;
  if (window.popup) {
    type = atoms.net_wm_window_type_popup_menu;
  } else if (ex_style & WS_EX_TOOLWINDOW) {
    type = atoms.net_wm_window_type_utility;
  } else if (ex_style & WS_EX_DLGMODALFRAME) {
    type = atoms.net_wm_window_type_dialog;
  }
  SetAtomProperty(display, window.xid, atoms.net_wm_window_type, {type});

  std::vector<Atom> states;
  if (owner) {
    XSetTransientForHint(display, window.xid, owner->xid);
    if (type == atoms.net_wm_window_type_dialog) states.push_back(atoms.net_wm_state_modal);
  }
  if (ex_style & WS_EX_TOOLWINDOW) states.push_back(atoms.net_wm_state_skip_taskbar);
  // This replaces the whole state list, so it belongs before the window is first shown;
  // CreateWindowEx calls ShowWindow only afterwards.
  if (!states.empty()) SetAtomProperty(display, window.xid, atoms.net_wm_state, states);
}

// Writes the title twice: as the older WM_NAME and WM_ICON_NAME, and as UTF-8 in _NET_WM_NAME,
// which current managers prefer. The null arguments leave the size, input and class hints from
// SetManagerHints as they are.
void SetTitleProperties(Display* display, const x11::Atoms& atoms, ::Window xid, const std::string& title) {
  Xutf8SetWMProperties(display, xid, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
  XChangeProperty(display, xid, atoms.net_wm_name, atoms.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

}  // namespace

namespace x11 {

void CreateInputContext(Display* display, XIM input_method, WindowObject& window) {
  if (!input_method) return;
  window.input_context = XCreateIC(input_method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                   window.xid, XNFocusWindow, window.xid, nullptr);
  // A failed creation leaves the context null, and DestroyWindow tests for that before freeing it.
  if (!window.input_context) return;
  long filter = 0;
  // XGetICValues returns null on success. The input method may need events outside the base mask,
  // and the selection is changed only if it does: a filter of KeyPressMask alone adds nothing.
  if (!XGetICValues(window.input_context, XNFilterEvents, &filter, nullptr) && (filter & ~kWindowEventMask)) {
    // XSelectInput replaces this client's earlier selection, so the base mask has to be combined
    // with the extra bits or the window would stop receiving its usual events.
    XSelectInput(display, window.xid, kWindowEventMask | filter);
  }
}

}  // namespace x11

HWND CreateWindowEx(uint32_t ex_style, const std::string& class_name, const std::string& title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent) {
  WNDCLASSEX window_class;
  if (!FindClass(class_name, &window_class)) {
    LogPlatformError("[CreateWindowEx] Class \"%s\" is not registered.", class_name.c_str());
    return nullptr;
  }
  x11::ThreadState& state = x11::Current();
  Display* display = state.Connection();
  if (!display) {
    LogPlatformError("[CreateWindowEx] No display.");
    return nullptr;
  }

  auto window = std::make_shared<WindowObject>();
  window->thread_id = GetCurrentThreadId();
  // The window shares its creator's queue, which is how PostTo finds the right thread later.
  window->queue = state.queue;
  window->proc = window_class.lpfnWndProc;
  window->class_style = window_class.style;
  window->class_name = class_name;
  window->style = style;
  window->ex_style = ex_style;
  // The comparison is with the full WS_CAPTION mask, so a style carrying only some of its bits
  // does not count as captioned and WS_POPUP still makes a popup.
  window->popup = (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
  // A parent handle that is no longer live yields an unowned window, not a failure. The shared
  // pointer keeps the owner object valid until its X id has been read for the transient hint.
  std::shared_ptr<WindowObject> owner = Acquire(parent);
  window->parent = owner ? parent : nullptr;

  // CreateXWindow uses its numbers unchecked, so the same limits as in MoveResize are applied
  // here.
  if (!CreateXWindow(display, *window, std::clamp(x, -kMaxExtent, kMaxExtent), std::clamp(y, -kMaxExtent, kMaxExtent),
                     std::clamp(width, 1, kMaxExtent), std::clamp(height, 1, kMaxExtent))) {
    LogPlatformError("[CreateWindowEx] XCreateWindow failed.");
    return nullptr;
  }
  SetManagerHints(display, state.atoms(), *window);
  SetKindProperties(display, state.atoms(), *window, ex_style, owner.get());
  SetTitleProperties(display, state.atoms(), window->xid, title);

  // The handle is the object's own address, so it means something only as long as the object is
  // registered.
  HWND hwnd = window.get();
  state.windows[window->xid] = hwnd;
  x11::RegisterWindow(window);
  // Showing comes after registration, because ShowWindow looks the handle up with Acquire and
  // would do nothing for an unregistered window.
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  XFlush(display);
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  if (!OwnedByCaller(*window)) {
    LogPlatformError("[DestroyWindow] Only the owning thread destroys a window.");
    return false;
  }
  x11::ThreadState& state = x11::Current();
  Display* display = state.ConnectionIfOpen();
  // Capture and a running frame drag both refer to this handle, so they are ended while the window
  // still exists on the server.
  if (state.capture == hwnd) x11::ReleaseCaptureOf(state);
  if (state.dragging && state.drag.hwnd == hwnd) x11::EndFrameDrag(state);
  state.ForgetWindow(hwnd);
  state.windows.erase(window->xid);
  // Without an open connection the X calls are skipped, but the bookkeeping before and after still
  // runs.
  if (display) {
    // The input context names the window as its client, so it goes first; the colormap goes after
    // the window that uses it.
    if (window->input_context) XDestroyIC(window->input_context);
    XDestroyWindow(display, window->xid);
    XFreeColormap(display, window->colormap);
    if (window->gl_connection) x11::ForgetDrawnSize(window->xid);
    XFlush(display);
  }
  window->visible = false;
  // From here Acquire fails for this handle. The object itself lasts at least until the local
  // shared pointer goes, so callers such as DefWindowProc that hold their own may finish normally.
  x11::UnregisterWindow(hwnd);
  return true;
}

bool IsWindow(HWND hwnd) { return Acquire(hwnd) != nullptr; }

uint32_t GetWindowThreadId(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  return window ? window->thread_id : 0;
}

bool ShowWindow(HWND hwnd, int command) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  Display* display = CallerConnection();
  if (!display) return false;
  x11::ThreadState& caller = x11::Current();
  // Read before the switch, whose cases change the flag, since the answer concerns the state
  // before the call.
  bool was_visible = window->visible;
  switch (command) {
    case SW_HIDE:
      window->visible = false;
      Unmap(display, *window, true);
      break;
    case SW_SHOWMAXIMIZED:
      if (window->iconic && !caller.HasWindowManager()) window->iconic = false;
      Maximize(display, *window, true);
      Map(display, *window, true);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (caller.HasWindowManager()) {
        window->visible = true;
        XIconifyWindow(display, window->xid, DefaultScreen(display));
      } else if (!window->iconic) {
        // Nobody keeps icons: an iconic window is unmapped and told so.
        window->iconic = true;
        Unmap(display, *window, false);
        PostTo(*window, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      break;
    case SW_RESTORE:
      // Restoring from iconic goes back to the state before minimizing. A maximized window comes
      // back maximized and reports SIZE_MAXIMIZED; a second SW_RESTORE then finds it zoomed but
      // not iconic and returns it to its saved rectangle.
      if (window->iconic) {
        if (!caller.HasWindowManager()) {
          window->iconic = false;
          PostTo(*window, WM_SIZE, window->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(window->width, window->height));
        }
      } else if (window->zoomed) {
        Maximize(display, *window, false);
      }
      Map(display, *window, true);
      break;
    case SW_SHOWNORMAL:
      if (window->zoomed) Maximize(display, *window, false);
      if (window->iconic && !caller.HasWindowManager()) window->iconic = false;
      Map(display, *window, true);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      Map(display, *window, false);
      break;
    case SW_SHOW:
    default:
      Map(display, *window, true);
      break;
  }
  XFlush(display);
  return was_visible;
}

bool SetWindowPos(HWND hwnd, HWND insert_after, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  Display* display = CallerConnection();
  if (!display) return false;
  // Position and size go out as one request, with the half to be kept filled from the cache.
  // SWP_NOSIZE with 10,20 on an 800x600 window sends 10, 20, 800, 600.
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    int32_t nx = (flags & SWP_NOMOVE) ? window->x.load() : x;
    int32_t ny = (flags & SWP_NOMOVE) ? window->y.load() : y;
    int32_t nw = (flags & SWP_NOSIZE) ? window->width.load() : width;
    int32_t nh = (flags & SWP_NOSIZE) ? window->height.load() : height;
    MoveResize(display, *window, nx, ny, nw, nh);
  }
  // Hiding wins when both the hide and show flags are given.
  if (flags & SWP_HIDEWINDOW) {
    window->visible = false;
    Unmap(display, *window, true);
  } else if (flags & SWP_SHOWWINDOW) {
    Map(display, *window, !(flags & SWP_NOACTIVATE));
  }
  if (!(flags & SWP_NOZORDER)) {
    XRaiseWindow(display, window->xid);
    KeepOwnedAbove(display, hwnd);
  }
  XFlush(display);
  return true;
}

// With neither a show nor a hide flag passed on, a hidden window stays hidden, and SWP_NOZORDER
// leaves the stacking alone. The repaint is requested only after the move has succeeded.
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return false;
  if (repaint) InvalidateRect(hwnd, nullptr, false);
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || !rect) return false;
  *rect = {0, 0, window->width, window->height};
  return true;
}

// Right and bottom are exclusive: a window at 100,50 sized 800x600 answers {100, 50, 900, 650},
// while GetClientRect answers {0, 0, 800, 600}.
bool GetWindowRect(HWND hwnd, RECT* rect) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || !rect) return false;
  int32_t x = window->x, y = window->y;
  *rect = {x, y, x + window->width, y + window->height};
  return true;
}

// Adds the cached client origin: point 5,7 in a window at 100,50 becomes 105,57. ScreenToClient
// subtracts the same values.
bool ClientToScreen(HWND hwnd, POINT* point) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || !point) return false;
  point->x += window->x;
  point->y += window->y;
  return true;
}

bool ScreenToClient(HWND hwnd, POINT* point) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || !point) return false;
  point->x -= window->x;
  point->y -= window->y;
  return true;
}

// Popups are refused, as they are not managed and Map does not give them the keyboard either.
bool SetForegroundWindow(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || window->popup) return false;
  x11::ThreadState& caller = x11::Current();
  Display* display = caller.Connection();
  if (!display) return false;
  if (caller.HasWindowManager()) {
    // Source 1: a normal application asks.
    x11::SendRootMessage(display, window->xid, caller.atoms().net_active_window, 1, CurrentTime, 0, 0, 0);
  } else {
    XRaiseWindow(display, window->xid);
    KeepOwnedAbove(display, hwnd);
    TakeKeyboard(display, *window);
  }
  XFlush(display);
  return true;
}

HWND SetFocus(HWND hwnd) {
  x11::ThreadState& state = x11::Current();
  // Taken before the request is sent. This function does not write state.focus itself, so GetFocus
  // is not changed directly by the call.
  HWND previous = state.focus;
  Display* display = state.Connection();
  if (!display) return previous;
  if (!hwnd) {
    // With the focus set to None, X discards key events until some window is given the focus.
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
  } else {
    std::shared_ptr<WindowObject> window = Acquire(hwnd);
    if (!window || !OwnedByCaller(*window)) return nullptr;
    TakeKeyboard(display, *window);
  }
  XFlush(display);
  return previous;
}

HWND GetFocus() {
  x11::ThreadState* state = x11::CurrentIfAny();
  return state ? state->focus : nullptr;
}

bool EnableWindow(HWND hwnd, bool enable) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  // No X request is made: this only swaps a flag, so it works from any thread without a display
  // connection.
  return !window->enabled.exchange(enable);
}

bool IsWindowEnabled(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  return window && window->enabled;
}

bool IsWindowVisible(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  return window && window->visible;
}

bool IsZoomed(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  return window && window->zoomed;
}

bool IsIconic(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  return window && window->iconic;
}

bool SetWindowText(HWND hwnd, const std::string& title) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  x11::ThreadState& caller = x11::Current();
  Display* display = caller.Connection();
  if (!display) return false;
  SetTitleProperties(display, caller.atoms(), window->xid, title);
  XFlush(display);
  return true;
}

bool SetWindowIcon(HWND hwnd, int32_t width, int32_t height, const uint32_t* argb) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  // The limit of 1024 a side keeps the property to at most 1024 * 1024 + 2 = 1,048,578 items, so
  // the item count fits an int.
  if (!window || !argb || width <= 0 || height <= 0 || width > 1024 || height > 1024) return false;
  x11::ThreadState& caller = x11::Current();
  Display* display = caller.Connection();
  if (!display) return false;
  // Format-32 properties travel as longs in Xlib.
  std::vector<long> data;
  // The layout is width, height, then the pixels row by row; a 32x32 icon takes 2 + 1024 = 1026
  // items.
  data.reserve(2 + static_cast<size_t>(width) * static_cast<size_t>(height));
  data.push_back(width);
  data.push_back(height);
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) data.push_back(argb[i]);
  XChangeProperty(display, window->xid, caller.atoms().net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  XFlush(display);
  return true;
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  // Zero stands for a dead handle or an unsupported index as well as for a stored zero, so callers
  // can't tell these apart by the result.
  if (!window || index != GWLP_USERDATA) return 0;
  return window->user_data.exchange(value);
}

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || index != GWLP_USERDATA) return 0;
  return window->user_data;
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return 0;
  switch (message) {
    case WM_PAINT:
      // Clears needs_paint, which would otherwise stay set for a procedure that leaves painting to
      // the default.
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_NCHITTEST: {
      // The message carries screen coordinates, so the window origin is subtracted. For a window
      // at 100,50 that is 800 wide, x = 899 gives 799 and is inside, while x = 900 gives 800 and
      // answers HTNOWHERE.
      int32_t x = GET_X_LPARAM(lparam) - window->x, y = GET_Y_LPARAM(lparam) - window->y;
      return (x >= 0 && y >= 0 && x < window->width && y < window->height) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN: {
      int32_t hit = static_cast<int32_t>(wparam);
      // The range test relies on the edge and corner codes being consecutive from HTLEFT to
      // HTBOTTOMRIGHT. The drag lives in the calling thread's state, so the window must belong to
      // that thread.
      if ((hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) && OwnedByCaller(*window)) {
        x11::ThreadState& state = x11::Current();
        // Only while the press that asked for it is still held.
        if (state.nc_press_hit[0] != 0) {
          x11::StartFrameDrag(state, hwnd, hit, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        }
      }
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<int32_t>(wparam) == HTCAPTION) ShowWindow(hwnd, window->zoomed ? SW_RESTORE : SW_MAXIMIZE);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_NCACTIVATE:
      return 1;
    default:
      return 0;
  }
}

bool ValidateRect(HWND hwnd, const RECT*) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window || !OwnedByCaller(*window)) return false;
  window->needs_paint = false;
  return true;
}

bool InvalidateRect(HWND hwnd, const RECT*, bool) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  if (OwnedByCaller(*window)) {
    // The owner's case is only a flag, so repeated calls before the next paint merge into one.
    window->needs_paint = true;
  } else {
    // The owner learns of it through an exposure of its own window.
    Display* display = CallerConnection();
    if (!display) return false;
    // Zero width and height mean up to the far edges, and True asks for Expose events. As the
    // window has no background, its contents stay as they are.
    XClearArea(display, window->xid, 0, 0, 0, 0, True);
    XFlush(display);
  }
  return true;
}

bool AdjustWindowRectEx(RECT* rect, uint32_t, bool, uint32_t) { return rect != nullptr; }

bool ExtendFrameIntoClientArea(HWND hwnd) {
  std::shared_ptr<WindowObject> window = Acquire(hwnd);
  if (!window) return false;
  x11::ThreadState& caller = x11::Current();
  Display* display = caller.Connection();
  if (!display) return false;
  window->custom_frame = true;
  // _MOTIF_WM_HINTS: flags = decorations given, decorations = none.
  long hints[5] = {2, 0, 0, 0, 0};
  // By Motif convention the property's type is the same atom as its name, and its value is five
  // items, passed as longs.
  XChangeProperty(display, window->xid, caller.atoms().motif_wm_hints, caller.atoms().motif_wm_hints, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(display);
  return true;
}

}  // namespace qel::platform
