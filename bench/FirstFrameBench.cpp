// File to first frame on the window, the viewer's start-up path for one image: a 4096² BC7 DDS with its
// mip chain and a 4096² RGBA8 DDS go through the load chain, a texture resource and its device texture
// (every level locked, filled and uploaded), one draw and the present. Baseline, in the same process
// and on the same window: read() of the file into a fresh buffer and glTextureSubImage straight from
// its bytes, the same draw and present; both free what they made outside the timing. (Exec to the image
// on screen, against a bare program in a fresh process, is bench_CanvasWorkBench's.)
//
// The viewer's own path beside it: the running viewer (in a child process, one per run, as the program's
// main runs it) is told to open the same BC7 file on its canvas, and the time runs from the start of that
// load on the window thread to the first frame presented after it, which draws the image. The bytes are
// the same as above: TextureKit has no BC7 encoder, and the blocks are the toolkit path's. Goal: within
// 1.5x of the toolkit path's first frame (BM_FirstFrame_BC7); the two are timed differently (a child's
// manual time, this process's real time), so their ratio is read from the two medians.
// Before Xlib, whose Bool macro would rename a settings type.
#include "Settings/DravolithConfig.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Qel/Threads/ThreadEvent.h"
#include "common/BenchMain.h"
#include "common/FreshPages.h"
#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/DdsWriter.h"
#include "support/ResourceDisplay.h"
#include "support/ScratchDir.h"
#include "support/TextureBlit.h"

namespace {

using namespace qel;

constexpr int32_t kSize = 4096;
constexpr int32_t kWindowSize = 256;

struct BenchFile {
  std::string path;
  PixelFormatId format;
  int32_t levels;
};

struct Environment {
  std::string dir;
  BenchFile bc7;
  BenchFile rgba8;
  std::unique_ptr<test::ResourceDisplay> display;
  std::unique_ptr<test::TextureBlit> blit;
  ~Environment() {
    blit.reset();
    display.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

int64_t LevelBytes(PixelFormatId format, int32_t level) {
  const int64_t side = std::max(kSize >> level, 1);
  if (format == BC7_UNORM) {
    const int64_t blocks = (side + 3) / 4;
    return blocks * blocks * 16;
  }
  return side * side * 4;
}

BenchFile WriteDds(const std::string& path, PixelFormatId format, int32_t levels) {
  test::DdsDescription description = test::DdsDX10Format(static_cast<uint32_t>(format));
  description.width = description.height = kSize;
  description.mips = static_cast<uint32_t>(levels);
  description.flags |= 0x20000;
  int64_t bytes = 0;
  for (int32_t level = 0; level < levels; ++level) bytes += LevelBytes(format, level);
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  std::mt19937 random(11);
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    const uint32_t value = random();
    std::memcpy(data.data() + i, &value, 4);
  }
  // Every BC7 block names a mode, as an encoder's output does.
  if (format == BC7_UNORM) {
    for (size_t i = 0; i < data.size(); i += 16) data[i] |= 0x40;
  }
  const std::vector<uint8_t> file = test::MakeDds(description, data);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  return {path, format, levels};
}

Environment& GetEnvironment() {
  static Environment* environment = [] {
    auto* e = new Environment;
    std::string pattern = (std::filesystem::temp_directory_path() / "drav-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) e->dir = pattern;
    e->bc7 = WriteDds(e->dir + "/bc7.dds", BC7_UNORM, 13);
    e->rgba8 = WriteDds(e->dir + "/rgba8.dds", RGBA8_UNORM, 1);
    e->display = std::make_unique<test::ResourceDisplay>("FirstFrameBench", kWindowSize, kWindowSize);
    if (e->display->ok()) e->blit = std::make_unique<test::TextureBlit>(e->display->device());
    return e;
  }();
  return *environment;
}

void Present(Environment& e, IOpenGLBaseTexture* texture) {
  e.display->device()->Clear(Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
  e.blit->Draw(texture, kWindowSize, kWindowSize);
  e.display->display()->SwapBuffer(true);
  glFinish();
}

void ToolkitPath(benchmark::State& state, const BenchFile& file) {
  Environment& e = GetEnvironment();
  if (!e.blit || !e.blit->ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  for (auto _ : state) {
    ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(LoadBitmapFromFile(file.path, 0), "bench", 0);
    ObjectRef<IOpenGLBaseTexture> device_texture = BaseTexture::GetDeviceTexture(texture.Get());
    if (!device_texture || device_texture->GetNumMipLevel() != file.levels) {
      state.SkipWithError("no device texture");
      return;
    }
    Present(e, device_texture.Get());
    state.PauseTiming();
    device_texture.Release();
    texture.Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(file.path));
}

// The least any path can do: the file's bytes into memory, into immutable storage, drawn and presented.
void BareOpenGL(benchmark::State& state, const BenchFile& file) {
  Environment& e = GetEnvironment();
  if (!e.blit || !e.blit->ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  const size_t file_size = std::filesystem::file_size(file.path);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[file_size]);
    const int fd = open(file.path.c_str(), O_RDONLY);
    size_t done = 0;
    while (fd >= 0 && done < file_size) {
      const ssize_t got = read(fd, bytes.get() + done, file_size - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    if (fd >= 0) close(fd);
    // Behind the DX10 header.
    const uint8_t* data = bytes.get() + 148;
    const bool bc7 = file.format == BC7_UNORM;
    auto texture = ObjectRef<IOpenGLTexture2D>::Adopt(
        new IOpenGLTexture2D(kSize, kSize, file.levels, file.format, 0, GRAPHICS_API_OPENGL, "bench", 0));
    const uint32_t name = texture->GetOpenGLID();
    for (int32_t level = 0; level < file.levels; ++level) {
      const int32_t side = std::max(kSize >> level, 1);
      const int64_t size = LevelBytes(file.format, level);
      if (bc7) {
        glCompressedTextureSubImage2D(name, level, 0, 0, side, side, GL_COMPRESSED_RGBA_BPTC_UNORM,
                                      static_cast<GLsizei>(size), data);
      } else {
        glTextureSubImage2D(name, level, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, data);
      }
      data += size;
    }
    Present(e, texture.Get());
    state.PauseTiming();
    texture.Release();
    bytes.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * file_size);
}

// Where the toolkit path spends its time, stage by stage: reading the file into a bitmap, copying the
// bitmap into a texture resource, and making and filling the device texture.
void Stages(benchmark::State& state, const BenchFile& file) {
  Environment& e = GetEnvironment();
  if (!e.blit || !e.blit->ok()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  double load = 0, resource = 0, upload = 0, present = 0;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::unique_ptr<ImageInterface> bitmap = LoadBitmapFromFile(file.path, 0);
    const auto t1 = Clock::now();
    ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(std::move(bitmap), "bench", 0);
    const auto t2 = Clock::now();
    ObjectRef<IOpenGLBaseTexture> device_texture = BaseTexture::GetDeviceTexture(texture.Get());
    glFinish();
    const auto t3 = Clock::now();
    Present(e, device_texture.Get());
    const auto t4 = Clock::now();
    load += ms(t1 - t0);
    resource += ms(t2 - t1);
    upload += ms(t3 - t2);
    present += ms(t4 - t3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = load / n;
  state.counters["resource_ms"] = resource / n;
  state.counters["upload_ms"] = upload / n;
  state.counters["present_ms"] = present / n;
}

void BM_Stages_BC7(benchmark::State& state) { Stages(state, GetEnvironment().bc7); }
void BM_Stages_RGBA8(benchmark::State& state) { Stages(state, GetEnvironment().rgba8); }
BENCHMARK(BM_Stages_BC7)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Stages_RGBA8)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_FirstFrame_BC7(benchmark::State& state) { ToolkitPath(state, GetEnvironment().bc7); }
void BM_FirstFrame_RGBA8(benchmark::State& state) { ToolkitPath(state, GetEnvironment().rgba8); }
void BM_BareOpenGL_BC7(benchmark::State& state) { BareOpenGL(state, GetEnvironment().bc7); }
void BM_BareOpenGL_RGBA8(benchmark::State& state) { BareOpenGL(state, GetEnvironment().rgba8); }

BENCHMARK(BM_FirstFrame_BC7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOpenGL_BC7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame_RGBA8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareOpenGL_RGBA8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The viewer's path, in a child process ----

constexpr char kViewerModeVariable[] = "DRAV_FIRSTFRAME_BENCH_VIEWER_FILE";
constexpr char kViewerPipeVariable[] = "DRAV_FIRSTFRAME_BENCH_FD";

struct ViewerResult {
  double load_ms = 0;   // the load on the window thread: file, bitmap, item and texture resource
  double frame_ms = 0;  // from the start of the load to the first frame presented after it
};

int RunViewerChild(int fd, const std::string& path) {
  using Clock = std::chrono::steady_clock;
  Win32ThreadEvent* load_event = nullptr;
  std::atomic<bool> loaded{false};
  std::atomic<uint64_t> frames_after_load{0};
  Clock::time_point start, load_end;
  bool shown = false;
  qel::bench::ViewerScript script;
  script.before_loop = [&](dravolith::Dravolith& application, WindowThread& thread) {
    load_event = CreateThreadEvent(nullptr, true, "{first frame bench}");
    thread.WatchThreadEvent(load_event);
    load_event->fired.connect([&, app = &application, window_thread = &thread](void*) {
      load_event->ResetEvent();
      start = Clock::now();
      dravolith::ImageController* controller = app->GetController();
      shown = controller->LoadImageOnCanvas(path) && controller->GetCurrentImage() &&
              controller->GetCurrentImage()->GetStatus() == dravolith::kStatusLoaded;
      load_end = Clock::now();
      frames_after_load = window_thread->GetPresentedFrameCount();
      loaded = true;
    });
  };
  script.body = [&](WindowThread& thread) {
    load_event->SignalEvent();
    if (!test::WaitFor([&] { return loaded && thread.GetPresentedFrameCount() > frames_after_load; }, 60000)) {
      return false;
    }
    const Clock::time_point presented = Clock::now();
    ViewerResult r;
    r.load_ms = std::chrono::duration<double, std::milli>(load_end - start).count();
    r.frame_ms = std::chrono::duration<double, std::milli>(presented - start).count();
    return shown && qel::bench::WriteAll(fd, &r, sizeof(r));
  };
  const int code = qel::bench::RunViewerInProcess({}, script);
  delete load_event;
  return code;
}

bool RunViewer(const std::string& path, ViewerResult* result) {
  test::ScratchDir data, runtime;
  int fds[2];
  if (pipe(fds) != 0) return false;
  qel::bench::SpawnedProgram child(qel::bench::SelfPath(), {},
                                   qel::bench::EnvironmentWith({{kViewerModeVariable, path},
                                                                {kViewerPipeVariable, std::to_string(fds[1])},
                                                                {"XDG_DATA_HOME", data.Root().string()},
                                                                {"XDG_RUNTIME_DIR", runtime.Root().string()}}));
  child.SilenceOutput();
  const bool started = child.Start();
  close(fds[1]);
  const bool read = started && qel::bench::ReadAll(fds[0], result, sizeof(ViewerResult));
  close(fds[0]);
  return child.Wait() == 0 && read;
}

void BM_ViewerFirstFrame_BC7(benchmark::State& state) {
  const std::string path = GetEnvironment().bc7.path;
  double load = 0;
  for (auto _ : state) {
    ViewerResult r;
    if (!RunViewer(path, &r)) {
      state.SkipWithError("the viewer did not show the file (run under xvfb-run)");
      return;
    }
    state.SetIterationTime(r.frame_ms / 1e3);
    load += r.load_ms;
  }
  state.counters["load_ms"] = load / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ViewerFirstFrame_BC7)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv(kViewerModeVariable)) {
    const char* fd = std::getenv(kViewerPipeVariable);
    return fd ? RunViewerChild(std::atoi(fd), path) : 2;
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_FirstFrame_BC7", "BM_BareOpenGL_BC7"},
                           {"BM_FirstFrame_RGBA8", "BM_BareOpenGL_RGBA8"}});
}
