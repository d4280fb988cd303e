/*
 * Checks the objects that the core library keeps one of per process: asking for one that is gone
 * ends the program with a report, a further initialiser only changes a count, and they outlive
 * other static objects. It also checks the names and ids recorded about the machine, the program
 * and the process, and the source of unique numbers. The tests share the live globals; those that
 * set one to null do so in a child process, so the others still find it in place.
 */
#include "QelCore/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/NProcess.h"
#include "QelCore/NUniqueIndex.h"
#include "QelPlatform/KnownFolders.h"
#include "QelPlatform/Process.h"
#include "QelPlatform/Thread.h"

namespace qel {
namespace {

struct MissingGlobal {
  // Used as a regular expression on what the dying process writes to stderr, hence the escaped
  // brackets around the number.
  const char* report;  // header, line and class as the report names them
  std::function<void()> use_without_it;
};

TEST(ProcessGlobals, MissingGlobalIsReportedAndAborts) {
  // This style runs the test program afresh for each death test instead of carrying on in a bare
  // fork, so threads of this process cannot leave a lock held in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const MissingGlobal cases[] = {
      {"QelCore.Platform\\(56\\): Global object NGlobalData has not been initialized",
       [] { globals::global_data = nullptr; GetGlobalData(); }},
      {"QelCore.Platform\\(56\\): Global object NGlobalData has not been initialized",
       [] { globals::global_data = nullptr; InitializeCore(); }},
      {"QelCore.Object\\(50\\): Global object ObjectStats has not been initialized",
       [] { globals::object_stats = nullptr; delete new Object; }},
      {"QelCore.OutputDevice\\(56\\): Global object NullOutput has not been initialized",
       [] { globals::null_output = nullptr; GetNullOutput(); }},
      {"QelCore.OutputDevice\\(64\\): Global object LogFileOutput has not been initialized",
       [] { globals::log_file_output = nullptr; GetLogFileOutput(); }},
      {"QelCore.OutputDevice\\(103\\): Global object VisualOutputConsole has not been initialized",
       [] { globals::visual_output_console = nullptr; GetVisualOutputConsole(); }},
      {"QelCore.OutputDevice\\(118\\): Global object PrintfOutputConsole has not been initialized",
       [] { globals::printf_output_console = nullptr; GetPrintfOutputConsole(); }},
      {"QelCore.OutputDevice\\(132\\): Global object LogOutputRedirector has not been initialized",
       [] { globals::log_output_redirector = nullptr; GetLogOutputRedirector(); }},
      {"QelCore.OSWin32\\(31\\): Global object NProcess has not been initialized",
       [] { globals::process = nullptr; GetProcess(); }},
      {"QelCore/NUniqueIndex\\(14\\): Global object UniqueIndex has not been initialized",
       [] { globals::unique_index = nullptr; GetUniqueIndexSource(); }},
      {"QelCore/FileManager/NFileManagerWindows\\(77\\): Global object NFileManagerWindows has not "
       "been initialized",
       [] { globals::file_manager = nullptr; GetFileManager(); }},
  };
  // The lambda runs in the child, so the pointer it sets to null is the child's own.
  for (const MissingGlobal& c : cases) EXPECT_DEATH(c.use_without_it(), c.report);
}

TEST(ProcessGlobals, LaterInitialisersOnlyCount) {
  // The count depends on which files are linked in, so later values are compared with this one and
  // not with a fixed number.
  const int live = CoreGlobalsInitializer::GetLiveCount();
  EXPECT_GT(live, 1);  // this file's and those of the library files it links
  NGlobalData* data = &GetGlobalData();
  {
    // Its destructor runs at the end of the block, while other initialisers still live, so it must
    // lower the count and leave the globals alone.
    CoreGlobalsInitializer extra;
    EXPECT_EQ(CoreGlobalsInitializer::GetLiveCount(), live + 1);
    EXPECT_EQ(&GetGlobalData(), data);
  }
  EXPECT_EQ(CoreGlobalsInitializer::GetLiveCount(), live);
  EXPECT_EQ(&GetGlobalData(), data);
  EXPECT_EQ(&GetFileManager(), globals::file_manager);
  EXPECT_TRUE(GetLogOutputRedirector().IsAttached(&GetLogFileOutput()));
  EXPECT_TRUE(GetLogOutputRedirector().IsAttached(&GetVisualOutputConsole()));
  EXPECT_TRUE(GetLogOutputRedirector().IsAttached(&GetPrintfOutputConsole()));
}

TEST(ProcessGlobals, GlobalsOutliveTheOtherStaticObjects) {
  // The helper program is expected in the same folder as the test program; the failure message
  // prints the path that was tried.
  std::string helper =
      (std::filesystem::path(platform::GetModulePath()).parent_path() / "GlobalsOrderHelper").string();
  std::string output;
  int exit_code = -1;
  ASSERT_TRUE(platform::SpawnProcessCaptureOutput({helper}, &output, &exit_code)) << helper;
  EXPECT_EQ(exit_code, 0);
  // The order of the lines is the point: a static object can still print while it is built before
  // main and while it is destroyed after it, and the last line comes once the redirector is gone.
  EXPECT_EQ(output,
            "echo: static object built\n"
            "main\n"
            "echo: static object destroyed, 0 objects left\n"
            "echo: shut down, redirector gone\n");
}

TEST(ProcessGlobals, SystemNamesKeepLettersAndDigits) {
  const std::pair<const char*, const char*> names[] = {
      {"build-host_07", "buildhost07"}, {"Jane Doe.x", "JaneDoex"}, {"", ""}, {"-_. ", ""}};
  for (auto [raw, kept] : names) EXPECT_EQ(NGlobalData::KeepAlphanumeric(raw), kept) << raw;
  // The platform's raw name goes through the same filter, since a host name may well contain
  // hyphens.
  EXPECT_EQ(GetGlobalData().GetComputerName(), NGlobalData::KeepAlphanumeric(platform::GetComputerName()));
  EXPECT_EQ(GetGlobalData().GetUserName(), NGlobalData::KeepAlphanumeric(platform::GetUserName()));
}

TEST(ProcessGlobals, ProgramNameAndDirectory) {
  // Both kinds of slash part a path, but one at its very end does not: "/a/b/" gives "b/" and "/"
  // gives itself, so a path that is not empty never ends up with an empty name here.
  const std::pair<const char*, const char*> paths[] = {
      {"/opt/dravolith/bin/dravolith", "dravolith"},
      {"C:\\Tools\\viewer.exe", "viewer.exe"},
      {"mixed\\dir/name.bin", "name.bin"},
      {"dravolith", "dravolith"},
      {"/a/b/", "b/"},
      {"/", "/"},
      {"", ""},
  };
  for (auto [path, name] : paths) EXPECT_EQ(NGlobalData::ProgramNameFromPath(path), name) << path;
  EXPECT_EQ(GetGlobalData().GetProgramName(), "QelCore_Tests");
  const std::string directory = GetGlobalData().GetProgramDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(directory + "QelCore_Tests"));
}

TEST(ProcessGlobals, ProcessRecord) {
  EXPECT_EQ(GetProcess().GetProcessId(), static_cast<uint32_t>(getpid()));
  // googletest runs test bodies on the thread that called RUN_ALL_TESTS, which is taken to be the
  // main thread.
  EXPECT_EQ(GetProcess().GetMainThreadId(), platform::GetCurrentThreadId());
}

TEST(ProcessGlobals, UniqueIndicesCountFromOneWithoutRepeats) {
  // A fresh source, so the first numbers are known. The shared one used below may have handed out
  // some already, which is why its smallest number is just checked to be at least 1.
  UniqueIndex source;
  EXPECT_EQ(source.GetUniqueIndex(), 1u);
  EXPECT_EQ(source.GetUniqueIndex(), 2u);
  EXPECT_EQ(source.GetUniqueIndex(), 3u);
  std::vector<uint32_t> taken[4];
  std::vector<std::thread> threads;
  for (auto& list : taken) {
    // Each thread fills its own list, so the lists need no lock; taken outlives the threads, which
    // are joined below.
    threads.emplace_back([&list] {
      for (int i = 0; i < 1000; ++i) list.push_back(GetUniqueIndexSource().GetUniqueIndex());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<uint32_t> all;
  for (auto& list : taken) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  // Four lists of 1000 numbers give a set of 4000 only if no number was handed out twice.
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_GE(*all.begin(), 1u);
}

}  // namespace
}  // namespace qel
