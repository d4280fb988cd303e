#pragma once
// The viewer run inside a benchmark's child process as its main runs it, with a script on a thread of its
// own that starts once the main window has presented its first frame and come to rest; the loop ends when
// the script returns. One run per process: the settings store is made once per process.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Application/Dravolith.h"
#include "Qel/Threads/WindowThread.h"
#include "Startup/Startup.h"
#include "support/WindowThreadHarness.h"
#include "common/QuietWait.h"

namespace qel::bench {

struct ViewerScript {
  // On the window thread before the loop runs: connect to the window's signals here.
  std::function<void(dravolith::Dravolith&, WindowThread&)> before_loop;
  // On its own thread once the window is at rest; false when the run failed.
  std::function<bool(WindowThread&)> body;
};

// The viewer's exit code, or 2 when the window never came to rest or the script failed.
inline int RunViewerInProcess(std::vector<std::string> arguments, const ViewerScript& script) {
  arguments.insert(arguments.begin(), "dravolith");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::thread runner;
  std::atomic<bool> ok{false};
  dravolith::StartupHooks hooks;
  hooks.before_run = [&](dravolith::Dravolith& application) {
    WindowThread* thread = application.GetMainWindowThread();
    if (script.before_loop) script.before_loop(application, *thread);
    thread->loop_started.connect([&, thread] {
      runner = std::thread([&, thread] {
        if (test::WaitFor([thread] { return thread->GetPresentedFrameCount() > 0; }, 60000) &&
            ::qel::bench::WaitForQuiet(*thread, 300)) {
          ok = script.body(*thread);
        }
        thread->RequestExit();
      });
    });
  };
  const int code = dravolith::RunDravolith(static_cast<int>(arguments.size()), argv.data(), hooks);
  if (runner.joinable()) runner.join();
  return ok ? code : 2;
}

inline bool WriteAll(int fd, const void* data, size_t size) {
  return write(fd, data, size) == static_cast<ssize_t>(size);
}

inline bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace qel::bench
