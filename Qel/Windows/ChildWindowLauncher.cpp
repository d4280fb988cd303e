#include "Qel/Windows/ChildWindowLauncher.h"

#include <mutex>
#include <utility>

#include <sigc++/adaptors/bind.h>
#include <sigc++/adaptors/hide.h>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"

namespace qel {

struct ChildWindowLauncher::Shared {
  // Recursive: slots of the launcher's child-side signals may ask the launcher again.
  std::recursive_mutex mutex;
  ChildWindowLauncher* launcher = nullptr;  // null once the launcher is gone
  Win32ThreadEvent* child_event = nullptr;
  WindowThread* ended_child = nullptr;  // the child whose loop ended, until the parent took note
  bool size_pending = false;
  int32_t width = 0;
  int32_t height = 0;
  // Show and Hide, asked for on the parent's thread and carried out on the child's, where its window lives; the
  // last one asked for counts. Showing centres the window over the parent's rectangle when `centre` is set.
  enum class Visibility { kUnchanged, kShow, kHide };
  Visibility visibility = Visibility::kUnchanged;
  bool centre = false;
  platform::RECT parent_rect{};
  int32_t parent_width = 0;
  int32_t parent_height = 0;
  ThreadUserFunction user_function = nullptr;
};

namespace {

// On the child's thread: what the parent asked for since the last time.
void ApplyParentRequests(ChildWindowLauncher::Shared& shared, WindowThread& child) {
  using Visibility = ChildWindowLauncher::Shared::Visibility;
  bool resize = false, centre = false;
  int32_t width = 0, height = 0, parent_width = 0, parent_height = 0;
  platform::RECT parent_rect{};
  Visibility visibility = Visibility::kUnchanged;
  {
    std::lock_guard lock(shared.mutex);
    resize = std::exchange(shared.size_pending, false);
    width = shared.width;
    height = shared.height;
    visibility = std::exchange(shared.visibility, Visibility::kUnchanged);
    centre = shared.centre;
    parent_rect = shared.parent_rect;
    parent_width = shared.parent_width;
    parent_height = shared.parent_height;
  }
  if (resize) child.SetWindowSize(width, height);
  if (visibility == Visibility::kShow) {
    GraphicsDisplay* display = child.HasGraphicsDisplay() ? child.GetGraphicsDisplay() : nullptr;
    if (centre && display) {
      display->SetWindowPosition(parent_rect.left + (parent_width - display->GetWindowWidth()) / 2,
                                 parent_rect.top + (parent_height - display->GetWindowHeight()) / 2);
    }
    child.ShowWindow();
  } else if (visibility == Visibility::kHide) {
    child.HideWindow();
  }
}

// Runs on the child's thread in place of the user function, which gets the launcher only while it lives.
// The shared record outlives the child's thread: the child's own signal slots hold it.
void RunUserFunction(AbstractThread* child, void* user_pointer) {
  auto* shared = static_cast<ChildWindowLauncher::Shared*>(user_pointer);
  std::lock_guard lock(shared->mutex);
  if (shared->launcher && shared->user_function) shared->user_function(child, shared->launcher);
}

}  // namespace

ChildWindowLauncher::ChildWindowLauncher(bool modal, const std::string& title, ThreadUserFunction user_function)
    : modal_(modal), title_(title), user_function_(user_function), shared_(std::make_shared<Shared>()) {
  shared_->launcher = this;
  shared_->user_function = user_function;
}

ChildWindowLauncher::~ChildWindowLauncher() {
  TakeChildEnd();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->launcher = nullptr;
    shared_->child_event = nullptr;
  }
  // The parent deletes a child only on its own thread, which is this one: a child not yet reported ended
  // still exists here.
  if (child_) child_->RequestExit();
  // Deleting the event takes it out of the parent's wait list, so its slot cannot run any more.
  delete child_event_;
}

void ChildWindowLauncher::TakeChildEnd() {
  std::lock_guard lock(shared_->mutex);
  if (child_ && shared_->ended_child == child_) {
    child_ = nullptr;
    running_ = false;
  }
  shared_->ended_child = nullptr;
}

void ChildWindowLauncher::OnChildEvent(void*) { TakeChildEnd(); }

void ChildWindowLauncher::OnChildTerminated(WindowThread* child) {
  if (child != child_) return;
  child_ = nullptr;
  running_ = false;
}

WindowThread* ChildWindowLauncher::GetChild() {
  TakeChildEnd();
  return child_;
}

void ChildWindowLauncher::Create(bool show_on_start) {
  if (!user_function_) return;
  TakeChildEnd();
  parent_ = GetCurrentWindowThread();
  WindowThread* child = nullptr;
  if (parent_) {
    constexpr int kChildWindowKind = GraphicsDisplay::kKindCustomFrame;
    Shared* shared = shared_.get();
    child = modal_ ? MakeModalWindowThread(kChildWindowKind, title_, width_, height_, parent_, &RunUserFunction, shared)
                   : MakeChildWindowThread(kChildWindowKind, title_, width_, height_, parent_, &RunUserFunction, shared);
  }
  if (child) {
    if (!child_event_) {
      child_event_ = CreateThreadEvent(this, false, "child window launcher");
      child_event_->fired.connect(sigc::mem_fun(*this, &ChildWindowLauncher::OnChildEvent));
      parent_->WatchThreadEvent(child_event_);
      std::lock_guard lock(shared_->mutex);
      shared_->child_event = child_event_;
    }
    if (!show_on_start && !modal_) child->StartHidden();
    // Connected before the child's thread runs: these slots then run on it.
    std::shared_ptr<Shared> shared = shared_;
    child->loop_started.connect([shared] {
      std::lock_guard lock(shared->mutex);
      if (shared->launcher) shared->launcher->started.emit();
    });
    child->loop_ended.connect([shared, child] {
      std::lock_guard lock(shared->mutex);
      shared->ended_child = child;
      shared->size_pending = false;
      if (!shared->launcher) return;
      ChildWindowLauncher* launcher = shared->launcher;
      launcher->ended.emit();
      launcher->ended_with_launcher.emit(launcher);
      if (shared->child_event) shared->child_event->SignalEvent();
    });
    // A size, a show or a hide asked for from the parent is carried out when the request wakes the child.
    child->redraw_requested.connect([shared, child] { ApplyParentRequests(*shared, *child); });
    // Tracked: the connection goes with the launcher.
    child->thread_terminated.connect(
        sigc::hide(sigc::bind(sigc::mem_fun(*this, &ChildWindowLauncher::OnChildTerminated), child)));
    child_ = child;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->ended_child = nullptr;
    }
    child->Start();
  }
  running_ = true;
}

bool ChildWindowLauncher::IsRunning() {
  TakeChildEnd();
  return child_ && child_->GetThreadState() != kThreadStopped && running_;
}

void ChildWindowLauncher::Show() {
  TakeChildEnd();
  if (!child_) return;
  // The parent's window is read here, on its own thread; the child's is centred and shown on the child's thread.
  GraphicsDisplay* parent_display =
      parent_ && parent_->HasGraphicsDisplay() ? parent_->GetGraphicsDisplay() : nullptr;
  platform::RECT parent_rect{};
  const bool centre = !no_centering_ && parent_display &&
                      platform::GetWindowRect(parent_display->GetWindowHandle(), &parent_rect);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->visibility = Shared::Visibility::kShow;
    shared_->centre = centre;
    if (centre) {
      shared_->parent_rect = parent_rect;
      shared_->parent_width = parent_display->GetWindowWidth();
      shared_->parent_height = parent_display->GetWindowHeight();
    }
  }
  child_->RequestRedraw();
  if (modal_ && parent_ && parent_->GetModalChild() != child_) parent_->BeginModal(child_);
  shown.emit();
}

void ChildWindowLauncher::Hide() {
  TakeChildEnd();
  if (!child_) return;
  if (modal_ && parent_) parent_->EndModal(child_);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->visibility = Shared::Visibility::kHide;
  }
  child_->RequestRedraw();
  hidden.emit();
}

void ChildWindowLauncher::Close() {
  TakeChildEnd();
  if (child_) child_->RequestExit();
}

void ChildWindowLauncher::SetSize(int32_t width, int32_t height) {
  TakeChildEnd();
  if (child_ && running_) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->size_pending = true;
      shared_->width = width;
      shared_->height = height;
    }
    child_->RequestRedraw();
    return;
  }
  width_ = width;
  height_ = height;
}

}  // namespace qel
