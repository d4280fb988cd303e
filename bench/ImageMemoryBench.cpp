// Resident memory of the running viewer (in a child process, as its main runs it) with a 4096 x 4096 RGBA8
// DDS: at rest with no image, with the image on its canvas (1:1, then fitted to the window), after closing it, and the peak while twenty
// such images load and stay open. Baseline: a bare Xlib + GLX program in a child process of its own that
// reads the same file, uploads its texels to one texture, frees its copy and draws the texture on one quad.
// The figures are counters in MiB (the times mean nothing); goals: one image open within 1.5x the bare
// program, after closing within 10 % of the viewer at rest.
// Before Xlib, whose Bool macro would rename a settings type.
#include "Settings/DravolithConfig.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Documents/ImageCanvasInterface.h"
#include "Documents/ImageController.h"
#include "Qel/Threads/ThreadEvent.h"
#include "common/BareGlxWindow.h"
#include "common/BareTexturedQuad.h"
#include "common/BenchMain.h"
#include "common/QuietWait.h"
#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"
#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace {

using namespace qel;

constexpr uint32_t kSide = 4096;
constexpr int kManyImages = 20;
constexpr char kModeVariable[] = "DRAV_IMAGE_MEMORY_BENCH_MODE";
constexpr char kFileVariable[] = "DRAV_IMAGE_MEMORY_BENCH_FILE";
constexpr char kPipeVariable[] = "DRAV_IMAGE_MEMORY_BENCH_FD";

// VmRSS or VmHWM of this process in MiB.
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return 0;
}

// With DRAV_IMAGE_MEMORY_BENCH_DETAIL set, the viewer child prints at each figure where the resident memory
// lies: the C library's heap (in use, free, in mapped blocks) and every mapping holding more than 4 MiB.
// A freed texture the driver still holds shows as a mapped block of its size.
void PrintMemoryDetail(const char* stage) {
  if (!std::getenv("DRAV_IMAGE_MEMORY_BENCH_DETAIL")) return;
  const struct mallinfo2 heap = mallinfo2();
  std::fprintf(stderr, "== %s: resident %.1f MiB; heap in use %.1f, free %.1f, mapped blocks %zu of %.1f MiB\n", stage,
               StatusMiB("VmRSS:"), heap.uordblks / 1048576.0, heap.fordblks / 1048576.0, heap.hblks,
               heap.hblkhd / 1048576.0);
  std::ifstream maps("/proc/self/smaps");
  std::string line, mapping;
  while (std::getline(maps, line)) {
    if (line.find('-') < line.find(' ') && line.find(':') > 12) mapping = line;
    if (line.rfind("Rss:", 0) == 0 && std::stod(line.substr(4)) > 4096.0) {
      std::fprintf(stderr, "   %8.1f MiB  %s\n", std::stod(line.substr(4)) / 1024.0, mapping.c_str());
    }
  }
  // A heap profiler's "leaked" list taken here is what the process holds at this stage.
  if (const char* stop = std::getenv("DRAV_IMAGE_MEMORY_BENCH_STOP"); stop && std::string(stop) == stage) _exit(0);
}

struct Figures {
  double idle = 0, one_open = 0, fitted = 0, after_close = 0, many_peak = 0;
};

const std::string& TestFile() {
  static test::ScratchDir dir;
  static const std::string path = [] {
    test::DdsDescription description;
    description.width = description.height = kSide;
    std::vector<uint8_t> texels(size_t{kSide} * kSide * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
    return dir.WriteFile("memory.dds", test::MakeDds(description, texels));
  }();
  return path;
}

// ---- The viewer, in a child ----

int RunViewerChild(int fd, const std::string& path) {
  Win32ThreadEvent* event = nullptr;
  std::function<void()> command;
  std::atomic<bool> done{false};
  dravolith::ImageController* controller = nullptr;
  bench::ViewerScript script;
  script.before_loop = [&](dravolith::Dravolith& application, WindowThread& thread) {
    controller = application.GetController();
    event = CreateThreadEvent(nullptr, true, "{image memory bench}");
    thread.WatchThreadEvent(event);
    event->fired.connect([&](void*) {
      event->ResetEvent();
      command();
      done = true;
    });
  };
  // Runs the command on the window thread, then waits for the window to come to rest.
  const auto run = [&](WindowThread& thread, std::function<void()> what) {
    done = false;
    command = std::move(what);
    event->SignalEvent();
    return test::WaitFor([&] { return done.load(); }, 60000) && ::qel::bench::WaitForQuiet(thread, 500);
  };
  // The canvas's measurements and the driver's allocations go on after the window thread is first quiet:
  // the figure is read once the resident size has held still for a second.
  const auto settled = [] {
    double last = StatusMiB("VmRSS:");
    for (int held = 0, tries = 0; held < 4 && tries < 80; ++tries) {
      usleep(250000);
      const double now = StatusMiB("VmRSS:");
      held = std::abs(now - last) < 1.0 ? held + 1 : 0;
      last = now;
    }
    return last;
  };
  Figures figures;
  script.body = [&](WindowThread& thread) {
    figures.idle = settled();
    PrintMemoryDetail("idle");
    if (!run(thread, [&] { controller->LoadImageOnCanvas(path); })) return false;
    figures.one_open = settled();
    PrintMemoryDetail("one open");
    // Fitted to the window (minified): the canvas's chains then run at the window's size.
    if (!run(thread, [&] {
          if (dravolith::ImageCanvasInterface* canvas = controller->GetCanvas()) canvas->FitImageToCanvas();
        })) {
      return false;
    }
    figures.fitted = settled();
    PrintMemoryDetail("fitted");
    if (!run(thread, [&] { controller->CloseAllImages(); })) return false;
    figures.after_close = settled();
    PrintMemoryDetail("after close");
    const std::vector<std::string> many(kManyImages, path);
    if (!run(thread, [&] { controller->LoadFiles(many); })) return false;
    bool all_open = false;
    const auto ask = [&] { all_open = !controller->IsLoadingFiles() && controller->GetItemCount() == kManyImages; };
    if (!test::WaitFor([&] { return run(thread, ask) && all_open; }, 600000)) return false;
    figures.many_peak = StatusMiB("VmHWM:");
    return bench::WriteAll(fd, &figures, sizeof(figures));
  };
  const int code = bench::RunViewerInProcess({}, script);
  delete event;
  return code;
}

// ---- The bare program, in a child ----

int RunBareChild(int fd, const std::string& path) {
  bench::BareGlxWindow window(1600, 1200, 0.2f);
  if (!window.ok()) return 2;
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return 2;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<size_t>(file.tellg());
  std::vector<char> bytes(size);
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  const size_t texel_bytes = size_t{kSide} * kSide * 4;
  if (!file || size < texel_bytes) return 2;
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, kSide, kSide);
  glTextureSubImage2D(texture, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data() + size - texel_bytes);
  glFinish();
  std::vector<char>().swap(bytes);
  bench::BareTexturedQuad quad;
  if (!quad.ok()) return 2;
  quad.Draw(texture);
  glXSwapBuffers(window.display(), window.window());
  glFinish();
  Figures figures;
  figures.one_open = StatusMiB("VmRSS:");
  glDeleteTextures(1, &texture);
  glFinish();
  figures.after_close = StatusMiB("VmRSS:");
  return bench::WriteAll(fd, &figures, sizeof(figures)) ? 0 : 2;
}

// ---- The parent ----

bool RunChild(const char* mode, Figures* figures) {
  test::ScratchDir data, runtime;
  int fds[2];
  if (pipe(fds) != 0) return false;
  bench::SpawnedProgram child(bench::SelfPath(), {},
                              bench::EnvironmentWith({{kModeVariable, mode},
                                                      {kFileVariable, TestFile()},
                                                      {kPipeVariable, std::to_string(fds[1])},
                                                      {"XDG_DATA_HOME", data.Root().string()},
                                                      {"XDG_RUNTIME_DIR", runtime.Root().string()}}));
  child.SilenceOutput();
  const bool started = child.Start();
  close(fds[1]);
  const bool read = started && bench::ReadAll(fds[0], figures, sizeof(Figures));
  close(fds[0]);
  return child.Wait() == 0 && read;
}

void Report(benchmark::State& state, const char* mode, bool viewer) {
  Figures sum;
  for (auto _ : state) {
    Figures f;
    if (!RunChild(mode, &f)) {
      state.SkipWithError("the child did not finish (run under xvfb-run)");
      return;
    }
    sum.idle += f.idle;
    sum.one_open += f.one_open;
    sum.fitted += f.fitted;
    sum.after_close += f.after_close;
    sum.many_peak += f.many_peak;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["one_open_MiB"] = sum.one_open / n;
  state.counters["after_close_MiB"] = sum.after_close / n;
  if (viewer) {
    state.counters["idle_MiB"] = sum.idle / n;
    state.counters["fitted_MiB"] = sum.fitted / n;
    state.counters["peak_20_open_MiB"] = sum.many_peak / n;
  }
}

void BM_ViewerResident(benchmark::State& state) { Report(state, "viewer", true); }
void BM_BareResident(benchmark::State& state) { Report(state, "bare", false); }
BENCHMARK(BM_ViewerResident)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(kModeVariable)) {
    const char* fd = std::getenv(kPipeVariable);
    const char* file = std::getenv(kFileVariable);
    if (!fd || !file) return 2;
    return std::string(mode) == "viewer" ? RunViewerChild(std::atoi(fd), file) : RunBareChild(std::atoi(fd), file);
  }
  return qel::bench::Main(argc, argv, {});
}
