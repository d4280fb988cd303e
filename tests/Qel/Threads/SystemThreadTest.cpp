// Workers: how they start, report their end to their parent, and are deleted by the parent's loop.
#include <gtest/gtest.h>

#include <atomic>

#include "Qel/Threads/SystemThread.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "support/WaitListLoop.h"

namespace qel {
namespace {

// A worker that counts its deletions.
class CountedWorker : public SystemThread {
 public:
  // The counter is borrowed and has to outlive the worker, because the destructor writes to it.
  CountedWorker(AbstractThread* parent, int* deletions) : SystemThread(parent, "worker"), deletions_(deletions) {}
  ~CountedWorker() override { ++*deletions_; }

 private:
  int* deletions_;
};

// A thread that is neither a window thread nor a worker.
class OtherThread : public AbstractThread {
 public:
  // LaunchChild answers kThreadStarted, so the kThreadStartFailed expected below comes from
  // SystemThread::Start itself and not from this parent.
  OtherThread() : AbstractThread(nullptr, "other") {}
  int32_t LaunchChild(AbstractThread*) override { return kThreadStarted; }
  void RegisterChild(AbstractThread*) override {}
  void UnregisterChild(AbstractThread*) override {}
  void OnChildFinished(AbstractThread*) override {}
  void StopChildren() override {}
};

// The wait list is served by hand here, so the worker may have returned long before its end is
// noticed; its entry and the object stay in place until the serving near the end of the test.
TEST(SystemThread, WorkerThatReturnsAtOnceReportsToItsWindowThreadAndIsDeleted) {
  WindowThread window("parent", 100, 100, nullptr, false, 1);
  int deletions = 0;
  std::atomic<int> runs{0};
  int child_ended = 0;
  void* terminated_with = nullptr;
  window.GetChildEndedEvent()->fired.connect([&](void*) { ++child_ended; });

  auto* worker = new CountedWorker(&window, &deletions);
  worker->SetUserFunction([](AbstractThread* self, void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); },
                          &runs);
  worker->thread_terminated.connect([&](void* data) { terminated_with = data; });
  ASSERT_EQ(worker->Start(), kThreadStarted);
  ASSERT_NE(window.FindWaitObject(worker->GetThreadHandle()), nullptr);
  EXPECT_EQ(window.FindWaitObject(worker->GetThreadHandle())->kind, kWaitChildThread);
  // Start already put the worker on the wait list, so watching it again is refused. The count of 3
  // is the window's own two handles plus the worker's.
  EXPECT_FALSE(window.WatchChild(worker));
  EXPECT_EQ(window.GetWaitHandles().size(), 3u);
  // Workers are watched, not listed.
  EXPECT_TRUE(window.GetChildren().empty());

  // One served loop has to do both: fire the child-ended event and delete the worker. From here on
  // the worker pointer is dangling, so only the values its slots recorded are checked.
  EXPECT_TRUE(test::ServeWaitListUntil(window, [&] { return deletions == 1 && child_ended == 1; }));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(terminated_with, &runs);
  EXPECT_EQ(window.GetWaitHandles().size(), 2u);
}

// Start depends on the kind of parent: none at all and another SystemThread both work, even though
// that parent was never started itself, while a parent of an unknown kind makes it fail without
// creating a thread handle.
TEST(SystemThread, StartFollowsTheParent) {
  OtherThread other;
  SystemThread orphan(nullptr, "orphan");
  SystemThread under_other(&other, "under other");
  SystemThread parent(nullptr, "parent");
  SystemThread child(&parent, "child");

  EXPECT_EQ(under_other.Start(), kThreadStartFailed);
  EXPECT_EQ(under_other.GetThreadHandle(), nullptr);
  ASSERT_EQ(orphan.Start(), kThreadStarted);
  ASSERT_EQ(child.Start(), kThreadStarted);
  EXPECT_EQ(parent.GetChildren().size(), 1u);
  // Both threads run without a user function, so they end by themselves with exit code 0.
  for (SystemThread* thread : {&orphan, &child}) {
    EXPECT_EQ(platform::WaitForSingleObject(thread->GetThreadHandle(), 10000), platform::kWaitObject0);
    EXPECT_EQ(thread->GetThreadState(), kThreadStopped);
    EXPECT_EQ(thread->GetExitCode(), 0u);
  }
  // A worker parent lists its children, unlike a window thread, which watches them. The child is a
  // local of this test, so StopChildren may drop it from the list but must not delete it.
  parent.StopChildren();
  EXPECT_TRUE(parent.GetChildren().empty());
}

}  // namespace
}  // namespace qel
