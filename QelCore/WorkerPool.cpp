#include "QelCore/WorkerPool.h"

#include <algorithm>
#include <system_error>

#include "QelCore/OutputDevice.h"

namespace qel {

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return pool;
}

WorkerPool::WorkerPool(unsigned workers) {
  threads_.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::system_error& error) {
    LogPrintf(0, "[WorkerPool::WorkerPool] %zu of %u workers started: %s", threads_.size(), workers, error.what());
  }
}

WorkerPool::~WorkerPool() {
  stopping_.store(true, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Run(int64_t count, unsigned max_threads, Invoke invoke, void* context) {
  if (count <= 0) return;
  const unsigned all = GetWorkerCount() + 1;
  if (max_threads == 0 || max_threads > all) max_threads = all;
  if (max_threads == 1 || count == 1 || !caller_.try_lock()) {
    for (int64_t i = 0; i < count; ++i) invoke(context, i);
    return;
  }
  invoke_ = invoke;
  context_ = context;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  seats_.store(static_cast<int32_t>(std::min<int64_t>(max_threads - 1, count - 1)), std::memory_order_relaxed);
  // Publishes the loop: a worker that enters sees everything written above.
  state_.store(kOpen, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();

  RunTasks();
  // Every task is taken: close the loop to late workers and wait only for those inside, which still run
  // the tasks they took. A worker the machine has not run yet is not waited for.
  uint32_t inside = state_.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
  while (inside != 0) {
    state_.wait(inside, std::memory_order_acquire);
    inside = state_.load(std::memory_order_acquire);
  }
  caller_.unlock();
}

void WorkerPool::RunTasks() {
  for (int64_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    invoke_(context_, i);
  }
}

bool WorkerPool::Enter() {
  uint32_t state = state_.load(std::memory_order_relaxed);
  while (state & kOpen) {
    if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void WorkerPool::Leave() {
  // The last worker out of a closed loop wakes its caller; the release hands it the tasks' results.
  if (state_.fetch_sub(1, std::memory_order_acq_rel) == 1) state_.notify_all();
}

void WorkerPool::WorkerLoop() {
  // The generation the pool started at, not the one this thread finds: a loop asked for before the thread
  // first ran is still open to it.
  uint32_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_.load(std::memory_order_acquire)) return;
    if (!Enter()) continue;
    if (seats_.fetch_sub(1, std::memory_order_relaxed) > 0) RunTasks();
    Leave();
  }
}

}  // namespace qel
