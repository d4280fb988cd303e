// The viewer against a bare Xlib + GLX program that reads the same file, uploads it and draws one
// textured quad (bench/bare/BareImageQuad.cpp), both in fresh processes, from the spawn:
// (a) exec to the first present that shows a 4096² BC7 DDS (13 levels), and a 4096² PNG, which the bare
//     program decodes with the same PNG library; goal 1.5x each. The viewer is this program in a child
//     mode running the viewer's main with the file as its argument; the image counts as shown at the
//     first present after the canvas's first display pass.
// (b) resident memory with one 4096² RGBA8 image (the PNG) on screen, goal 1.5x the bare program's;
//     and the viewer's after closing it, goal within 10 % of its idle figure before opening it. These
//     report the resident set in GiB as their "time" (manual time), so that the ratio lines compare it;
//     the counters give MiB.
// Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <spng.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Startup/Startup.h"
#include "common/BenchMain.h"
#include "common/QuietWait.h"
#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"
#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 4096;
constexpr char kModeVariable[] = "DRAV_CANVAS_WORK_MODE";
constexpr char kFileVariable[] = "DRAV_CANVAS_WORK_FILE";
constexpr char kPipeVariable[] = "DRAV_CANVAS_WORK_FD";
// The viewer's main window at its first start, which the bare window copies.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 795;

struct Files {
  std::string dir, bc7, png;
  ~Files() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// A photograph-like RGBA8 picture: smooth gradients with a little noise, which PNG compresses as it would one.
std::vector<uint8_t> EncodePng() {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  std::mt19937 random(5);
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
      const int noise = static_cast<int>(random() % 7) - 3;
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kSide + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kSide + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(x * 0.003 + y * 0.002)) + noise, 0, 255));
      p[3] = 255;
    }
  }
  std::vector<uint8_t> file;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = header.height = kSide;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  int error = 0;
  if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t size = 0;
    void* buffer = spng_get_png_buffer(ctx, &size, &error);
    if (buffer) {
      file.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
      std::free(buffer);
    }
  }
  spng_ctx_free(ctx);
  return file;
}

Files& GetFiles() {
  static Files* files = [] {
    auto* f = new Files;
    std::string pattern = (std::filesystem::temp_directory_path() / "drav-canvas-work-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return f;
    f->dir = pattern;
    qel::test::DdsDescription description = qel::test::DdsDX10Format(98);
    description.width = description.height = kSide;
    description.mips = 13;
    description.flags |= 0x20000;
    size_t bytes = 0;
    for (int level = 0; level < 13; ++level) {
      const size_t blocks = static_cast<size_t>(std::max(kSide >> level, 1) + 3) / 4;
      bytes += blocks * blocks * 16;
    }
    std::vector<uint8_t> data(bytes);
    std::mt19937 random(11);
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
      const uint32_t value = random();
      std::memcpy(data.data() + i, &value, 4);
    }
    // Every block names a mode, as an encoder's output does.
    for (size_t i = 0; i < data.size(); i += 16) data[i] |= 0x40;
    f->bc7 = f->dir + "/bc7.dds";
    f->png = f->dir + "/photo.png";
    if (!WriteFile(f->bc7, qel::test::MakeDds(description, data)) || !WriteFile(f->png, EncodePng())) f->dir.clear();
    return f;
  }();
  return *files;
}

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

// ---- The viewer, in a child ----

// Exec to image: the viewer's main with the file; one byte once the image is on screen.
int RunViewerExecChild(int fd, const std::string& path) {
  std::atomic<bool> over{false};
  std::thread watcher;
  dravolith::StartupHooks hooks;
  hooks.before_run = [&](dravolith::Dravolith& application) {
    qel::WindowThread* thread = application.GetMainWindowThread();
    dravolith::ImageCanvas* canvas = application.GetImageCanvas();
    thread->loop_ended.connect([&over] { over = true; });
    watcher = std::thread([thread, canvas, fd, &over] {
      // The window thread bumps the count; read it as it is, without holding up the thread.
      auto display_passes = [canvas] {
        return std::atomic_ref<uint64_t>(canvas->GetImpl()->draw_state_.counts.display_passes).load();
      };
      while (display_passes() == 0 && !over) std::this_thread::sleep_for(std::chrono::microseconds(100));
      // The present of the frame that drew it comes after the rest of the window; one more frame is asked
      // for in case that present came before this look.
      const uint64_t presented = thread->GetPresentedFrameCount();
      const Clock::time_point seen = Clock::now();
      while (thread->GetPresentedFrameCount() == presented && !over) {
        if (Clock::now() - seen > std::chrono::milliseconds(500)) thread->RequestRedraw();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (over) return;
      const char byte = 1;
      if (write(fd, &byte, 1) != 1) std::_Exit(3);
      thread->RequestExit();
    });
  };
  std::string program = "dravolith", file = path;
  char* argv[] = {program.data(), file.data(), nullptr};
  const int code = dravolith::RunDravolith(2, argv, hooks);
  if (watcher.joinable()) watcher.join();
  return code;
}

// Memory: idle, with the file shown, after closing it; three resident sets in KiB.
int RunViewerMemoryChild(int fd, const std::string& path) {
  qel::Win32ThreadEvent* open_event = nullptr;
  qel::Win32ThreadEvent* close_event = nullptr;
  dravolith::Dravolith* app = nullptr;
  std::atomic<int> step{0};
  qel::bench::ViewerScript script;
  script.before_loop = [&](dravolith::Dravolith& application, qel::WindowThread& thread) {
    app = &application;
    open_event = qel::CreateThreadEvent(nullptr, true, "{canvas work open}");
    close_event = qel::CreateThreadEvent(nullptr, true, "{canvas work close}");
    thread.WatchThreadEvent(open_event);
    thread.WatchThreadEvent(close_event);
    open_event->fired.connect([&](void*) {
      open_event->ResetEvent();
      app->GetController()->LoadImageOnCanvas(path);
      step = 1;
    });
    close_event->fired.connect([&](void*) {
      close_event->ResetEvent();
      app->GetController()->CloseAllImages();
      step = 2;
    });
  };
  script.body = [&](qel::WindowThread& thread) {
    int64_t kib[3] = {ResidentKiB(), 0, 0};
    open_event->SignalEvent();
    if (!qel::test::WaitFor([&] { return step == 1; }, 60000) || !::qel::bench::WaitForQuiet(thread, 500)) return false;
    kib[1] = ResidentKiB();
    close_event->SignalEvent();
    if (!qel::test::WaitFor([&] { return step == 2; }, 60000) || !::qel::bench::WaitForQuiet(thread, 500)) return false;
    kib[2] = ResidentKiB();
    return qel::bench::WriteAll(fd, kib, sizeof(kib));
  };
  const int code = qel::bench::RunViewerInProcess({}, script);
  delete open_event;
  delete close_event;
  return code;
}

// ---- Spawning ----

// The child's answer of `size` bytes, read into `answer`; false when it gave none. `seconds` is the time
// from the spawn to the first byte.
bool Spawn(const std::string& program, std::vector<std::string> arguments, const std::string& mode,
           const std::string& file, void* answer, size_t size, double* seconds,
           const std::function<bool(int, int)>& after = nullptr) {
  qel::test::ScratchDir data, runtime;
  int fds[2];
  if (pipe(fds) != 0) return false;
  int command_pipe[2] = {-1, -1};
  if (after && pipe(command_pipe) != 0) return false;
  qel::bench::EnvironmentChanges changes = {{kModeVariable, mode},
                                            {kFileVariable, file},
                                            {kPipeVariable, std::to_string(fds[1])},
                                            {"DRAV_BARE_FD", std::to_string(fds[1])},
                                            {"XDG_DATA_HOME", data.Root().string()},
                                            {"XDG_RUNTIME_DIR", runtime.Root().string()}};
  if (after) changes.push_back({"DRAV_BARE_COMMANDS", std::to_string(command_pipe[0])});
  qel::bench::SpawnedProgram child(program, std::move(arguments), qel::bench::EnvironmentWith(changes));
  child.SilenceOutput();
  const Clock::time_point start = Clock::now();
  const bool started = child.Start();
  close(fds[1]);
  if (after) close(command_pipe[0]);
  char first = 0;
  bool ok = started && read(fds[0], &first, 1) == 1;
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (ok && size > 1) {
    static_cast<char*>(answer)[0] = first;
    ok = qel::bench::ReadAll(fds[0], static_cast<char*>(answer) + 1, size - 1);
  } else if (ok && size == 1) {
    static_cast<char*>(answer)[0] = first;
  }
  if (ok && after) ok = after(command_pipe[1], fds[0]);
  if (after) close(command_pipe[1]);
  close(fds[0]);
  return child.Wait() == 0 && ok;
}

std::vector<std::string> BareArguments(const std::string& file) {
  return {file, std::to_string(kWindowWidth), std::to_string(kWindowHeight)};
}

void ExecToImage(benchmark::State& state, bool viewer, const std::string& file) {
  if (GetFiles().dir.empty()) {
    state.SkipWithError("the files could not be written");
    return;
  }
  for (auto _ : state) {
    char byte = 0;
    double seconds = 0;
    const bool shown = viewer ? Spawn(qel::bench::SelfPath(), {}, "exec", file, &byte, 1, &seconds)
                              : Spawn(DRAV_BARE_IMAGE_QUAD, BareArguments(file), "", file, &byte, 1, &seconds);
    if (!shown) {
      state.SkipWithError("the image was not shown (run under xvfb-run)");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_ViewerExecToImage_BC7(benchmark::State& state) { ExecToImage(state, true, GetFiles().bc7); }
void BM_BareExecToImage_BC7(benchmark::State& state) { ExecToImage(state, false, GetFiles().bc7); }
void BM_ViewerExecToImage_PNG(benchmark::State& state) { ExecToImage(state, true, GetFiles().png); }
void BM_BareExecToImage_PNG(benchmark::State& state) { ExecToImage(state, false, GetFiles().png); }

// The resident set as the iteration's time, GiB as seconds.
void ReportMemory(benchmark::State& state, int64_t kib, const char* counter) {
  state.SetIterationTime(static_cast<double>(kib) / (1024.0 * 1024.0));
  state.counters[counter] = static_cast<double>(kib) / 1024.0;
}

struct ViewerMemory {
  int64_t idle = 0, shown = 0, closed = 0;
};

bool MeasureViewer(ViewerMemory* memory) {
  int64_t kib[3] = {};
  double seconds = 0;
  if (!Spawn(qel::bench::SelfPath(), {}, "memory", GetFiles().png, kib, sizeof(kib), &seconds)) return false;
  *memory = {kib[0], kib[1], kib[2]};
  return kib[0] > 0 && kib[1] > 0 && kib[2] > 0;
}

template <int64_t ViewerMemory::*Figure>
void ViewerMemoryBenchmark(benchmark::State& state, const char* counter) {
  for (auto _ : state) {
    ViewerMemory memory;
    if (GetFiles().dir.empty() || !MeasureViewer(&memory)) {
      state.SkipWithError("the viewer did not show the file (run under xvfb-run)");
      return;
    }
    ReportMemory(state, memory.*Figure, counter);
  }
}

void BM_ViewerMemoryWithImage(benchmark::State& state) {
  ViewerMemoryBenchmark<&ViewerMemory::shown>(state, "rss_mib");
}
void BM_ViewerMemoryAfterClosing(benchmark::State& state) {
  ViewerMemoryBenchmark<&ViewerMemory::closed>(state, "rss_mib");
}
void BM_ViewerMemoryIdle(benchmark::State& state) { ViewerMemoryBenchmark<&ViewerMemory::idle>(state, "rss_mib"); }

void BM_BareMemoryWithImage(benchmark::State& state) {
  for (auto _ : state) {
    int64_t kib = 0;
    char byte = 0;
    double seconds = 0;
    const bool ok = !GetFiles().dir.empty() &&
                    Spawn(DRAV_BARE_IMAGE_QUAD, BareArguments(GetFiles().png), "", GetFiles().png, &byte, 1, &seconds,
                          [&](int command, int answer) {
                            const char m = 'm', q = 'q';
                            return write(command, &m, 1) == 1 && qel::bench::ReadAll(answer, &kib, sizeof(kib)) &&
                                   write(command, &q, 1) == 1;
                          });
    if (!ok) {
      state.SkipWithError("the bare program did not show the file (run under xvfb-run)");
      return;
    }
    ReportMemory(state, kib, "rss_mib");
  }
}

}  // namespace

BENCHMARK(BM_ViewerExecToImage_BC7)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExecToImage_BC7)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerExecToImage_PNG)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExecToImage_PNG)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerMemoryWithImage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMemoryWithImage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerMemoryAfterClosing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerMemoryIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(kModeVariable); mode && *mode) {
    const char* fd = std::getenv(kPipeVariable);
    const char* file = std::getenv(kFileVariable);
    if (!fd || !file) return 2;
    return std::string(mode) == "exec" ? RunViewerExecChild(std::atoi(fd), file)
                                       : RunViewerMemoryChild(std::atoi(fd), file);
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_ViewerExecToImage_BC7", "BM_BareExecToImage_BC7", 1.5},
                           {"BM_ViewerExecToImage_PNG", "BM_BareExecToImage_PNG", 1.5},
                           {"BM_ViewerMemoryWithImage", "BM_BareMemoryWithImage", 1.5},
                           {"BM_ViewerMemoryAfterClosing", "BM_ViewerMemoryIdle", 1.1}});
}
