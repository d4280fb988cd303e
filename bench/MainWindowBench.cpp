// The main window at rest and while its frame is dragged. Each run is the viewer in a fresh process (this
// program started again in a child mode, the viewer run in it as its main runs it) with its own settings.
//
// Idle: the window shown, no input, 10 s: frames presented (goal 0) and CPU used by the whole process
// (goal under 1 % of a core).
//
// Resize drag: XTest presses on the frame's bottom-right corner and drags it for 2 s, in and out twice;
// each move waits until the frame at the new size has been presented, so a run measures how fast the
// window follows. Frame time next to the same drag with the settings store read-only (no window_size
// written). Goal: within 1.2x. Run under xvfb-run (no window manager: the toolkit sizes the window itself).
//
// Full frame per interface: the window with tool bar, status bar, a 50-row file list and the Tools window's
// Image tab (histogram, curve graphs) over a picture, drawn in full by the compositor and presented, then
// waited for (glFinish on OpenGL, the device's wait for idle on Vulkan and Direct3D 12); the median of
// kFullFrames frames under `-gfx vulkan` next to the same under `-gfx opengl` (goal: within 1.3x) and under
// `-gfx d3d12` (goal: within 1.5x of Vulkan) in the same X server. The Vulkan runs also count the queue
// submissions and fence waits per frame, the Direct3D 12 runs the draws and the command-list executions
// per frame (draws are recorded into one list, executed at present, read-backs, uploads and ring page
// changes) and the pipeline barriers, rendering instances and descriptor writes the layer recorded.
// Before Xlib, whose Bool macro would rename a settings type.
#include "Settings/DravolithConfig.h"

#include <GL/glew.h>

#include <benchmark/benchmark.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Documents/ImageController.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Threads/ThreadEvent.h"
#include "QelGraphics/Device/D3D12/CurrentD3DDevice.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "Startup/Startup.h"
#include "common/BenchMain.h"
#include "common/QuietWait.h"
#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"
#include "support/CodecSamples.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kModeVariable[] = "DRAV_MAINWINDOW_BENCH_MODE";
constexpr char kPipeVariable[] = "DRAV_MAINWINDOW_BENCH_FD";
constexpr char kFilesVariable[] = "DRAV_MAINWINDOW_BENCH_FILES";
constexpr int kFileCount = 50;
constexpr int kFullFrames = 40;
constexpr auto kIdleTime = std::chrono::seconds(10);
constexpr auto kDragTime = std::chrono::seconds(2);
// How far the corner travels inwards at the turn of each of the drag's two strokes.
constexpr int kDragDx = 400, kDragDy = 300;
// A frame not presented by then is a failed run.
constexpr auto kFrameWait = std::chrono::seconds(10);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- In the child ----

struct IdleResult {
  uint64_t frames = 0;
  double cpu_seconds = 0;
  double wall_seconds = 0;
};

int RunIdleChild(int fd) {
  qel::bench::ViewerScript script;
  script.body = [fd](qel::WindowThread& thread) {
    IdleResult r;
    const uint64_t frames = thread.GetPresentedFrameCount();
    const double cpu = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kIdleTime);
    r.wall_seconds = Seconds(Clock::now() - start);
    r.cpu_seconds = ProcessCpuSeconds() - cpu;
    r.frames = thread.GetPresentedFrameCount() - frames;
    return qel::bench::WriteAll(fd, &r, sizeof(r));
  };
  return qel::bench::RunViewerInProcess({}, script);
}

struct DragResult {
  int64_t frames = 0;
  double seconds = 0;
  double median_frame_seconds = 0;
};

// The top-level window titled like the viewer's main window, with its place on the screen.
bool FindViewerWindow(Display* display, ::Window* found, int* x, int* y, int* width, int* height) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  *found = 0;
  for (unsigned i = 0; i < count && !*found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name && std::strcmp(name, dravolith::kApplicationTitle) == 0 &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      *found = children[i];
      *width = attributes.width;
      *height = attributes.height;
      ::Window child = 0;
      XTranslateCoordinates(display, children[i], root, 0, 0, x, y, &child);
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return *found != 0;
}

// The size the window thread last laid out, and the frames presented when it did: a frame at that size has
// been presented once the count has passed that mark.
struct LaidOut {
  std::atomic<int64_t> size{0};
  std::atomic<uint64_t> frames_before{0};
  static int64_t Pack(int32_t width, int32_t height) { return int64_t{width} << 32 | uint32_t(height); }
};

bool Drag(Display* display, qel::WindowThread& thread, const LaidOut& laid_out, DragResult* result) {
  ::Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  if (!FindViewerWindow(display, &window, &x, &y, &width, &height)) return false;
  const int corner_x = x + width - 2, corner_y = y + height - 2;
  XTestFakeMotionEvent(display, -1, corner_x, corner_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);

  std::vector<double> frames;
  int last_dx = 0, last_dy = 0;
  const Clock::time_point start = Clock::now();
  bool ok = true;
  for (Clock::time_point now = start; now - start < kDragTime; now = Clock::now()) {
    // Two strokes, each in to the turn and back out.
    const double phase = std::fmod(2.0 * Seconds(now - start) / Seconds(kDragTime), 1.0);
    const double depth = 1.0 - std::abs(2.0 * phase - 1.0);
    const int dx = -static_cast<int>(std::lround(kDragDx * depth));
    const int dy = -static_cast<int>(std::lround(kDragDy * depth));
    if (dx == last_dx && dy == last_dy) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    last_dx = dx;
    last_dy = dy;
    const int64_t target = LaidOut::Pack(width + dx, height + dy);
    XTestFakeMotionEvent(display, -1, corner_x + dx, corner_y + dy, CurrentTime);
    XFlush(display);
    const Clock::time_point deadline = now + kFrameWait;
    while (laid_out.size.load() != target ||
           thread.GetPresentedFrameCount() <= laid_out.frames_before.load()) {
      if (Clock::now() > deadline) {
        ok = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!ok) break;
    frames.push_back(Seconds(Clock::now() - now));
  }
  result->seconds = Seconds(Clock::now() - start);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  if (!ok || frames.empty()) return false;
  result->frames = static_cast<int64_t>(frames.size());
  std::nth_element(frames.begin(), frames.begin() + frames.size() / 2, frames.end());
  result->median_frame_seconds = frames[frames.size() / 2];
  return true;
}

int RunDragChild(int fd, bool read_only_store) {
  LaidOut laid_out;
  qel::bench::ViewerScript script;
  script.before_loop = [&](dravolith::Dravolith&, qel::WindowThread& thread) {
    // The start has written its settings; from here on the store writes nothing.
    if (read_only_store) dravolith::DravolithConfig::GetInstance()->SetReadOnly(true);
    thread.window_configuration_changed.connect([&laid_out, &thread](int&, int&, int& width, int& height) {
      laid_out.frames_before = thread.GetPresentedFrameCount();
      laid_out.size = LaidOut::Pack(width, height);
    });
  };
  script.body = [&](qel::WindowThread& thread) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    DragResult r;
    const bool dragged = Drag(display, thread, laid_out, &r);
    XCloseDisplay(display);
    return dragged && qel::bench::WriteAll(fd, &r, sizeof(r));
  };
  return qel::bench::RunViewerInProcess({}, script);
}

struct FullFrameResult {
  int64_t frames = 0;
  double median_frame_seconds = 0;
  // Vulkan: queue submissions and fence waits of the timed frames, counted through the device's hook.
  // Direct3D 12: command-list executions of the timed frames, as submissions, and the draws.
  int64_t submissions = 0;
  int64_t fence_waits = 0;
  int64_t draws = 0;
  // Direct3D 12: what the layer recorded in the timed frames.
  qel::D3DRecordedCounts recorded;
  // CPU time of the whole process (the software driver's threads included) over the timed frames.
  double cpu_seconds = 0;
};

// The picture files' paths in the folder, as both interfaces' runs name them.
std::vector<std::string> PicturePaths(const std::string& folder) {
  std::vector<std::string> paths;
  for (int i = 0; i < kFileCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/picture-%02d.png", i);
    paths.push_back(folder + name);
  }
  return paths;
}

int RunFullFrameChild(int fd, const std::string& api) {
  const char* folder = std::getenv(kFilesVariable);
  if (!folder) return 2;
  const bool vulkan = api == "vulkan", d3d12 = api == "d3d12";
  std::vector<std::string> arguments{"-gfx", api};
  for (const std::string& path : PicturePaths(folder)) arguments.push_back(path);

  // Asked from the script's thread, answered on the window thread: whether files are still loading, or
  // (once they are not) the timed frames.
  enum : int { kAsked, kLoading, kMeasured };
  std::atomic<int> state{kAsked};
  std::atomic<bool> measure{false};
  std::vector<double> frames;
  int64_t submissions = 0, fence_waits = 0, draws = 0;
  qel::D3DRecordedCounts recorded;
  double cpu_seconds = 0;
  qel::Win32ThreadEvent* event = nullptr;
  qel::bench::ViewerScript script;
  script.before_loop = [&](dravolith::Dravolith& app, qel::WindowThread& thread) {
    event = qel::CreateThreadEvent(&frames, true, "{bench frames}");
    thread.WatchThreadEvent(event);
    event->fired.connect([&app, &thread, &state, &measure, &frames, &submissions, &fence_waits, &draws,
                          &recorded, &cpu_seconds, vulkan, d3d12](void*) {
      if (!measure) {
        state = app.GetController()->IsLoadingFiles() ? kLoading : kMeasured;
        return;
      }
      qel::GraphicsDisplay* display = thread.GetGraphicsDisplay();
      // Set and removed on the window thread, the only one the device works on.
      if (vulkan) {
        qel::SetVulkanCallHook([&submissions, &fence_waits](qel::VulkanCall call, const qel::VulkanCallInfo& info) {
          if (call == qel::VulkanCall::kQueueSubmit && info.submit_count > 0) ++submissions;
          if (call == qel::VulkanCall::kWaitForFences) ++fence_waits;
          return qel::VulkanHookAnswer{};
        });
      }
      qel::GpuDevice* device = display->GetGpuDevice();
      const uint64_t executions_before = qel::GetD3DExecutionCount(device);
      const uint64_t draws_before = qel::GetD3DDrawCount(device);
      const qel::D3DRecordedCounts recorded_before = qel::GetD3DRecordedCounts();
      const double cpu_before = ProcessCpuSeconds();
      for (int k = 0; k < kFullFrames; ++k) {
        const Clock::time_point start = Clock::now();
        thread.GetWindowCompositor()->Draw(true, false);
        display->SwapBuffer(true);
        if (vulkan || d3d12) {
          display->WaitForGpuIdle();
        } else {
          glFinish();
        }
        frames.push_back(Seconds(Clock::now() - start));
      }
      cpu_seconds = ProcessCpuSeconds() - cpu_before;
      if (vulkan) qel::SetVulkanCallHook({});
      if (d3d12) {
        submissions = static_cast<int64_t>(qel::GetD3DExecutionCount(device) - executions_before);
        draws = static_cast<int64_t>(qel::GetD3DDrawCount(device) - draws_before);
        const qel::D3DRecordedCounts now = qel::GetD3DRecordedCounts();
        recorded = {now.barriers - recorded_before.barriers,
                    now.rendering_instances - recorded_before.rendering_instances,
                    now.descriptor_writes - recorded_before.descriptor_writes};
      }
      state = kMeasured;
    });
  };
  script.body = [&](qel::WindowThread& thread) {
    const auto ask = [&] {
      state = kAsked;
      event->SignalEvent();
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
      while (state == kAsked && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return state.load();
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (ask() != kMeasured) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The last picture shown, its histogram made: the window at rest before the frames are timed.
    if (!::qel::bench::WaitForQuiet(thread, 300)) return false;
    measure = true;
    if (ask() != kMeasured || frames.size() != size_t(kFullFrames)) return false;
    FullFrameResult r;
    r.frames = static_cast<int64_t>(frames.size());
    std::nth_element(frames.begin(), frames.begin() + frames.size() / 2, frames.end());
    r.median_frame_seconds = frames[frames.size() / 2];
    r.submissions = submissions;
    r.fence_waits = fence_waits;
    r.draws = draws;
    r.recorded = recorded;
    r.cpu_seconds = cpu_seconds;
    return qel::bench::WriteAll(fd, &r, sizeof(r));
  };
  return qel::bench::RunViewerInProcess(arguments, script);
}

// ---- In the benchmark ----

// Runs this program in `mode` with fresh settings and reads its result; false when it failed.
template <class Result>
bool RunChild(const char* mode, Result* result, const std::string& settings = {}, const std::string& files = {}) {
  qel::test::ScratchDir data, runtime;
  if (!settings.empty()) data.WriteFile("Dravolith/Settings/dravolith.json", settings);
  int fds[2];
  if (pipe(fds) != 0) return false;
  qel::bench::SpawnedProgram child(qel::bench::SelfPath(), {},
                                   qel::bench::EnvironmentWith({{kModeVariable, mode},
                                                                {kPipeVariable, std::to_string(fds[1])},
                                                                {kFilesVariable, files},
                                                                {"XDG_DATA_HOME", data.Root().string()},
                                                                {"XDG_RUNTIME_DIR", runtime.Root().string()}}));
  const bool started = child.Start();
  close(fds[1]);
  const bool read = started && qel::bench::ReadAll(fds[0], result, sizeof(Result));
  close(fds[0]);
  return child.Wait() == 0 && read;
}

// Every idle run, for the goal line after the benchmarks.
std::vector<IdleResult> g_idle_runs;

void BM_IdleMainWindow(benchmark::State& state) {
  for (auto _ : state) {
    IdleResult r;
    if (!RunChild("idle", &r)) {
      state.SkipWithError("the viewer did not run (run under xvfb-run)");
      return;
    }
    g_idle_runs.push_back(r);
    state.SetIterationTime(r.wall_seconds);
    state.counters["frames"] = static_cast<double>(r.frames);
    state.counters["cpu_percent"] = 100.0 * r.cpu_seconds / r.wall_seconds;
  }
}
BENCHMARK(BM_IdleMainWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void RunDragBenchmark(benchmark::State& state, const char* mode) {
  for (auto _ : state) {
    DragResult r;
    if (!RunChild(mode, &r)) {
      state.SkipWithError("the drag did not run (run under xvfb-run, without a window manager)");
      return;
    }
    state.SetIterationTime(r.seconds / static_cast<double>(r.frames));
    state.counters["frames"] = static_cast<double>(r.frames);
    state.counters["median_frame_ms"] = r.median_frame_seconds * 1e3;
  }
}

void BM_ResizeDrag(benchmark::State& state) { RunDragBenchmark(state, "drag"); }
BENCHMARK(BM_ResizeDrag)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ResizeDragReadOnlyStore(benchmark::State& state) { RunDragBenchmark(state, "drag-read-only"); }
BENCHMARK(BM_ResizeDragReadOnlyStore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The 50 pictures of the full-frame runs, written once.
const std::string& PictureFolder() {
  static qel::test::ScratchDir* folder = [] {
    auto* made = new qel::test::ScratchDir;
    for (int i = 0; i < kFileCount; ++i) {
      const uint32_t width = static_cast<uint32_t>(24 + i), height = 40;
      std::vector<uint8_t> pixels;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) pixels.insert(pixels.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t(x + y)});
      }
      qel::test::PngOptions options;
      options.width = width;
      options.height = height;
      options.pixels = pixels;
      char name[32];
      std::snprintf(name, sizeof(name), "picture-%02d.png", i);
      made->WriteFile(name, qel::test::EncodePng(options));
    }
    return made;
  }();
  static const std::string root = folder->Root().string();
  return root;
}

void RunFullFrameBenchmark(benchmark::State& state, const char* mode) {
  constexpr char kSettings[] =
      R"({"application": {"restore_tool_view": true, "tools_view_active": true, "files_view_active": true}})";
  for (auto _ : state) {
    FullFrameResult r;
    if (!RunChild(mode, &r, kSettings, PictureFolder())) {
      state.SkipWithError("the viewer did not run on the interface (run under xvfb-run)");
      return;
    }
    state.SetIterationTime(r.median_frame_seconds);
    state.counters["frames"] = static_cast<double>(r.frames);
    if (r.frames > 0) {
      const double frames = static_cast<double>(r.frames);
      state.counters["cpu_ms_per_frame"] = 1e3 * r.cpu_seconds / frames;
      if (std::strcmp(mode, "frame-d3d12") == 0) {
        state.counters["executions_per_frame"] = static_cast<double>(r.submissions) / frames;
        state.counters["draws_per_frame"] = static_cast<double>(r.draws) / frames;
        state.counters["barriers_per_frame"] = static_cast<double>(r.recorded.barriers) / frames;
        state.counters["instances_per_frame"] = static_cast<double>(r.recorded.rendering_instances) / frames;
        state.counters["descriptor_writes_per_frame"] = static_cast<double>(r.recorded.descriptor_writes) / frames;
      } else {
        state.counters["submits_per_frame"] = static_cast<double>(r.submissions) / frames;
        state.counters["waits_per_frame"] = static_cast<double>(r.fence_waits) / frames;
      }
    }
  }
}

void BM_FullFrameOpenGL(benchmark::State& state) { RunFullFrameBenchmark(state, "frame-opengl"); }
BENCHMARK(BM_FullFrameOpenGL)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullFrameVulkan(benchmark::State& state) { RunFullFrameBenchmark(state, "frame-vulkan"); }
BENCHMARK(BM_FullFrameVulkan)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullFrameD3D12(benchmark::State& state) { RunFullFrameBenchmark(state, "frame-d3d12"); }
BENCHMARK(BM_FullFrameD3D12)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintIdleGoal() {
  if (g_idle_runs.empty()) return;
  uint64_t frames = 0;
  double worst_cpu = 0;
  for (const IdleResult& r : g_idle_runs) {
    frames += r.frames;
    worst_cpu = std::max(worst_cpu, 100.0 * r.cpu_seconds / r.wall_seconds);
  }
  std::printf("idle %zu runs of %lld s: %llu frames in all (goal 0), at most %.3f %% of a core (goal < 1) %s\n",
              g_idle_runs.size(), static_cast<long long>(kIdleTime.count()), static_cast<unsigned long long>(frames),
              worst_cpu, frames == 0 && worst_cpu < 1.0 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(kModeVariable)) {
    const char* fd = std::getenv(kPipeVariable);
    if (!fd) return 2;
    const std::string m(mode);
    if (m == "idle") return RunIdleChild(std::atoi(fd));
    if (m.rfind("frame-", 0) == 0) return RunFullFrameChild(std::atoi(fd), m.substr(6));
    return RunDragChild(std::atoi(fd), m == "drag-read-only");
  }
  const int code = qel::bench::Main(argc, argv, {{"BM_ResizeDrag", "BM_ResizeDragReadOnlyStore", 1.2},
                                                 {"BM_FullFrameVulkan", "BM_FullFrameOpenGL", 1.3},
                                                 {"BM_FullFrameD3D12", "BM_FullFrameVulkan", 1.5}});
  PrintIdleGoal();
  return code;
}
