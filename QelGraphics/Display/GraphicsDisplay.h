#pragma once
// The per-thread host of one top-level window: the window, the device and engine of the thread's
// graphics interface, and the one event record its window procedure fills. Every window thread has one,
// reached through GetThreadGraphicsDisplay. DisplayAccessController registers the toolkit's window classes
// and creates the displays.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelCore/PerformanceTimer.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/WindowTypes.h"

namespace qel {

class GpuDevice;
class GpuDeviceD3D;
class GpuDeviceVulkan;
class GraphicsEngine;
class GraphicsDisplay;
class FileDialog;
class InputArea;
struct DropArea;
struct DisplayDropState;

// Graphics interfaces.
inline constexpr int kGraphicsApiD3D12 = 0;
inline constexpr int kGraphicsApiOpenGL = 1;
inline constexpr int kGraphicsApiVulkan = 2;

// A rectangle as x, y, width, height; a point is inside when x <= px < x + width (the same for y), so an
// empty rectangle holds nothing.
struct DisplayRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool Contains(int32_t px, int32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// What a display asks of the device and engine of its interface. The device layer of each interface
// provides one through SetDisplayBackendFactory; a display of an interface without a factory has neither
// device nor engine.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;  // deletes the engine, then the device
  virtual GpuDevice* GetGpuDevice() = 0;
  virtual GraphicsEngine* GetGraphicsEngine() = 0;
  // Draws a frame; false when it was dropped instead (Direct3D 12: a failing call, one log line a run).
  virtual bool DrawFrame(const std::function<void()>& draw) {
    draw();
    return true;
  }
  // Presents the frame (Direct3D 12 and Vulkan; OpenGL swaps the window's buffers without the device).
  virtual void Present() {}
  virtual void ResizeSwapChain(int32_t width, int32_t height) {}
  virtual void MakeCurrent() {}
  // Returns once the device has finished the work it was given (Direct3D 12 and Vulkan).
  virtual void WaitIdle() {}
};
// Makes the device and then the engine for a display whose window exists, with vertical sync off; null on
// failure.
using DisplayBackendFactory = std::unique_ptr<DisplayBackend> (*)(GraphicsDisplay& display);
void SetDisplayBackendFactory(int api, DisplayBackendFactory factory);
// Whether a device layer has provided the factory of the interface (this build may lack one).
bool HasDisplayBackendFactory(int api);
// Why the last display of the process could not be made, in words for the user (for instance the shader
// that did not compile); a factory sets it, start-up shows it. Taking it empties it.
void SetDisplayFailureDetail(const std::string& detail);
std::string TakeDisplayFailureDetail();

// The program's window icon: the resource number that every window of the toolkit shows (0: none), and
// the pictures by number, 32-bit ARGB rows from the top. A window made while its number has a picture
// shows that picture.
void SetWindowIconResource(uint32_t id);
uint32_t GetWindowIconResource();
// False, with nothing kept, for a picture of no size, larger than 256 x 256 or with the wrong pixel count.
bool SetIconPicture(uint32_t id, int32_t width, int32_t height, const std::vector<uint32_t>& argb);

class GraphicsDisplay {
 public:
  // Window kinds.
  static constexpr int kKindWindow = 0;
  static constexpr int kKindModalDialog = 1;
  static constexpr int kKindDialog = 2;
  static constexpr int kKindToolWindow = 3;
  static constexpr int kKindCustomFrame = 4;
  static constexpr int kKindPopup = 5;

  // The custom frame's hit rectangles, in client coordinates.
  enum class FrameRect {
    kCaption,
    kCaptionButton0,
    kCaptionButton1,
    kCaptionButton2,
    kCaptionClient,  // a further client rectangle inside the caption
    kTopEdge,
    kBottomEdge,
    kLeftEdge,
    kRightEdge,
    kTopLeftCorner,
    kTopRightCorner,
    kBottomLeftCorner,
    kBottomRightCorner,
    kCount,
  };

  using EventCallback = void (*)(const Event& event, void* user_value);

  // Stores itself in the thread's display slot and registers its message ids.
  GraphicsDisplay();
  // Tears down engine, device and window, and clears the thread's display slot.
  ~GraphicsDisplay();
  GraphicsDisplay(const GraphicsDisplay&) = delete;
  GraphicsDisplay& operator=(const GraphicsDisplay&) = delete;

  // Creates the window, then the device and engine of the interface; nothing when the window exists.
  bool CreateDisplayWindow(int api, const std::string& title, int32_t width, int32_t height, int kind,
                           GraphicsDisplay* parent);
  void DestroyDisplayWindow();

  // Takes one message from the thread's queue and turns it into the event record; false when none waited.
  bool PollEvent(Event* event);
  // The window procedure of both toolkit window classes.
  static platform::LRESULT DisplayWindowProc(platform::HWND hwnd, uint32_t message, platform::WPARAM wparam,
                                             platform::LPARAM lparam);

  // Presents the whole frame; the back buffer holds nothing defined afterwards.
  void SwapBuffer(bool present);
  // Presents only these rectangles of the frame (window coordinates) where the window can, keeping the back
  // buffer's pixels for the next frame to build on; swaps the whole frame where it cannot. Up to
  // kRectanglesPresentedInPlace rectangles take nothing from the heap.
  static constexpr size_t kRectanglesPresentedInPlace = 16;
  void PresentRectangles(const DisplayRect* rects, size_t count);
  // Whether the back buffer holds the last frame presented through PresentRectangles, all of it, so that a
  // frame may redraw only what changed and present that (OpenGL, where the driver can copy parts).
  bool BackBufferKept() const { return back_buffer_kept_; }
  // Runs the drawing of a frame; false when the device dropped the frame (nothing to present).
  bool DrawFrame(const std::function<void()>& draw);
  // Returns once the display server holds the frames presented so far (OpenGL; false for the others and
  // without a window). Only for readers of the screen: tests and benchmarks.
  bool WaitForPresented();
  void MakeContextCurrent();
  // Waits until the device has finished its queued work; nothing on OpenGL.
  void WaitForGpuIdle();
  void ShowWindow();
  void HideWindow();
  void ToggleMaximize();
  void MinimizeWindow();
  void SetWindowPosition(int32_t x, int32_t y);
  void SetWindowSize(int32_t width, int32_t height);
  void ReadClientSize();
  void SetViewportSize(int32_t x, int32_t y, int32_t width, int32_t height);
  DisplayRect GetClientRectangle() const;
  void SetEventCallback(EventCallback callback, void* user_value);
  const Event& GetCurrentEvent() const { return event_; }
  void PostQuit();
  std::string GetHandOffText() const { return hand_off_text_; }
  void SetCustomFrameRect(FrameRect which, int32_t x, int32_t y, int32_t width, int32_t height);
  DisplayRect GetCustomFrameRect(FrameRect which) const;

  GpuDevice* GetGpuDevice() const { return backend_ ? backend_->GetGpuDevice() : nullptr; }
  GraphicsEngine* GetGraphicsEngine() const { return backend_ ? backend_->GetGraphicsEngine() : nullptr; }
  // The Vulkan device when the interface is 2, else null.
  GpuDeviceVulkan* GetGpuDeviceVulkan() const;
  // The Direct3D 12 device on interface 0, else null.
  GpuDeviceD3D* GetGpuDeviceD3D() const;
  int GetGraphicsAPI() const { return api_; }
  bool IsOpenGL() const { return api_ == kGraphicsApiOpenGL; }
  PerformanceTimer& GetFrameTimer() { return frame_timer_; }
  int32_t GetWindowWidth() const { return client_width_; }
  int32_t GetWindowHeight() const { return client_height_; }
  void GetWindowSize(int32_t* width, int32_t* height) const;
  platform::POINT GetMouseClientPosition() const;
  bool HasCustomFrame() const { return kind_ == kKindCustomFrame; }
  bool IsPresentPaused() const { return false; }
  bool IsWindowMinimized() const { return minimized_; }
  bool IsWindowMaximized() const { return maximized_; }
  bool IsMaximizing() const { return maximizing_; }
  bool IsWindowVisible() const;
  int32_t GetClientOffsetX() const { return inset_x_; }
  int32_t GetClientOffsetY() const { return inset_y_; }
  int GetWindowKind() const { return kind_; }
  platform::HWND GetWindowHandle() const { return hwnd_; }
  // Message ids of drag-and-drop notices posted to this display's window.
  uint32_t GetDragEnterMessage() const { return drag_enter_message_; }
  uint32_t GetDragLeaveMessage() const { return drag_leave_message_; }
  uint32_t GetDropMessage() const { return drop_message_; }
  uint32_t GetDragOverMessage() const { return drag_over_message_; }
  uint32_t GetHandOffMessage() const { return hand_off_message_; }

  // Drop areas (rectangles in client coordinates with the kind of data they accept) and the last drop's data.
  void AddDropArea(InputArea* area, const DisplayRect& rect, int32_t kind);
  void RemoveDropArea(InputArea* area);
  void SetDropAreaRect(InputArea* area, const DisplayRect& rect);
  void SetDropAreaKind(InputArea* area, int32_t kind);
  bool FindDropAreaAt(platform::POINT screen_point, DropArea* entry);
  int32_t GetDropAreaKindUnderCursor() const;
  void SetDropPosition(platform::POINT screen_point);
  void ClearDropData();
  void SetDroppedText(const std::string& text);
  void AddDroppedFile(const std::string& path);
  void AddDroppedDirectory(const std::string& path);
  std::vector<std::string> GetDroppedFiles() const;
  std::vector<std::string> GetDroppedDirectories() const;
  std::string GetDroppedText() const;
  bool HasDropTarget() const;

  // The system's file and folder dialogs over this display's window.
  bool ShowOpenFileDialog(FileDialog& dialog);
  bool ShowSaveFileDialog(FileDialog& dialog);
  bool ShowFolderDialog(FileDialog& dialog);
  bool ShowBrowseFolderDialog(FileDialog& dialog);

 private:
  void RegisterDropTarget();
  void RevokeDropTarget();
  DisplayDropState& DropState();
  platform::LRESULT WindowProcedure(platform::HWND hwnd, uint32_t message, platform::WPARAM wparam,
                                    platform::LPARAM lparam);
  void HandleSize(platform::WPARAM wparam, platform::LPARAM lparam);
  platform::LRESULT HitTest(platform::HWND hwnd, uint32_t message, platform::WPARAM wparam, platform::LPARAM lparam);
  void HandleCharacter(uint16_t unit, platform::LPARAM lparam);
  void SendAtOnce();
  bool IsPopup() const { return kind_ == kKindPopup; }

  platform::HWND hwnd_ = nullptr;
  platform::HWND parent_hwnd_ = nullptr;
  uint32_t ex_style_ = 0;
  uint32_t style_ = 0;
  std::string title_;
  int32_t requested_width_ = 0;
  int32_t requested_height_ = 0;
  int32_t client_width_ = 0;
  int32_t client_height_ = 0;
  uint32_t drag_enter_message_ = 0;
  uint32_t drag_leave_message_ = 0;
  uint32_t drop_message_ = 0;
  uint32_t drag_over_message_ = 0;
  DisplayRect frame_rects_[static_cast<int>(FrameRect::kCount)];
  bool custom_frame_ = false;
  bool window_created_ = false;
  bool minimized_ = false;
  bool back_buffer_kept_ = false;
  std::vector<platform::RECT> present_rects_;
  bool maximized_ = false;
  bool maximizing_ = false;
  bool maximize_in_progress_ = false;
  Event event_{};
  PerformanceTimer frame_timer_;
  std::unique_ptr<DisplayBackend> backend_;
  int kind_ = 0;
  int32_t inset_x_ = 0;
  int32_t inset_y_ = 0;
  EventCallback event_callback_ = nullptr;
  void* callback_user_value_ = nullptr;
  uint32_t hand_off_message_ = 0;
  // The text of the remote command being dispatched, and those received for the commands still queued:
  // each hand-off keeps its own text however many arrive before the first is dispatched.
  std::string hand_off_text_;
  std::deque<std::string> hand_off_texts_;
  char16_t pending_high_surrogate_ = 0;
  int api_ = kGraphicsApiOpenGL;
  std::unique_ptr<DisplayDropState> drop_state_;
};

class DisplayAccessController {
 public:
  DisplayAccessController();
  // Unregisters the popup class, then the window class.
  ~DisplayAccessController();
  DisplayAccessController(const DisplayAccessController&) = delete;
  DisplayAccessController& operator=(const DisplayAccessController&) = delete;

  // A display with its window for the calling thread; null when the thread has one already, for an
  // unknown interface, or when the window cannot be made.
  GraphicsDisplay* CreateGraphicsDisplay(int api, const std::string& title, int32_t width, int32_t height, int kind,
                                         GraphicsDisplay* parent);
  GraphicsDisplay* CreateGraphicsDisplayD3D(const std::string& title, int32_t width, int32_t height, int kind,
                                            GraphicsDisplay* parent);
  GraphicsDisplay* CreateGraphicsDisplayOpenGL(const std::string& title, int32_t width, int32_t height, int kind,
                                               GraphicsDisplay* parent);
  GraphicsDisplay* CreateGraphicsDisplayVulkan(const std::string& title, int32_t width, int32_t height, int kind,
                                               GraphicsDisplay* parent);

  std::string GetWindowClassName() const { return window_class_name_; }
  std::string GetPopupClassName() const { return popup_class_name_; }

 private:
  std::string window_class_name_ = "brennolt/window_class";
  std::string popup_class_name_ = "brennolt/popup_class";
};

// The process's controller, made (and the classes registered) on first use.
DisplayAccessController& GetDisplayAccessController();

}  // namespace qel
