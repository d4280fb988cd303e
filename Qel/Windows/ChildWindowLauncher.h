#pragma once
// Opens a top-level window of its own on a child window thread of the calling window thread: a stored size,
// title and user function that builds the window's interface on the new thread; centred over the parent
// when shown, modal over it if asked, hidden and closed on request. A dialog keeps one launcher for its
// whole life and creates the child again each time it is opened.
//
// The child's start and end are reported on the child's thread (`started`, `ended`,
// `ended_with_launcher`); the launcher's own fields change only on the parent's thread, through a thread
// event the parent watches, and a launcher destroyed while its child runs is never called back. The user
// function runs with the launcher's lock held, so destroying the launcher waits until it returned.
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Qel/Threads/AbstractThread.h"

namespace qel {

class WindowThread;
class Win32ThreadEvent;

class ChildWindowLauncher : public sigc::trackable {
 public:
  ChildWindowLauncher(bool modal, const std::string& title, ThreadUserFunction user_function);
  // Asks a running child to exit; its later end reaches nothing of this launcher.
  ~ChildWindowLauncher();
  ChildWindowLauncher(const ChildWindowLauncher&) = delete;
  ChildWindowLauncher& operator=(const ChildWindowLauncher&) = delete;

  // On a window thread: makes and starts the child (window kind 4). Nothing without a user function.
  void Create(bool show_on_start);
  // Centres the child over the parent unless centering is disabled, shows it, and holds the parent when modal. The
  // child's window is moved and shown (or hidden) on the child's own thread, when the request wakes it.
  void Show();
  void Hide();
  // Asks the child to exit; `ended` follows from its thread.
  void Close();
  bool IsRunning();
  // Carried to the child's own thread when it runs (where negative sizes count as positive and 0 as 1);
  // otherwise kept for the next Create (where sizes below 2 become 1).
  void SetSize(int32_t width, int32_t height);
  void SetUserData(void* user_data) { user_data_ = user_data; }
  void* GetUserData() const { return user_data_; }
  void DisableCentering() { no_centering_ = true; }

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  // The running child, null when none (parent's thread only).
  WindowThread* GetChild();

  // On the child's thread.
  sigc::signal<void> started;
  sigc::signal<void> ended;
  sigc::signal<void, ChildWindowLauncher*> ended_with_launcher;
  // On the parent's thread.
  sigc::signal<void> shown;
  sigc::signal<void> hidden;

  // What the child's thread and the parent's share, kept alive by both.
  struct Shared;

 private:
  // Drops the child once its thread reported its end.
  void TakeChildEnd();
  void OnChildEvent(void* owner);
  // On the parent's thread just before it deletes an ended child, also one whose loop never ran.
  void OnChildTerminated(WindowThread* child);

  void* user_data_ = nullptr;
  int32_t width_ = 320;
  int32_t height_ = 200;
  bool no_centering_ = false;
  bool running_ = false;
  bool modal_;
  std::string title_;
  ThreadUserFunction user_function_;
  WindowThread* child_ = nullptr;
  WindowThread* parent_ = nullptr;
  std::shared_ptr<Shared> shared_;
  // Watched by the parent; signalled by the child when its loop ends.
  Win32ThreadEvent* child_event_ = nullptr;
};

}  // namespace qel
