/*
 * Bounds the bytes that decoders hold together: Acquire blocks until a request fits and returns a
 * Hold, whose Resize and Release report changes through Change and wake waiters. The mutex guards
 * the totals, not a Hold, so threads must not use one Hold at the same time.
 */
#include "Common/DecodeBudget.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "QelPlatform/Memory.h"

namespace dravolith {
namespace {

// How often a waiting decoder asks whether it is to stop.
constexpr auto kStopCheck = std::chrono::milliseconds(10);

// Falls back to 1 GiB when the memory size is unknown.
int64_t QuarterOfMemory() {
  const int64_t physical = static_cast<int64_t>(qel::platform::PhysicalMemoryBytes());
  return physical > 0 ? physical / 4 : int64_t{1} << 30;
}

}  // namespace

// The source is left without a budget, so the bytes are not given back twice.
DecodeBudget::Hold::Hold(Hold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Hold& DecodeBudget::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

// Never waits, so growth can pass the limit: at 90 of 100 held, growing a part from 30 to 50 gives
// 110, and later requests wait.
void DecodeBudget::Hold::Resize(int64_t bytes) {
  if (!budget_) return;
  bytes = std::max<int64_t>(bytes, 0);
  budget_->Change(bytes_, bytes);
  bytes_ = bytes;
}

void DecodeBudget::Hold::Release() {
  if (budget_) budget_->Change(bytes_, 0);
  budget_ = nullptr;
  bytes_ = 0;
}

DecodeBudget& DecodeBudget::Shared() {
  static DecodeBudget* shared = new DecodeBudget(QuarterOfMemory());  // outlives every decoder thread
  return *shared;
}

DecodeBudget::Hold DecodeBudget::Acquire(int64_t bytes, const std::function<bool()>& stop) {
  bytes = std::max<int64_t>(bytes, 0);
  std::unique_lock lock(mutex_);
  // With 60 of 100 held, 40 more fit and 41 wait. A request above the limit is let in when nothing
  // is held, or it would wait forever.
  const auto fits = [&] { return held_ == 0 || held_ + bytes <= limit_; };
  while (!fits()) {
    if (stop) {
      // Asked outside the lock: the check takes its caller's locks, under which parts are given back.
      lock.unlock();
      const bool stopping = stop();
      lock.lock();
      if (stopping) return {};
      // Bytes may have been given back while the lock was open, and that wake-up would be missed.
      if (fits()) break;
    }
    released_.wait_for(lock, kStopCheck);
  }
  held_ += bytes;
  Hold hold;
  hold.budget_ = this;
  hold.bytes_ = bytes;
  return hold;
}

int64_t DecodeBudget::GetHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

int64_t DecodeBudget::GetLimit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void DecodeBudget::SetLimit(int64_t limit) {
  {
    std::lock_guard lock(mutex_);
    limit_ = limit;
  }
  released_.notify_all();
}

void DecodeBudget::Change(int64_t from, int64_t to) {
  {
    std::lock_guard lock(mutex_);
    held_ += to - from;
  }
  // Only a decrease can let a waiter in.
  if (to < from) released_.notify_all();
}

}  // namespace dravolith
