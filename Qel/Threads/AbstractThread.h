#pragma once
// The toolkit's threads: children, a parent, a user function, and the wait list of handles that a window
// thread's loop waits on together with its message queue.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "QelCore/NThread.h"
#include "QelPlatform/CriticalSection.h"
#include "QelPlatform/Handle.h"

namespace qel {

class AbstractThread;
class Win32ThreadEvent;
class Win32ChangeNotification;
class WatchedObject;

enum WaitObjectKind : int32_t {
  kWaitChildThread = 2,
  kWaitTimer = 3,
  kWaitThreadEvent = 4,
  kWaitFileChange = 5,
};

// What the loop does when a watched handle is signalled.
struct WaitObject {
  WaitObjectKind kind = kWaitThreadEvent;
  // Timers: the window thread's timer id; the other kinds: a process-unique index.
  int32_t id = 0;
  // Timers: whether the loop renders after the timer fired.
  bool flag = true;
  std::string name;  // timers only
  void* object = nullptr;

  AbstractThread* GetChild() const {
    return kind == kWaitChildThread ? static_cast<AbstractThread*>(object) : nullptr;
  }
  Win32ThreadEvent* GetThreadEvent() const {
    return kind == kWaitThreadEvent ? static_cast<Win32ThreadEvent*>(object) : nullptr;
  }
  Win32ChangeNotification* GetChangeNotification() const {
    return kind == kWaitFileChange ? static_cast<Win32ChangeNotification*>(object) : nullptr;
  }
};

using ThreadUserFunction = void (*)(AbstractThread* thread, void* user_data);

class AbstractThread : public NThread {
 public:
  static constexpr ObjectTypeInfo kTypeInfo{"AbstractThread", &NThread::kTypeInfo};
  const ObjectTypeInfo& GetTypeInfo() const override { return kTypeInfo; }

  // One less than the platform wait takes, leaving room for the message queue.
  static constexpr size_t kMaxWaitHandles = 63;

  AbstractThread(AbstractThread* parent, const std::string& name);
  // Closes the waitable timers still watched and lets go of the watched events and notifications.
  ~AbstractThread() override;

  virtual int32_t LaunchChild(AbstractThread* child) = 0;
  virtual void RegisterChild(AbstractThread* child) = 0;
  virtual void UnregisterChild(AbstractThread* child) = 0;
  // Called on the child's thread when its work is done.
  virtual void OnChildFinished(AbstractThread* child) = 0;
  virtual void StopChildren() = 0;
  // Each watch answers false, and watches nothing, for a null object or one without handle, a handle
  // already watched (by this or another thread), or a full wait list.
  virtual bool WatchChild(AbstractThread* child);
  virtual bool WatchThreadEvent(Win32ThreadEvent* event);
  virtual bool WatchFileChange(Win32ChangeNotification* notification);

  // Emitted by the parent's loop, with the user pointer, when this thread's handle is signalled.
  sigc::signal<void, void*> thread_terminated;

  bool IsMainThread() const { return main_thread_; }
  void* GetUserData() const { return user_data_; }
  void SetUserFunction(ThreadUserFunction function, void* user_data) {
    user_function_ = function;
    user_data_ = user_data;
  }
  AbstractThread* GetParent() const { return parent_; }
  // Only these two kinds launch children and hear of their end.
  bool IsWorkerOrWindowThread() const;
  // On the thread's own thread, where the list changes.
  const std::vector<AbstractThread*>& GetChildren() const { return children_; }

  // The watched handles in wait order, and the entry of one of them (null when not watched).
  const std::vector<platform::Handle>& GetWaitHandles() const { return wait_handles_; }
  WaitObject* FindWaitObject(platform::Handle handle);
  // Gives the other handles their turn first: the wait answers the lowest signalled index.
  void MoveWaitHandleToEnd(platform::Handle handle);

 protected:
  // A thread with a window or worker parent is launched by its parent; with another kind of parent it
  // fails (kThreadStartFailed); without parent it starts itself.
  int32_t StartThroughParent(uintptr_t parameter);
  bool AddWaitEntry(platform::Handle handle, const WaitObject& entry);
  void EraseWaitEntry(platform::Handle handle);
  // Empties the wait list and answers what it held, each object no longer knowing this thread as watcher.
  std::vector<std::pair<platform::Handle, WaitObject>> TakeWaitEntries();
  // A disarmed timer's entry leaves the list, but its handle and list node are kept for the next timer
  // (fades start and stop timers at every few pointer moves): false when kSpareTimers are kept already.
  bool KeepSpareTimerEntry(platform::Handle handle);
  // The handle of the last kept entry, null when none is kept.
  platform::Handle GetSpareTimerHandle() const;
  // The last kept entry back in the list as `entry`, without allocating.
  void RestoreSpareTimerEntry(const WaitObject& entry);
  // Closes the last kept handle.
  void DropSpareTimerEntry();
  // A gesture's end stops many at once (row and button fades, the read-back poll), and the next one
  // starts them again.
  static constexpr size_t kSpareTimers = 16;
  // The children list holds each child once. It changes on the thread's own thread, always under the children
  // lock, so that another thread (a parent walking its window tree) may read it under that lock.
  void AddChildOnce(AbstractThread* child);
  void RemoveChild(AbstractThread* child);
  // Empties the list and answers what it held.
  std::vector<AbstractThread*> TakeChildren();

  AbstractThread* parent_;
  std::vector<AbstractThread*> children_;
  mutable platform::CriticalSection children_lock_;
  ThreadUserFunction user_function_ = nullptr;
  void* user_data_ = nullptr;

 private:
  friend class WatchedObject;

  // An event or notification closed by its creator leaves the wait list, so no freed handle is waited on.
  void ForgetWaitHandle(platform::Handle handle);
  static void SetWatcher(const WaitObject& entry, AbstractThread* watcher);

  bool main_thread_;
  std::map<platform::Handle, WaitObject> wait_map_;
  std::vector<platform::Handle> wait_handles_;
  std::vector<std::map<platform::Handle, WaitObject>::node_type> spare_timers_;
};

}  // namespace qel
