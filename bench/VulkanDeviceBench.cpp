// The Vulkan device against bare Vulkan in the same process, on lavapipe under xvfb-run:
// - ClearPresent: one frame of an 800 x 795 window, the device's Clear and Present, next to a bare
//   acquire / clear / present / fence-wait loop on a window of its own (goal <= 1.15x per frame);
// - RingRecords: 10^6 records of 64 bytes through the staging ring (a range, then the bytes), next to
//   memcpy of the same records into one mapped host-visible buffer (goal: at least half its rate);
// - CopyBufferNow: a 64 MiB device-local copy through the device's one-time command buffer, next to a
//   recorded vkCmdCopyBuffer waited for with a fence (goal <= 1.1x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanUploadRings.h"
#include "QelPlatform/Window.h"
#include "common/BenchMain.h"
#include "support/ToolkitStart.h"
// Last: the X headers' macros would reach the headers above.
#include "common/BareVulkan.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 795;
constexpr uint64_t kRecords = 1000000;
constexpr uint64_t kRecordBytes = 64;
constexpr VkDeviceSize kCopyBytes = VkDeviceSize{64} << 20;

// One window and device on it for the whole run.
qel::GpuDeviceVulkan* WindowDevice() {
  static qel::GpuDeviceVulkan* device = []() -> qel::GpuDeviceVulkan* {
    if (!qel::test::StartToolkit()) return nullptr;
    qel::platform::WNDCLASSEX window_class;
    window_class.lpfnWndProc = qel::platform::DefWindowProc;
    window_class.lpszClassName = "bench/vulkan";
    qel::platform::RegisterClassEx(window_class);
    qel::platform::HWND window = qel::platform::CreateWindowEx(
        0, "bench/vulkan", "vulkan bench", qel::platform::WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr);
    if (!window) return nullptr;
    qel::platform::ShowWindow(window, qel::platform::SW_SHOW);
    auto* made = new qel::GpuDeviceVulkan(nullptr, window, kWidth, kHeight, qel::RGBA8_UNORM);
    return made->IsReady() ? made : nullptr;
  }();
  return device;
}

qel::GpuDeviceVulkan* HeadlessDevice() {
  static qel::GpuDeviceVulkan* device = []() -> qel::GpuDeviceVulkan* {
    qel::test::StartToolkit();
    auto* made = new qel::GpuDeviceVulkan(nullptr, nullptr, 64, 64, qel::RGBA8_UNORM);
    return made->IsReady() ? made : nullptr;
  }();
  return device;
}

void BM_ClearPresent(benchmark::State& state) {
  qel::GpuDeviceVulkan* device = WindowDevice();
  if (!device) return state.SkipWithError("no Vulkan window device");
  float grey = 0.0f;
  for (auto _ : state) {
    grey = grey > 0.9f ? 0.0f : grey + 0.01f;
    device->Clear(qel::Color(grey, 0.5f, 0.25f, 1.0f), 1.0f, 0, true, false, false);
    device->Present();
  }
  device->WaitIdle();
}

void BM_BareClearPresent(benchmark::State& state) {
  static qel::bench::BareVulkanWindow window(kWidth, kHeight);
  if (!window.ok()) return state.SkipWithError("no bare Vulkan window");
  float grey = 0.0f;
  for (auto _ : state) {
    grey = grey > 0.9f ? 0.0f : grey + 0.01f;
    window.Frame(grey, 0.5f, 0.25f);
  }
}

const std::vector<uint8_t>& Record() {
  static const std::vector<uint8_t> record = [] {
    std::vector<uint8_t> bytes(kRecordBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    return bytes;
  }();
  return record;
}

void BM_RingRecords(benchmark::State& state) {
  qel::GpuDeviceVulkan* device = HeadlessDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  static qel::CPUResourceManagerVk ring(device);
  const uint8_t* record = Record().data();
  for (auto _ : state) {
    for (uint64_t i = 0; i < kRecords; ++i) {
      VkBuffer buffer;
      uint32_t offset;
      void* address = ring.Allocate(&buffer, nullptr, &offset, kRecordBytes);
      std::memcpy(address, record, kRecordBytes);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * kRecordBytes));
}

void BM_MemcpyMapped(benchmark::State& state) {
  static qel::bench::BareVulkan vulkan(false);
  if (!vulkan.ok()) return state.SkipWithError("no bare Vulkan device");
  static uint8_t* mapped = [] {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vulkan.Buffer(kRecords * kRecordBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &memory);
    void* data = nullptr;
    vkMapMemory(vulkan.device(), memory, 0, VK_WHOLE_SIZE, 0, &data);
    std::memset(data, 0, kRecords * kRecordBytes);  // the pages in, as the ring's are after its first round
    return static_cast<uint8_t*>(data);
  }();
  const uint8_t* record = Record().data();
  for (auto _ : state) {
    for (uint64_t i = 0; i < kRecords; ++i) std::memcpy(mapped + i * kRecordBytes, record, kRecordBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRecords * kRecordBytes));
}

void BM_CopyBufferNow(benchmark::State& state) {
  qel::GpuDeviceVulkan* device = HeadlessDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  static VkBuffer source = VK_NULL_HANDLE, target = VK_NULL_HANDLE;
  if (!source) {
    VkDeviceMemory memory;
    device->CreateBuffer(kCopyBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &source,
                         &memory);
    device->CreateBuffer(kCopyBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &target,
                         &memory);
    // The first copy faults the memory's pages in; the timed ones find them there.
    device->CopyBufferNow(kCopyBytes, source, target);
  }
  for (auto _ : state) device->CopyBufferNow(kCopyBytes, source, target);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopyBytes));
}

void BM_BareCopyBuffer(benchmark::State& state) {
  static qel::bench::BareVulkan vulkan(false);
  if (!vulkan.ok()) return state.SkipWithError("no bare Vulkan device");
  static VkBuffer source =
      vulkan.Buffer(kCopyBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  static VkBuffer target =
      vulkan.Buffer(kCopyBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  static const bool touched = (vulkan.CopyAndWait(source, target, kCopyBytes), true);
  (void)touched;
  for (auto _ : state) vulkan.CopyAndWait(source, target, kCopyBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopyBytes));
}

}  // namespace

BENCHMARK(BM_ClearPresent)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);
BENCHMARK(BM_BareClearPresent)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);
BENCHMARK(BM_RingRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_MemcpyMapped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_CopyBufferNow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(BM_BareCopyBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// Every pair runs a fixed count: one iteration takes milliseconds, and the library's own estimate
// settled on a single one per repetition.
DRAV_BENCHMARK_MAIN({"BM_ClearPresent", "BM_BareClearPresent", 1.15}, {"BM_RingRecords", "BM_MemcpyMapped", 2.0},
                    {"BM_CopyBufferNow", "BM_BareCopyBuffer", 1.1});
