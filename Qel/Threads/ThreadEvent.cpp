/*
 * Wraps the two kinds of system handle a window thread can wait on, an event and a folder change
 * notification, in objects that leave the wait list before their handle is closed. A producer's
 * SignalEvent raises signal_count_ and sets the handle; the loop encloses the slots in BeginFiring
 * and EndFiring, which copies the count seen at the start into served_count_. IsSignaled and
 * WaitUntilServed compare these counts and never look at the handle.
 */
#include "Qel/Threads/ThreadEvent.h"

#include <chrono>

#include "Qel/Threads/AbstractThread.h"
#include "QelCore/OutputDevice.h"
#include "QelPlatform/ChangeNotification.h"
#include "QelPlatform/Event.h"

namespace qel {

void WatchedObject::StopWatching() {
  // Needs handle_ as it was when watched. Clearing watcher_ makes a second call, as from Close and
  // then the destructor, do nothing.
  if (watcher_) watcher_->ForgetWaitHandle(handle_);
  watcher_ = nullptr;
}

Win32ThreadEvent::Win32ThreadEvent(void* owner, bool manual_reset)
    : WatchedObject(owner, platform::CreateEvent(manual_reset, false)), manual_reset_(manual_reset) {}

Win32ThreadEvent::~Win32ThreadEvent() { Close(); }

void Win32ThreadEvent::SignalEvent() {
  platform::CriticalSectionLock lock(handle_lock_);
  if (!handle_) {
    LogPrintf(2, "[Win32ThreadEvent::SignalEvent] Attempted to call ::SetEvent on a Null pointer.");
    return;
  }
  // Counted before the handle is set: a firing that resets the handle before this set either sees the
  // count (and its slots take the data) or leaves the handle set for another firing.
  signal_count_.fetch_add(1, std::memory_order_seq_cst);
  platform::SetEvent(handle_);
}

void Win32ThreadEvent::ResetEvent() {
  platform::CriticalSectionLock lock(handle_lock_);
  if (!handle_) {
    LogPrintf(2, "[Win32ThreadEvent::ResetEvent] Attempted to call ::ResetEvent on a Null pointer.");
    return;
  }
  platform::ResetEvent(handle_);
  {
    // Stored under the mutex, so a waiter cannot test the old count and then miss the notification
    // before it sleeps.
    std::lock_guard served_lock(served_mutex_);
    served_count_.store(signal_count_.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
  }
  served_.notify_all();
}

bool Win32ThreadEvent::IsSignaled() const {
  return signal_count_.load(std::memory_order_seq_cst) != served_count_.load(std::memory_order_seq_cst);
}

bool Win32ThreadEvent::WaitUntilServed(uint32_t timeout_ms) {
  std::unique_lock served_lock(served_mutex_);
  served_.wait_for(served_lock, std::chrono::milliseconds(timeout_ms), [this] { return !IsSignaled() || closed_; });
  return !IsSignaled();
}

uint64_t Win32ThreadEvent::BeginFiring() {
  // Reset first, then read: a signal landing in between is counted and also leaves the handle set,
  // which costs one extra firing and loses nothing.
  if (handle_) platform::ResetEvent(handle_);
  return signal_count_.load(std::memory_order_seq_cst);
}

void Win32ThreadEvent::EndFiring(uint64_t seen) {
  {
    std::lock_guard served_lock(served_mutex_);
    // With 5 signals seen and a sixth arriving while the slots ran, 5 is stored against a count of
    // 6, so IsSignaled stays true until the next firing.
    served_count_.store(seen, std::memory_order_seq_cst);
  }
  served_.notify_all();
}

void Win32ThreadEvent::Close() {
  StopWatching();
  platform::CriticalSectionLock lock(handle_lock_);
  if (handle_) platform::CloseHandle(handle_);
  handle_ = nullptr;
  {
    std::lock_guard served_lock(served_mutex_);
    closed_ = true;
  }
  served_.notify_all();
}

Win32ThreadEvent* CreateThreadEvent(void* owner, bool manual_reset, const std::string& name) {
  auto* event = new Win32ThreadEvent(owner, manual_reset);
  event->SetName(name);
  return event;
}

Win32ChangeNotification::Win32ChangeNotification(const std::string& folder, void* owner)
    : WatchedObject(owner, platform::FindFirstChangeNotification(folder)) {}

Win32ChangeNotification::~Win32ChangeNotification() { Close(); }

bool Win32ChangeNotification::FindNext() { return handle_ && platform::FindNextChangeNotification(handle_); }

void Win32ChangeNotification::Close() {
  StopWatching();
  if (handle_) platform::FindCloseChangeNotification(handle_);
  handle_ = nullptr;
  closed_ = true;
}

Win32ChangeNotification* CreateChangeNotification(const std::string& folder, void* owner, const std::string& name) {
  auto* notification = new Win32ChangeNotification(folder, owner);
  notification->SetName(name);
  return notification;
}

}  // namespace qel
