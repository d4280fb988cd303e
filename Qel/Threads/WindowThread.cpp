#include "Qel/Threads/WindowThread.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Qel/Threads/ThreadEvent.h"
#include "QelPlatform/WaitableTimer.h"

namespace qel {
namespace {

// Timer ids only need to be unique within one window thread; one counter serves them all.
std::atomic<int32_t> last_waitable_timer_id{0};

}  // namespace

WindowThread::WindowThread(const std::string& title, int32_t width, int32_t height, AbstractThread* parent,
                           bool modal, int graphics_api)
    : AbstractThread(parent, title),
      title_(title),
      requested_width_(width),
      requested_height_(height),
      modal_(modal),
      graphics_api_(graphics_api) {
  // Both reset themselves in the wait that returns them, and the loop resets an event before its slots
  // run, so the wake-up event needs no slot of its own.
  wake_up_event_ = CreateThreadEvent(this, false, "{An event to wakeup the thread main loop.}");
  WatchThreadEvent(wake_up_event_);
  child_ended_event_ = CreateThreadEvent(this, false, "{An event to inform that a child of this thread has ended.}");
  WatchThreadEvent(child_ended_event_);
  child_ended_event_->fired.connect(sigc::mem_fun(*this, &WindowThread::OnChildEndedEvent));
}

WindowThread::~WindowThread() {
  delete child_ended_event_;
  delete wake_up_event_;
}

int32_t WindowThread::Start(uintptr_t parameter) { return StartThroughParent(parameter); }

int32_t WindowThread::LaunchChild(AbstractThread* child) {
  if (!child) return kThreadStartFailed;
  const int32_t state = child->NThread::Start(0);
  if (state == kThreadStarted) WatchChild(child);
  if (child->GetTypeInfo().IsA(WindowThread::kTypeInfo)) RegisterChild(child);
  return state;
}

void WindowThread::RegisterChild(AbstractThread* child) { AddChildOnce(child); }

void WindowThread::UnregisterChild(AbstractThread* child) { RemoveChild(child); }

void WindowThread::OnChildFinished(AbstractThread* child) {
  if (!child) return;
  child->SetThreadState(kThreadStopped);
  if (!child_ended_event_->IsClosed()) child_ended_event_->SignalEvent();
}

void WindowThread::OnChildEndedEvent(void*) {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [](AbstractThread* child) { return child->GetThreadState() == kThreadStopped; }),
                  children_.end());
}

void WindowThread::StopChildren() {
  for (AbstractThread* child : children_) {
    child->SetThreadState(kThreadStopped);
    if (child->GetTypeInfo().IsA(WindowThread::kTypeInfo)) static_cast<WindowThread*>(child)->RequestExit();
  }
}

void WindowThread::RequestExit() {
  // Only the state: stopping through NThread::Stop would close the handle of a thread that has already
  // ended while its parent's wait list still holds it.
  SetThreadState(kThreadStopped);
  wake_up_event_->SignalEvent();
}

int32_t WindowThread::AddWaitableTimer(int32_t ms, bool redraw, const std::string& name) {
  if (GetWaitHandles().size() >= kMaxWaitHandles) return 0;
  platform::Handle timer = platform::CreateWaitableTimer();
  if (!timer) return 0;
  const uint32_t period = static_cast<uint32_t>(std::max(ms, 0));
  if (!platform::SetWaitableTimer(timer, period, period)) {
    platform::CloseHandle(timer);
    return 0;
  }
  const int32_t id = ++last_waitable_timer_id;
  AddWaitEntry(timer, {kWaitTimer, id, redraw, name, nullptr});
  waitable_timer_added_ = true;
  return id;
}

void WindowThread::RemoveWaitableTimer(int32_t id) {
  if (id == 0) return;
  for (platform::Handle handle : GetWaitHandles()) {
    const WaitObject* entry = FindWaitObject(handle);
    if (entry->kind == kWaitTimer && entry->id == id) {
      EraseWaitEntry(handle);
      platform::CloseHandle(handle);
      return;
    }
  }
}

void WindowThread::RemoveWaitObject(platform::Handle handle) {
  const WaitObject* found = FindWaitObject(handle);
  if (!found) return;
  const WaitObject entry = *found;
  EraseWaitEntry(handle);
  switch (entry.kind) {
    case kWaitChildThread:
      // The child-ended event may still list it; a deleted child must not stay there.
      UnregisterChild(entry.GetChild());
      delete entry.GetChild();
      break;
    case kWaitThreadEvent:
      if (entry.GetThreadEvent() == firing_event_) {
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
  const uint64_t seen = event->BeginFiring();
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
  if (!entry || entry->object != event) return;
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
  notification->FindNext();
  if (notification->IsOneShot()) {
    RemoveWaitObject(handle);
  } else {
    MoveWaitHandleToEnd(handle);
  }
}

void WindowThread::CloseWaitObjects() {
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
        break;
    }
  }
}

}  // namespace qel
