#pragma once
// The memory that decoded images waiting to become items may take at once, shared by every load of the
// process: a decoder holds what its file will take from before it reads it until the image has become an
// item, and waits while the budget is taken, so that many large files opened together cannot take
// gigabytes at once. A file larger than the whole budget is read alone, once nothing else is held.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace dravolith {

class DecodeBudget {
 public:
  // What one file holds of a budget; given back when it goes.
  class Hold {
   public:
    Hold() = default;
    ~Hold() { Release(); }
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    int64_t GetBytes() const { return bytes_; }
    // Holds `bytes` instead, without waiting: the decoded image's real size in place of the estimate.
    void Resize(int64_t bytes);
    void Release();

   private:
    friend class DecodeBudget;
    DecodeBudget* budget_ = nullptr;
    int64_t bytes_ = 0;
  };

  explicit DecodeBudget(int64_t limit) : limit_(limit) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // The process's budget: a quarter of physical memory (1 GiB when the system does not say).
  static DecodeBudget& Shared();

  // Waits until `bytes` fit beside what is held, or until nothing is held, and holds them; gives an empty
  // hold once `stop` answers true (asked every few milliseconds while waiting, never under the budget's
  // lock: it may give parts back).
  Hold Acquire(int64_t bytes, const std::function<bool()>& stop);
  int64_t GetHeld() const;
  int64_t GetLimit() const;
  // Tests shrink it; what is held stays held.
  void SetLimit(int64_t limit);

 private:
  void Change(int64_t from, int64_t to);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  int64_t limit_;
  int64_t held_ = 0;
};

}  // namespace dravolith
