#pragma once
// What every dialog window shares: a frame object on the main window thread, for the whole run, that makes
// the dialog's window thread on the first Show (through a ChildWindowLauncher) and only hides and shows it
// afterwards; an init function that builds the window's decoration, title band and view on that thread;
// and the frame's named events, through which the dialog's thread asks the main thread to act.
//
// Threads: the frame, its events' handlers and everything it posts run on the main window thread; the
// view, its decoration and its key handler on the dialog's own thread. The dialog's thread reaches the
// main thread only through the DialogLink, which stays valid (and does nothing) once the frame is gone.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel {
class ChildWindowLauncher;
class VLayout;
class Win32ThreadEvent;
class WindowDecoration;
class WindowThread;
}  // namespace qel

namespace dravolith {

class DialogFrame;
class DialogView;
class ImageController;

// How one dialog's window is made: the launcher's title, modality and centring, its size and title band,
// and the names of its events (labels for diagnostics only: each frame's events are its own).
struct DialogFrameValues {
  std::string thread_title;
  bool modal = true;
  bool centred_when_shown_again = true;
  int32_t width = 460;  // at UI scale 1
  int32_t height = 280;
  std::string title_text;
  int32_t content_inset = 1;
  // Escape on the dialog's window hides it and signals event 0; off for a window the main window closes.
  bool escape_hides = true;
  std::vector<std::string> event_names;
};

// The dialog thread's way to the main window thread. Every call may come from any thread.
class DialogLink {
 public:
  // Runs the request on the main window thread, after the ones posted before it; dropped once the
  // frame is gone.
  void Post(std::function<void()> request);
  // Hides the dialog's window through its launcher, on the main window thread.
  void RequestHide();
  // Signals the frame's event `index`; nothing for an index it has not, or once the frame is gone.
  void SignalEvent(size_t index);
  // Runs the call on the dialog's thread with its view; false (nothing queued) while no view exists.
  bool PostToDialog(std::function<void(DialogView&)> call);

 private:
  friend class DialogFrame;

  std::mutex mutex_;
  // The dialog's side: watched by its thread from the view's making to the thread's end.
  qel::Win32ThreadEvent* dialog_wake_ = nullptr;
  std::deque<std::function<void(DialogView&)>> dialog_calls_;
  DialogFrame* frame_ = nullptr;  // null once the frame is gone
  qel::Win32ThreadEvent* wake_ = nullptr;
  std::vector<qel::Win32ThreadEvent*> events_;
  std::deque<std::function<void()>> requests_;
};

// What the init function reads on the dialog's thread, and what it made there. Shared by the frame and
// the dialog's thread, whose end deletes the view and the decoration.
struct DialogWindowContext {
  ImageController* caller = nullptr;
  DialogFrame* frame = nullptr;
  DialogView* view = nullptr;
  qel::WindowDecoration* decoration = nullptr;
  std::shared_ptr<DialogLink> link;
};

// A dialog's content, made on the dialog's thread by the frame's init function.
class DialogView {
 public:
  DialogView(ImageController* caller, std::shared_ptr<DialogLink> link);
  virtual ~DialogView();
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  // The view's own layout, appended to the window's main layout.
  qel::VLayout* GetLayout() const { return layout_; }
  ImageController* GetCaller() const { return caller_; }
  DialogLink& GetLink() const { return *link_; }

  // Key symbol 27 pressed: hides the window and signals the cancel event (event 0). True consumes the
  // key: Escape in every phase, nothing else.
  virtual bool OnKey(uint32_t event_type, uint32_t key_symbol);

 private:
  ImageController* caller_;
  std::shared_ptr<DialogLink> link_;
  qel::VLayout* layout_;  // the view's reference
};

class DialogFrame {
 public:
  using ViewFactory = std::function<DialogView*(ImageController* caller, std::shared_ptr<DialogLink> link)>;

  // On the main window thread: makes the launcher and the events, which that thread watches; shows nothing.
  DialogFrame(ImageController* caller, DialogFrameValues values, ViewFactory make_view);
  // Asks a running dialog thread to leave its loop, then deletes the launcher and the events.
  virtual ~DialogFrame();
  DialogFrame(const DialogFrame&) = delete;
  DialogFrame& operator=(const DialogFrame&) = delete;

  // The first call makes the dialog's window thread, which shows its window at once; later calls show the
  // same window and view again and bring them to the front.
  void Show();
  void Hide();
  // Whether the dialog's window thread exists (also while its window is hidden).
  bool IsRunning() const;
  // Whether the dialog's window is on the screen; false before the first Show.
  bool IsVisible() const;

  const DialogFrameValues& GetValues() const;
  ImageController* GetCaller() const;
  qel::ChildWindowLauncher* GetLauncher() const;
  // Null for an index the frame has not.
  qel::Win32ThreadEvent* GetEvent(size_t index) const;
  // The dialog's window thread; null before the first Show and after its end.
  qel::WindowThread* GetWindowThread() const;
  // What the init function made; read it on the dialog's thread.
  const DialogWindowContext& GetContext() const;
  // Runs the call on the dialog's thread with its view; false while no view exists.
  bool PostToDialog(std::function<void(DialogView&)> call);

  // On the main window thread, when the event `index` fired; the default does nothing.
  virtual void OnEvent(size_t index) {}

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace dravolith
