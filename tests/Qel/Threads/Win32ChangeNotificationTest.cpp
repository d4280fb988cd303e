// Change notifications on a window thread's wait list: files written or moved into the folder fire
// `changed` on the watching thread, files in a subfolder do not.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Wait.h"
#include "support/ScratchDir.h"
#include "support/WaitListLoop.h"

namespace qel {
namespace {

// Two threads take turns through two auto-reset events: the test thread makes a change and sets
// made, the loop thread serves its list and sets ready. Both walk the same cases in the same
// order, so each wait is matched by one set.
TEST(Win32ChangeNotification, FiresOnTheWatchingThreadForFilesDirectlyInTheFolder) {
  test::ScratchDir scratch;
  test::ScratchDir elsewhere;
  std::filesystem::create_directories(scratch.Path("sub"));
  // Written outside the watched folder, so that the later move into it is the only change the
  // notification can see.
  const std::string outside = elsewhere.WriteFile("moved.txt", "moved");

  struct Case {
    const char* name;
    std::function<void()> change;
    bool fires;
  };
  const Case cases[] = {
      {"write", [&] { scratch.WriteFile("a.txt", "one"); }, true},
      {"write again", [&] { scratch.WriteFile("a.txt", "two"); }, true},
      {"moved in", [&] { std::filesystem::rename(outside, scratch.Path("moved.txt")); }, true},
      {"write in a subfolder", [&] { scratch.WriteFile("sub/b.txt", "three"); }, false},
  };

  // The window thread runs on its own thread and serves its wait list after each change made here.
  platform::Handle ready = platform::CreateEvent(false, false);
  platform::Handle made = platform::CreateEvent(false, false);
  std::atomic<uint32_t> loop_thread{0};
  std::atomic<uint32_t> slot_thread{0};
  std::atomic<int> changes{0};
  std::thread loop([&] {
    loop_thread = platform::GetCurrentThreadId();
    WindowThread window("watcher", 100, 100, nullptr, false, 1);
    std::unique_ptr<Win32ChangeNotification> notification(
        CreateChangeNotification(scratch.Root().string(), &window, "{folder}"));
    notification->changed.connect([&](void* owner) {
      EXPECT_EQ(owner, &window);
      slot_thread = platform::GetCurrentThreadId();
      ++changes;
    });
    EXPECT_TRUE(window.WatchFileChange(notification.get()));
    // Set only after the folder is watched; a change made earlier could go unnoticed.
    platform::SetEvent(ready);
    for (const Case& c : cases) {
      platform::WaitForSingleObject(made, 10000);
      // The count grows only while this thread serves its list, so a change already made on disk
      // is not yet included here.
      const int before = changes;
      // A case that should fire ends as soon as it does, with 5 s as the limit; the subfolder case
      // has to sit out its 300 ms to show that nothing comes.
      test::ServeWaitListUntil(window, [&] { return changes > before; }, c.fires ? 5000 : 300);
      platform::SetEvent(ready);
    }
  });

  ASSERT_EQ(platform::WaitForSingleObject(ready, 10000), platform::kWaitObject0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read while the loop thread is blocked on made, so the count cannot move between this line
    // and the change.
    const int before = changes;
    c.change();
    platform::SetEvent(made);
    EXPECT_EQ(platform::WaitForSingleObject(ready, 10000), platform::kWaitObject0);
    // Exactly one firing for each change in the folder. A surplus firing left from an earlier case
    // would be counted in a later one and fail there.
    EXPECT_EQ(changes - before, c.fires ? 1 : 0);
  }
  // The thread uses the cases, events and counters of this function by reference, so it has to end
  // before they go.
  loop.join();
  EXPECT_EQ(slot_thread, loop_thread);
  platform::CloseHandle(ready);
  platform::CloseHandle(made);
}

}  // namespace
}  // namespace qel
