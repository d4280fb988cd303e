#pragma once
// The viewer started inside the test process as the program starts it, with its settings in a scratch
// folder, and a script that runs on a thread of its own while the main loop runs: it calls into the
// application on the window thread, reads the window's pixels back from the X server and ends the loop
// when it returns. Each run needs a fresh process (the settings store is made once per process).
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "Application/Dravolith.h"
#include "Documents/ImageController.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/GlContext.h"
#include "Startup/Startup.h"
#include "support/CodecSamples.h"
#include "support/KeepDriverLoaded.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/ToolkitStart.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace dravolith::test {

class MainWindowRun {
 public:
  using Script = std::function<void(MainWindowRun& run)>;

  MainWindowRun() { qel::test::AnswerMessageBoxesAtOnce(); }

  // Runs the viewer with the arguments; the script starts once the window has drawn its first frames.
  int Run(std::vector<std::string> arguments, Script script) {
    arguments.insert(arguments.begin(), "dravolith");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    StartupHooks hooks;
    hooks.before_run = [this, script](Dravolith& application) {
      qel::test::KeepOpenGLDriverLoaded();
      if (before_run) before_run(application);
      application_ = &application;
      thread_ = application.GetMainWindowThread();
      call_event_ = qel::CreateThreadEvent(this, true, "{test calls}");
      thread_->WatchThreadEvent(call_event_);
      call_event_->fired.connect([this](void*) { RunCalls(); });
      thread_->loop_started.connect([this, script] {
        script_ = std::thread([this, script] {
          display_ = XOpenDisplay(nullptr);
          // The window's content is on screen once a frame has been presented.
          if (display_ && qel::test::WaitUntilViewable(display_, kApplicationTitle, 30000) &&
              qel::test::WaitFor([this] { return thread_->GetPresentedFrameCount() > 0; }, 60000)) {
            // Files named on the command line load on a worker; the script starts with them shown.
            WaitUntilLoadedAndDrawn();
            script(*this);
          } else {
            ADD_FAILURE() << "the main window was not shown";
          }
          if (display_) XCloseDisplay(display_);
          display_ = nullptr;
          if (!ended_) thread_->RequestExit();
        });
      });
      thread_->loop_ended.connect([this] { ended_ = true; });
      // On the window thread, right after the present: no later frame can have replaced it yet.
      thread_->frame_presented.connect([this](uint64_t frame) {
        if (frame != 1) return;
        {
          std::lock_guard lock(LinkLock());
          links_before_first_frame_ = static_cast<int64_t>(LinkedPrograms().size());
        }
        CaptureFirstFrame();
      });
    };
    {
      std::lock_guard lock(LinkLock());
      LinkedPrograms().clear();
      links_before_first_frame_ = -1;
    }
    qel::SetProgramLinkObserver([](const std::string& name) {
      std::lock_guard lock(LinkLock());
      LinkedPrograms().push_back(name);
    });
    const int code = RunDravolith(static_cast<int>(arguments.size()), argv.data(), hooks);
    qel::SetProgramLinkObserver(nullptr);
    if (script_.joinable()) script_.join();
    delete call_event_;
    call_event_ = nullptr;
    return code;
  }

  // Called on the main thread once the window and the interface are made, before the window is shown and the
  // loop runs.
  std::function<void(Dravolith&)> before_run;

  // Runs fn on the window thread and waits for it; false when the loop did not run it in time.
  bool OnWindow(std::function<void(Dravolith&)> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      calls_.push_back([this, fn = std::move(fn), done] {
        fn(*application_);
        done->set_value();
      });
    }
    call_event_->SignalEvent();
    return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }

  // Runs fn on the window thread, then waits until a frame after it has been presented and the window
  // has come to rest.
  bool ChangeAndWait(std::function<void(Dravolith&)> fn) {
    const uint64_t before = thread_->GetPresentedFrameCount();
    if (!OnWindow(std::move(fn))) return false;
    const bool drawn = qel::test::WaitFor([&] { return thread_->GetPresentedFrameCount() > before; }, 60000);
    WaitForQuiet();
    return drawn;
  }

  // Waits until the controller has no load running.
  bool WaitUntilLoaded() {
    return qel::test::WaitFor([this] {
      bool loading = true;
      OnWindow([&](Dravolith& app) { loading = app.GetController() && app.GetController()->IsLoadingFiles(); });
      return !loading;
    }, 120000);
  }

  // Waits until no load runs and a frame drawn after that is on the screen: the busy squares of the last
  // frame drawn while loading stay until the canvas's next busy tick.
  bool WaitUntilLoadedAndDrawn() {
    return WaitUntilLoaded() && ChangeAndWait([](Dravolith& app) { app.GetController()->RedrawCanvas(); });
  }

  // Waits until the window has drawn what the last changes asked for.
  void WaitForQuiet() {
    EXPECT_TRUE(qel::test::WaitForIdle(*thread_, [this](std::function<void()> fn) {
      return OnWindow([fn = std::move(fn)](Dravolith&) { fn(); });
    })) << "the window did not come to rest";
  }

  // A click on the canvas, which gives the window the keyboard; false when the window is not found.
  bool ClickIntoWindow(qel::test::XTestInput& input) {
    int x = 0, y = 0, width = 0, height = 0;
    if (!qel::test::FindShownWindow(display_, kApplicationTitle, &x, &y, &width, &height)) return false;
    input.MoveTo(x + 100, y + 100);
    input.Click(1);
    WaitForQuiet();
    return true;
  }

  // The client pixel as 0xRRGGBB; 0xFF000000 when it cannot be read.
  uint32_t Pixel(int32_t x, int32_t y) {
    uint32_t rgb = 0;
    return qel::test::ReadWindowPixel(display_, kApplicationTitle, x, y, &rgb) ? rgb : 0xFF000000u;
  }
  // A block of client pixels, row by row, as 0xRRGGBB.
  std::vector<uint32_t> Pixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    return qel::test::ReadWindowPixels(display_, kApplicationTitle, x, y, width, height);
  }

  // The client pixels of the first frame the window presented, read from the X server before the window
  // could present another, row by row as 0xRRGGBB; empty when they could not be read.
  const std::vector<uint32_t>& FirstFrame() const { return first_frame_; }
  int32_t FirstFrameWidth() const { return first_frame_width_; }
  // The presents the process had made when the first frame was read, that one included.
  uint64_t SwapsAtFirstFrame() const { return swaps_at_first_frame_; }
  uint32_t FirstFramePixel(int32_t x, int32_t y) const {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(first_frame_width_) + static_cast<size_t>(x);
    return x >= 0 && x < first_frame_width_ && i < first_frame_.size() ? first_frame_[i] : 0xFF000000u;
  }

  // The names of the programs linked in the process so far, and of those linked before the first present.
  std::vector<std::string> ProgramsLinked() const {
    std::lock_guard lock(LinkLock());
    return LinkedPrograms();
  }
  std::vector<std::string> ProgramsLinkedBeforeFirstFrame() const {
    std::lock_guard lock(LinkLock());
    const std::vector<std::string>& all = LinkedPrograms();
    return {all.begin(), all.begin() + std::clamp<int64_t>(links_before_first_frame_, 0, std::ssize(all))};
  }

  Display* display() const { return display_; }
  qel::WindowThread* thread() const { return thread_; }
  bool ended() const { return ended_; }

  std::string SettingsPath() const { return data.Path("Dravolith/Settings/dravolith.json"); }
  // The settings file as it is on disk; null when it cannot be read.
  Json::Value ReadSettings() const {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(qel::test::ScratchDir::ReadText(SettingsPath()));
    if (!Json::parseFromStream(builder, in, &root, &errors)) return Json::Value();
    return root;
  }

  qel::test::ScratchDir data, runtime, files;
  qel::test::ScopedEnv data_env{"XDG_DATA_HOME", data.Root().c_str()};
  qel::test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.Root().c_str()};

 private:
  void CaptureFirstFrame() {
    swaps_at_first_frame_ = qel::platform::GetSwapBuffersCount();
    qel::GraphicsDisplay* display = thread_->GetGraphicsDisplay();
    if (!display || !display->WaitForPresented()) return;
    Display* reader = XOpenDisplay(nullptr);
    if (!reader) return;
    const int32_t width = display->GetWindowWidth(), height = display->GetWindowHeight();
    first_frame_ = qel::test::ReadWindowPixels(reader, kApplicationTitle, 0, 0, width, height);
    if (!first_frame_.empty()) first_frame_width_ = width;
    XCloseDisplay(reader);
  }

  static std::mutex& LinkLock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& LinkedPrograms() {
    static std::vector<std::string> names;
    return names;
  }

  void RunCalls() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& call : calls) call();
  }

  Dravolith* application_ = nullptr;
  qel::WindowThread* thread_ = nullptr;
  qel::Win32ThreadEvent* call_event_ = nullptr;
  std::thread script_;
  Display* display_ = nullptr;
  std::atomic<bool> ended_{false};
  std::vector<uint32_t> first_frame_;
  int32_t first_frame_width_ = 0;
  int64_t links_before_first_frame_ = -1;
  uint64_t swaps_at_first_frame_ = 0;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

// An RGB8 PNG whose texels tell their place: red grows along x, green along y, blue with both.
struct GradientPng {
  static uint32_t Texel(uint32_t x, uint32_t y) {
    return ((x * 4) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | (((x + y) * 2) & 0xFF);
  }
  static std::vector<uint8_t> Encode(uint32_t width, uint32_t height) {
    qel::test::PngOptions options;
    options.width = width;
    options.height = height;
    options.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t t = Texel(x, y);
        options.pixels.insert(options.pixels.end(), {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)});
      }
    }
    return qel::test::EncodePng(options);
  }
};

}  // namespace dravolith::test
