/*
 * Runs an object's hooks on a system thread and lets other threads follow its progress through
 * atomics. Start creates the thread, which waits until its handle and id are stored; EntryRoutine
 * then calls the hooks and writes exit code 0 last, which Stop and GetExitCode look for. The
 * second half maps small slot numbers to system thread-local indexes; a slot is allocated first,
 * then read and written through its index.
 */
#include "QelCore/NThread.h"

#include "QelPlatform/Thread.h"
#include "QelPlatform/Tls.h"

namespace qel {

NThread::NThread(const std::string& name) : name_(name) {}

NThread::~NThread() {
  if (platform::Handle handle = handle_.exchange(nullptr)) platform::CloseHandle(handle);
}

int32_t NThread::Start(uintptr_t parameter) {
  // A thread that has ended still counts as held: a restart needs a Stop that found exit code 0
  // and gave the handle back.
  if (GetThreadHandle()) return GetThreadState();
  parameter_ = parameter;
  // The new thread may change both before CreateThread has even returned.
  const uint32_t previous_exit_code = exit_code_.exchange(0xFFFFFFFF);
  SetThreadState(kThreadStarted);
  // On a restart this is still true from the previous run and would let the new thread through
  // early.
  published_.store(false, std::memory_order_relaxed);
  uint32_t id = 0;
  platform::Handle handle = platform::CreateThread(
      [this]() -> uint32_t {
        // The acquire pairs with the release store in Start, so the hooks can read the handle and
        // id.
        published_.wait(false, std::memory_order_acquire);
        return EntryRoutine(this);
      },
      &id);
  if (!handle) {
    exit_code_.store(previous_exit_code);
    SetThreadState(kThreadStartFailed);
    return kThreadStartFailed;
  }
  thread_id_.store(id, std::memory_order_release);
  handle_.store(handle, std::memory_order_release);
  published_.store(true, std::memory_order_release);
  published_.notify_all();
  return kThreadStarted;
}

void NThread::RefreshExitCode(platform::Handle handle) {
  // Read before the system is asked: if the thread stores 0 after the system answered 259, the
  // exchange fails and the 0 stays.
  uint32_t seen = exit_code_.load();
  uint32_t code = 0;
  if (platform::GetExitCodeThread(handle, &code)) exit_code_.compare_exchange_strong(seen, code);
}

int32_t NThread::Stop(bool terminate) {
  (void)terminate;  // threads stop cooperatively: their loops leave when they see kThreadStopped
  if (platform::Handle handle = GetThreadHandle()) {
    RefreshExitCode(handle);
    // Any other code, such as 259, keeps the handle, so a later call can still query the thread.
    if (exit_code_.load() == 0) {
      handle_.store(nullptr, std::memory_order_release);
      platform::CloseHandle(handle);
    }
  }
  SetThreadState(kThreadStopped);
  return kThreadStopped;
}

void NThread::Run(uintptr_t) {}

bool NThread::InitThread() { return true; }

bool NThread::CleanupThread() { return true; }

uint32_t NThread::GetExitCode() {
  // Once 0 is stored the system is not asked again, since it may report 259 while the thread is
  // still returning.
  if (exit_code_.load() != 0) {
    if (platform::Handle handle = GetThreadHandle()) RefreshExitCode(handle);
  }
  return exit_code_.load();
}

uint32_t NThread::EntryRoutine(NThread* thread) {
  // After a failed set-up neither the body nor the clean-up runs, and the state stays as the hook
  // left it.
  if (!thread || !thread->InitThread()) return 0xFFFFFFFF;
  thread->Run(thread->parameter_);
  thread->CleanupThread();
  thread->SetThreadState(kThreadStopped);
  // The last touch of the object: its owner may delete it once it reads 0 here.
  thread->exit_code_.store(0);
  return 0;
}

// --- thread-local slots ---

namespace {

// Written only at start-up on the main thread; atomics keep later reads on other threads clean.
struct ThreadLocalSlot {
  std::atomic<int32_t> allocated{0};
  std::atomic<uint32_t> index{platform::kTlsOutOfIndexes};
};
ThreadLocalSlot thread_local_slots[kThreadLocalSlotCount];

bool IsSlotNumber(int slot) { return slot >= 0 && slot < kThreadLocalSlotCount; }

}  // namespace

bool AllocThreadLocalSlot(int slot) {
  if (!IsSlotNumber(slot)) return false;
  ThreadLocalSlot& entry = thread_local_slots[slot];
  // A repeated call keeps the index, and with it the values threads have stored under it.
  if (entry.allocated.load()) return true;
  entry.index.store(platform::TlsAlloc());
  entry.allocated.store(1);
  return true;
}

uint32_t GetThreadLocalSlotIndex(int slot) {
  return IsSlotNumber(slot) ? thread_local_slots[slot].index.load(std::memory_order_relaxed)
                            : platform::kTlsOutOfIndexes;
}

void* GetThreadLocalValue(int slot) { return platform::TlsGetValue(GetThreadLocalSlotIndex(slot)); }

bool SetThreadLocalValue(int slot, void* value) {
  return platform::TlsSetValue(GetThreadLocalSlotIndex(slot), value);
}

void ResetThreadLocalSlots() {
  for (ThreadLocalSlot& entry : thread_local_slots) {
    entry.allocated.store(0);
    entry.index.store(platform::kTlsOutOfIndexes);
  }
}

}  // namespace qel
