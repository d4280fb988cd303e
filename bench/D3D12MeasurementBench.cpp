// The canvas's exposure and histogram measurements on Direct3D 12 next to the same passes on Vulkan, at
// 4096² RGBA16F (the Direct3D 12 layer runs on lavapipe, as the Vulkan passes do). Each interface runs in a
// child process of its own (this program again, kept for the run): the wall time of one Compute up to its
// work's end (the device idle); the read-back is taken after the timed part, through the window thread's
// poll. Goal: each Direct3D 12 pass at most 1.3x its Vulkan twin, with at most 16 MiB of buffers. The
// Vulkan figure counts the device memory the passes allocate; the Direct3D 12 figure the buffers the passes
// make (partial sums, bins, statistics and read-back slots). Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/CanvasTargets.h"
#include "Canvas/D3D12/ComputeExposureD3D12.h"
#include "Canvas/D3D12/ComputeHistogramD3D12.h"
#include "Canvas/Vulkan/ComputeExposureVulkan.h"
#include "Canvas/Vulkan/ComputeHistogramVulkan.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "common/BenchMain.h"
#include "common/PipedProgram.h"

namespace {

constexpr char kChildVariable[] = "DRAV_D3D12_MEASUREMENT_INTERFACE";
constexpr int32_t kSide = 4096;

// The picture: a spread of values the bins and the logarithm both feel.
bool FillPicture(qel::IOpenGLTexture2D& texture) {
  qel::LockedRect locked;
  if (texture.LockRect(0, &locked, nullptr) != qel::kLockOk) return false;
  for (int32_t y = 0; y < kSide; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch);
    for (int32_t x = 0; x < kSide; ++x) {
      row[x * 4 + 0] = qel::FloatToHalf(static_cast<float>((x * 7 + y) % 1024) / 512.0f);
      row[x * 4 + 1] = qel::FloatToHalf(static_cast<float>((x + y * 3) % 512) / 512.0f);
      row[x * 4 + 2] = qel::FloatToHalf(static_cast<float>((x ^ y) % 256) / 256.0f);
      row[x * 4 + 3] = qel::FloatToHalf(1.0f);
    }
  }
  return texture.UnlockRect(0) == qel::kLockOk;
}

// In the child: commands 'e' (exposure) and 'h' (histogram) answered with the seconds of one Compute up to
// the device's idle; 'b' with the bytes of the passes' buffers.
int RunChild(int api) {
  qel::bench::PipedProgramEnds ends;
  if (!ends.Find()) return 2;
  qel::InitializeToolkit();
  qel::WindowThread* thread =
      qel::MakeMainWindowThread("d3d12 measurement bench", 64, 64, 0, nullptr, false, nullptr, nullptr, api);
  if (!thread) return 3;
  qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  qel::GraphicsEngine* engine = display->GetGraphicsEngine();
  qel::ObjectRef<qel::IOpenGLTexture2D> texture = display->GetGpuDevice()->CreateTexture2D(
      kSide, kSide, 1, qel::RGBA16_FLOAT, dravolith::kCanvasStorageTargetFlags, "", 0);
  if (!texture || !FillPicture(*texture)) return 4;
  const qel::ObjectRef<qel::IOpenGLBaseTexture> input = texture;
  display->WaitForGpuIdle();

  static int64_t allocated = 0;
  std::unique_ptr<dravolith::ComputeExposurePass> exposure;
  std::unique_ptr<dravolith::ComputeHistogramPass> histogram;
  std::function<int64_t()> buffer_bytes;
  if (api == qel::kGraphicsApiVulkan) {
    // Device memory allocated from here until the passes have run once.
    qel::SetVulkanCallHook([](qel::VulkanCall call, const qel::VulkanCallInfo& info) {
      if (call == qel::VulkanCall::kAllocateMemory) allocated += static_cast<int64_t>(info.size);
      return qel::VulkanHookAnswer{};
    });
    auto e = std::make_unique<dravolith::ComputeExposureVulkan>(engine, nullptr);
    auto h = std::make_unique<dravolith::ComputeHistogramVulkan>(engine, nullptr);
    if (!e->IsReady() || !h->IsReady()) return 5;
    exposure = std::move(e);
    histogram = std::move(h);
    buffer_bytes = [] { return allocated; };
  } else {
    auto e = std::make_unique<dravolith::ComputeExposureD3D12>(engine, nullptr);
    auto h = std::make_unique<dravolith::ComputeHistogramD3D12>(engine, nullptr);
    if (!e->IsReady() || !h->IsReady()) return 5;
    buffer_bytes = [e = e.get(), h = h.get()] { return e->GetBufferBytes() + h->GetBufferBytes(); };
    exposure = std::move(e);
    histogram = std::move(h);
  }
  const auto take_read_backs = [&] {
    for (int tick = 0; tick < 100 && thread->GetSyncObjectCount() > 0; ++tick) thread->GetTimerHandler()->RunTimers();
  };
  exposure->Compute(input, kSide, kSide);
  histogram->Compute(input, kSide, kSide, 0.0f, 1.0f);
  display->WaitForGpuIdle();
  take_read_backs();
  if (api == qel::kGraphicsApiVulkan) qel::SetVulkanCallHook(nullptr);
  if (!ends.Ready()) return 6;
  char command = 0;
  while (ends.Next(&command)) {
    double answer = -1.0;
    if (command == 'b') {
      answer = static_cast<double>(buffer_bytes());
    } else {
      const auto start = std::chrono::steady_clock::now();
      if (command == 'e') exposure->Compute(input, kSide, kSide);
      if (command == 'h') histogram->Compute(input, kSide, kSide, 0.0f, 1.0f);
      display->WaitForGpuIdle();
      answer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      take_read_backs();
    }
    if (!ends.Answer(&answer, sizeof(answer))) return 7;
  }
  return 0;
}

void Run(benchmark::State& state, int api, char command) {
  qel::bench::PipedProgram& child =
      qel::bench::KeptChildOfThisProgram(kChildVariable, api == qel::kGraphicsApiVulkan ? "vulkan" : "d3d12");
  qel::bench::TimeChildIterations(state, child, command, "the passes did not run on the interface (run under xvfb-run)",
                                  "the pass refused the measurement");
  double bytes = 0.0;
  if (child.ready() && child.Ask('b', &bytes, sizeof(bytes))) state.counters["gpu_buffer_bytes"] = bytes;
}

void BM_ExposureD3D12(benchmark::State& state) { Run(state, qel::kGraphicsApiD3D12, 'e'); }
void BM_ExposureVulkanTwin(benchmark::State& state) { Run(state, qel::kGraphicsApiVulkan, 'e'); }
void BM_HistogramD3D12(benchmark::State& state) { Run(state, qel::kGraphicsApiD3D12, 'h'); }
void BM_HistogramVulkanTwin(benchmark::State& state) { Run(state, qel::kGraphicsApiVulkan, 'h'); }

BENCHMARK(BM_ExposureD3D12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ExposureVulkanTwin)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistogramD3D12)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_HistogramVulkanTwin)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* api = std::getenv(kChildVariable)) {
    return RunChild(std::string(api) == "vulkan" ? qel::kGraphicsApiVulkan : qel::kGraphicsApiD3D12);
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_ExposureD3D12", "BM_ExposureVulkanTwin", 1.3},
                           {"BM_HistogramD3D12", "BM_HistogramVulkanTwin", 1.3}});
}
