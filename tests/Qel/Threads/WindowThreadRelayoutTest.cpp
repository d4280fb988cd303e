// The window thread's relayout queue: each area once, in the order it was queued, through queuing,
// removal and destruction, also while the queue is being run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"

namespace qel {
namespace {

using test::Make;
using test::WindowThreadFixture;

// Notes its name in a shared log when it is laid out, then runs its hook.
class NamedLayout : public Layout {
 public:
  NamedLayout(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  int32_t ComputeContentSize() override {
    log_->push_back(name_);
    if (hook) hook();
    return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  }
  std::function<void()> hook;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

using RelayoutQueue = WindowThreadFixture;

TEST_F(RelayoutQueue, ManyAreasQueueOnceEachInOrder) {
  constexpr int kAreas = 20000;
  std::vector<std::string> log;
  std::vector<ObjectRef<NamedLayout>> areas;
  for (int i = 0; i < kAreas; ++i) areas.push_back(Make(new NamedLayout(std::to_string(i), &log)));
  thread_->ProcessRelayoutQueue();  // whatever making them queued
  log.clear();

  for (auto& area : areas) EXPECT_TRUE(thread_->ScheduleRelayout(area.Get()));
  // Repeats, in another order, are dropped and move nothing.
  for (int i = kAreas - 1; i >= 0; i -= 3) thread_->ScheduleRelayout(areas[i].Get());
  EXPECT_FALSE(thread_->ScheduleRelayout(nullptr));
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), static_cast<size_t>(kAreas));
  EXPECT_EQ(thread_->GetFloatingRelayoutQueueSize(), 0u);

  // One taken out and queued again goes to the end; one destroyed is gone.
  EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(areas[5].Get()));
  EXPECT_FALSE(thread_->RemoveFromRelayoutQueues(areas[5].Get()));
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), static_cast<size_t>(kAreas - 1));
  thread_->ScheduleRelayout(areas[5].Get());
  areas[7].Release();
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), static_cast<size_t>(kAreas - 1));

  thread_->ProcessRelayoutQueue();
  std::vector<std::string> expected;
  for (int i = 0; i < kAreas; ++i) {
    if (i != 5 && i != 7) expected.push_back(std::to_string(i));
  }
  expected.push_back("5");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 0u);

  // A run empties the queue: the same areas queue again.
  log.clear();
  thread_->ScheduleRelayout(areas[3].Get());
  thread_->ScheduleRelayout(areas[2].Get());
  thread_->ScheduleRelayout(areas[3].Get());
  thread_->ProcessRelayoutQueue();
  EXPECT_EQ(log, (std::vector<std::string>{"3", "2"}));
}

// While the queue runs, an area's layout destroys one already laid out, takes out one still waiting,
// queues a new one and queues itself and a waiting one again: every other area is still laid out once.
TEST_F(RelayoutQueue, ChangesWhileTheQueueRuns) {
  std::vector<std::string> log;
  std::vector<ObjectRef<NamedLayout>> areas;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) areas.push_back(Make(new NamedLayout(name, &log)));
  ObjectRef<NamedLayout> added = Make(new NamedLayout("added", &log));
  thread_->ProcessRelayoutQueue();
  log.clear();
  for (auto& area : areas) thread_->ScheduleRelayout(area.Get());

  areas[1]->hook = [&] {
    areas[0].Release();
    EXPECT_TRUE(thread_->RemoveFromRelayoutQueues(areas[3].Get()));
    thread_->ScheduleRelayout(added.Get());
    thread_->ScheduleRelayout(areas[1].Get());
    thread_->ScheduleRelayout(areas[2].Get());
  };
  thread_->ProcessRelayoutQueue();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "e", "f", "added"}));
  EXPECT_EQ(thread_->GetRelayoutQueueSize(), 0u);
}

// Areas taken out and queued again many times between runs (removed places pile up until the lookup
// is rebuilt) stay queued once each, in the order a plain list would give.
TEST_F(RelayoutQueue, ChurnBetweenRunsMatchesAPlainList) {
  std::vector<std::string> log;
  std::vector<ObjectRef<NamedLayout>> areas;
  for (int i = 0; i < 7; ++i) areas.push_back(Make(new NamedLayout(std::to_string(i), &log)));
  for (int run = 0; run < 3; ++run) {
    thread_->ProcessRelayoutQueue();
    log.clear();
    std::vector<std::string> model;
    for (int step = 0; step < 5000; ++step) {
      const int queued = (step * 5 + run) % 7, removed = (step * 3 + 1) % 7;
      const std::string name = std::to_string(queued), gone = std::to_string(removed);
      if (std::find(model.begin(), model.end(), name) == model.end()) model.push_back(name);
      thread_->ScheduleRelayout(areas[queued].Get());
      if (step % 4 == 0) continue;
      std::erase(model, gone);
      thread_->RemoveFromRelayoutQueues(areas[removed].Get());
    }
    EXPECT_EQ(thread_->GetRelayoutQueueSize(), model.size());
    thread_->ProcessRelayoutQueue();
    EXPECT_EQ(log, model) << "run " << run;
  }
}

}  // namespace
}  // namespace qel
