/*
 * Runs a window on its own thread: one loop waits for window messages and a list of handles
 * together, then dispatches events, lays out areas and draws frames. InitThread has to succeed
 * before Run, since it makes the display, painter, timer handler and compositor that the loop
 * uses. Control passes from EventLoop to DispatchEvent or ServeWaitHandle, then to
 * ProcessPendingRelayouts and RenderFrame. Other threads reach the loop through two thread events,
 * leaving their data in atomics and locked lists. When the loop is over, Execute waits for the
 * children and deletes them; CleanupThread frees the rest.
 */
#include "Qel/Threads/WindowThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "Qel/Areas/Area.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/BasePainter.h"
#include "QelGraphics/Resources/PainterImageList.h"
#include "Qel/Threads/SystemThread.h"
#include "Qel/Threads/ThreadEvent.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/Platform.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/WaitableTimer.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowInput.h"

namespace qel {
namespace {

// Timer ids only need to be unique within one window thread; one counter serves them all.
std::atomic<int32_t> last_waitable_timer_id{0};

// The process's main window stays hidden until its loop has waited once and no child is still starting.
std::atomic<bool> first_window_hidden{true};

// Built on the first call, which the language guards against concurrent construction, so it does
// not depend on the order in which files initialise their statics.
platform::CriticalSection& WindowThreadListLock() {
  static platform::CriticalSection lock;
  return lock;
}

std::vector<WindowThread*>& WindowThreadList() {
  static std::vector<WindowThread*> threads;
  return threads;
}

// Null for a null thread and for workers, so callers test and convert in one step.
WindowThread* AsWindowThread(AbstractThread* thread) {
  return thread && thread->GetTypeInfo().IsA(WindowThread::kTypeInfo) ? static_cast<WindowThread*>(thread)
                                                                       : nullptr;
}

bool Contains(const std::vector<AbstractThread*>& list, const AbstractThread* thread) {
  return std::find(list.begin(), list.end(), thread) != list.end();
}

void Erase(std::vector<AbstractThread*>& list, const AbstractThread* thread) {
  list.erase(std::remove(list.begin(), list.end(), thread), list.end());
}

// Sets of event types, one bit per type (all types are below 64).
constexpr uint64_t TypeSet(std::initializer_list<uint32_t> types) {
  // The types 1 and 3, for example, give binary 1010, which is 10; listing a type twice changes
  // nothing.
  uint64_t set = 0;
  for (uint32_t type : types) set |= uint64_t{1} << type;
  return set;
}

// Types from 64 up are turned away before the shift, because shifting a 64-bit value that far is
// undefined.
bool InSet(uint64_t set, uint32_t type) { return type < 64 && ((set >> type) & 1) != 0; }

// Events after which a frame is drawn; a move, a wheel turn or the pointer leaving alone draw nothing.
constexpr uint64_t kRenderTypes =
    TypeSet({QEL_MOUSE_PRESSED, QEL_MOUSE_RELEASED, QEL_MOUSE_DOUBLECLICK_EVENT, QEL_KEYDOWN, QEL_KEYUP,
             QEL_SIZE_CONFIGURATION, QEL_NC_WINDOW_CONFIGURATION, QEL_WINDOW_ENTER_FOCUS, QEL_WINDOW_EXIT_FOCUS,
             QEL_WINDOW_DIRTY, QEL_CHARACTER_EVENT});

// Events the compositor routes to the areas.
constexpr uint64_t kRoutedTypes =
    TypeSet({QEL_MOUSE_PRESSED, QEL_MOUSE_RELEASED, QEL_MOUSE_MOVE, QEL_MOUSE_DOUBLECLICK_EVENT,
             QEL_MOUSE_WHEEL_EVENT, QEL_KEYDOWN, QEL_KEYUP, QEL_SIZE_CONFIGURATION, QEL_NC_WINDOW_CONFIGURATION,
             QEL_WINDOW_ENTER_FOCUS, QEL_WINDOW_EXIT_FOCUS, QEL_WINDOW_MOUSELEAVE, QEL_DND_MOVE_EVENT,
             QEL_DND_DROP_EVENT, QEL_CHARACTER_EVENT});

// Drag-and-drop entry, and the notice the display treats like it.
constexpr uint32_t kDragEnteredAgain = 26;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction and the life of the thread

WindowThread::WindowThread(const std::string& title, int32_t width, int32_t height, AbstractThread* parent,
                           bool modal, int graphics_api)
    : AbstractThread(parent, title),
      title_(title),
      requested_width_(width),
      requested_height_(height),
      modal_(modal),
      graphics_api_(graphics_api) {
  // Room for a full list is taken once, so the copies made on each pass of the loop need no
  // allocation.
  wait_handles_copy_.reserve(kMaxWaitHandles);
  object_handles_.reserve(kMaxWaitHandles);
  // Both reset themselves in the wait that returns them, and the loop resets an event before its slots run.
  wake_up_event_ = CreateThreadEvent(this, false, "{An event to wakeup the thread main loop.}");
  // Made and watched here, not in InitThread, so that RequestExit or RequestRedraw from another
  // thread has an event to signal before the loop runs; the handle then stays set until the first
  // wait.
  WatchThreadEvent(wake_up_event_);
  wake_up_event_->fired.connect(sigc::mem_fun(*this, &WindowThread::OnWakeUpEvent));
  child_ended_event_ = CreateThreadEvent(this, false, "{An event to inform that a child of this thread has ended.}");
  WatchThreadEvent(child_ended_event_);
  child_ended_event_->fired.connect(sigc::mem_fun(*this, &WindowThread::OnChildEndedEvent));
}

WindowThread::~WindowThread() {
  CleanupThread();
  // If the loop never ran, the events are still watched, and deleting them calls back into the
  // wait list through StopWatching. They therefore go while the base part of this object still
  // exists.
  delete child_ended_event_;
  delete wake_up_event_;
}

int32_t WindowThread::Start(uintptr_t parameter) { return StartThroughParent(parameter); }

bool WindowThread::InitThread() {
  // Builds the window on the calling thread, which becomes its thread; a second call answers true
  // at once. The registry and the thread-local slot are filled first, so code reached while the
  // display is made already finds this as the current window thread.
  if (initialised_) return true;
  RegisterWindowThread(this);
  SetThreadLocalValue(kWindowThreadSlot, this);

  GraphicsDisplay* parent_display = nullptr;
  if (WindowThread* parent = AsWindowThread(parent_)) parent_display = parent->GetGraphicsDisplay();
  DisplayAccessController& controller = GetDisplayAccessController();
  GraphicsDisplay* made = nullptr;
  // An unknown interface leaves made null and so ends in the failure branch below.
  switch (graphics_api_) {
    case kGraphicsApiD3D12:
      made = controller.CreateGraphicsDisplayD3D(title_, requested_width_, requested_height_, window_kind_,
                                                 parent_display);
      break;
    case kGraphicsApiOpenGL:
      made = controller.CreateGraphicsDisplayOpenGL(title_, requested_width_, requested_height_, window_kind_,
                                                    parent_display);
      break;
    case kGraphicsApiVulkan:
      made = controller.CreateGraphicsDisplayVulkan(title_, requested_width_, requested_height_, window_kind_,
                                                    parent_display);
      break;
    default:
      break;
  }
  // A window without a device cannot draw: an interface that is not built here counts as a failure.
  if (made && !made->GetGpuDevice()) {
    delete made;
    made = nullptr;
  }
  if (!made) {
    LogPrintf(0, "[WindowThread::InitThread] No display for graphics interface %d.", graphics_api_);
    // The slot is given back so that this system thread can try again: MakeMainWindowThread
    // refuses while the slot is filled.
    SetThreadLocalValue(kWindowThreadSlot, nullptr);
    UnregisterWindowThread(this);
    return false;
  }
  {
    // A parent may be reaching for the window from its thread.
    platform::CriticalSectionLock lock(children_lock_);
    display_ = made;
  }
  // Events the display reports through this callback before initialised_ is set are dropped by
  // DispatchAndRender, since the compositor may not exist yet.
  display_->SetEventCallback(&WindowThread::DispatchAndRender, this);

  painter_ = new BasePainter(this);
  GraphicsDisplay* display = display_;
  // The clock keeps the display pointer, so the timer handler must not outlive the display;
  // CleanupThread deletes it first.
  timer_handler_ = new TimerHandler(this, [display] { return display->GetFrameTimer().GetMilliseconds(); });
  compositor_ = new WindowCompositor(this);
  sync_functor_ = new TimerFunctor;
  sync_functor_->tick.connect(sigc::mem_fun(*this, &WindowThread::PollSyncObjects));

  // Running is stored before the exit flag is read, while RequestExit writes the flag before the
  // state. Whichever thread comes last, the state therefore ends as stopped.
  SetThreadState(kThreadRunning);
  // An exit asked for before the set-up finished stands: the loop is then never entered.
  if (exit_requested_.load()) SetThreadState(kThreadStopped);
  initialised_ = true;
  return true;
}

void WindowThread::Run(uintptr_t) {
  // Works only on the thread that called InitThread. The user function runs once, before Execute,
  // so what it builds is already part of the first layout and the first frame.
  if (GetCurrentWindowThread() != this || !initialised_) return;
  if (user_function_ && !user_init_done_) {
    user_init_done_ = true;
    user_function_(this, user_data_);
  }
  Execute();
}

void WindowThread::Execute() {
  // The main thread's window stays hidden here; EventLoop shows it once no child is still
  // starting.
  if (!IsMainThread() && (show_on_start_ || modal_)) ShowWindow();
  compositor_->ResizeRenderTargets(display_->GetWindowWidth(), display_->GetWindowHeight());
  // The first frame shows the window laid out as a size event lays it out (floating frames such as a
  // decoration placed at the window's size), not as it was before the window had a size.
  compositor_->NotifyWindowsOfResize(display_->GetWindowWidth(), display_->GetWindowHeight());
  ProcessPendingRelayouts();
  if (GetThreadState() == kThreadRunning) EventLoop();
  // The parent hears of the end before this thread waits for its own children, so a parent held by
  // a modal window need not sit out that wait.
  if (parent_) parent_->OnChildFinished(this);
  WaitForChildren();
  // Children whose thread handle the loop served are deleted already and no longer listed.
  std::vector<AbstractThread*> left = TakeChildren();
  // OnChildEndedEvent moves a child from one list to the other and CloseWaitObjects adds only a
  // child found in neither, so the joined list names each child once and the deletion below meets
  // it once.
  left.insert(left.end(), ended_children_.begin(), ended_children_.end());
  ended_children_.clear();
  {
    platform::CriticalSectionLock lock(finished_lock_);
    // Reports not yet acted on name children that are about to be deleted.
    finished_children_.clear();
  }
  for (AbstractThread* child : left) delete child;
}

void WindowThread::WaitForChildren() {
  std::vector<AbstractThread*> waited = children_;
  waited.insert(waited.end(), ended_children_.begin(), ended_children_.end());
  // Children are asked and awaited one after the other, without a time limit. A window child needs
  // RequestExit because its loop may be asleep; a worker only gets the state, so its user function
  // has to look at it to end early.
  for (AbstractThread* child : waited) {
    platform::Handle handle = child->GetThreadHandle();
    if (!handle || child->GetExitCode() == 0) continue;
    if (WindowThread* window_child = AsWindowThread(child)) {
      window_child->RequestExit();
    } else {
      child->SetThreadState(kThreadStopped);
    }
    platform::WaitForSingleObject(handle, platform::kInfinite);
  }
}

bool WindowThread::CleanupThread() {
  // Doubles as a guard: a second call returns here, and DispatchEvent refuses events that arrive
  // while the parts below are being destroyed.
  if (ending_) return true;
  ending_ = true;
  {
    platform::CriticalSectionLock lock(relayout_lock_);
    relayout_queue_.Clear();
    floating_relayout_queue_.Clear();
  }
  if (compositor_) compositor_->ClearFocusAndDropTarget();
  // Each member is set to null before its object goes, so code called back by a destructor finds
  // null and not a half-destroyed object. The layout goes while the compositor and timer handler
  // still exist, as its areas may reach for them.
  if (Area* layout = std::exchange(main_layout_, nullptr)) layout->RemoveReference();
  if (timer_handler_) timer_handler_->RemoveTimer(sync_timer_);
  sync_objects_.clear();
  delete std::exchange(sync_functor_, nullptr);
  delete std::exchange(compositor_, nullptr);
  delete std::exchange(timer_handler_, nullptr);
  delete std::exchange(painter_, nullptr);
  delete std::exchange(painter_image_list_, nullptr);
  GraphicsDisplay* display = nullptr;
  {
    // A parent may be reaching for the window from its thread.
    platform::CriticalSectionLock lock(children_lock_);
    display = std::exchange(display_, nullptr);
  }
  // Deleted outside the lock, so a parent that asks meanwhile finds null at once and does not wait
  // for the window to close.
  delete display;
  // A thread can clear only its own slot, and a child may be deleted on its parent's thread, whose
  // slot names the parent.
  if (GetCurrentWindowThread() == this) SetThreadLocalValue(kWindowThreadSlot, nullptr);
  UnregisterWindowThread(this);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Children and modal state

int32_t WindowThread::LaunchChild(AbstractThread* child) {
  if (!child) return kThreadStartFailed;
  // While a modal child holds this window nothing is launched; the caller gets the child's present
  // state and has to compare it with kThreadStarted.
  if (held_by_modal_child_) return child->GetThreadState();
  // The qualified call starts the thread itself. The virtual Start goes through the parent and
  // would come back here.
  const int32_t state = child->NThread::Start(0);
  // Puts the child's thread handle in the wait list; when the thread ends, ServeWaitHandle reports
  // it and the child is deleted.
  if (state == kThreadStarted) WatchChild(child);
  if (WindowThread* window_child = AsWindowThread(child)) {
    // A child that never started would hold this window for good.
    if (window_child->IsModal() && state == kThreadStarted) {
      DisableWindows(window_child);
      modal_child_ = window_child;
    }
    // DisableWindows marks the window children it reaches as held, and a child may have been
    // listed before its start; a newly launched window begins free.
    window_child->held_by_modal_child_ = false;
    RegisterChild(child);
  }
  return state;
}

void WindowThread::RegisterChild(AbstractThread* child) { AddChildOnce(child); }

void WindowThread::UnregisterChild(AbstractThread* child) { RemoveChild(child); }

void WindowThread::OnChildFinished(AbstractThread* child) {
  if (!child) return;
  {
    platform::CriticalSectionLock lock(finished_lock_);
    // Called from the ending child's thread, so it only queues the child under the lock and wakes
    // the loop. Windows and lists are handled by OnChildEndedEvent on this thread. The push
    // precedes the signal, so the slot finds the child.
    finished_children_.push_back(child);
  }
  child->SetThreadState(kThreadStopped);
  // Once the loop is over the event is closed, and Execute collects the children without it.
  if (!child_ended_event_->IsClosed()) child_ended_event_->SignalEvent();
}

void WindowThread::OnChildEndedEvent(void*) {
  std::vector<AbstractThread*> finished;
  {
    platform::CriticalSectionLock lock(finished_lock_);
    // Swapped out to keep the lock short: a child that reports during the walk goes into the
    // emptied list and signals again.
    finished.swap(finished_children_);
  }
  for (AbstractThread* child : finished) {
    // A worker has no window to give way to; it is dealt with when its thread handle is signalled.
    if (!AsWindowThread(child)) continue;
    RestoreAfterChild(child);
    // Off the list, but kept until its thread has ended: a child asked to exit has state 4 long before
    // it reports, and is still listed until then.
    if (Contains(children_, child)) {
      RemoveChild(child);
      ended_children_.push_back(child);
    }
  }
}

void WindowThread::ForgetEndedChild(AbstractThread* child) {
  bool reported = false;
  {
    platform::CriticalSectionLock lock(finished_lock_);
    // Read before the entry is erased, since it decides below whether the modal hold still has to
    // be given back.
    reported = Contains(finished_children_, child);
    Erase(finished_children_, child);
  }
  // Its end was not acted on yet, or it never ran: a window child that failed to start has no other way
  // to give back the modal hold.
  WindowThread* window_child = AsWindowThread(child);
  if (window_child && (reported || !window_child->IsInitialised())) RestoreAfterChild(child);
  // Has to follow RestoreAfterChild, which ignores a child that is no longer in children_.
  UnregisterChild(child);
  Erase(ended_children_, child);
}

void WindowThread::StopChildren() {
  for (AbstractThread* child : children_) {
    // Only asks: nothing is awaited or taken off the list here, which is left to Execute once the
    // loop has ended.
    child->SetThreadState(kThreadStopped);
    if (WindowThread* window_child = AsWindowThread(child)) window_child->RequestExit();
  }
}

int32_t WindowThread::RestoreAfterChild(AbstractThread* child) {
  WindowThread* window_child = AsWindowThread(child);
  // Gives the foreground back after a child window's end and answers its state, or 0 for a worker
  // or an unlisted child. Under a modal hold only the end of the modal child frees the windows;
  // the end of another one changes nothing.
  if (!window_child || !Contains(children_, child)) return 0;
  if (held_by_modal_child_) {
    if (modal_child_ != window_child) return child->GetThreadState();
    modal_child_ = nullptr;
    EnableWindows();
  } else {
    RaiseOwnWindow();
  }
  return child->GetThreadState();
}

void WindowThread::BeginModal(WindowThread* child) {
  // For a child that is already listed. A second modal child is refused while the first holds the
  // window, because modal_child_ can remember only one.
  if (!child || !Contains(children_, child) || held_by_modal_child_) return;
  held_by_modal_child_ = true;
  modal_child_ = child;
  DisableWindows(child);
}

void WindowThread::EndModal(WindowThread* child) {
  // The child has to be listed still. If the modal child has already reported its end,
  // RestoreAfterChild has released the hold and there is nothing left to do.
  if (!child || !Contains(children_, child)) return;
  held_by_modal_child_ = false;
  modal_child_ = nullptr;
  EnableWindows();
}

// A parent walks its whole window tree from its own thread: each thread's children and display are read under its
// children lock, which the thread holds while it changes them, so a child listed here is not deleted meanwhile.
void WindowThread::DisableWindows(WindowThread* except) {
  {
    // Locks are taken from parent to child down the tree, here and in EnableWindows. Code that
    // took them upwards could deadlock with this walk.
    platform::CriticalSectionLock lock(children_lock_);
    for (AbstractThread* child : children_) {
      WindowThread* window_child = AsWindowThread(child);
      // The excepted window is skipped together with everything below it, so a modal window's own
      // children keep working.
      if (window_child && window_child != except) window_child->DisableWindows(except);
    }
    if (GetThreadState() == kThreadRunning && display_) platform::EnableWindow(display_->GetWindowHandle(), false);
  }
  // Set even when there was no running window to disable, since LaunchChild goes by this flag
  // alone.
  held_by_modal_child_ = true;
}

void WindowThread::EnableWindows() {
  {
    platform::CriticalSectionLock lock(children_lock_);
    for (AbstractThread* child : children_) {
      if (WindowThread* window_child = AsWindowThread(child)) window_child->EnableWindows();
    }
    // Comes after the children, so the window where the walk began is the last to ask for the
    // foreground.
    RaiseOwnWindow();
  }
  held_by_modal_child_ = false;
}

void WindowThread::RaiseOwnWindow() {
  // EnableWindows already holds this lock when it calls here, so the lock has to be recursive, as
  // a Win32 critical section is.
  platform::CriticalSectionLock lock(children_lock_);
  if (GetThreadState() != kThreadRunning || !display_) return;
  // Enabled first, because a disabled window takes no input even in the foreground.
  platform::EnableWindow(display_->GetWindowHandle(), true);
  platform::SetForegroundWindow(display_->GetWindowHandle());
}

void WindowThread::RequestExit() {
  // Only the state: stopping through NThread::Stop would close the handle of a thread that has already
  // ended while its parent's wait list still holds it.
  exit_requested_.store(true);
  SetThreadState(kThreadStopped);
  // The loop may be asleep without a timeout, so it has to be woken to notice the new state.
  wake_up_event_->SignalEvent();
}

bool WindowThread::IsHeldBackByStartingChild() {
  // A child that failed to start, ended, or never got past its set-up (its thread is gone) holds nothing.
  for (AbstractThread* child : children_) {
    // A window child keeps the started state until its InitThread sets running, so both tests
    // together mean a live thread still in its set-up.
    if (child->GetThreadState() == kThreadStarted && child->GetExitCode() == platform::kStillActive) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// The loop

void WindowThread::EventLoop() {
  Event event{};
  event.Reset();
  bool quit = false;
  bool first_pass = true;
  do {
    bool poll = false;
    // The wait works on a copy, because slots may add or remove entries while result still serves
    // as an index into the handles that were waited on.
    wait_handles_copy_.assign(GetWaitHandles().begin(), GetWaitHandles().end());
    const uint32_t count = static_cast<uint32_t>(wait_handles_copy_.size());
    const float ms = timer_handler_->GetMsToNextTimer();
    const bool timer_added = std::exchange(waitable_timer_added_, false);
    uint32_t timeout = platform::kInfinite;
    // With 40 ms to the next timer the thread sleeps until a handle or message wakes it; with 9 ms
    // it does not sleep, and this pass draws a frame. Exactly 16 still polls. A negative value
    // counts as far off, and a timer just added gets one ordinary wait first. A hidden main window
    // or a pending redraw also forbids sleeping.
    if (ms > 16 || ms < 0 || timer_added) {
      if ((IsMainThread() && first_window_hidden) || redraw_pending_) timeout = 0;
    } else {
      poll = true;
      timeout = 0;
    }
    // A result below count is an index into the copied handles, count itself means window
    // messages, and a larger one, such as a timeout, serves nothing and goes on to the relayouts
    // and the redraw below.
    const uint32_t result = platform::MsgWaitForMultipleObjects(count, count ? wait_handles_copy_.data() : nullptr,
                                                                false, timeout);

    // Tried on each pass, without sleeping in between, so the window appears as soon as the last
    // starting child is running or gone.
    if (IsMainThread() && first_window_hidden && !IsHeldBackByStartingChild()) {
      display_->ShowWindow();
      first_window_hidden = false;
    }
    bool rendered = false;
    if (first_pass) {
      first_pass = false;
      loop_started_emitted_ = true;
      loop_started.emit();
    }

    if (result == platform::kWaitObject0 + count) {
      platform::MSG message;
      // The message is only looked at here; PollEvent is what takes it from the queue, so this
      // loop ends when PollEvent has emptied it.
      while (platform::PeekMessage(&message, nullptr, 0, 0, platform::PM_NOREMOVE)) {
        // A stream of messages can keep this inner loop going for long, so one signalled handle
        // and the due timers are served before each message. Otherwise moving the mouse could hold
        // up thread events.
        ServeOneSignalledObject();
        running_timers_ = true;
        const int32_t fired = timer_handler_->RunTimers();
        running_timers_ = false;
        display_->PollEvent(&event);
        if (event.type == QEL_TERMINATE_APP) {
          quit = true;
          SetThreadState(kThreadStopped);
          break;
        }
        // An accepted close does not leave the loop at once: it posts a quit message, and the loop
        // runs on until the display reports QEL_TERMINATE_APP or the state is stopped.
        if (DispatchEvent(event) == 0) {
          platform::PostQuitMessage(0);
        } else {
          const float next = timer_handler_->GetMsToNextTimer();
          // With the next timer 5 ms away and none fired, the frame is put off, so a burst of
          // input does not draw for each message. A redraw asked for meanwhile is picked up after
          // the inner loop.
          if (fired > 0 || next > 16 || next < 0) {
            redraw_pending_ = false;
            RenderFrame(event, false);
            rendered = true;
          }
        }
      }
    } else if (result < count) {
      ServeWaitHandle(wait_handles_copy_[result], event, &rendered, &quit);
    }

    // Relayouts asked for outside event dispatch (a thread event's slots, a child's end) are done before the
    // frame that shows them, not when the next input happens to come.
    ProcessPendingRelayouts();
    // A request made while events were dispatched or timers ran could not mark the frame pending; the view
    // that made it counts itself queued and asks no more, so it is drawn now or never.
    if (redraw_pending_ || redraw_requested_ || (poll && !rendered)) {
      redraw_pending_ = false;
      // The event may be an old one that was dispatched on an earlier pass; its transient part
      // must not be taken for new input.
      event.ClearTransientFields();
      RenderFrame(event, true);
    }
  } while (GetThreadState() != kThreadStopped && !quit);

  // From here on signals from other threads find the events closed; slots of loop_ended run
  // without a wait list.
  CloseWaitObjects();
  loop_ended.emit();
}

void WindowThread::ServeOneSignalledObject() {
  object_handles_.clear();
  for (platform::Handle handle : GetWaitHandles()) {
    // Timers are left out because the caller runs them itself right afterwards.
    if (FindWaitObject(handle)->kind != kWaitTimer) object_handles_.push_back(handle);
  }
  if (object_handles_.empty()) return;
  const uint32_t count = static_cast<uint32_t>(object_handles_.size());
  const uint32_t result = platform::WaitForMultipleObjects(count, object_handles_.data(), false, 0);
  // A timeout and a failed wait both give a value beyond the handles, so one test covers them.
  if (result >= count) return;
  // Written only in the timer case, which cannot come up here, so their values can be ignored.
  bool rendered = false, quit = false;
  Event unused{};
  ServeWaitHandle(object_handles_[result], unused, &rendered, &quit);
}

void WindowThread::ServeWaitHandle(platform::Handle handle, Event& event, bool* rendered, bool* quit) {
  // Looked up anew, since a slot served earlier may have removed the entry after the handles were
  // copied.
  WaitObject* found = FindWaitObject(handle);
  if (!found) return;
  // A copy, because the timer and child cases go on reading the entry after slots have run and the
  // list may have changed.
  const WaitObject entry = *found;
  switch (entry.kind) {
    case kWaitTimer: {
      // The wait reports the lowest signalled index, so a handle that was served goes to the back
      // and the others get their turn.
      if (GetWaitHandles().size() > 1) MoveWaitHandleToEnd(handle);
      bool redraw = false;
      running_timers_ = true;
      timer_handler_->RunTimers(&redraw);
      running_timers_ = false;
      // No frame is due unless one was pending, a timer callback asked for it through redraw, or
      // the timer was added with its redraw flag, which is kept in entry.flag.
      if (!redraw_pending_ && !redraw && !entry.flag) break;
      // A waiting message is taken along, so input and the timer's changes share one frame.
      display_->PollEvent(&event);
      const bool terminate = event.type == QEL_TERMINATE_APP;
      if (terminate) {
        *quit = true;
        SetThreadState(kThreadStopped);
      }
      if (terminate || DispatchEvent(event) == 1) {
        redraw_pending_ = false;
        RenderFrame(event, true);
        *rendered = true;
      } else {
        platform::PostQuitMessage(0);
      }
      break;
    }
    case kWaitChildThread:
      // Emitted while the child still exists; RemoveWaitObject deletes it on the next line.
      if (AbstractThread* child = entry.GetChild()) child->thread_terminated.emit(child->GetUserData());
      RemoveWaitObject(handle);
      break;
    case kWaitThreadEvent:
      OnThreadEventFired(handle, found);
      break;
    case kWaitFileChange:
      OnFileChangeFired(handle, found);
      break;
  }
}

int32_t WindowThread::DispatchEvent(const Event& event) {
  if (ending_) return 0;
  // Restores the former value and not false: when the display calls back during a dispatch, the
  // inner call must not end the outer one's mark. RequestRedraw reads the mark.
  struct DispatchingScope {
    bool& flag;
    bool outer;
    explicit DispatchingScope(bool& f) : flag(f), outer(std::exchange(f, true)) {}
    ~DispatchingScope() { flag = outer; }
  } dispatching(dispatching_);

  const uint32_t type = event.type;
  if (type != QEL_NO_EVENT) event_dispatched.Fire(event);
  if (type == QEL_WINDOW_CLOSE_EVENT) {
    // With no slot connected the window simply closes. A false result from the slots refuses the
    // close, and the event then runs on through the steps below.
    if (close_requested.empty() || close_requested.emit()) return 0;
  }
  if (type == QEL_REMOTE_COMMAND_EVENT) {
    remote_command.emit(static_cast<int>(QEL_REMOTE_COMMAND_EVENT));
    return 1;
  }
  if (first_frame_) timer_handler_->RestartPendingTimers();
  if (type == QEL_DND_ENTER_EVENT || type == kDragEnteredAgain) compositor_->ClearDropTarget();
  // Tested after the signals above, whose slots may have asked the thread to exit.
  if (type == QEL_TERMINATE_APP || GetThreadState() == kThreadStopped) return 0;

  if (type == QEL_SIZE_CONFIGURATION || display_->IsMaximizing()) {
    window_dirty_ = true;
    DisplayRect client = display_->GetClientRectangle();
    window_configuration_changed.emit(client.x, client.y, client.width, client.height);
  }
  if (InSet(kRoutedTypes, type)) compositor_->RouteEvent(event);
  if (type == QEL_SIZE_CONFIGURATION || type == QEL_WINDOW_DIRTY) {
    // A minimised window has no usable size, so viewport, layout and render targets keep their
    // last one.
    if (!display_->IsWindowMinimized()) {
      display_->SetViewportSize(0, 0, event.width, event.height);
      RelayoutMainLayout();
      compositor_->ResizeRenderTargets(event.width, event.height);
    }
    compositor_->NotifyWindowsOfResize(event.width, event.height);
    window_dirty_ = true;
  }
  // Areas that the event's handlers queued are laid out before the frame for this event is drawn.
  ProcessPendingRelayouts();
  return 1;
}

void WindowThread::ProcessPendingRelayouts() {
  // Queued areas simply stay queued while the window is minimised and are laid out by the first
  // call after it is restored.
  if (!display_ || display_->IsWindowMinimized()) return;
  // Goes first because it lays out the whole main tree and empties the main queue, which would
  // otherwise lay out the same areas twice.
  if (main_layout_resized_) RelayoutMainLayout();
  ProcessRelayoutQueue();
  ProcessFloatingRelayoutQueue();
}

int32_t WindowThread::RenderFrame(const Event& event, bool forced) {
  // Signals owed to other threads' requests go out first, so a redraw that their slots ask for
  // still belongs to this frame.
  EmitForeignRedrawRequests();
  // Taken before drawing: a request made during the frame, by a view already drawn, is for the next one.
  const bool requested = redraw_requested_.exchange(false);
  // Tells RequestRedraw that a frame is in progress. A request made now stays in
  // redraw_requested_, which EventLoop tests afterwards.
  rendering_ = true;
  bool drawn = false;
  // A frame the device drops (a failing call) is neither presented nor counted.
  bool kept = true;
  if (first_frame_) {
    // Drawn in full, so that the window's targets hold the whole window, and presented: a window that gets
    // no second event would otherwise stay empty until something asks for a redraw.
    kept = display_->DrawFrame([&] { compositor_->Draw(window_dirty_, true); });
    // If the device dropped the frame, the next one is again treated as the first and drawn in
    // full.
    first_frame_ = !kept;
    drawn = true;
  } else if (InSet(kRenderTypes, event.type) || forced || requested) {
    kept = display_->DrawFrame([&] { compositor_->Draw(window_dirty_, false); });
    drawn = true;
  } else if (compositor_->GetOverlayArea()) {
    // Drawing for the overlay alone leaves drawn false, so such a frame is not counted or
    // announced.
    kept = display_->DrawFrame([&] { compositor_->Draw(window_dirty_, false); });
  }
  if (!kept) drawn = false;
  rendering_ = false;
  if (drawn) {
    compositor_->PresentDrawnFrames();
    // The old value comes back from fetch_add, so adding 1 gives this frame's own number; the
    // first frame presented is 1.
    const uint64_t presented = presented_frames_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!frame_presented.empty()) frame_presented.emit(presented);
  }
  // Nothing reads the rectangles after the frame; kept longer they would only grow.
  dirty_rects_.clear();
  window_dirty_ = false;
  return 1;
}

void WindowThread::DispatchAndRender(const Event& event, void* window_thread) {
  auto* thread = static_cast<WindowThread*>(window_thread);
  // Lets the display hand over an event directly, so it is dispatched and drawn without waiting
  // for the loop to come round.
  if (!thread || !thread->initialised_) return;
  thread->DispatchEvent(event);
  thread->RenderFrame(event, false);
}

void WindowThread::RequestRedraw() {
  redraw_requested_ = true;
  if (GetCurrentWindowThread() == this) {
    redraw_requested.emit();
    // During a dispatch, a frame or a timer run, a check of redraw_requested_ follows anyway. At
    // other times the pending flag is needed, because it keeps the next wait from sleeping.
    if (!dispatching_ && !rendering_ && !running_timers_ && !redraw_pending_) redraw_pending_ = true;
    return;
  }
  // The signal belongs to this thread: it is emitted when the loop wakes for the request.
  foreign_redraw_requests_.fetch_add(1);
  // Only the request that turns the flag on signals the event. Three requests before the loop
  // wakes thus cost one wake-up, but are counted as three and emit redraw_requested three times.
  if (redraw_pending_.exchange(true)) return;
  if (!wake_up_event_->IsClosed()) wake_up_event_->SignalEvent();
}

// Draws nothing itself: the requester has set redraw_pending_, which makes EventLoop draw later in
// the same pass. After RequestExit alone nothing is owed.
void WindowThread::OnWakeUpEvent(void*) { EmitForeignRedrawRequests(); }

void WindowThread::EmitForeignRedrawRequests() {
  // The count is taken in one step, so a request that arrives during the emissions is left for the
  // next call and not lost.
  for (int32_t owed = foreign_redraw_requests_.exchange(0); owed > 0; --owed) redraw_requested.emit();
}

// ---------------------------------------------------------------------------------------------------------
// Wait list

int32_t WindowThread::AddWaitableTimer(int32_t ms, bool redraw, const std::string& name) {
  // The system's wait functions take a limited number of handles, so a full list refuses the
  // timer. The answer 0 means failure.
  if (GetWaitHandles().size() >= kMaxWaitHandles) return 0;
  // A handle an ended timer gave back is armed again: no new handle, no new list node.
  while (platform::Handle spare = GetSpareTimerHandle()) {
    // Without the lower limit of 0, a value of -1 would turn into a period of 4294967295.
    const uint32_t period = static_cast<uint32_t>(std::max(ms, 0));
    if (!platform::SetWaitableTimer(spare, period, period)) {
      // A spare that cannot be armed is dropped, so the loop goes on to the next one and in the
      // end to a new handle.
      DropSpareTimerEntry();
      continue;
    }
    const int32_t id = ++last_waitable_timer_id;
    RestoreSpareTimerEntry({kWaitTimer, id, redraw, name, nullptr});
    // Makes the next pass of EventLoop wait on the handles where it would otherwise poll for a
    // near timer.
    waitable_timer_added_ = true;
    return id;
  }
  platform::Handle timer = platform::CreateWaitableTimer();
  if (!timer) return 0;
  const uint32_t period = static_cast<uint32_t>(std::max(ms, 0));
  if (!platform::SetWaitableTimer(timer, period, period)) {
    platform::CloseHandle(timer);
    return 0;
  }
  // Raised before use, so the first id is 1 and 0 stays free to mean failure.
  const int32_t id = ++last_waitable_timer_id;
  AddWaitEntry(timer, {kWaitTimer, id, redraw, name, nullptr});
  waitable_timer_added_ = true;
  return id;
}

void WindowThread::RemoveWaitableTimer(int32_t id) {
  // AddWaitableTimer answers 0 on failure, so a caller may pass its result on without a test.
  if (id == 0) return;
  for (platform::Handle handle : GetWaitHandles()) {
    const WaitObject* entry = FindWaitObject(handle);
    if (entry->kind == kWaitTimer && entry->id == id) {
      // Disarmed and kept for the next timer; one that cannot be disarmed, or beyond the few kept, is closed.
      if (platform::CancelWaitableTimer(handle) && KeepSpareTimerEntry(handle)) return;
      // The entry goes before the handle is closed, so no wait is given a closed handle. The
      // return below is needed too, because the list being walked has changed.
      EraseWaitEntry(handle);
      platform::CloseHandle(handle);
      return;
    }
  }
}

void WindowThread::RemoveWaitObject(platform::Handle handle) {
  const WaitObject* found = FindWaitObject(handle);
  if (!found) return;
  // Copied because the next line destroys what found points to. After that the kind decides what
  // is freed: child threads and thread events are deleted, while a change notification is left to
  // its creator.
  const WaitObject entry = *found;
  EraseWaitEntry(handle);
  switch (entry.kind) {
    case kWaitChildThread:
      // Its thread has ended: no list may keep it once it is deleted.
      if (AbstractThread* child = entry.GetChild()) {
        ForgetEndedChild(child);
        delete child;
      }
      break;
    case kWaitThreadEvent:
      if (entry.GetThreadEvent() == firing_event_) {
        // The event's slots are running right now, inside the object that would be deleted.
        // OnThreadEventFired sees this mark and deletes the event when they have returned.
        delete_firing_event_ = true;
      } else {
        delete entry.GetThreadEvent();
      }
      break;
    case kWaitTimer:
      platform::CancelWaitableTimer(handle);
      platform::CloseHandle(handle);
      break;
    case kWaitFileChange:
      break;
  }
}

void WindowThread::OnThreadEventFired(platform::Handle handle, WaitObject* wait_object) {
  Win32ThreadEvent* event = wait_object ? wait_object->GetThreadEvent() : nullptr;
  if (!event) return;
  // Taken before the slots run and handed to EndFiring afterwards, so a signal that arrives in
  // between is not counted as served.
  const uint64_t seen = event->BeginFiring();
  // The outer values are kept because a slot may cause another firing; without them the inner one
  // would wipe out a deletion that the outer one still has to do.
  Win32ThreadEvent* outer_event = std::exchange(firing_event_, event);
  const bool outer_delete = std::exchange(delete_firing_event_, false);
  event->fired.Fire(event->GetOwner());
  const bool removed = delete_firing_event_;
  firing_event_ = outer_event;
  delete_firing_event_ = outer_delete;
  if (removed) {
    delete event;
    return;
  }
  // A slot may have closed the event, or its creator deleted it.
  const WaitObject* entry = FindWaitObject(handle);
  // The object is compared as well, since the system may have given a closed handle's value to a
  // new one. Only the pointer is compared, as the event may no longer exist.
  if (!entry || entry->object != event) return;
  // Comes before a one-shot event is removed, because that deletes the event and waiting producers
  // have to be told first.
  event->EndFiring(seen);
  if (event->IsOneShot()) {
    RemoveWaitObject(handle);
  } else {
    MoveWaitHandleToEnd(handle);
  }
}

void WindowThread::OnFileChangeFired(platform::Handle handle, WaitObject* wait_object) {
  Win32ChangeNotification* notification = wait_object ? wait_object->GetChangeNotification() : nullptr;
  if (!notification) return;
  notification->changed.Fire(notification->GetOwner());
  const WaitObject* entry = FindWaitObject(handle);
  if (!entry || entry->object != notification) return;
  // Arms the notification again. Otherwise the handle would stay signalled and the loop would fire
  // it on each pass.
  notification->FindNext();
  if (notification->IsOneShot()) {
    RemoveWaitObject(handle);
  } else {
    MoveWaitHandleToEnd(handle);
  }
}

void WindowThread::CloseWaitObjects() {
  // The entries are taken out of the list first, so the Close calls below, which try to unlist
  // their handles, do not disturb the walk. Events and notifications are closed but not deleted,
  // as their creators still hold them.
  for (auto& [handle, entry] : TakeWaitEntries()) {
    switch (entry.kind) {
      case kWaitTimer:
        platform::CloseHandle(handle);
        break;
      case kWaitThreadEvent:
        entry.GetThreadEvent()->Close();
        break;
      case kWaitFileChange:
        entry.GetChangeNotification()->Close();
        break;
      case kWaitChildThread:
        // A worker is known only here: kept, so that the end of Execute waits for it and deletes it
        // instead of leaving it to report to a deleted parent.
        if (AbstractThread* child = entry.GetChild();
            child && !Contains(children_, child) && !Contains(ended_children_, child)) {
          ended_children_.push_back(child);
        }
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Members and window

GraphicsDisplay* WindowThread::GetGraphicsDisplay() const {
  // Null is the regular answer before InitThread and after CleanupThread, so this and the getters
  // below log it and leave the test to the caller.
  if (!display_) LogPrintf(0, "[WindowThread::GetGraphicsDisplay] Invalid pointer.");
  return display_;
}

GraphicsEngine* WindowThread::GetGraphicsEngine() const {
  if (!display_) {
    LogPrintf(0, "[WindowThread::GetGraphicsEngine] Invalid pointer.");
    return nullptr;
  }
  return display_->GetGraphicsEngine();
}

BasePainter* WindowThread::GetPainter() const {
  if (!painter_) LogPrintf(0, "[WindowThread::GetPainter] Invalid pointer.");
  return painter_;
}

TimerHandler* WindowThread::GetTimerHandler() const {
  if (!timer_handler_) LogPrintf(0, "[WindowThread::GetTimerHandler] Invalid pointer.");
  return timer_handler_;
}

WindowCompositor* WindowThread::GetWindowCompositor() const {
  if (!compositor_) LogPrintf(0, "[WindowThread::GetWindowCompositor] Invalid pointer.");
  return compositor_;
}

PainterImageList* WindowThread::GetPainterImageList() {
  // Made on first use without a lock, so it belongs to the window's own thread; CleanupThread
  // frees it.
  if (!painter_image_list_) painter_image_list_ = new PainterImageList;
  return painter_image_list_;
}

bool WindowThread::IsDisplayReady() const { return display_ && display_->GetGraphicsEngine(); }

void WindowThread::ShowWindow() {
  if (display_) display_->ShowWindow();
}

void WindowThread::HideWindow() {
  if (display_) display_->HideWindow();
}

// Win32 keeps a count of these calls, so each hide has to be matched by one show.
void WindowThread::HideMouseCursor() { platform::ShowCursor(false); }

void WindowThread::ShowMouseCursor() { platform::ShowCursor(true); }

void WindowThread::SetWindowSize(int32_t width, int32_t height) {
  // A size of 0 becomes 1 and a negative one loses its sign: 0 by -300 asks for 1 by 300.
  width = width == 0 ? 1 : std::abs(width);
  height = height == 0 ? 1 : std::abs(height);
  if (display_) display_->SetWindowSize(width, height);
  RelayoutMainLayout();
}

void WindowThread::SetWindowBackgroundLayer(const AbstractPaintLayer* layer) {
  if (!layer || !compositor_) return;
  compositor_->SetWindowBackground(layer);
  if (main_layout_ && main_layout_->IsLayout()) static_cast<Layout*>(main_layout_)->RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Main layout

void WindowThread::PlaceMainLayout() {
  // Each side is the window's side times a factor plus an offset: 800 wide with factor 0.5 and
  // offset 20 gives 420, fractions being cut off. The engine's size is preferred, then the
  // display's, then 0. Callers make sure that main_layout_ is not null.
  GraphicsEngine* engine = display_ ? display_->GetGraphicsEngine() : nullptr;
  const int32_t width = engine ? engine->GetWindowWidth() : (display_ ? display_->GetWindowWidth() : 0);
  const int32_t height = engine ? engine->GetWindowHeight() : (display_ ? display_->GetWindowHeight() : 0);
  main_layout_->SetGeometry(static_cast<int32_t>(layout_x_), static_cast<int32_t>(layout_y_),
                            static_cast<int32_t>(static_cast<float>(width) * width_factor_ + width_offset_),
                            static_cast<int32_t>(static_cast<float>(height) * height_factor_ + height_offset_));
}

void WindowThread::SetLayout(Area* layout) {
  if (!layout) return;
  // The new reference is taken before the old one is dropped, so setting the same layout again
  // cannot destroy it.
  layout->AddReference();
  if (Area* previous = std::exchange(main_layout_, layout)) previous->RemoveReference();
  layout->SetStretchFactor(1);
  // Keeps RelayoutMainLayout, if it is reached from the calls below, from starting a second layout
  // inside this one.
  computing_layout_ = true;
  PlaceMainLayout();
  main_layout_->ComputeContentSize();
  main_layout_->PositionContent(0, 0);
  computing_layout_ = false;
  platform::CriticalSectionLock lock(relayout_lock_);
  // What was queued for the main tree has just been laid out or belonged to the former layout.
  // Floating frames have their own queue, which stays.
  relayout_queue_.Clear();
}

void WindowThread::SetLayoutPosition(int32_t x, int32_t y) {
  layout_x_ = static_cast<float>(x);
  layout_y_ = static_cast<float>(y);
  ResizeMainLayout();
}

void WindowThread::SetLayoutWidthFactor(float factor, int32_t offset) {
  width_factor_ = factor;
  width_offset_ = offset;
  ResizeMainLayout();
}

void WindowThread::SetLayoutHeightFactor(float factor, int32_t offset) {
  height_factor_ = factor;
  height_offset_ = offset;
  ResizeMainLayout();
}

void WindowThread::ResizeMainLayout() {
  if (!main_layout_) return;
  PlaceMainLayout();
  // Only the geometry is set now; the content follows in ProcessPendingRelayouts before the next
  // frame. Setting position, width and height in a row thus costs one layout of the content.
  main_layout_resized_ = true;
  RequestRedraw();
}

void WindowThread::RelayoutMainLayout() {
  // Inside a running layout this returns without touching the queue or the resized flag, so the
  // work stays due for a later call.
  if (computing_layout_) return;
  if (main_layout_) {
    PlaceMainLayout();
    main_layout_->ComputeContentSize();
    main_layout_->PositionContent(0, 0);
  }
  {
    platform::CriticalSectionLock lock(relayout_lock_);
    relayout_queue_.Clear();
  }
  main_layout_resized_ = false;
}

void WindowThread::DrawLayout(GraphicsEngine& engine, bool force) {
  if (!main_layout_ || !main_layout_->IsLayout()) return;
  auto* layout = static_cast<Layout*>(main_layout_);
  const bool queued = layout->IsDrawQueued();
  if (queued && painter_) {
    painter_->PaintBackground(engine, {0, 0, std::max(engine.GetWindowWidth(), 0), std::max(engine.GetWindowHeight(), 0)});
  }
  // A queued layout has just had the background painted over the whole window, so its content has
  // to be drawn again in full.
  layout->DrawIfNeeded(engine, force || queued);
}

void WindowThread::AddDirtyRect(View* view) {
  // RenderFrame empties the list after each frame, so a view has to be added again for each frame
  // in which it changed.
  if (view) dirty_rects_.push_back(view->GetAbsoluteGeometry());
}

// ---------------------------------------------------------------------------------------------------------
// Relayout queues

namespace {
size_t RelayoutHash(const Area* area, size_t mask) {
  // The lowest four address bits are dropped because alignment leaves them nearly the same for
  // each area. The mask is the capacity less one, so the capacity has to be a power of two: 64
  // slots give indexes 0 to 63.
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(area) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
}
}  // namespace

size_t WindowThread::RelayoutQueue::FindSlot(Area* area) const {
  // Answers the table's size when the area is absent, which for an empty table is 0. A slot counts
  // only if it carries the current stamp. A removed slot keeps its stamp, so the search goes on
  // past it to areas placed behind it.
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t i = RelayoutHash(area, mask);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.stamp != stamp_) return slots_.size();  // end of the probe chain
    if (slot.area == area && slot.place != kRemovedPlace) return i;
  }
}

void WindowThread::RelayoutQueue::Insert(Area* area, size_t place) {
  // The caller makes sure that the area is not listed and that a free slot exists, or the search
  // would not end. Removed slots are not used again, so used_ counts them too.
  const size_t mask = slots_.size() - 1;
  size_t i = RelayoutHash(area, mask);
  while (slots_[i].stamp == stamp_) i = (i + 1) & mask;
  slots_[i] = Slot{area, place, stamp_};
  ++used_;
}

void WindowThread::RelayoutQueue::Rehash(size_t capacity) {
  slots_.assign(capacity, Slot{});
  stamp_ = 1;
  used_ = 0;
  // Empty places in order are left as they are, because ProcessQueue may be walking it by index.
  // Only the table is rebuilt, without its removed slots.
  for (size_t place = 0; place < order.size(); ++place) {
    if (order[place]) Insert(order[place], place);
  }
}

bool WindowThread::RelayoutQueue::Add(Area* area) {
  if (FindSlot(area) < slots_.size()) return false;
  // At most half full, removed slots included, so probe chains stay short and always end.
  if (2 * (used_ + 1) > slots_.size()) {
    // With 32 areas in 64 slots, one more needs 66 and the capacity doubles from 64 to 256, the
    // first power of two not below 132. If only 5 of the 32 are still listed, 64 is enough and the
    // rebuild just sweeps out the removed ones.
    size_t capacity = 64;
    while (capacity < 4 * (count_ + 1)) capacity *= 2;
    Rehash(std::max(capacity, slots_.size()));
  }
  Insert(area, order.size());
  order.push_back(area);
  ++count_;
  return true;
}

bool WindowThread::RelayoutQueue::Remove(Area* area) {
  const size_t i = FindSlot(area);
  if (i >= slots_.size()) return false;
  // The place is emptied, not erased, so the positions stored for the other areas stay right. An
  // area that is removed and added again goes to the end.
  order[slots_[i].place] = nullptr;
  slots_[i].place = kRemovedPlace;
  --count_;
  return true;
}

void WindowThread::RelayoutQueue::Clear() {
  // Raising the stamp below frees the slots without writing to them, so clearing a large table is
  // as cheap as a small one.
  order.clear();
  count_ = 0;
  used_ = 0;
  if (++stamp_ == 0) {  // wrapped: old stamps could look current again
    for (Slot& slot : slots_) slot.stamp = 0;
    stamp_ = 1;
  }
}

bool WindowThread::ScheduleRelayout(Area* area) {
  if (!area) return false;
  platform::CriticalSectionLock lock(relayout_lock_);
  // Areas under a floating frame get their own queue, since RelayoutMainLayout empties the main
  // one after laying out a tree they are not part of. The answer is true even if the area was
  // queued already.
  Area* root = area->FindRenderRoot();
  (root && root->IsFrame() ? floating_relayout_queue_ : relayout_queue_).Add(area);
  return true;
}

bool WindowThread::RemoveFromRelayoutQueues(Area* area) {
  if (!area) return false;
  platform::CriticalSectionLock lock(relayout_lock_);
  // Both queues are tried because the area's root may have changed since it was queued, and both
  // results are taken first, as a direct "or" would skip the second removal. The queues hold bare
  // pointers, so an area has to be removed before it is destroyed.
  const bool in_main = relayout_queue_.Remove(area);
  const bool in_floating = floating_relayout_queue_.Remove(area);
  return in_main || in_floating;
}

void WindowThread::ProcessQueue(RelayoutQueue& queue) {
  // Held for the whole run: a relayout on this thread may lock it again to queue more areas, while
  // other threads wait until the run is over.
  platform::CriticalSectionLock lock(relayout_lock_);
  computing_layout_ = true;
  // By index: a relayout may queue further areas, which are laid out in the same run, and an area
  // destroyed meanwhile leaves its slot empty.
  for (size_t i = 0; i < queue.order.size(); ++i) {
    Area* area = queue.order[i];
    if (!area) continue;
    if (area->IsView()) {  // floating windows are views too
      auto* view = static_cast<View*>(area);
      if (!view->SkipsRedrawOnRelayout()) view->RequestRedraw();
      area->ComputeContentSize();
    } else if (area->IsLayout()) {
      static_cast<Layout*>(area)->RequestRedraw();
      area->ComputeContentSize();
    }
  }
  computing_layout_ = false;
  // Cleared only now: during the run Add still finds areas already handled and refuses them, so
  // two areas that schedule each other cannot keep the loop going.
  queue.Clear();
}

void WindowThread::ProcessRelayoutQueue() { ProcessQueue(relayout_queue_); }

void WindowThread::ProcessFloatingRelayoutQueue() { ProcessQueue(floating_relayout_queue_); }

size_t WindowThread::GetRelayoutQueueSize() const {
  platform::CriticalSectionLock lock(relayout_lock_);
  return relayout_queue_.Size();
}

size_t WindowThread::GetFloatingRelayoutQueueSize() const {
  platform::CriticalSectionLock lock(relayout_lock_);
  return floating_relayout_queue_.Size();
}

void WindowThread::RelayoutArea(Area* area, bool keep_computing_flag) {
  if (!area) return;
  // Lays out one area at once, outside the queues. Within a running layout the flag stays set for
  // the outer one; otherwise it is set for this call, unless keep_computing_flag asks to leave it
  // as it is.
  const bool was_computing = computing_layout_;
  if (!was_computing && !keep_computing_flag) computing_layout_ = true;
  if (area->IsView()) {
    static_cast<View*>(area)->RequestRedraw();
  } else if (area->IsLayout()) {
    static_cast<Layout*>(area)->RequestRedraw();
  }
  area->ComputeContentSize();
  if (!was_computing) computing_layout_ = false;
}

// ---------------------------------------------------------------------------------------------------------
// Sync objects

void WindowThread::AddSyncObject(const SyncObject& object) {
  sync_objects_.push_back(object);
  if (!timer_handler_) return;
  // One timer serves the whole list: the first object starts it, PollSyncObjects pauses it when
  // the list is empty, and a later object resumes it.
  if (sync_timer_.IsActive()) {
    timer_handler_->ResumeTimer(sync_timer_, "sync object");
  } else {
    timer_handler_->AddPeriodicTimer(sync_timer_, 16, 0, sync_functor_, this, false, "sync object");
  }
}

void WindowThread::PollSyncObjects(void*) {
  // An object whose poll answers 0 is finished and dropped. The list is being walked here, so a
  // poll must not add to it.
  sync_objects_.erase(std::remove_if(sync_objects_.begin(), sync_objects_.end(),
                                     [](SyncObject& object) { return object.poll.Fire(object.user_data) == 0; }),
                      sync_objects_.end());
  if (sync_objects_.empty() && timer_handler_) timer_handler_->PauseTimer(sync_timer_);
}

// ---------------------------------------------------------------------------------------------------------
// Creation and the process's window threads

WindowThread* CreateWindowThread(const std::string& title, int32_t width, int32_t height, AbstractThread* parent,
                                 bool modal) {
  WindowThread* current = GetCurrentWindowThread();
  // A new window takes the graphics interface of the calling thread's window; without one it uses
  // OpenGL.
  return new WindowThread(title, width, height, parent, modal,
                          current ? current->GetGraphicsAPI() : kGraphicsApiOpenGL);
}

WindowThread* MakeMainWindowThread(const std::string& title, int32_t width, int32_t height, int window_kind,
                                   AbstractThread* parent, bool modal, ThreadUserFunction user_function,
                                   void* user_data, int graphics_api) {
  // A system thread can carry one window thread. The set-up runs right here on the calling thread,
  // so the caller goes on with Run and starts no new thread. Modal counts only with a parent, as
  // there is no other window to hold.
  if (GetCurrentWindowThread()) return nullptr;
  auto* thread = new WindowThread(title, std::max(width, 1), std::max(height, 1), parent, parent && modal,
                                  graphics_api);
  thread->SetUserFunction(user_function, user_data);
  thread->SetWindowKind(window_kind);
  if (!thread->InitThread()) {
    delete thread;
    return nullptr;
  }
  return thread;
}

namespace {

WindowThread* MakeWindowChild(int window_kind, const std::string& title, int32_t width, int32_t height,
                              AbstractThread* parent, ThreadUserFunction user_function, void* user_data, bool modal) {
  // Has to be called from a window thread. The window is only described here; its display is made
  // by InitThread, so no window exists until the thread is started.
  if (!GetCurrentWindowThread()) return nullptr;
  WindowThread* thread = CreateWindowThread(title, std::max(width, 1), std::max(height, 1), parent, modal);
  thread->SetUserFunction(user_function, user_data);
  thread->SetWindowKind(window_kind);
  return thread;
}

}  // namespace

WindowThread* MakeChildWindowThread(int window_kind, const std::string& title, int32_t width, int32_t height,
                                    AbstractThread* parent, ThreadUserFunction user_function, void* user_data) {
  return MakeWindowChild(window_kind, title, width, height, parent, user_function, user_data, false);
}

WindowThread* MakeModalWindowThread(int window_kind, const std::string& title, int32_t width, int32_t height,
                                    AbstractThread* parent, ThreadUserFunction user_function, void* user_data) {
  return MakeWindowChild(window_kind, title, width, height, parent, user_function, user_data, true);
}

AbstractThread* MakeWorkerThread(WindowThread* parent, ThreadUserFunction user_function, void* user_data,
                                 const std::string& name) {
  // The worker is not started yet; the caller does that after any further set-up.
  auto* thread = new SystemThread(parent, name);
  thread->SetUserFunction(user_function, user_data);
  return thread;
}

void InitializeToolkit() {
  static std::once_flag once;
  // Later calls do nothing, and a call made during the first one waits for it to finish. The slot
  // has to exist before a window thread stores itself in it.
  std::call_once(once, [] {
    platform::InitializeWindowing();
    InitializeCore();
    InitializeGraphics();
    AllocThreadLocalSlot(kWindowThreadSlot);
    // The second call settles the smallest text height, which reads the first one's row heights.
    ComputeUIMetrics();
    ComputeUIMetrics();
  });
}

WindowThread* GetCurrentWindowThread() {
  // Null on threads without a window and again after CleanupThread, so the result tells whether
  // this thread has a window.
  return static_cast<WindowThread*>(GetThreadLocalValue(kWindowThreadSlot));
}

namespace {

// A member of the calling thread's window thread; null on other threads.
template <class Member, class Getter>
Member* CurrentMember(Getter getter) {
  WindowThread* thread = GetCurrentWindowThread();
  return thread ? (thread->*getter)() : nullptr;
}

}  // namespace

WindowCompositor* GetWindowCompositor() { return CurrentMember<WindowCompositor>(&WindowThread::GetWindowCompositor); }
BasePainter* GetCurrentPainter() { return CurrentMember<BasePainter>(&WindowThread::GetPainter); }
TimerHandler* GetCurrentTimerHandler() { return CurrentMember<TimerHandler>(&WindowThread::GetTimerHandler); }
PainterImageList* GetCurrentPainterImageList() {
  return CurrentMember<PainterImageList>(&WindowThread::GetPainterImageList);
}

bool RegisterWindowThread(WindowThread* thread) {
  if (!thread) return false;
  platform::CriticalSectionLock lock(WindowThreadListLock());
  std::vector<WindowThread*>& threads = WindowThreadList();
  // Registering twice keeps one entry and still answers true.
  if (std::find(threads.begin(), threads.end(), thread) == threads.end()) threads.push_back(thread);
  return true;
}

void UnregisterWindowThread(WindowThread* thread) {
  platform::CriticalSectionLock lock(WindowThreadListLock());
  std::vector<WindowThread*>& threads = WindowThreadList();
  // Removing an unlisted thread changes nothing, which is needed because a failed InitThread and
  // the later CleanupThread both come here.
  threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
}

bool IsWindowThreadRegistered(const WindowThread* thread) {
  platform::CriticalSectionLock lock(WindowThreadListLock());
  const std::vector<WindowThread*>& threads = WindowThreadList();
  // Only the address is compared and the object is not read, so a pointer to a deleted window
  // thread may be asked about. The answer can be out of date as soon as the lock is released.
  return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

}  // namespace qel
