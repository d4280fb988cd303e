#pragma once
// The thread that owns one top-level window. Its loop waits on the wait list (child threads, waitable timers,
// thread events, change notifications) and its message queue; the operations here keep that list.
#include <cstdint>
#include <string>

#include "Qel/Threads/AbstractThread.h"

namespace qel {

class WindowThread : public AbstractThread {
 public:
  static constexpr ObjectTypeInfo kTypeInfo{"WindowThread", &AbstractThread::kTypeInfo};
  const ObjectTypeInfo& GetTypeInfo() const override { return kTypeInfo; }

  // Nothing runs on a thread yet; the wake-up and child-ended events are watched from the start.
  WindowThread(const std::string& title, int32_t width, int32_t height, AbstractThread* parent, bool modal,
               int graphics_api);
  ~WindowThread() override;

  // A thread with a parent is launched by it.
  int32_t Start(uintptr_t parameter = 0) override;
  // Starts the child and watches its end; a window-thread child is listed as well.
  int32_t LaunchChild(AbstractThread* child) override;
  void RegisterChild(AbstractThread* child) override;
  void UnregisterChild(AbstractThread* child) override;
  // On the child's thread: marks it ended and wakes this thread's loop through the child-ended event.
  void OnChildFinished(AbstractThread* child) override;
  // Asks every listed child to stop and to leave its loop.
  void StopChildren() override;
  // Callable from any thread: the loop ends at the end of its current pass.
  void RequestExit();

  // A periodic waitable timer (first expiry after ms) whose only job is to wake the loop; answers its id,
  // or 0 when the wait list is full or the timer cannot be made (nothing is watched then).
  int32_t AddWaitableTimer(int32_t ms, bool redraw, const std::string& name);
  int32_t AddWaitableTimer(int32_t ms, const std::string& name) { return AddWaitableTimer(ms, true, name); }
  void RemoveWaitableTimer(int32_t id);
  // Stops watching the handle: deletes a child thread or thread event, closes a waitable timer; a
  // change notification stays with its creator.
  void RemoveWaitObject(platform::Handle handle);
  // Called by the loop for a signalled thread event or change notification.
  void OnThreadEventFired(platform::Handle handle, WaitObject* wait_object);
  void OnFileChangeFired(platform::Handle handle, WaitObject* wait_object);
  // Called when the loop ends: closes every handle (events and notifications stay, closed) and empties the list.
  void CloseWaitObjects();

  // Set by AddWaitableTimer: the loop's next wait does not poll.
  bool IsWaitableTimerAdded() const { return waitable_timer_added_; }
  void ClearWaitableTimerAdded() { waitable_timer_added_ = false; }

  Win32ThreadEvent* GetWakeUpEvent() const { return wake_up_event_; }
  Win32ThreadEvent* GetChildEndedEvent() const { return child_ended_event_; }
  int GetGraphicsAPI() const { return graphics_api_; }
  bool IsModal() const { return modal_; }

 private:
  void OnChildEndedEvent(void* owner);

  std::string title_;
  int32_t requested_width_;
  int32_t requested_height_;
  bool modal_;
  int graphics_api_;
  bool waitable_timer_added_ = false;
  // The event whose slots run now: deleting it under its own signal would leave the signal's list behind,
  // so a removal from those slots deletes it once they returned.
  Win32ThreadEvent* firing_event_ = nullptr;
  bool delete_firing_event_ = false;
  Win32ThreadEvent* wake_up_event_ = nullptr;
  Win32ThreadEvent* child_ended_event_ = nullptr;
};

}  // namespace qel
