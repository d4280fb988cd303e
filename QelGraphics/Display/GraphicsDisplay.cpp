/*
 * Creates a thread's top-level window together with its graphics backend, shows, sizes and
 * presents it, and tears both down. CreateGraphicsDisplay makes the object, whose constructor
 * claims the thread's display slot; CreateDisplayWindow then makes the window and asks the factory
 * registered for the interface for a backend. Factories, icon pictures, the failure text and the
 * active popup are shared by the whole process, so they sit behind atomics or mutexes. A factory
 * has to be registered before a display is created, or that display gets a window without device
 * or engine.
 */
#include "QelGraphics/Display/GraphicsDisplay.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "QelCore/NThread.h"
#include "QelCore/NUniqueIndex.h"
#include "QelCore/OutputDevice.h"
#include "QelPlatform/CriticalSection.h"
#include "QelPlatform/GlContext.h"
#include "QelPlatform/MessageBox.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowInput.h"
#include "QelPlatform/WindowMonitor.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Display/DisplayState.h"
#include "QelGraphics/Display/DropTarget.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

using namespace platform;

namespace {

// Indexed by interface number, 0 to 2; null means that no factory was registered. The entries are
// atomic because displays are created on several threads.
std::array<std::atomic<DisplayBackendFactory>, 3> g_backend_factories{};

// Window creation is serialised across threads.
platform::CriticalSection& WindowCreationLock() {
  static platform::CriticalSection lock;
  return lock;
}

struct KindStyles {
  uint32_t ex_style;
  uint32_t style;
};

// A custom frame with a parent becomes a popup-style window without the taskbar style, while one
// without a parent gets it. Kind 0 and unknown numbers take the default.
KindStyles StylesOfKind(int kind, bool has_parent) {
  switch (kind) {
    case GraphicsDisplay::kKindModalDialog: return {WS_EX_DLGMODALFRAME, WS_OVERLAPPEDWINDOW};
    case GraphicsDisplay::kKindDialog: return {WS_EX_DLGMODALFRAME, WS_CAPTION | WS_SYSMENU};
    case GraphicsDisplay::kKindToolWindow: return {WS_EX_TOOLWINDOW, WS_CAPTION};
    case GraphicsDisplay::kKindCustomFrame:
      return {has_parent ? 0u : WS_EX_APPWINDOW, has_parent ? (WS_OVERLAPPEDWINDOW | WS_POPUP) : WS_OVERLAPPEDWINDOW};
    case GraphicsDisplay::kKindPopup: return {0, WS_POPUP};
    default: return {WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, WS_OVERLAPPEDWINDOW};
  }
}

struct IconPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> argb;
};

// The mutex covers both the current number and the map, since any thread may set a picture while
// another creates a window.
struct IconResources {
  std::mutex mutex;
  uint32_t current = 0;
  std::map<uint32_t, IconPicture> pictures;
};

IconResources& GetIconResources() {
  static IconResources resources;
  return resources;
}

// Gives a new window the picture of the program's icon number, when there is one.
void ShowProgramIcon(HWND hwnd) {
  IconResources& resources = GetIconResources();
  std::lock_guard lock(resources.mutex);
  auto found = resources.pictures.find(resources.current);
  if (resources.current == 0 || found == resources.pictures.end()) return;
  // This refers into the map, so the lock must last until SetWindowIcon returns; SetIconPicture
  // could otherwise replace the pixels during the call.
  const IconPicture& picture = found->second;
  SetWindowIcon(hwnd, picture.width, picture.height, picture.argb.data());
}

}  // namespace

namespace display_state {

// The popup shown last, or null. ShowWindow sets it for a popup and clears it for any other kind;
// hiding or destroying that popup clears it too.
std::atomic<HWND> active_popup{nullptr};
// Packed x (high) and y (low); starts where no window reports a pointer, so the first move counts.
std::atomic<uint64_t> last_mouse_position{(uint64_t{0x80000000u} << 32) | 0x80000000u};

}  // namespace display_state

// A number outside the table is ignored, and HasDisplayBackendFactory answers false for it.
void SetDisplayBackendFactory(int api, DisplayBackendFactory factory) {
  if (api >= 0 && api < static_cast<int>(g_backend_factories.size())) g_backend_factories[api] = factory;
}

bool HasDisplayBackendFactory(int api) {
  return api >= 0 && api < static_cast<int>(g_backend_factories.size()) && g_backend_factories[api] != nullptr;
}

namespace {
std::mutex g_failure_mutex;
std::string g_failure_detail;
}  // namespace

void SetDisplayFailureDetail(const std::string& detail) {
  std::lock_guard lock(g_failure_mutex);
  g_failure_detail = detail;
}

std::string TakeDisplayFailureDetail() {
  std::lock_guard lock(g_failure_mutex);
  // Reading and emptying happen under one lock, so two callers cannot both receive the same text.
  return std::exchange(g_failure_detail, std::string());
}

// Affects only windows created later, because ShowProgramIcon reads the number once, at creation.
void SetWindowIconResource(uint32_t id) {
  IconResources& resources = GetIconResources();
  std::lock_guard lock(resources.mutex);
  resources.current = id;
}

uint32_t GetWindowIconResource() {
  IconResources& resources = GetIconResources();
  std::lock_guard lock(resources.mutex);
  return resources.current;
}

bool SetIconPicture(uint32_t id, int32_t width, int32_t height, const std::vector<uint32_t>& argb) {
  // Signs are tested before the casts, so a negative size never reaches the product. A 32 x 32
  // picture needs exactly 1024 pixels.
  if (width <= 0 || height <= 0 || width > 256 || height > 256 ||
      argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    LogPrintf(0, "[SetIconPicture] Icon %u: a picture of %d x %d with %zu pixels is refused.", id, width, height,
              argb.size());
    return false;
  }
  IconResources& resources = GetIconResources();
  std::lock_guard lock(resources.mutex);
  // A second picture for the same number replaces the first. One stored under 0 is never shown, as
  // 0 stands for no icon.
  resources.pictures[id] = {width, height, argb};
  return true;
}

GraphicsDisplay::GraphicsDisplay() {
  present_rects_.reserve(kRectanglesPresentedInPlace);
  event_.Reset();
  SetThreadLocalValue(kDisplayThreadSlot, this);
  UniqueIndex& indices = GetUniqueIndexSource();
  // An index of 1 or more gives an id of at least 1024, which is WM_USER, and so stays clear of
  // the system's own messages.
  drag_enter_message_ = indices.GetUniqueIndex() + 1023;
  drag_leave_message_ = indices.GetUniqueIndex() + 1023;
  drop_message_ = indices.GetUniqueIndex() + 1023;
  drag_over_message_ = indices.GetUniqueIndex() + 1023;
  hand_off_message_ = indices.GetUniqueIndex() + 1023;
}

// The order matters: the callback goes first so that messages caused by the teardown reach no
// receiver, then the backend while its window still exists, then the drop target, and the window
// last.
GraphicsDisplay::~GraphicsDisplay() {
  event_callback_ = nullptr;
  callback_user_value_ = nullptr;
  backend_.reset();
  RevokeDropTarget();
  DestroyDisplayWindow();
  if (GetThreadLocalValue(kDisplayThreadSlot) == this) SetThreadLocalValue(kDisplayThreadSlot, nullptr);
}

bool GraphicsDisplay::CreateDisplayWindow(int api, const std::string& title, int32_t width, int32_t height, int kind,
                                          GraphicsDisplay* parent) {
  // An existing window is left alone and counts as success, whatever arguments are passed.
  if (window_created_) return true;
  // Held until the function returns, so the backend factory runs under this lock as well.
  platform::CriticalSectionLock lock(WindowCreationLock());

  api_ = api;
  title_ = title;
  requested_width_ = client_width_ = width;
  requested_height_ = client_height_ = height;
  kind_ = kind;

  KindStyles styles = StylesOfKind(kind, parent != nullptr);
  ex_style_ = styles.ex_style;
  style_ = styles.style;
  custom_frame_ = kind == kKindCustomFrame;
  const std::string& class_name = kind == kKindPopup ? GetDisplayAccessController().GetPopupClassName()
                                                     : GetDisplayAccessController().GetWindowClassName();

  // A custom frame draws its border inside the requested size.
  RECT outer{0, 0, width, height};
  if (custom_frame_) {
    // The frame is taken off here and added again by AdjustWindowRectEx. With a frame of 4 and
    // padding of 4, a width of 800 shrinks to 784 and grows back to 800.
    outer.right -= 2 * (GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER));
    outer.bottom -= 2 * (GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER));
    // WS_CAPTION consists of two bits, so a plain non-zero test would also accept a style with
    // just one of them.
    if ((style_ & WS_CAPTION) == WS_CAPTION) outer.bottom -= GetSystemMetrics(SM_CYCAPTION);
  }
  AdjustWindowRectEx(&outer, style_, false, ex_style_);
  const int32_t outer_width = outer.right - outer.left;
  const int32_t outer_height = outer.bottom - outer.top;

  int32_t x = 0, y = 0;
  RECT parent_rect;
  if (parent && parent->hwnd_ && GetWindowRect(parent->hwnd_, &parent_rect)) {
    // Centred on the parent, even when that leaves the monitor.
    x = parent_rect.left + (parent_rect.right - parent_rect.left - outer_width) / 2;
    // A parent at top 100 and 1000 high with a window 600 high gives 300; a window 1400 high gives
    // -100.
    y = parent_rect.top + (parent_rect.bottom - parent_rect.top - outer_height) / 2;
    // Passed to CreateWindowEx below and used again by SetWindowPosition. It stays null when the
    // parent has no window or its rectangle cannot be read.
    parent_hwnd_ = parent->hwnd_;
  } else {
    MONITORINFO info;
    // The rectangle starts at the origin, so this picks the monitor there or the nearest one. If
    // the query fails, the window goes to 0, 0.
    if (GetMonitorInfo(MonitorFromRect({0, 0, outer_width, outer_height}, MONITOR_DEFAULTTONEAREST), &info)) {
      const RECT& work = info.rcWork;
      x = work.left + (work.right - work.left - outer_width) / 2;
      y = work.top + (work.bottom - work.top - outer_height) / 2;
    }
  }

  hwnd_ = CreateWindowEx(ex_style_, class_name, title_, style_ | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y,
                         outer_width, outer_height, parent_hwnd_);
  if (!hwnd_) {
    platform::MessageBox(nullptr, "Window Creation Error.", "ERROR", MB_ICONERROR);
    if (IsPopup() && display_state::active_popup == hwnd_) display_state::active_popup = nullptr;
    return false;
  }
  // From here on the window's user data leads back to this display.
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  ShowProgramIcon(hwnd_);
  if (custom_frame_) ExtendFrameIntoClientArea(hwnd_);
  // A popup must not take activation or focus from the window it belongs to; ShowWindow and
  // SetWindowPosition keep to the same rule.
  if (kind != kKindPopup) {
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
  }
  // Set before the factory runs: when the factory fails, the destructor relies on this flag to
  // destroy the window.
  window_created_ = true;
  RegisterDropTarget();

  if (api_ >= 0 && api_ < static_cast<int>(g_backend_factories.size())) {
    // A missing factory is no error and leaves backend_ null, while a factory that returns null
    // makes the creation fail with the window still open. CreateGraphicsDisplay then deletes the
    // display.
    if (DisplayBackendFactory factory = g_backend_factories[api_]) {
      backend_ = factory(*this);
      if (!backend_) {
        LogPrintf(0, "[GraphicsDisplay::CreateDisplayWindow] The device of graphics interface %d cannot be made.", api_);
        return false;
      }
    }
  }
  return true;
}

void GraphicsDisplay::DestroyDisplayWindow() {
  if (IsPopup() && hwnd_ && display_state::active_popup == hwnd_) display_state::active_popup = nullptr;
  if (window_created_ && hwnd_) {
    if (!DestroyWindow(hwnd_)) platform::MessageBox(nullptr, "Window (HWND) release failed.", "Error", MB_OK);
  }
  // Cleared even when DestroyWindow failed, so a second call does nothing.
  hwnd_ = nullptr;
  window_created_ = false;
}

void GraphicsDisplay::SwapBuffer(bool present) {
  if (minimized_ || !present || !hwnd_) return;
  // A full swap leaves the back buffer undefined, so the next frame has to be drawn whole.
  back_buffer_kept_ = false;
  if (IsOpenGL()) {
    platform::SwapBuffers(hwnd_);
  } else if (backend_) {
    backend_->Present();
  }
}

void GraphicsDisplay::PresentRectangles(const DisplayRect* rects, size_t count) {
  if (minimized_ || !hwnd_) return;
  // The platform answers false, having presented nothing, where the window cannot: a whole swap then.
  if (IsOpenGL()) {
    // Kept from frame to frame: no allocation a present.
    present_rects_.clear();
    for (size_t i = 0; i < count; ++i) {
      const DisplayRect& r = rects[i];
      // Turns position and size into edges. The sum is made in 64 bits and capped: x 2147483000
      // with width 1000 would overflow 32 bits and becomes 2147483647.
      present_rects_.push_back({r.x, r.y, static_cast<int32_t>(std::min<int64_t>(int64_t{r.x} + r.width, INT32_MAX)),
                                static_cast<int32_t>(std::min<int64_t>(int64_t{r.y} + r.height, INT32_MAX))});
    }
    bool kept = false;
    if (platform::PresentRectangles(hwnd_, present_rects_.data(), present_rects_.size(), &kept)) {
      // The platform reports whether the pixels survived; BackBufferKept passes that on to whoever
      // draws the next frame.
      back_buffer_kept_ = kept;
      return;
    }
  }
  SwapBuffer(true);
}

bool GraphicsDisplay::DrawFrame(const std::function<void()>& draw) {
  if (backend_) return backend_->DrawFrame(draw);
  // Without a backend nothing can drop the frame, so the drawing runs directly and the answer is
  // true.
  draw();
  return true;
}

bool GraphicsDisplay::WaitForPresented() { return hwnd_ && IsOpenGL() && platform::WaitForPresented(hwnd_); }

void GraphicsDisplay::MakeContextCurrent() {
  if (backend_) backend_->MakeCurrent();
}

void GraphicsDisplay::WaitForGpuIdle() {
  if (backend_) backend_->WaitIdle();
}

GpuDeviceVulkan* GraphicsDisplay::GetGpuDeviceVulkan() const {
  // The interface is compared first, so the cast is tried only on Vulkan; without a backend the
  // device is null and so is the result.
  return api_ == kGraphicsApiVulkan ? dynamic_cast<GpuDeviceVulkan*>(GetGpuDevice()) : nullptr;
}

void GraphicsDisplay::ShowWindow() {
  if (IsPopup()) {
    // Recorded before the window is shown, so that messages handled during the call already find
    // the new popup.
    display_state::active_popup = hwnd_;
    platform::ShowWindow(hwnd_, SW_SHOWNA);
  } else {
    display_state::active_popup = nullptr;
    platform::ShowWindow(hwnd_, SW_SHOW);
  }
}

void GraphicsDisplay::HideWindow() {
  if (IsPopup() && display_state::active_popup == hwnd_) display_state::active_popup = nullptr;
  platform::ShowWindow(hwnd_, SW_HIDE);
}

void GraphicsDisplay::ToggleMaximize() {
  // The flag is up only during the call, for handlers that run inside it. maximized_ is read here
  // but not changed.
  maximize_in_progress_ = true;
  platform::ShowWindow(hwnd_, maximized_ ? SW_RESTORE : SW_SHOWMAXIMIZED);
  maximize_in_progress_ = false;
}

void GraphicsDisplay::MinimizeWindow() { platform::ShowWindow(hwnd_, SW_MINIMIZE); }

void GraphicsDisplay::SetWindowPosition(int32_t x, int32_t y) {
  SetWindowPos(hwnd_, parent_hwnd_, x, y, requested_width_, requested_height_, IsPopup() ? SWP_NOACTIVATE : 0);
}

// Takes a client size and keeps the top left corner. If the frame adds 16 and 39, 800 x 600
// becomes an outer 816 x 639.
void GraphicsDisplay::SetWindowSize(int32_t width, int32_t height) {
  RECT window;
  if (!GetWindowRect(hwnd_, &window)) return;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, style_, false, ex_style_);
  MoveWindow(hwnd_, window.left, window.top, outer.right - outer.left, outer.bottom - outer.top, true);
}

// Overwrites the requested size too, so both pairs follow the real window; when the query fails,
// both keep their old values.
void GraphicsDisplay::ReadClientSize() {
  RECT client;
  if (!GetClientRect(hwnd_, &client)) return;
  requested_width_ = client_width_ = client.right - client.left;
  requested_height_ = client_height_ = client.bottom - client.top;
}

void GraphicsDisplay::SetViewportSize(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!window_created_) return;
  // Remembered even when there is no engine to receive the viewport; the client size stays as it
  // is.
  requested_width_ = width;
  requested_height_ = height;
  if (GraphicsEngine* engine = GetGraphicsEngine()) {
    engine->SetViewport(x, y, width, height);
    engine->SetScissor(0, 0, width, height);
  }
}

DisplayRect GraphicsDisplay::GetClientRectangle() const {
  // While maximizing, the stored size is returned without asking the window and without taking off
  // the insets.
  if (maximizing_) return {0, 0, client_width_, client_height_};
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The inset comes off both sides: 800 with an inset of 8 gives 784. A window smaller than its
  // insets yields 0, not a negative size.
  return {client.left, client.top, std::max(0, client.right - client.left - 2 * inset_x_),
          std::max(0, client.bottom - client.top - 2 * inset_y_)};
}

void GraphicsDisplay::SetEventCallback(EventCallback callback, void* user_value) {
  event_callback_ = callback;
  callback_user_value_ = user_value;
}

void GraphicsDisplay::PostQuit() { PostQuitMessage(0); }

void GraphicsDisplay::SetCustomFrameRect(FrameRect which, int32_t x, int32_t y, int32_t width, int32_t height) {
  int index = static_cast<int>(which);
  if (index >= 0 && index < static_cast<int>(FrameRect::kCount)) frame_rects_[index] = {x, y, width, height};
}

DisplayRect GraphicsDisplay::GetCustomFrameRect(FrameRect which) const {
  int index = static_cast<int>(which);
  // A value out of range gives an empty rectangle, which contains no point.
  return (index >= 0 && index < static_cast<int>(FrameRect::kCount)) ? frame_rects_[index] : DisplayRect{};
}

void GraphicsDisplay::GetWindowSize(int32_t* width, int32_t* height) const {
  if (width) *width = client_width_;
  if (height) *height = client_height_;
}

platform::POINT GraphicsDisplay::GetMouseClientPosition() const {
  POINT point;
  GetCursorPos(&point);
  // The cursor arrives in screen coordinates; left of or above the client area the result is
  // negative.
  ScreenToClient(hwnd_, &point);
  return point;
}

bool GraphicsDisplay::IsWindowVisible() const { return platform::IsWindowVisible(hwnd_); }

DisplayAccessController::DisplayAccessController() {
  for (const std::string* name : {&window_class_name_, &popup_class_name_}) {
    WNDCLASSEX window_class;
    // CS_DBLCLKS is needed for double-click messages, and CS_OWNDC gives each window a device
    // context of its own.
    window_class.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = GraphicsDisplay::DisplayWindowProc;
    window_class.cursor_id = IDC_ARROW;
    window_class.lpszClassName = *name;
    if (!RegisterClassEx(window_class)) {
      // A failed registration is only logged here; it shows up later, when CreateWindowEx cannot
      // find the class.
      LogPrintf(0, "[DisplayAccessController::DisplayAccessController] Failed to register window class %s.",
                name->c_str());
    }
  }
}

DisplayAccessController::~DisplayAccessController() {
  UnregisterClass(popup_class_name_);
  UnregisterClass(window_class_name_);
}

DisplayAccessController& GetDisplayAccessController() {
  static DisplayAccessController controller;
  return controller;
}

GraphicsDisplay* DisplayAccessController::CreateGraphicsDisplay(int api, const std::string& title, int32_t width,
                                                                int32_t height, int kind, GraphicsDisplay* parent) {
  // Has to come before the constructor, which would overwrite the slot of the display that this
  // thread already has.
  if (GetThreadGraphicsDisplay()) {
    LogPrintf(0, "[DisplayAccessController::CreateGraphicsDisplay] This thread has a display already.");
    return nullptr;
  }
  auto* display = new GraphicsDisplay;
  if (api < kGraphicsApiD3D12 || api > kGraphicsApiVulkan) {
    LogPrintf(1, "[DisplayAccessController::CreateGraphicsDisplay] Unknown graphics interface %d.", api);
    delete display;
    return nullptr;
  }
  if (!display->CreateDisplayWindow(api, title, width, height, kind, parent)) {
    // Deleting also clears the thread's slot, so the thread may try again, for instance with
    // another interface.
    delete display;
    return nullptr;
  }
  // The controller keeps no pointer of its own to the display, so its lifetime is up to the
  // caller.
  return display;
}

GraphicsDisplay* DisplayAccessController::CreateGraphicsDisplayD3D(const std::string& title, int32_t width,
                                                                   int32_t height, int kind, GraphicsDisplay* parent) {
  return CreateGraphicsDisplay(kGraphicsApiD3D12, title, width, height, kind, parent);
}

GraphicsDisplay* DisplayAccessController::CreateGraphicsDisplayOpenGL(const std::string& title, int32_t width,
                                                                      int32_t height, int kind,
                                                                      GraphicsDisplay* parent) {
  return CreateGraphicsDisplay(kGraphicsApiOpenGL, title, width, height, kind, parent);
}

GraphicsDisplay* DisplayAccessController::CreateGraphicsDisplayVulkan(const std::string& title, int32_t width,
                                                                      int32_t height, int kind,
                                                                      GraphicsDisplay* parent) {
  return CreateGraphicsDisplay(kGraphicsApiVulkan, title, width, height, kind, parent);
}

}  // namespace qel
