#pragma once
// Threads made once and kept, that share a loop of independent tasks with the thread that asks for it.
// Starting threads for every loop costs more than a short loop gains: a table of a few milliseconds'
// work spread over the cores lost a fifth of its time to starting and joining them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

class WorkerPool {
 public:
  // The process's pool: a worker for every core but one (the asking thread is the last), started on first
  // use and kept until the process ends.
  static WorkerPool& Shared();

  // A pool of up to `workers` threads (fewer when the system refuses more).
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned GetWorkerCount() const { return static_cast<unsigned>(threads_.size()); }

  // Runs task(i) for every i in [0, count) on the calling thread and up to max_threads - 1 workers (0: all
  // of them), and returns once every task has run. Threads take the next index one at a time, so one that
  // the machine runs less takes fewer and no thread is left with a long tail. A loop asked for while the
  // pool runs another (from a second thread, or from within a task) runs on its calling thread alone.
  // Tasks must not throw.
  template <typename Task>
  void ParallelFor(int64_t count, unsigned max_threads, Task&& task) {
    using Stored = std::remove_reference_t<Task>;
    Run(count, max_threads, [](void* context, int64_t index) { (*static_cast<Stored*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&task)));
  }

 private:
  using Invoke = void (*)(void* context, int64_t index);

  void Run(int64_t count, unsigned max_threads, Invoke invoke, void* context);
  void RunTasks();
  void WorkerLoop();
  bool Enter();
  void Leave();

  // The open loop's bit in state_; the rest counts the workers inside it.
  static constexpr uint32_t kOpen = 0x80000000u;

  std::vector<std::thread> threads_;
  std::mutex caller_;
  Invoke invoke_ = nullptr;
  void* context_ = nullptr;
  int64_t count_ = 0;
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint32_t> state_{0};
  std::atomic<int32_t> seats_{0};
  std::atomic<bool> stopping_{false};
  // Taken by every thread for every task: on a cache line of its own, so that taking one does not evict
  // what the threads read beside it.
  alignas(64) std::atomic<int64_t> next_{0};
  char padding_[64 - sizeof(std::atomic<int64_t>)] = {};
};

}  // namespace qel
