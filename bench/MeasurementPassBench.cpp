// The canvas's GPU measurements, exposure and histogram, at 1024² and 4096², next to a multithreaded CPU
// pass (one thread per core) over the same half-float texels computing the same sums and the same bins.
// The GPU passes are timed with timer queries around one Compute (the read-backs are taken outside the
// timed part, through the window thread's poller); the CPU passes by the clock. Goal: each GPU pass no
// slower than its CPU baseline, on llvmpipe too. Also reports, at 4096², the bytes the passes keep on
// the GPU (goal at most 16 MiB).
// The same passes on Vulkan next to OpenGL at 4096² (lavapipe and llvmpipe): each interface in a child
// process of its own (common/MeasurementChild.h), the wall time of one Compute up to its work's end
// (glFinish, or the Vulkan device idle) and the child's CPU time over it, the read-back taken after the
// timed part. Goal 1.25x each; the Vulkan passes' GPU buffers counted as the device memory they allocate
// (goal at most 16 MiB).
// Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/OpenGL/ComputePixelProbe.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Thread.h"
#include "common/BenchMain.h"
#include "common/GpuTime.h"
#include "common/MeasurementChild.h"

namespace {

struct MeasurementScene {
  MeasurementScene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("measurement bench", 64, 64, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
    exposure = std::make_unique<dravolith::ComputeExposureGL>(display, nullptr);
    histogram = std::make_unique<dravolith::ComputeHistogramGL>(display, nullptr);
    probe = std::make_unique<dravolith::ComputePixelProbe>(display, nullptr);
    for (int32_t side : {1024, 4096}) {
      Side& made = sides[side == 1024 ? 0 : 1];
      made.side = side;
      made.texels = qel::bench::MakeMeasuredTexels(side);
      made.texture =
          display->GetGpuDevice()->CreateTexture2D(side, side, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
      glTextureSubImage2D(made.texture->GetOpenGLID(), 0, 0, 0, side, side, GL_RGBA, GL_HALF_FLOAT, made.texels.data());
    }
    glGenQueries(1, &query);
    // The probe's row ring, at the larger width, for the memory figure.
    probe->Compute(sides[1].texture, 4096, 4096, 0, 0, 0);
    glFinish();
    TakeReadBacks();
  }

  bool ok() const { return thread && exposure->HasProgram() && histogram->HasProgram(); }

  // The poller's 16 ms ticks, until every read-back has arrived.
  void TakeReadBacks() {
    while (thread->GetSyncObjectCount() > 0) {
      qel::platform::Sleep(1);
      thread->GetTimerHandler()->RunTimers();
    }
  }

  struct Side {
    int32_t side = 0;
    std::vector<uint16_t> texels;
    qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
  };

  qel::WindowThread* thread = nullptr;
  std::unique_ptr<dravolith::ComputeExposureGL> exposure;
  std::unique_ptr<dravolith::ComputeHistogramGL> histogram;
  std::unique_ptr<dravolith::ComputePixelProbe> probe;
  std::array<Side, 2> sides;
  GLuint query = 0;
};

MeasurementScene* GetScene() {
  static MeasurementScene* scene = new MeasurementScene;
  return scene;
}

const MeasurementScene::Side& SideOf(MeasurementScene* scene, int64_t side) { return scene->sides[side == 1024 ? 0 : 1]; }

template <class Pass>
void TimeOnGpu(benchmark::State& state, Pass&& compute) {
  MeasurementScene* scene = GetScene();
  if (!scene->ok()) {
    state.SkipWithError("no OpenGL 4.5 window thread");
    return;
  }
  const MeasurementScene::Side& side = SideOf(scene, state.range(0));
  for (auto _ : state) {
    state.SetIterationTime(::qel::bench::GpuSeconds(scene->query, [&] { compute(side); }));
    scene->TakeReadBacks();
  }
  state.counters["gpu_buffer_bytes_at_4096"] =
      static_cast<double>(scene->exposure->GetBufferBytes() + scene->histogram->GetBufferBytes() +
                          scene->probe->GetBufferBytes());
}

void BM_GpuExposure(benchmark::State& state) {
  TimeOnGpu(state, [](const MeasurementScene::Side& side) {
    GetScene()->exposure->Compute(side.texture, side.side, side.side);
  });
}

void BM_GpuHistogram(benchmark::State& state) {
  TimeOnGpu(state, [](const MeasurementScene::Side& side) {
    GetScene()->histogram->Compute(side.texture, side.side, side.side, 0.0f, 1.0f);
  });
}

// Runs work(thread, first_row, end_row) on one thread per core over the rows; answers the seconds taken.
// Timed by hand, as the GPU passes are, so that both kinds of run compare under one name scheme.
template <class Work>
double OnEveryCore(int32_t rows, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  const int32_t threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] { work(t, rows * t / threads, rows * (t + 1) / threads); });
  }
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float Luminance(const uint16_t* texel) {
  float l = 0.2126729f * qel::HalfToFloat(texel[0]) + 0.7151522f * qel::HalfToFloat(texel[1]) +
            0.0721750f * qel::HalfToFloat(texel[2]);
  return std::isfinite(l) ? std::max(l, 0.0f) : 0.0f;
}

void BM_CpuExposure(benchmark::State& state) {
  MeasurementScene* scene = GetScene();
  const MeasurementScene::Side& side = SideOf(scene, state.range(0));
  const auto threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::array<double, 2>> sums(threads);
  for (auto _ : state) {
    const double seconds = OnEveryCore(side.side, [&](int32_t t, int32_t first, int32_t end) {
      double log_sum = 0.0, sum = 0.0;
      for (size_t i = static_cast<size_t>(first) * side.side; i < static_cast<size_t>(end) * side.side; ++i) {
        const float l = Luminance(&side.texels[i * 4]);
        log_sum += std::log(l + 0.0001f);
        sum += l;
      }
      sums[t] = {log_sum, sum};
    });
    double total = 0.0;
    for (const auto& partial : sums) total += partial[0];
    benchmark::DoNotOptimize(total);
    state.SetIterationTime(seconds);
  }
}

uint32_t BinOf(float value, float low, float high) {
  if (std::isnan(value)) value = 0.0f;
  return static_cast<uint32_t>(255.0f * std::clamp((value - low) / (high - low), 0.0f, 1.0f));
}

void BM_CpuHistogram(benchmark::State& state) {
  MeasurementScene* scene = GetScene();
  const MeasurementScene::Side& side = SideOf(scene, state.range(0));
  const auto threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::array<uint32_t, 1024>> partial(threads);
  for (auto _ : state) {
    const double seconds = OnEveryCore(side.side, [&](int32_t t, int32_t first, int32_t end) {
      std::array<uint32_t, 1024>& bins = partial[t];
      bins.fill(0);
      for (size_t i = static_cast<size_t>(first) * side.side; i < static_cast<size_t>(end) * side.side; ++i) {
        const uint16_t* texel = &side.texels[i * 4];
        for (int channel = 0; channel < 3; ++channel) ++bins[BinOf(qel::HalfToFloat(texel[channel]), 0.0f, 1.0f) * 4 + channel];
        ++bins[BinOf(std::log2(Luminance(texel) + 0.0000001f), -4.0f, 0.0f) * 4 + 3];
      }
    });
    std::array<uint32_t, 1024> bins{};
    for (const auto& counts : partial) {
      for (size_t i = 0; i < bins.size(); ++i) bins[i] += counts[i];
    }
    benchmark::DoNotOptimize(bins);
    state.SetIterationTime(seconds);
  }
}

// ---- The passes per interface, each in a child process ----

constexpr char kChildVariable[] = "DRAV_MEASUREMENT_INTERFACE";
constexpr int32_t kInterfaceSide = 4096;

bool MakeOpenGLPasses(qel::GraphicsDisplay* display, const qel::ObjectRef<qel::IOpenGLBaseTexture>& input,
                      int32_t side, qel::bench::MeasurementPasses* passes) {
  auto exposure = std::make_shared<dravolith::ComputeExposureGL>(display, nullptr);
  auto histogram = std::make_shared<dravolith::ComputeHistogramGL>(display, nullptr);
  if (!exposure->HasProgram() || !histogram->HasProgram()) return false;
  qel::bench::DriveMeasurementPasses(exposure, histogram, input, side, true, passes);
  return true;
}

void RunOnInterface(benchmark::State& state, int api, char command) {
  qel::bench::TimeMeasurementChild(state, kChildVariable, api == qel::kGraphicsApiVulkan ? "vulkan" : "opengl",
                                   command);
}

void BM_ExposureVulkan(benchmark::State& state) { RunOnInterface(state, qel::kGraphicsApiVulkan, 'e'); }
void BM_ExposureOpenGL(benchmark::State& state) { RunOnInterface(state, qel::kGraphicsApiOpenGL, 'e'); }
void BM_HistogramVulkan(benchmark::State& state) { RunOnInterface(state, qel::kGraphicsApiVulkan, 'h'); }
void BM_HistogramOpenGL(benchmark::State& state) { RunOnInterface(state, qel::kGraphicsApiOpenGL, 'h'); }

BENCHMARK(BM_GpuExposure)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CpuExposure)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GpuHistogram)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CpuHistogram)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ExposureVulkan)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ExposureOpenGL)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistogramVulkan)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistogramOpenGL)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* api = std::getenv(kChildVariable)) {
    const bool vulkan = std::string(api) == "vulkan";
    return qel::bench::RunMeasurementChild(
        vulkan ? qel::kGraphicsApiVulkan : qel::kGraphicsApiOpenGL, kInterfaceSide,
        vulkan ? qel::bench::MakeMeasurementPasses(qel::bench::MakeVulkanMeasurementPasses) : MakeOpenGLPasses,
        [vulkan](qel::GraphicsDisplay* display) {
          if (vulkan) {
            display->WaitForGpuIdle();
          } else {
            glFinish();
          }
        });
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_GpuExposure", "BM_CpuExposure", 1.0},
                           {"BM_GpuHistogram", "BM_CpuHistogram", 1.0},
                           {"BM_ExposureVulkan", "BM_ExposureOpenGL", 1.25},
                           {"BM_HistogramVulkan", "BM_HistogramOpenGL", 1.25}});
}
