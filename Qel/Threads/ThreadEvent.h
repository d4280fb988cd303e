#pragma once
// Thread events and change notifications: how any thread wakes a window thread and has a slot run there.
// The window thread watches the handle (AbstractThread::WatchThreadEvent, WatchFileChange); its loop fires
// the signal when the handle is signalled.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Qel/Threads/FiringSignal.h"
#include "QelPlatform/CriticalSection.h"
#include "QelPlatform/Handle.h"

namespace qel {

class AbstractThread;
class WindowThread;

// What thread events and change notifications share: the handle a window thread watches, the owner its
// slots receive, and the watching thread, which stops watching a handle closed under it.
class WatchedObject {
 public:
  WatchedObject(const WatchedObject&) = delete;
  WatchedObject& operator=(const WatchedObject&) = delete;

  bool IsOneShot() const { return one_shot_; }
  // A one-shot object leaves the wait list after it fired once (a thread event is deleted then).
  void SetOneShot(bool one_shot) { one_shot_ = one_shot; }
  void* GetOwner() const { return owner_; }
  platform::Handle GetHandle() const { return handle_; }
  bool IsClosed() const { return closed_; }
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

 protected:
  WatchedObject(void* owner, platform::Handle handle) : owner_(owner), handle_(handle) {}
  ~WatchedObject() = default;
  // Takes the handle out of the watching thread's list.
  void StopWatching();

  void* owner_;
  bool one_shot_ = false;
  std::atomic<bool> closed_{false};  // read by children ending on their own threads
  std::string name_ = "<missing>";
  platform::Handle handle_;

 private:
  friend class AbstractThread;
  AbstractThread* watcher_ = nullptr;
};

class Win32ThreadEvent : public WatchedObject {
 public:
  // Creates the event non-signalled; a failed creation leaves it without handle, and nothing can watch it.
  Win32ThreadEvent(void* owner, bool manual_reset);
  // Closes the handle; a watching thread stops watching it.
  virtual ~Win32ThreadEvent();
  Win32ThreadEvent(const Win32ThreadEvent&) = delete;
  Win32ThreadEvent& operator=(const Win32ThreadEvent&) = delete;

  // Emitted on the watching window thread with the owner.
  FiringSignal<void*> fired;

  // The one operation meant for other threads: wakes the watching thread. Data queued before the call is
  // seen by the slots that the wake-up runs.
  void SignalEvent();
  // Makes the event non-signalled at once (the loop resets on its own; see IsSignaled).
  void ResetEvent();
  // True from SignalEvent until the slots that followed it have run (or ResetEvent), so a producer that
  // waits for false knows that the window thread has taken its data.
  bool IsSignaled() const;
  // Blocks the calling (producer) thread until the event is no longer signalled, for at most timeout_ms;
  // answers !IsSignaled(). A close wakes it too.
  bool WaitUntilServed(uint32_t timeout_ms);
  // How often SignalEvent was called.
  uint64_t GetSignalCount() const { return signal_count_.load(std::memory_order_seq_cst); }
  // Closes the handle (the object stays, closed); a watching thread stops watching it.
  void Close();
  bool IsManualReset() const { return manual_reset_; }

 private:
  friend class WindowThread;

  // The loop's side of a firing: the handle is reset before the slots run and the event counts as served
  // only up to the signals seen then, so a signal arriving while the slots run fires the event again.
  uint64_t BeginFiring();
  void EndFiring(uint64_t seen);

  bool manual_reset_;
  // Held by SignalEvent and Close, so that a signal from another thread never meets a closed handle.
  platform::CriticalSection handle_lock_;
  std::atomic<uint64_t> signal_count_{0};
  std::atomic<uint64_t> served_count_{0};
  // Wakes producers waiting in WaitUntilServed; the served count changes under the mutex.
  std::mutex served_mutex_;
  std::condition_variable served_;
};

// A new event with that owner and reset rule and name.
Win32ThreadEvent* CreateThreadEvent(void* owner, bool manual_reset, const std::string& name);

// Last-write changes of the files directly in one folder.
class Win32ChangeNotification : public WatchedObject {
 public:
  // A folder that cannot be watched (missing, not a folder) leaves the notification without handle.
  Win32ChangeNotification(const std::string& folder, void* owner);
  ~Win32ChangeNotification();
  Win32ChangeNotification(const Win32ChangeNotification&) = delete;
  Win32ChangeNotification& operator=(const Win32ChangeNotification&) = delete;

  // Emitted on the watching window thread with the owner.
  FiringSignal<void*> changed;

  // Waits for the next change: drops the changes seen so far.
  bool FindNext();
  // Stops watching the folder; a watching thread stops watching the handle.
  void Close();
};

Win32ChangeNotification* CreateChangeNotification(const std::string& folder, void* owner, const std::string& name);

}  // namespace qel
