// The memory budget the loads' decoders share: a part waits while the budget is taken and goes on once
// enough is given back; a part larger than the whole budget is taken alone; a stop ends a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "Common/DecodeBudget.h"

namespace dravolith {
namespace {

using namespace std::chrono_literals;

// Acquires `bytes` on a thread of its own; `taken` says when it has them.
struct Waiter {
  Waiter(DecodeBudget& budget, int64_t bytes, std::atomic<bool>* stop = nullptr)
      : thread([this, &budget, bytes, stop] {
          hold = budget.Acquire(bytes, [stop] { return stop && stop->load(); });
          taken = true;
        }) {}
  ~Waiter() { thread.join(); }
  // Whether it has its part within `wait` (it should not, when the budget is taken: a short look).
  bool TakenWithin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!taken && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return taken;
  }

  DecodeBudget::Hold hold;
  std::atomic<bool> taken{false};
  std::thread thread;
};

TEST(DecodeBudget, APartWaitsWhileTheBudgetIsTakenAndGoesOnWhenEnoughIsGivenBack) {
  DecodeBudget budget(100);
  DecodeBudget::Hold first = budget.Acquire(60, nullptr);
  DecodeBudget::Hold second = budget.Acquire(40, nullptr);  // exactly full
  EXPECT_EQ(budget.GetHeld(), 100);
  Waiter third(budget, 30);
  EXPECT_FALSE(third.TakenWithin(100ms));
  // Giving back less than it needs is not enough.
  second.Resize(20);
  EXPECT_EQ(budget.GetHeld(), 80);
  EXPECT_FALSE(third.TakenWithin(100ms));
  first.Release();
  EXPECT_TRUE(third.TakenWithin(30s));
  EXPECT_EQ(budget.GetHeld(), 50);
  // A hold moved on is given back once.
  DecodeBudget::Hold moved = std::move(third.hold);
  moved = DecodeBudget::Hold();
  second.Release();
  second.Release();
  EXPECT_EQ(budget.GetHeld(), 0);
}

TEST(DecodeBudget, APartLargerThanTheBudgetIsTakenAloneAndAStopEndsAWait) {
  DecodeBudget budget(100);
  {
    DecodeBudget::Hold small = budget.Acquire(10, nullptr);
    Waiter large(budget, 500);
    EXPECT_FALSE(large.TakenWithin(100ms)) << "taken beside another part";
    small.Release();
    ASSERT_TRUE(large.TakenWithin(30s));
    EXPECT_EQ(large.hold.GetBytes(), 500);
    // While it is held, even the smallest part waits.
    Waiter after(budget, 1);
    EXPECT_FALSE(after.TakenWithin(100ms));
    large.hold.Release();
    EXPECT_TRUE(after.TakenWithin(30s));
  }
  EXPECT_EQ(budget.GetHeld(), 0);
  DecodeBudget::Hold full = budget.Acquire(100, nullptr);
  std::atomic<bool> stop{false};
  Waiter stopped(budget, 1, &stop);
  EXPECT_FALSE(stopped.TakenWithin(50ms));
  stop = true;
  ASSERT_TRUE(stopped.TakenWithin(30s));
  EXPECT_EQ(stopped.hold.GetBytes(), 0);
  EXPECT_EQ(budget.GetHeld(), 100);
}

// A decoder's stop check takes its load's lock, under which another decoder gives back the part of a file
// that failed: were the check asked under the budget's lock, the two would wait on each other for good. Here
// the check gives the part back itself.
TEST(DecodeBudget, AStopCheckMayGiveAPartBack) {
  // Left behind should the waiter stick on the budget's lock: it is never joined.
  auto* budget = new DecodeBudget(100);
  auto* full = new DecodeBudget::Hold(budget->Acquire(100, nullptr));
  auto taken = std::make_shared<std::promise<int64_t>>();
  std::future<int64_t> bytes = taken->get_future();
  std::thread([budget, full, taken] {
    int64_t got = 0;
    {
      DecodeBudget::Hold hold = budget->Acquire(30, [full] {
        full->Release();
        return false;
      });
      got = hold.GetBytes();
    }
    taken->set_value(got);
  }).detach();
  ASSERT_EQ(bytes.wait_for(30s), std::future_status::ready) << "the stop check waits on the budget's lock";
  EXPECT_EQ(bytes.get(), 30);
  EXPECT_EQ(budget->GetHeld(), 0);
  delete full;
  delete budget;
}

}  // namespace
}  // namespace dravolith
