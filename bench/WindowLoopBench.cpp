// The window thread's loop, next to bare loops on the same X server in the same run (run under xvfb-run):
//  - latency from an XTest pointer move to WindowThread::DispatchEvent, against a bare Xlib loop reading the
//    same move (goal: within 1.5x at the median), each move sent to a loop that has gone back to its wait;
//  - time per frame under continuous redraw (a running animation timer makes the loop render every pass),
//    against a minimal GLX loop that clears and swaps (goal: at least 0.8x its frame rate, so at most 1.25x
//    its time per frame).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/BenchMain.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "Qel/Threads/WindowThread.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::test::WindowThreadHarness;

constexpr int kWindowWidth = 300;
constexpr int kWindowHeight = 200;
constexpr int kFramesPerIteration = 50;

// Where each window sits, apart from the others, so that pointer moves reach the one measured.
constexpr int kToolkitInputX = 40, kBareInputX = 400, kInputY = 40;
constexpr int kToolkitFramesX = 40, kBareFramesX = 400, kFramesY = 400;

// Xlib wants its thread support switched on before any other call, the toolkit's start-up does that.
void StartToolkit() { qel::InitializeToolkit(); }

// The moment a receiving loop saw each move.
struct Arrivals {
  std::atomic<uint64_t> count{0};
  std::atomic<int64_t> when_ns{0};
  void Record() {
    when_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_release);
  }
};

WindowThreadHarness* ToolkitInputWindow(Arrivals* arrivals) {
  static WindowThreadHarness* harness = new WindowThreadHarness(
      {.title = "latency toolkit", .width = kWindowWidth, .height = kWindowHeight,
       .before_loop = [arrivals](qel::WindowThread& thread) {
         thread.GetGraphicsDisplay()->SetWindowPosition(kToolkitInputX, kInputY);
         thread.event_dispatched.connect([arrivals](const qel::Event& event) {
           if (event.type == qel::QEL_MOUSE_MOVE) arrivals->Record();
         });
       }});
  // Windows and loops end before the statics they use: exit handlers run before the destructors of statics
  // made earlier.
  static const bool cleanup = std::atexit([] { delete harness; }) == 0;
  (void)cleanup;
  return harness->ok() ? harness : nullptr;
}

// A window read by plain Xlib on a thread of its own; lives for the whole run.
struct BareInputWindow {
  Arrivals arrivals;
  std::atomic<bool> ready{false}, quit{false};
  std::thread thread;
  ~BareInputWindow() {
    quit = true;
    thread.join();
  }
  BareInputWindow() {
    thread = std::thread([this] {
      Display* display = XOpenDisplay(nullptr);
      if (!display) {
        ready = true;
        return;
      }
      ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), kBareInputX, kInputY, kWindowWidth,
                                            kWindowHeight, 0, 0, 0);
      XSelectInput(display, window, PointerMotionMask | ExposureMask);
      XMapWindow(display, window);
      XFlush(display);
      while (!quit) {
        if (XPending(display) == 0) {
          pollfd pfd{ConnectionNumber(display), POLLIN, 0};
          poll(&pfd, 1, 50);
          continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MotionNotify) arrivals.Record();
        if (event.type == Expose) ready = true;
      }
      ready = true;
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    });
    qel::test::WaitFor([this] { return ready.load(); });
  }
};

// Moves the pointer back and forth inside a window at (left, top) and times each move's arrival.
void MeasureMoves(benchmark::State& state, Arrivals& arrivals, int left, int top) {
  Display* injector = XOpenDisplay(nullptr);
  if (!injector) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  const int x = left + kWindowWidth / 2, y = top + kWindowHeight / 2;
  XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
  XSync(injector, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int step = 0;
  for (auto _ : state) {
    // Each move meets a loop that is back in its wait: the time after a dispatch is not part of the latency.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    state.ResumeTiming();
    const uint64_t before = arrivals.count.load(std::memory_order_acquire);
    ++step;
    const auto start = Clock::now();
    XTestFakeMotionEvent(injector, -1, x + (step & 1), y, CurrentTime);
    XFlush(injector);
    const auto give_up = start + std::chrono::seconds(1);
    while (arrivals.count.load(std::memory_order_acquire) == before && Clock::now() < give_up) {
    }
    if (arrivals.count.load(std::memory_order_acquire) == before) {
      state.SkipWithError("a move did not arrive");
      break;
    }
    state.SetIterationTime(static_cast<double>(arrivals.when_ns.load() - start.time_since_epoch().count()) * 1e-9);
  }
  XCloseDisplay(injector);
}

void BM_LoopDispatchLatency(benchmark::State& state) {
  StartToolkit();
  static Arrivals arrivals;
  WindowThreadHarness* harness = ToolkitInputWindow(&arrivals);
  if (!harness) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  MeasureMoves(state, arrivals, kToolkitInputX, kInputY);
}
BENCHMARK(BM_LoopDispatchLatency)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_BareXlibLatency(benchmark::State& state) {
  StartToolkit();
  static BareInputWindow* window = new BareInputWindow;
  static const bool cleanup = std::atexit([] { delete window; }) == 0;
  (void)cleanup;
  MeasureMoves(state, window->arrivals, kBareInputX, kInputY);
}
BENCHMARK(BM_BareXlibLatency)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Times kFramesPerIteration frames of a counter per iteration.
void MeasureFrames(benchmark::State& state, const std::function<uint64_t()>& frames) {
  for (auto _ : state) {
    const uint64_t target = frames() + kFramesPerIteration;
    const auto start = Clock::now();
    const auto give_up = start + std::chrono::seconds(10);
    while (frames() < target && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (frames() < target) {
      state.SkipWithError("the frames stopped");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(kFramesPerIteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoopFrames(benchmark::State& state) {
  StartToolkit();
  static WindowThreadHarness* harness = new WindowThreadHarness(
      {.title = "frames toolkit", .width = kWindowWidth, .height = kWindowHeight,
       .before_loop = [](qel::WindowThread& thread) {
         thread.GetGraphicsDisplay()->SetWindowPosition(kToolkitFramesX, kFramesY);
       }});
  static const bool cleanup = std::atexit([] { delete harness; }) == 0;
  (void)cleanup;
  if (!harness->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  // An animation: a timer due every 16 ms makes every pass of the loop render; it runs only while measured.
  static qel::TimerFunctor functor;
  qel::TimerHandle handle;
  harness->Call([&] { harness->thread()->GetTimerHandler()->AddPeriodicTimer(handle, 16, INT_MAX, &functor, nullptr); });
  qel::WindowThread* thread = harness->thread();
  MeasureFrames(state, [thread] { return thread->GetPresentedFrameCount(); });
  harness->Call([&] { harness->thread()->GetTimerHandler()->RemoveTimer(handle); });
}
BENCHMARK(BM_LoopFrames)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// A window with a GLX context that clears and swaps as fast as it can while `run` is set.
struct BareGlxLoop {
  std::atomic<uint64_t> frames{0};
  std::atomic<bool> run{false}, ready{false}, ok{false}, quit{false};
  std::thread thread;
  BareGlxLoop() {
    thread = std::thread([this] { Body(); });
    qel::test::WaitFor([this] { return ready.load(); });
  }
  ~BareGlxLoop() {
    quit = true;
    thread.join();
  }
  void Body() {
    Display* display = XOpenDisplay(nullptr);
    // The frame-buffer configuration toolkit windows ask for, so that both sides present the same pixels.
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                              GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = display ? glXChooseFBConfig(display, DefaultScreen(display), attributes, &count) : nullptr;
    if (!configs || count == 0) {
      if (display) XCloseDisplay(display);
      ready = true;
      return;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
    XSetWindowAttributes window_attributes{};
    window_attributes.colormap =
        XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
    ::Window window = XCreateWindow(display, DefaultRootWindow(display), kBareFramesX, kFramesY, kWindowWidth,
                                    kWindowHeight, 0, visual->depth, InputOutput, visual->visual, CWColormap,
                                    &window_attributes);
    XMapWindow(display, window);
    GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    glXMakeCurrent(display, window, context);
    auto swap_interval = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    if (swap_interval) swap_interval(display, window, 0);
    XFree(visual);
    XFree(configs);
    ok = true;
    ready = true;
    while (!quit) {
      if (!run.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      glViewport(0, 0, kWindowWidth, kWindowHeight);
      glClearColor(0.133f, 0.133f, 0.133f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glXSwapBuffers(display, window);
      frames.fetch_add(1, std::memory_order_relaxed);
    }
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

void BM_BareGlxClearSwap(benchmark::State& state) {
  StartToolkit();
  static BareGlxLoop* loop = new BareGlxLoop;
  static const bool cleanup = std::atexit([] { delete loop; }) == 0;
  (void)cleanup;
  if (!loop->ok) {
    state.SkipWithError("no GLX window (run under xvfb-run)");
    return;
  }
  loop->run = true;
  MeasureFrames(state, [] { return loop->frames.load(std::memory_order_relaxed); });
  loop->run = false;
}
BENCHMARK(BM_BareGlxClearSwap)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_LoopDispatchLatency", "BM_BareXlibLatency", 1.5}, {"BM_LoopFrames", "BM_BareGlxClearSwap", 1.25})
