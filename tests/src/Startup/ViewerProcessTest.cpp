// The viewer program as a user starts it: the informational options without a display, and under X the
// hand-off of a second start to the running instance.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Qel/Program/SingleInstanceGuard.h"
#include "QelPlatform/InstanceGuard.h"
#include "Startup/CommandLine.h"
#include "Startup/Startup.h"
#include "VersionInfo.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"

namespace dravolith {
namespace {

// Windows are counted by title: no other test may make one on this server.
DRAV_USE_PRIVATE_X_SERVER();

// What a stand-in for the running instance received, in order: each hand-off's kind and text.
std::vector<std::pair<uintptr_t, std::string>> g_handed;

qel::platform::LRESULT RecordingProc(qel::platform::HWND hwnd, uint32_t message, qel::platform::WPARAM wparam,
                                     qel::platform::LPARAM lparam) {
  if (message == qel::platform::WM_COPYDATA) {
    auto* copy = reinterpret_cast<const qel::platform::COPYDATASTRUCT*>(lparam);
    g_handed.emplace_back(copy->dwData, std::string(static_cast<const char*>(copy->lpData),
                                                    strnlen(static_cast<const char*>(copy->lpData), copy->cbData)));
    return 1;
  }
  return qel::platform::DefWindowProc(hwnd, message, wparam, lparam);
}

// A viewer running in the background whose output is read as it comes (a full pipe would stop it), ended
// with SIGTERM when the test is done with it.
class RunningViewer {
 public:
  RunningViewer(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    const std::filesystem::path here = std::filesystem::current_path();
    if (!folder.empty()) std::filesystem::current_path(folder);
    process_ = std::make_unique<qel::test::ChildProcess>(DRAV_VIEWER_PROGRAM, arguments);
    std::filesystem::current_path(here);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = read(process_->output_fd(), buffer, sizeof(buffer))) > 0;) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~RunningViewer() { Stop(); }

  // Waits for the end of a viewer that ends by itself; its exit code.
  int Wait() {
    if (reader_.joinable()) reader_.join();
    return process_->Wait();
  }
  void Stop() {
    if (process_->pid() > 0) kill(process_->pid(), SIGTERM);
    Wait();
  }
  bool WaitForOutput(const std::string& token) {
    return qel::test::WaitFor([&] { return Output().find(token) != std::string::npos; }, 60000);
  }
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  std::unique_ptr<qel::test::ChildProcess> process_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

class ViewerProcess : public ::testing::Test {
 protected:
  // The test's own connection keeps the private server up between the viewers' connections.
  void SetUp() override { display_ = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  std::string SettingsFolder() const { return data_.Path("Dravolith"); }

  void EnableSingleInstance() {
    data_.WriteFile("Dravolith/Settings/dravolith.json",
                    std::string(R"({"application": {"force_single_instance_of_dravolith": true}})"));
  }

  // Top-level windows titled like the viewer's main window.
  int CountViewerWindows() {
    qel::test::ChildProcess search("/usr/bin/xdotool", {"search", "--name", "^Dravolith$"});
    search.Wait();
    int lines = 0;
    for (char c : search.output()) lines += c == '\n';
    return lines;
  }

  // A viewer started in `folder` (the test's own folder when empty).
  static std::unique_ptr<RunningViewer> StartViewer(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& folder = {}) {
    return std::make_unique<RunningViewer>(arguments, folder);
  }

  Display* display_ = nullptr;
  qel::test::ScratchDir data_, runtime_, work_;
  qel::test::ScopedEnv data_env_{"XDG_DATA_HOME", data_.Root().c_str()};
  qel::test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.Root().c_str()};
};

TEST_F(ViewerProcess, InformationalOptionsNeedNoDisplay) {
  qel::test::ScopedEnv no_display("DISPLAY", nullptr);
  int major = 0, minor = 0, build = 0, revision = 0;
  ASSERT_EQ(std::sscanf(kFileVersion, "%d.%d.%d.%d", &major, &minor, &build, &revision), 4);
  char version_line[64];
  std::snprintf(version_line, sizeof(version_line), "%d.%d.%d.%d %02d.%02d.%02d.%02d\n", major, minor, build,
                revision, major, minor, build, revision);
  const std::string version_file = work_.Path("version.txt");
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string output;  // exact, or what it must hold when `holds` is set
    bool holds;
  };
  const Case cases[] = {
      {{"--write-version-to-file", version_file}, 0, "", false},
      {{"-h"}, 0, BuildUsageText("dravolith"), false},
      {{"a.dds", "--help"}, 0, BuildUsageText("dravolith"), false},
      {{"-v"}, 0, std::string(kProductName) + " " + kProductVersion + "\n", false},
      {{"-gfx", "vulkan", "--version"}, 0, std::string(kProductName) + " " + kProductVersion + "\n", false},
      {{"--write-version-to-file", work_.Path("no/such/folder/v.txt")}, 1, "cannot write the version file", true},
      {{"--write-version-to-file", work_.Root().string()}, 1, "cannot write the version file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    qel::test::ChildProcess viewer(DRAV_VIEWER_PROGRAM, c.arguments);
    EXPECT_EQ(viewer.Wait(), c.exit_code) << viewer.output();
    if (c.holds) {
      EXPECT_NE(viewer.output().find(c.output), std::string::npos) << viewer.output();
    } else {
      EXPECT_EQ(viewer.output(), c.output);
    }
  }
  const std::vector<uint8_t> written = qel::test::ScratchDir::ReadFile(version_file);
  EXPECT_EQ(std::string(written.begin(), written.end()), version_line);
  // None of them read or made the settings file.
  EXPECT_FALSE(std::filesystem::exists(SettingsFolder()));

  // Without a display a start fails, after one line naming the option that ended the parsing.
  qel::test::ChildProcess viewer(DRAV_VIEWER_PROGRAM, {"a.dds", "-x\xff", "-h"});
  EXPECT_EQ(viewer.Wait(), 1);
  EXPECT_NE(viewer.output().find("unknown option -x\\xFF:"), std::string::npos) << viewer.output();
  EXPECT_NE(viewer.output().find("Initialization error. The program will exit."), std::string::npos)
      << viewer.output();
}

// A second start in another folder hands its first file, made absolute, to the running instance and ends
// without a window of its own; -newinstance starts a window beside it.
TEST_F(ViewerProcess, ASecondStartHandsItsFileToTheFirst) {
  EnableSingleInstance();
  auto first = StartViewer({});
  ASSERT_TRUE(qel::test::WaitFor([&] { return CountViewerWindows() == 1; }, 60000)) << first->Output();
  // Its window exists before it listens: once it answers a request to show the window it takes hand-offs.
  ASSERT_TRUE(qel::test::WaitFor([] {
    return qel::platform::SendHandOff(kInstanceGuardName, qel::SingleInstanceGuard::kHandOffActivate, std::string());
  }, 60000)) << first->Output();

  const std::filesystem::path folder = work_.Root() / "pictures";
  std::filesystem::create_directories(folder);
  auto second = StartViewer({"a.dds", "b.dds"}, folder);
  EXPECT_EQ(second->Wait(), 0) << second->Output();
  EXPECT_EQ(CountViewerWindows(), 1);
  EXPECT_TRUE(first->WaitForOutput("[ImageController::LoadImageOnCanvas] \"" + (folder / "a.dds").string() +
                                   "\": the file does not exist."))
      << first->Output();
  EXPECT_EQ(first->Output().find("b.dds"), std::string::npos) << first->Output();

  // A new instance opens its own files, as given.
  auto third = StartViewer({"-newinstance", "c.dds"}, folder);
  EXPECT_TRUE(qel::test::WaitFor([&] { return CountViewerWindows() == 2; }, 60000));
  // Its own files load on a worker, which reads the name against its working folder.
  EXPECT_TRUE(third->WaitForOutput("[ImageController::LoadFiles] \"" + (folder / "c.dds").string() +
                                   "\": the file does not exist."))
      << third->Output();
}

// A stand-in for the running instance: a window that records each hand-off it is given, behind the
// viewer's guard.
class RecordingInstance {
 public:
  RecordingInstance() : guard_(kInstanceGuardName) {
    if (!qel::test::RegisterTestWindowClass("test/recording instance", RecordingProc)) return;
    hwnd_ = qel::platform::CreateWindowEx(0, "test/recording instance", "recording instance",
                                          qel::platform::WS_OVERLAPPEDWINDOW, 0, 0, 8, 8, nullptr);
    listening_ = hwnd_ && guard_.IsFirstInstance() && guard_.StartListening(hwnd_);
  }
  ~RecordingInstance() {
    guard_.StopListening();
    if (hwnd_) qel::platform::DestroyWindow(hwnd_);
  }
  bool listening() const { return listening_; }

  // What the viewers started since the last call handed over, in order. A marker sent after their end is
  // acted on after all they handed over, so its arrival orders the wait, not a sleep.
  std::vector<std::pair<uintptr_t, std::string>> TakeHandedOver() {
    const std::string marker = "end of the viewer's hand-offs";
    bool sent = false;
    std::thread after([&] {
      sent = qel::platform::SendHandOff(kInstanceGuardName, qel::SingleInstanceGuard::kHandOffPath, marker + '\0');
    });
    qel::test::PumpMessagesUntil([&] { return !g_handed.empty() && g_handed.back().second == marker; }, 30000);
    after.join();
    std::vector<std::pair<uintptr_t, std::string>> handed;
    if (sent && !g_handed.empty() && g_handed.back().second == marker) {
      handed.assign(g_handed.begin(), g_handed.end() - 1);
    } else {
      ADD_FAILURE() << "the marker hand-off did not arrive";
    }
    g_handed.clear();
    return handed;
  }

 private:
  qel::platform::InstanceGuard guard_;
  qel::platform::HWND hwnd_ = nullptr;
  bool listening_ = false;
};

// A second start with a file hands it over in one exchange (taking it raises the window), and one without
// a file asks only for the window; neither makes a window of its own.
TEST_F(ViewerProcess, ASecondStartMakesOneExchangeWithTheRunningInstance) {
  EnableSingleInstance();
  RecordingInstance instance;
  ASSERT_TRUE(instance.listening());
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<uintptr_t, std::string>> handed;
  };
  const Case cases[] = {
      {{"a.dds", "b.dds"}, {{qel::SingleInstanceGuard::kHandOffPath, (work_.Root() / "a.dds").string()}}},
      {{}, {{qel::SingleInstanceGuard::kHandOffActivate, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no file" : c.arguments.front());
    auto viewer = StartViewer(c.arguments, work_.Root());
    EXPECT_EQ(viewer->Wait(), 0) << viewer->Output();
    EXPECT_EQ(instance.TakeHandedOver(), c.handed);
  }
  EXPECT_EQ(CountViewerWindows(), 0);
}

// A start that hands over decides before it touches the display, a graphics interface or the fonts: run
// where each of them would say so on its first use (no display to open, no font configuration, the
// Vulkan loader and Mesa logging everything), it hands over, ends with 0 and says no more than
// `dravolith -v` does there besides its version (libraries that log as they load). The same surroundings
// make a start that does not hand over fail at its display, so the probe is live.
TEST_F(ViewerProcess, AHandOffStartTouchesNoDisplayGraphicsOrFonts) {
  EnableSingleInstance();
  RecordingInstance instance;
  ASSERT_TRUE(instance.listening());
  auto start_probed = [&](const std::vector<std::string>& arguments) {
    qel::test::ScopedEnv no_display("DISPLAY", ":9999");
    qel::test::ScopedEnv no_fonts("FONTCONFIG_FILE", work_.Path("no-such-fonts.conf").c_str());
    qel::test::ScopedEnv vulkan_log("VK_LOADER_DEBUG", "all");
    qel::test::ScopedEnv gl_log("LIBGL_DEBUG", "verbose");
    qel::test::ScopedEnv egl_log("EGL_LOG_LEVEL", "debug");
    return StartViewer(arguments, work_.Root());
  };
  auto version = start_probed({"-v"});
  ASSERT_EQ(version->Wait(), 0) << version->Output();
  std::string floor = version->Output();
  const std::string version_line = std::string(kProductName) + " " + kProductVersion + "\n";
  ASSERT_NE(floor.find(version_line), std::string::npos) << floor;
  floor.erase(floor.find(version_line), version_line.size());

  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::vector<std::pair<uintptr_t, std::string>> handed;
    std::string says;  // empty: no more than the floor
  };
  const Case cases[] = {
      {{"a.dds"}, 0, {{qel::SingleInstanceGuard::kHandOffPath, (work_.Root() / "a.dds").string()}}, ""},
      {{}, 0, {{qel::SingleInstanceGuard::kHandOffActivate, ""}}, ""},
      {{"-gfx", "vulkan", "b.dds"}, 0, {{qel::SingleInstanceGuard::kHandOffPath, (work_.Root() / "b.dds").string()}}, ""},
      {{"-newinstance", "c.dds"}, 1, {}, "Cannot open the display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no file" : c.arguments.front());
    auto viewer = start_probed(c.arguments);
    EXPECT_EQ(viewer->Wait(), c.exit_code) << viewer->Output();
    if (c.says.empty()) {
      EXPECT_EQ(viewer->Output(), floor);
    } else {
      EXPECT_NE(viewer->Output().find(c.says), std::string::npos) << viewer->Output();
    }
    EXPECT_EQ(instance.TakeHandedOver(), c.handed);
  }
}

// A start whose hand-off the running instance confirmed leaves at once: the dynamic linker, asked to say
// what it does, calls no library's finaliser, while `dravolith -v` and a start that does not hand over
// (no running instance: it fails at a display that does not exist) end through the usual exit.
TEST_F(ViewerProcess, AConfirmedHandOffEndsWithoutTheExitHandlers) {
  EnableSingleInstance();
  RecordingInstance instance;
  ASSERT_TRUE(instance.listening());
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    bool finalisers;
  };
  const Case cases[] = {
      {{"a.dds"}, 0, false},
      {{}, 0, false},
      {{"-v"}, 0, true},
      {{"-newinstance", "b.dds"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no file" : c.arguments.front());
    const std::string log = work_.Path("linker");
    std::filesystem::remove_all(log);
    std::filesystem::create_directory(log);
    std::unique_ptr<RunningViewer> viewer;
    {
      qel::test::ScopedEnv linker_log("LD_DEBUG", "files");
      qel::test::ScopedEnv linker_output("LD_DEBUG_OUTPUT", (log + "/ld").c_str());
      qel::test::ScopedEnv no_display("DISPLAY", ":9999");
      viewer = StartViewer(c.arguments, work_.Root());
    }
    EXPECT_EQ(viewer->Wait(), c.exit_code) << viewer->Output();
    std::string said;
    for (const auto& entry : std::filesystem::directory_iterator(log)) said += qel::test::ScratchDir::ReadText(entry.path().string());
    ASSERT_NE(said.find("calling init:"), std::string::npos) << "the linker wrote nothing";
    EXPECT_EQ(said.find("calling fini:") != std::string::npos, c.finalisers);
    instance.TakeHandedOver();
  }
}

// An instance that refuses this user (its peer check fails) or cannot be reached gets nothing, and the
// second start says so and fails instead of ending as if it had handed over.
TEST_F(ViewerProcess, ARefusedHandOffFails) {
  EnableSingleInstance();
  qel::test::TestWindow window(8, 8, "refusing instance");
  qel::platform::InstanceGuard guard(kInstanceGuardName);
  ASSERT_TRUE(guard.IsFirstInstance());
  guard.SetPeerUidReader([](int, uint32_t*) { return false; });
  ASSERT_TRUE(guard.StartListening(window.hwnd()));
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"a.dds"}, "the running instance did not take " + (work_.Root() / "a.dds").string()},
      {{}, "the running instance did not answer"},
      // An empty first path is not handed over; only the request to show the window is.
      {{"", "b.dds"}, "the running instance did not answer"},
  };
  for (const Case& c : cases) {
    auto viewer = StartViewer(c.arguments, work_.Root());
    EXPECT_EQ(viewer->Wait(), 1) << viewer->Output();
    EXPECT_NE(viewer->Output().find(c.says), std::string::npos) << viewer->Output();
  }
  EXPECT_EQ(CountViewerWindows(), 0);
}

}  // namespace
}  // namespace dravolith
