#include "QelPlatform/Thread.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "QelPlatform/Internal/FdUtil.h"
#include "QelPlatform/Internal/HandleObject.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

std::atomic<uint32_t> g_next_thread_id{1};
thread_local uint32_t t_thread_id = 0;

uint32_t NewThreadId() {
  uint32_t id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
  // 0 means "no thread" to callers; skip it if the counter ever wraps.
  return id != 0 ? id : g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
}

// Shared by the handle and the running thread, so whichever lets go last frees it.
struct ThreadState {
  explicit ThreadState(int fd) : fd(fd) {}
  ~ThreadState() { CloseFd(fd); }
  const int fd;  // written once, as the body's last act; never read, so the handle stays signalled
  std::atomic<bool> ended{false};
  std::atomic<uint32_t> exit_code{kStillActive};
};

struct ThreadObject final : HandleObject {
  explicit ThreadObject(std::shared_ptr<ThreadState> state)
      : HandleObject(Kind::kThread, state->fd), state(std::move(state)) {}
  // The thread's work happens before a wait on its handle returns, also for tools that cannot see
  // through the descriptor.
  bool Acquire() override {
    state->ended.load(std::memory_order_acquire);
    return true;
  }
  ~ThreadObject() override {
    if (!thread.joinable()) return;
    // An ended thread is at most unwinding its last frame: join it. A running one keeps its state alive
    // through its own reference and frees itself when it ends.
    if (state->ended.load(std::memory_order_acquire)) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  std::shared_ptr<ThreadState> state;
  std::thread thread;
};

}  // namespace

Handle CreateThread(std::function<uint32_t()> body, uint32_t* thread_id_out) {
  if (!body) return nullptr;
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    LogPlatformError("[platform::CreateThread] eventfd failed: %s", strerror(errno));
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>(fd);
  auto object = std::make_unique<ThreadObject>(state);
  uint32_t id = NewThreadId();
  try {
    object->thread = std::thread([state, id, body = std::move(body)]() mutable {
      t_thread_id = id;
      uint32_t code = body();
      body = nullptr;  // the body's captures go before the handle reports the end
      state->exit_code.store(code, std::memory_order_relaxed);
      state->ended.store(true, std::memory_order_release);
      WriteCounter(state->fd, 1);
    });
  } catch (const std::system_error& error) {
    LogPlatformError("[platform::CreateThread] %s", error.what());
    return nullptr;
  }
  if (thread_id_out) *thread_id_out = id;
  return object.release();
}

bool GetExitCodeThread(Handle thread, uint32_t* code) {
  if (!thread || thread->kind != HandleObject::Kind::kThread || !code) return false;
  const ThreadState& state = *static_cast<ThreadObject*>(thread)->state;
  *code = state.ended.load(std::memory_order_acquire) ? state.exit_code.load(std::memory_order_relaxed)
                                                      : kStillActive;
  return true;
}

uint32_t GetCurrentThreadId() {
  if (t_thread_id == 0) t_thread_id = NewThreadId();
  return t_thread_id;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace qel::platform
