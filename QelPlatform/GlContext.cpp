#include "QelPlatform/GlContext.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Internal/X11Thread.h"

#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#define GLX_CONTEXT_FLAGS_ARB 0x2094
#define GLX_CONTEXT_DEBUG_BIT_ARB 0x0001
#endif
#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#define GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB 0x00000002
#endif

namespace qel::platform {

struct GlContextObject {
  GLXContext context = nullptr;
  Display* display = nullptr;
  uint32_t thread_id = 0;
};

namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);
using CopySubBufferMesa = void (*)(Display*, GLXDrawable, int, int, int, int);

std::atomic<uint64_t> g_swap_count{0};
std::atomic<bool> g_rectangles_allowed{true};

bool HasExtension(Display* display, const char* name) {
  const char* all = glXQueryExtensionsString(display, DefaultScreen(display));
  if (!all) return false;
  size_t length = strlen(name);
  for (const char* p = strstr(all, name); p; p = strstr(p + 1, name)) {
    if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  }
  return false;
}

std::shared_ptr<WindowObject> OwnWindow(HWND hwnd, const char* caller) {
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  if (!window || window->thread_id != GetCurrentThreadId()) {
    LogPlatformError("[%s] Not a window of the calling thread.", caller);
    return nullptr;
  }
  return window;
}

// A window is made, shown and sized through its thread's connection and drawn through the OpenGL one, and a
// server keeps the order of requests only within a connection: what the thread asked (the window made, a
// map, a new size) is waited for before a frame reaches the window. Nothing asked, no round trip.
void FinishOwnRequests() {
  Display* own = x11::Current().ConnectionIfOpen();
  if (own && XNextRequest(own) - 1 > LastKnownRequestProcessed(own)) XSync(own, False);
}

// GLX keeps the windows it draws into in one table per connection, which a swap reads (and reorders) with no
// lock of its own: binding and presenting take turns across the threads.
std::mutex& DrawableLock() {
  static std::mutex lock;
  return lock;
}

// The windows given a swap interval other than 0, guarded by DrawableLock: a copy of rectangles would not
// wait for the vertical blank they asked for.
std::vector<::Window>& WindowsWithInterval() {
  static auto* windows = new std::vector<::Window>;  // outlives every thread's teardown
  return *windows;
}

bool HasInterval(::Window xid) {
  const std::vector<::Window>& windows = WindowsWithInterval();
  return std::find(windows.begin(), windows.end(), xid) != windows.end();
}

void NoteInterval(::Window xid, int interval) {
  std::vector<::Window>& windows = WindowsWithInterval();
  windows.erase(std::remove(windows.begin(), windows.end(), xid), windows.end());
  if (interval != 0) windows.push_back(xid);
}

// The size the windows' back buffers were last presented at, guarded by DrawableLock; the windows presented
// most recently, so that the list stays short (a window dropped from it only swaps once more). Answers
// whether the window's size differs (a window not listed counts as new).
struct DrawnSize {
  ::Window xid;
  unsigned width, height;
};

std::vector<DrawnSize>& DrawnSizes() {
  static auto* sizes = new std::vector<DrawnSize>;  // outlives every thread's teardown
  return *sizes;
}

bool NoteDrawnSize(::Window xid, unsigned width, unsigned height) {
  std::vector<DrawnSize>& sizes = DrawnSizes();
  for (DrawnSize& size : sizes) {
    if (size.xid != xid) continue;
    const bool changed = size.width != width || size.height != height;
    size.width = width;
    size.height = height;
    return changed;
  }
  constexpr size_t kMostWindows = 64;
  if (sizes.size() >= kMostWindows) sizes.erase(sizes.begin());
  sizes.push_back({xid, width, height});
  return true;
}

CopySubBufferMesa FindCopySubBuffer(Display* display) {
  if (!g_rectangles_allowed.load(std::memory_order_relaxed)) return nullptr;
  if (!HasExtension(display, "GLX_MESA_copy_sub_buffer")) return nullptr;
  return reinterpret_cast<CopySubBufferMesa>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}

}  // namespace

namespace x11 {
namespace {

// The OpenGL connection to one server, kept for the process: what GLX sets up for it lives as long.
struct GlConnection {
  std::string name;  // the server, as the connections to it name it
  Display* display = nullptr;
  GLXFBConfig config = nullptr;
  VisualID visual = 0;
};

std::mutex g_gl_connections_lock;
std::atomic<uint64_t> g_configs_chosen{0};

std::vector<GlConnection*>& GlConnections() {
  static auto* connections = new std::vector<GlConnection*>;  // outlives every thread's teardown
  return *connections;
}

GLXFBConfig ChooseFbConfig(Display* display, VisualID* visual_out) {
  int error_base = 0, event_base = 0;
  if (!glXQueryExtension(display, &error_base, &event_base)) return nullptr;
  static const int kAttributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                    GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8,
                                    GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24,
                                    GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), kAttributes, &count);
  g_configs_chosen.fetch_add(1, std::memory_order_relaxed);
  if (!configs) return nullptr;
  GLXFBConfig chosen = nullptr;
  // A 24-bit visual matches the root window; a 32-bit one would need a compositor to look right.
  for (int pass = 0; pass < 2 && !chosen; ++pass) {
    for (int i = 0; i < count; ++i) {
      XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
      if (!info) continue;
      if (pass == 1 || info->depth == 24) {
        chosen = configs[i];
        *visual_out = info->visualid;
      }
      XFree(info);
      if (chosen) break;
    }
  }
  XFree(configs);
  return chosen;
}

// The connection for the server `display` talks to, opened and set up by the first window on that server. A
// server without GLX keeps its connection too, so that its windows do not ask again.
const GlConnection* FindGlConnection(Display* display) {
  const char* name = DisplayString(display);
  std::lock_guard lock(g_gl_connections_lock);
  for (const GlConnection* connection : GlConnections()) {
    if (connection->name == name) return connection;
  }
  Display* opened = XOpenDisplay(name);
  // As with a thread's own connection: a busy server can refuse one while its listen queue is full.
  for (int attempt = 0; !opened && attempt < 5; ++attempt) {
    usleep(20000);
    opened = XOpenDisplay(name);
  }
  if (!opened) {
    LogPlatformError("[X11] Cannot open an OpenGL connection to \"%s\".", name);
    return nullptr;
  }
  auto* connection = new GlConnection;
  connection->name = name;
  connection->display = opened;
  connection->config = ChooseFbConfig(opened, &connection->visual);
  GlConnections().push_back(connection);
  return connection;
}

}  // namespace

void ForgetDrawnSize(::Window xid) {
  std::lock_guard lock(DrawableLock());
  std::vector<DrawnSize>& sizes = DrawnSizes();
  sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [xid](const DrawnSize& s) { return s.xid == xid; }),
              sizes.end());
}

bool FindWindowGl(Display* display, WindowGl* found) {
  *found = WindowGl();
  const GlConnection* connection = FindGlConnection(display);
  if (!connection || !connection->config) return false;
  XVisualInfo wanted{};
  wanted.visualid = connection->visual;
  wanted.screen = DefaultScreen(display);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
  if (!info) return false;
  found->visual = info->visual;
  found->depth = info->depth;
  found->config = connection->config;
  found->connection = connection->display;
  XFree(info);
  return true;
}

}  // namespace x11

HGLRC CreateGlContext(HWND hwnd, int major, int minor, bool core_profile, bool debug) {
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "CreateGlContext");
  if (!window) return nullptr;
  Display* display = window->gl_connection;
  if (!display || !window->fb_config) {
    LogPlatformError("[CreateGlContext] The window has no OpenGL configuration.");
    return nullptr;
  }
  // Other threads' windows neither bind nor present meanwhile: an error their requests met on the shared
  // connection would otherwise land in this thread's trap and pass for a refused version.
  std::lock_guard lock(DrawableLock());
  GLXContext context = nullptr;
  auto create = reinterpret_cast<CreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (create && HasExtension(display, "GLX_ARB_create_context")) {
    struct Version {
      int major, minor;
    };
    static const Version kNewestFirst[] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0},
                                           {3, 3}, {3, 2}, {3, 1}, {3, 0}};
    auto attempt = [&](int want_major, int want_minor) {
      bool profile = want_major > 3 || (want_major == 3 && want_minor >= 2);
      int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                          want_major,
                          GLX_CONTEXT_MINOR_VERSION_ARB,
                          want_minor,
                          GLX_CONTEXT_FLAGS_ARB,
                          debug ? GLX_CONTEXT_DEBUG_BIT_ARB : 0,
                          profile ? GLX_CONTEXT_PROFILE_MASK_ARB : 0,
                          core_profile ? GLX_CONTEXT_CORE_PROFILE_BIT_ARB : GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
                          None};
      // A version the driver lacks is answered with an X error; expected here, so not reported.
      x11::ErrorTrap trap(display);
      GLXContext made = create(display, window->fb_config, nullptr, True, attributes);
      if (trap.Caught() && made) {
        glXDestroyContext(display, made);
        made = nullptr;
      }
      return made;
    };
    if (major >= 0) {
      context = attempt(major, minor);
    } else {
      for (const Version& v : kNewestFirst) {
        if ((context = attempt(v.major, v.minor))) break;
      }
    }
  }
  if (!context && major < 0) {
    context = glXCreateNewContext(display, window->fb_config, GLX_RGBA_TYPE, nullptr, True);
  }
  if (!context) {
    LogPlatformError("[CreateGlContext] No OpenGL %d.%d context can be made.", major, minor);
    return nullptr;
  }
  auto* result = new GlContextObject;
  result->context = context;
  result->display = display;
  result->thread_id = GetCurrentThreadId();
  return result;
}

bool MakeGlContextCurrent(HWND hwnd, HGLRC context) {
  if (!context) {
    Display* display = glXGetCurrentDisplay();
    std::lock_guard lock(DrawableLock());
    return !display || glXMakeCurrent(display, None, nullptr);
  }
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "MakeGlContextCurrent");
  if (!window || context->display != window->gl_connection) return false;
  FinishOwnRequests();
  std::lock_guard lock(DrawableLock());
  return glXMakeCurrent(context->display, window->xid, context->context);
}

bool DeleteGlContext(HGLRC context) {
  if (!context) return false;
  if (context->thread_id != GetCurrentThreadId()) {
    LogPlatformError("[DeleteGlContext] The context belongs to another thread.");
    return false;
  }
  {
    std::lock_guard lock(DrawableLock());
    if (glXGetCurrentContext() == context->context) glXMakeCurrent(context->display, None, nullptr);
    glXDestroyContext(context->display, context->context);
  }
  // Whatever the context sent its window is done before the window's thread can destroy it on its own
  // connection, which would make the server refuse it.
  XSync(context->display, False);
  delete context;
  return true;
}

bool SwapBuffers(HWND hwnd) {
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "SwapBuffers");
  if (!window || !window->gl_connection) return false;
  FinishOwnRequests();
  // The frame is finished first, so that only its copy onto the window waits for other windows.
  glFinish();
  {
    std::lock_guard lock(DrawableLock());
    glXSwapBuffers(window->gl_connection, window->xid);
  }
  g_swap_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool CanPresentRectangles(HWND hwnd) {
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "CanPresentRectangles");
  if (!window || !window->gl_connection || !FindCopySubBuffer(window->gl_connection)) return false;
  std::lock_guard lock(DrawableLock());
  return !HasInterval(window->xid);
}

void AllowPresentingRectangles(bool allowed) { g_rectangles_allowed.store(allowed, std::memory_order_relaxed); }

bool PresentRectangles(HWND hwnd, const RECT* rects, size_t count, bool* kept) {
  if (kept) *kept = false;
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "PresentRectangles");
  if (!window || !window->gl_connection || (count > 0 && !rects)) return false;
  CopySubBufferMesa copy = FindCopySubBuffer(window->gl_connection);
  if (!copy) return false;
  FinishOwnRequests();
  glFinish();
  // The window as the server has it: the window's own record of its size can lag behind while it is resized.
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(window->gl_connection, window->xid, &root, &x, &y, &width, &height, &border, &depth)) return false;
  {
    std::lock_guard lock(DrawableLock());
    if (HasInterval(window->xid)) return false;
    // The driver sizes its back buffer to the window only when it is swapped: a window of a new size is
    // swapped whole once (the back buffer is not kept: the caller draws the next frame in full), never
    // copied past the old edge, which the server refuses.
    if (NoteDrawnSize(window->xid, width, height)) {
      glXSwapBuffers(window->gl_connection, window->xid);
      g_swap_count.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    const int64_t window_width = width;
    const int64_t window_height = height;
    for (size_t i = 0; i < count; ++i) {
      // Cut to the window, whose rows OpenGL counts from the bottom.
      const int64_t left = std::max<int64_t>(rects[i].left, 0);
      const int64_t top = std::max<int64_t>(rects[i].top, 0);
      const int64_t right = std::min<int64_t>(rects[i].right, window_width);
      const int64_t bottom = std::min<int64_t>(rects[i].bottom, window_height);
      if (right <= left || bottom <= top) continue;
      copy(window->gl_connection, window->xid, static_cast<int>(left), static_cast<int>(window_height - bottom),
           static_cast<int>(right - left), static_cast<int>(bottom - top));
    }
  }
  g_swap_count.fetch_add(1, std::memory_order_relaxed);
  if (kept) *kept = true;
  return true;
}

uint64_t GetSwapBuffersCount() { return g_swap_count.load(std::memory_order_relaxed); }

uint64_t GetGlConfigChoiceCount() { return x11::g_configs_chosen.load(std::memory_order_relaxed); }

bool WaitForPresented(HWND hwnd) {
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "WaitForPresented");
  if (!window || !window->gl_connection) return false;
  glFinish();
  // The frames went to the server over the OpenGL connection.
  XSync(window->gl_connection, False);
  return true;
}

bool SetSwapInterval(HWND hwnd, int interval) {
  std::shared_ptr<WindowObject> window = OwnWindow(hwnd, "SetSwapInterval");
  Display* display = window ? window->gl_connection : nullptr;
  if (!display) return false;
  if (HasExtension(display, "GLX_EXT_swap_control")) {
    auto set = reinterpret_cast<SwapIntervalExt>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (set) {
      std::lock_guard lock(DrawableLock());
      set(display, window->xid, interval);
      NoteInterval(window->xid, interval);
      return true;
    }
  }
  if (HasExtension(display, "GLX_MESA_swap_control")) {
    auto set = reinterpret_cast<SwapIntervalMesa>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
    if (set && set(static_cast<unsigned>(interval)) == 0) {
      std::lock_guard lock(DrawableLock());
      NoteInterval(window->xid, interval);
      return true;
    }
  }
  return false;
}

void* GetGlProcAddress(const char* name) {
  if (!name) return nullptr;
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool GetGlContextVersion(int* major, int* minor) {
  if (!glXGetCurrentContext() || !major || !minor) return false;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return version && sscanf(version, "%d.%d", major, minor) == 2;
}

}  // namespace qel::platform
