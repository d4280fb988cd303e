#pragma once
// A thread that runs a fixed sequence of hooks (set-up, body, clean-up) and records a state number
// and its exit code; window and worker threads derive from it. Beside it, the table of the
// toolkit's thread-local slots.
#include <atomic>
#include <cstdint>
#include <string>

#include "QelCore/Object.h"
#include "QelPlatform/Handle.h"

namespace qel {

enum NThreadState : int32_t {
  kThreadStarted = 1,      // constructed, or started
  kThreadRunning = 2,      // set by a subclass's set-up hook on the new thread
  kThreadStopped = 4,      // stopped, or asked to stop
  kThreadStartFailed = 5,  // the system thread could not be created
};

class NThread {
 public:
  static constexpr ObjectTypeInfo kTypeInfo{"NThread", nullptr};

  explicit NThread(const std::string& name);
  NThread(const NThread&) = delete;
  NThread& operator=(const NThread&) = delete;

  virtual const ObjectTypeInfo& GetTypeInfo() const { return kTypeInfo; }
  // Closes the handle; it neither stops nor waits for the thread, so the object must outlive it.
  virtual ~NThread();
  // Creates the thread unless one is held (then answers the current state): kThreadStarted, or
  // kThreadStartFailed.
  virtual int32_t Start(uintptr_t parameter = 0);
  // Sets kThreadStopped at once and answers it; it does not wait. A thread that ended with code 0
  // gives its handle back. A running thread cannot be killed here: with `terminate` it is only
  // asked to stop, like without, and keeps its handle until the destructor.
  virtual int32_t Stop(bool terminate);
  // The body; the base does nothing.
  virtual void Run(uintptr_t parameter);
  // Set-up on the new thread before the body; false ends the thread with 0xFFFFFFFF.
  virtual bool InitThread();
  // Tear-down on the new thread after the body.
  virtual bool CleanupThread();

  // 0 once the body has finished normally; otherwise refreshed from the system while a handle is held
  // (259 while the thread runs).
  uint32_t GetExitCode();
  platform::Handle GetThreadHandle() const { return handle_.load(std::memory_order_acquire); }
  uint32_t GetThreadId() const { return thread_id_.load(std::memory_order_acquire); }
  int32_t GetThreadState() const { return state_.load(std::memory_order_acquire); }
  void SetThreadState(int32_t state) { state_.store(state, std::memory_order_release); }
  const std::string& GetName() const { return name_; }

 private:
  static uint32_t EntryRoutine(NThread* thread);
  // Replaces the stored exit code with the system's unless the thread changed it meanwhile.
  void RefreshExitCode(platform::Handle handle);

  std::string name_;
  std::atomic<int32_t> state_{kThreadStarted};
  std::atomic<platform::Handle> handle_{nullptr};
  std::atomic<uint32_t> thread_id_{0};
  uintptr_t parameter_ = 0;
  std::atomic<uint32_t> exit_code_{0};
  // Opened by Start once the handle and id are stored, so the new thread sees them.
  std::atomic<bool> published_{false};
};

// The toolkit's thread-local slots: 0 holds the current window thread, 1 the current graphics display.
inline constexpr int kThreadLocalSlotCount = 128;

// Allocates the slot's system index unless it has one; false only for a slot number out of range.
bool AllocThreadLocalSlot(int slot);
// The slot's system index; 0xFFFFFFFF when it is not allocated.
uint32_t GetThreadLocalSlotIndex(int slot);
// The calling thread's value in a slot (null when unset or not allocated), and storing it.
void* GetThreadLocalValue(int slot);
bool SetThreadLocalValue(int slot, void* value);
// Forgets every allocation; run once by InitializeCore before the slots are allocated.
void ResetThreadLocalSlots();

}  // namespace qel
