/*
 * Keeps a thread's children and the handles its loop waits on. The wait list is held twice, as a
 * vector that gives the wait order and a map that gives the entry of a handle, and the methods
 * that add or remove a handle update both so that they agree. Watched events and notifications
 * point back to the watching thread, and that pointer is set and cleared along with their entry.
 * Disarmed timers can be set aside as map nodes and later return with a new entry under the old
 * handle.
 */
#include "Qel/Threads/AbstractThread.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "Qel/Threads/SystemThread.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/NUniqueIndex.h"

namespace qel {
namespace {

// The first thread object of the process is made on its main thread, before any other thread exists.
std::atomic<bool> next_is_main_thread{true};

}  // namespace

void AbstractThread::SetWatcher(const WaitObject& entry, AbstractThread* watcher) {
  // Child and timer entries yield null from both getters, so they carry no back pointer.
  WatchedObject* watched = entry.GetThreadEvent();
  if (!watched) watched = entry.GetChangeNotification();
  if (watched) watched->watcher_ = watcher;
}

void AbstractThread::AddChildOnce(AbstractThread* child) {
  platform::CriticalSectionLock lock(children_lock_);
  if (child && std::find(children_.begin(), children_.end(), child) == children_.end()) children_.push_back(child);
}

void AbstractThread::RemoveChild(AbstractThread* child) {
  platform::CriticalSectionLock lock(children_lock_);
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

std::vector<AbstractThread*> AbstractThread::TakeChildren() {
  platform::CriticalSectionLock lock(children_lock_);
  // The list is swapped out under the lock, so the caller can walk the result after the lock is
  // released.
  return std::exchange(children_, {});
}

AbstractThread::AbstractThread(AbstractThread* parent, const std::string& name)
    : NThread(name), parent_(parent), main_thread_(next_is_main_thread.exchange(false)) {
  // With the room reserved here, keeping a spare never makes this vector grow, since
  // KeepSpareTimerEntry stops at the same number.
  spare_timers_.reserve(kSpareTimers);
}

AbstractThread::~AbstractThread() {
  for (auto& [handle, entry] : TakeWaitEntries()) {
    // Only timer handles are closed here; those of children, events and notifications are just
    // dropped from the list.
    if (entry.kind == kWaitTimer) platform::CloseHandle(handle);
  }
  while (GetSpareTimerHandle()) DropSpareTimerEntry();
}

bool AbstractThread::IsWorkerOrWindowThread() const {
  const ObjectTypeInfo& type = GetTypeInfo();
  return type.IsA(WindowThread::kTypeInfo) || type.IsA(SystemThread::kTypeInfo);
}

int32_t AbstractThread::StartThroughParent(uintptr_t parameter) {
  if (!parent_) return NThread::Start(parameter);
  if (!parent_->IsWorkerOrWindowThread()) {
    SetThreadState(kThreadStartFailed);
    return kThreadStartFailed;
  }
  return parent_->LaunchChild(this);
}

WaitObject* AbstractThread::FindWaitObject(platform::Handle handle) {
  auto it = wait_map_.find(handle);
  return it == wait_map_.end() ? nullptr : &it->second;
}

void AbstractThread::MoveWaitHandleToEnd(platform::Handle handle) {
  auto it = std::find(wait_handles_.begin(), wait_handles_.end(), handle);
  // The handles behind it move up one place and keep their order: moving B in A B C D gives A C D
  // B.
  if (it != wait_handles_.end()) std::rotate(it, it + 1, wait_handles_.end());
}

bool AbstractThread::AddWaitEntry(platform::Handle handle, const WaitObject& entry) {
  // Refusing before the first change leaves map, vector and watcher as they were; a 64th handle is
  // refused.
  if (!handle || wait_handles_.size() >= kMaxWaitHandles || wait_map_.count(handle)) return false;
  wait_map_.emplace(handle, entry);
  wait_handles_.push_back(handle);
  SetWatcher(entry, this);
  return true;
}

void AbstractThread::EraseWaitEntry(platform::Handle handle) {
  auto it = wait_map_.find(handle);
  if (it == wait_map_.end()) return;
  // The entry is needed to reach the watched object, so the back pointer is cleared before the map
  // erases it.
  SetWatcher(it->second, nullptr);
  wait_map_.erase(it);
  wait_handles_.erase(std::find(wait_handles_.begin(), wait_handles_.end(), handle));
}

bool AbstractThread::KeepSpareTimerEntry(platform::Handle handle) {
  auto it = wait_map_.find(handle);
  if (it == wait_map_.end() || it->second.kind != kWaitTimer || spare_timers_.size() >= kSpareTimers) return false;
  // extract unlinks the node without freeing it, which lets RestoreSpareTimerEntry put the same
  // node back.
  spare_timers_.push_back(wait_map_.extract(it));
  wait_handles_.erase(std::find(wait_handles_.begin(), wait_handles_.end(), handle));
  return true;
}

platform::Handle AbstractThread::GetSpareTimerHandle() const {
  return spare_timers_.empty() ? nullptr : spare_timers_.back().key();
}

void AbstractThread::RestoreSpareTimerEntry(const WaitObject& entry) {
  if (spare_timers_.empty()) return;
  auto node = std::move(spare_timers_.back());
  spare_timers_.pop_back();
  node.mapped() = entry;
  // The key is read first, because the insertion below moves from the node and leaves it empty.
  const platform::Handle handle = node.key();
  wait_map_.insert(std::move(node));
  wait_handles_.push_back(handle);
}

void AbstractThread::DropSpareTimerEntry() {
  if (spare_timers_.empty()) return;
  platform::CloseHandle(spare_timers_.back().key());
  spare_timers_.pop_back();
}

void AbstractThread::ForgetWaitHandle(platform::Handle handle) { EraseWaitEntry(handle); }

std::vector<std::pair<platform::Handle, WaitObject>> AbstractThread::TakeWaitEntries() {
  std::vector<std::pair<platform::Handle, WaitObject>> entries;
  entries.reserve(wait_handles_.size());
  for (platform::Handle handle : wait_handles_) {
    WaitObject& entry = wait_map_.at(handle);
    SetWatcher(entry, nullptr);
    entries.emplace_back(handle, std::move(entry));
  }
  wait_map_.clear();
  wait_handles_.clear();
  return entries;
}

bool AbstractThread::WatchChild(AbstractThread* child) {
  if (!child) return false;
  return AddWaitEntry(child->GetThreadHandle(),
                      {kWaitChildThread, static_cast<int32_t>(GetUniqueIndexSource().GetUniqueIndex()), true, {}, child});
}

bool AbstractThread::WatchThreadEvent(Win32ThreadEvent* event) {
  // SetWatcher runs only once AddWaitEntry has accepted the handle, so a refused event stays free
  // for a later watch.
  if (!event || event->watcher_) return false;
  return AddWaitEntry(event->GetHandle(),
                      {kWaitThreadEvent, static_cast<int32_t>(GetUniqueIndexSource().GetUniqueIndex()), true, {}, event});
}

bool AbstractThread::WatchFileChange(Win32ChangeNotification* notification) {
  if (!notification || notification->watcher_) return false;
  return AddWaitEntry(notification->GetHandle(), {kWaitFileChange,
                                                  static_cast<int32_t>(GetUniqueIndexSource().GetUniqueIndex()),
                                                  true, {}, notification});
}

}  // namespace qel
