// The canvas's exposure and histogram measurements on Direct3D 12 next to the same passes on Vulkan, at
// 4096² RGBA16F (the Direct3D 12 layer runs on lavapipe, as the Vulkan passes do). Each interface runs in a
// child process of its own (common/MeasurementChild.h): the wall time of one Compute up to its work's end
// (the device idle), the child's CPU time over the same part as child_cpu_ms; the read-back is taken after
// the timed part, through the window thread's poll. Goal: each Direct3D 12 pass at most 1.3x its Vulkan
// twin, with at most 16 MiB of buffers. The Vulkan figure counts the device memory the passes allocate; the
// Direct3D 12 figure the buffers the passes make (partial sums, bins, statistics and read-back slots). Run
// under xvfb-run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Canvas/D3D12/ComputeExposureD3D12.h"
#include "Canvas/D3D12/ComputeHistogramD3D12.h"
#include "common/BenchMain.h"
#include "common/MeasurementChild.h"

namespace {

constexpr char kChildVariable[] = "DRAV_D3D12_MEASUREMENT_INTERFACE";
constexpr int32_t kSide = 4096;

bool MakeD3D12Passes(qel::GraphicsDisplay* display, const qel::ObjectRef<qel::IOpenGLBaseTexture>& input,
                     int32_t side, qel::bench::MeasurementPasses* passes) {
  auto exposure = std::make_shared<dravolith::ComputeExposureD3D12>(display->GetGraphicsEngine(), nullptr);
  auto histogram = std::make_shared<dravolith::ComputeHistogramD3D12>(display->GetGraphicsEngine(), nullptr);
  if (!exposure->IsReady() || !histogram->IsReady()) return false;
  qel::bench::DriveMeasurementPasses(exposure, histogram, input, side, true, passes);
  return true;
}

void Run(benchmark::State& state, int api, char command) {
  qel::bench::TimeMeasurementChild(state, kChildVariable, api == qel::kGraphicsApiVulkan ? "vulkan" : "d3d12", command);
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
    const bool vulkan = std::string(api) == "vulkan";
    return qel::bench::RunMeasurementChild(
        vulkan ? qel::kGraphicsApiVulkan : qel::kGraphicsApiD3D12, kSide,
        vulkan ? qel::bench::MakeMeasurementPasses(qel::bench::MakeVulkanMeasurementPasses) : MakeD3D12Passes,
        [](qel::GraphicsDisplay* display) { display->WaitForGpuIdle(); });
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_ExposureD3D12", "BM_ExposureVulkanTwin", 1.3},
                           {"BM_HistogramD3D12", "BM_HistogramVulkanTwin", 1.3}});
}
