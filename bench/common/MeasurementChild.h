#pragma once
// The per-interface children of the measurement benchmarks: one interface's exposure and histogram passes
// over one RGBA16F picture, in a process of its own (the benchmark program again, kept for the run). The
// child answers 'e' (exposure) and 'h' (histogram) with the wall seconds of one Compute up to its work's
// end (the read-back taken after the timed part, through the window thread's poll), 'b' with the bytes of
// the passes' GPU buffers and 'c' with the CPU seconds of the timed parts since the last 'c'. On Vulkan the
// buffers are the device memory allocated while the passes were made and first ran, counted at the
// driver call; elsewhere what the passes say they hold.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Canvas/CanvasTargets.h"
#include "Canvas/Vulkan/ComputeExposureVulkan.h"
#include "Canvas/Vulkan/ComputeHistogramVulkan.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "common/PipedProgram.h"

namespace qel::bench {

// Half-float texels of a side, with a spread of values the bins and the logarithm both feel.
inline std::vector<uint16_t> MakeMeasuredTexels(int32_t side) {
  std::vector<uint16_t> texels(static_cast<size_t>(side) * side * 4);
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      uint16_t* texel = &texels[(static_cast<size_t>(y) * side + x) * 4];
      texel[0] = FloatToHalf(static_cast<float>((x * 7 + y) % 1024) / 512.0f);
      texel[1] = FloatToHalf(static_cast<float>((x + y * 3) % 512) / 512.0f);
      texel[2] = FloatToHalf(static_cast<float>((x ^ y) % 256) / 256.0f);
      texel[3] = FloatToHalf(1.0f);
    }
  }
  return texels;
}

// One interface's passes, as the child drives them.
struct MeasurementPasses {
  std::function<void()> exposure, histogram;
  std::function<int64_t()> buffer_bytes;  // unset: the device memory counted on Vulkan
  std::vector<std::shared_ptr<void>> owned;
};

// Makes the passes of the display's interface over the input of side² texels; false when they are not ready.
using MakeMeasurementPasses = std::function<bool(GraphicsDisplay* display, const ObjectRef<IOpenGLBaseTexture>& input,
                                                 int32_t side, MeasurementPasses* passes)>;

// The passes measuring the whole input (the histogram over [0, 1]); their buffers counted by themselves when
// own_bytes.
template <class Exposure, class Histogram>
void DriveMeasurementPasses(const std::shared_ptr<Exposure>& exposure, const std::shared_ptr<Histogram>& histogram,
                            const ObjectRef<IOpenGLBaseTexture>& input, int32_t side, bool own_bytes,
                            MeasurementPasses* passes) {
  passes->exposure = [e = exposure.get(), input, side] { e->Compute(input, side, side); };
  passes->histogram = [h = histogram.get(), input, side] { h->Compute(input, side, side, 0.0f, 1.0f); };
  if (own_bytes) {
    passes->buffer_bytes = [e = exposure.get(), h = histogram.get()] { return e->GetBufferBytes() + h->GetBufferBytes(); };
  }
  passes->owned = {exposure, histogram};
}

inline bool MakeVulkanMeasurementPasses(GraphicsDisplay* display, const ObjectRef<IOpenGLBaseTexture>& input,
                                        int32_t side, MeasurementPasses* passes) {
  auto exposure = std::make_shared<dravolith::ComputeExposureVulkan>(display->GetGraphicsEngine(), nullptr);
  auto histogram = std::make_shared<dravolith::ComputeHistogramVulkan>(display->GetGraphicsEngine(), nullptr);
  if (!exposure->IsReady() || !histogram->IsReady()) return false;
  DriveMeasurementPasses(exposure, histogram, input, side, false, passes);
  return true;
}

// The child's whole life: the window thread of the interface, the picture, the passes made by make, then
// the commands until the benchmark closes the pipe. finish waits for the interface's work to end.
inline int RunMeasurementChild(int api, int32_t side, const MakeMeasurementPasses& make,
                               const std::function<void(GraphicsDisplay*)>& finish) {
  PipedProgramEnds ends;
  if (!ends.Find()) return 2;
  InitializeToolkit();
  WindowThread* thread = MakeMainWindowThread("measurement bench", 64, 64, 0, nullptr, false, nullptr, nullptr, api);
  if (!thread) return 3;
  GraphicsDisplay* display = thread->GetGraphicsDisplay();
  if (api == kGraphicsApiOpenGL) display->MakeContextCurrent();
  const std::vector<uint16_t> texels = MakeMeasuredTexels(side);
  ObjectRef<IOpenGLTexture2D> texture = display->GetGpuDevice()->CreateTexture2D(
      side, side, 1, RGBA16_FLOAT, dravolith::kCanvasStorageTargetFlags, "", 0);
  LockedRect locked;
  if (!texture || texture->LockRect(0, &locked, nullptr) != kLockOk) return 4;
  for (int32_t y = 0; y < side; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                &texels[static_cast<size_t>(y) * side * 4], static_cast<size_t>(side) * 8);
  }
  if (texture->UnlockRect(0) != kLockOk) return 4;
  const ObjectRef<IOpenGLBaseTexture> input = texture;
  finish(display);

  static int64_t allocated = 0;
  const bool vulkan = api == kGraphicsApiVulkan;
  if (vulkan) {
    SetVulkanCallHook([](VulkanCall call, const VulkanCallInfo& info) {
      if (call == VulkanCall::kAllocateMemory) allocated += static_cast<int64_t>(info.size);
      return VulkanHookAnswer{};
    });
  }
  MeasurementPasses passes;
  if (!make(display, input, side, &passes)) return 5;
  if (!passes.buffer_bytes) passes.buffer_bytes = [] { return allocated; };
  const auto take_read_backs = [&] {
    for (int tick = 0; tick < 100 && thread->GetSyncObjectCount() > 0; ++tick) thread->GetTimerHandler()->RunTimers();
  };
  passes.exposure();
  passes.histogram();
  finish(display);
  take_read_backs();
  if (vulkan) SetVulkanCallHook(nullptr);
  if (!ends.Ready()) return 6;
  ChildCpuTime cpu;
  char command = 0;
  while (ends.Next(&command)) {
    double answer = -1.0;
    if (command == 'b') {
      answer = static_cast<double>(passes.buffer_bytes());
    } else if (command == 'c') {
      answer = cpu.Take();
    } else if (command == 'e' || command == 'h') {
      const auto start = std::chrono::steady_clock::now();
      cpu.Start();
      (command == 'e' ? passes.exposure : passes.histogram)();
      finish(display);
      cpu.Stop();
      answer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      take_read_backs();
    }
    if (!ends.Answer(&answer, sizeof(answer))) return 7;
  }
  return 0;
}

// The benchmark's side: the child this program started with the variable set to the value, asked for one
// measurement per iteration; its CPU time per iteration and its buffers as counters.
inline void TimeMeasurementChild(benchmark::State& state, const char* variable, const char* value, char command) {
  PipedProgram& child = KeptChildOfThisProgram(variable, value);
  TimeChildIterations(state, child, command, "the passes did not run on the interface (run under xvfb-run)",
                      "the pass refused the measurement");
  CountChildCpuTime(state, child, 'c');
  double bytes = 0.0;
  if (child.ready() && child.Ask('b', &bytes, sizeof(bytes))) state.counters["gpu_buffer_bytes"] = bytes;
}

}  // namespace qel::bench
