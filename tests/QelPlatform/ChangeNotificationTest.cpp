/*
 * Checks which file events signal a watch on one folder, and that the signal stays up until it is
 * re-armed. The table test gives each case a scratch tree of its own, with a watched folder, a
 * subfolder in it and a folder beside it; it takes the handle before making the change and then
 * waits on it. The second test covers the paths and handles that are refused.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "QelPlatform/ChangeNotification.h"
#include "QelPlatform/Wait.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

TEST(ChangeNotification, SignalsOnWritesDirectlyInTheFolderUntilReArmed) {
  struct Case {
    const char* name;
    std::function<void(const test::ScratchDir&)> change;
    bool signals;
  };
  const Case cases[] = {
      {"new file", [](const test::ScratchDir& d) { d.WriteFile("watched/new.png", "x"); }, true},
      {"append", [](const test::ScratchDir& d) { std::ofstream(d.Path("watched/old.txt"), std::ios::app) << "y"; },
       true},
      {"moved in",
       [](const test::ScratchDir& d) {
         // Written outside and then renamed in, so the watched folder gains an entry without a
         // write inside it.
         std::filesystem::rename(d.WriteFile("outside/moved.dds", "z"), d.Path("watched/moved.dds"));
       },
       true},
      {"inside a subfolder", [](const test::ScratchDir& d) { d.WriteFile("watched/sub/deep.txt", "w"); }, false},
      {"beside the folder", [](const test::ScratchDir& d) { d.WriteFile("outside/other.txt", "v"); }, false},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    dir.WriteFile("watched/old.txt", "old");
    dir.WriteFile("watched/sub/keep.txt", "keep");
    dir.WriteFile("outside/keep.txt", "keep");
    Handle notification = FindFirstChangeNotification(dir.Path("watched"));
    ASSERT_NE(notification, nullptr) << c.name;
    // Nothing may be pending from the set-up files, or the later signal would prove nothing about
    // the change.
    EXPECT_EQ(WaitForSingleObject(notification, 0), kWaitTimeout) << c.name;
    c.change(dir);
    if (c.signals) {
      EXPECT_EQ(WaitForSingleObject(notification, 5000), kWaitObject0) << c.name;
      EXPECT_EQ(WaitForSingleObject(notification, 0), kWaitObject0) << c.name << ": a wait must not re-arm it";
      EXPECT_TRUE(FindNextChangeNotification(notification));
    }
    // After re-arming the signal must be gone at once; a case that expects none waits 50 ms so
    // that a wrong one has time to arrive.
    EXPECT_EQ(WaitForSingleObject(notification, c.signals ? 0 : 50), kWaitTimeout) << c.name;
    EXPECT_TRUE(FindCloseChangeNotification(notification));
  }
}

TEST(ChangeNotification, OnlyFoldersCanBeWatched) {
  test::ScratchDir dir;
  EXPECT_EQ(FindFirstChangeNotification(dir.Path("missing")), nullptr);
  EXPECT_EQ(FindFirstChangeNotification(dir.WriteFile("file.txt", "x")), nullptr);
  EXPECT_FALSE(FindNextChangeNotification(nullptr));
  EXPECT_FALSE(FindCloseChangeNotification(nullptr));
}

}  // namespace
}  // namespace qel::platform
