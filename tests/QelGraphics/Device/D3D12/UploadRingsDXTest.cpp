// The Direct3D 12 upload rings over the layer: rounding and page changes, waits for the GPU, pages kept
// until the list that reads them has run, and read-backs answered strictly in the order they were queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelPlatform/D3D12/D3D12Fixture.h"
#include "QelPlatform/Wait.h"
#include "support/LogRecorder.h"

namespace qel {
namespace upload_rings_dx_test {

using d3d12_test::Ref;
using d3d12_test::Runner;
using test::LogRecorder;
constexpr uint32_t kPage = RingStateDX::kPageSize;

class UploadRingsDX : public d3d12_test::D3D12Layer {
 protected:
  // A copy of 16 bytes of a ring range into a read-back buffer, recorded and left in the open list.
  void RecordCopy(Runner& runner, ID3D12Resource* to, uint64_t to_offset, ID3D12Resource* from, uint64_t from_offset) {
    runner.list->CopyBufferRegion(to, to_offset, from, from_offset, 16);
  }
  static std::vector<uint8_t> Read(ID3D12Resource* readback, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    void* mapped = nullptr;
    if (readback->Map(0, nullptr, &mapped) == S_OK) {
      std::memcpy(bytes.data(), mapped, size);
      readback->Unmap(0, nullptr);
    }
    return bytes;
  }
};

// One kind of ring, allocated through one entry point.
struct RingKind {
  const char* what;
  D3D12_HEAP_TYPE heap;
  D3D12_RESOURCE_STATES state;
  bool cpu;
};

TEST_F(UploadRingsDX, RangesAreRoundedTo16BytesAndAFullPageHandsOverToTheNext) {
  const RingKind kinds[] = {
      {"upload", D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ, true},
      {"read-back", D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST, true},
      {"default", D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER, false},
  };
  Runner runner(device.p);
  for (const RingKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::unique_ptr<CPUResourceManagerDX> cpu;
    std::unique_ptr<GPUResourceManagerDX> gpu;
    if (kind.cpu) {
      cpu = std::make_unique<CPUResourceManagerDX>(device.p, runner.queue.p, kind.heap, kind.state);
    } else {
      gpu = std::make_unique<GPUResourceManagerDX>(device.p, runner.queue.p, kind.heap, kind.state);
    }
    const RingStateDX& state = kind.cpu ? cpu->GetState() : gpu->GetState();
    ASSERT_TRUE(state.ready);
    // The offset of the range, or -1 when refused; checks the address and the page on the way.
    auto allocate = [&](uint64_t size) -> int64_t {
      ID3D12Resource* page = nullptr;
      uint32_t offset = 77;
      bool taken = false;
      if (kind.cpu) {
        void* address = reinterpret_cast<void*>(1);
        void* range = cpu->Allocate(&page, &address, &offset, size);
        EXPECT_EQ(range, address);
        taken = page != nullptr;
        if (taken && kind.heap == D3D12_HEAP_TYPE_UPLOAD) {
          EXPECT_EQ(range, state.pages[state.current_page].mapped + offset);
        } else {
          EXPECT_EQ(range, nullptr);
        }
      } else {
        taken = gpu->Allocate(&page, &offset, size);
        EXPECT_EQ(taken, page != nullptr);
      }
      if (!taken) return -1;
      EXPECT_EQ(page, state.pages[state.current_page].resource);
      return offset;
    };
    EXPECT_EQ(allocate(1), 0);
    EXPECT_EQ(allocate(20), 16);
    EXPECT_EQ(allocate(16), 48);
    EXPECT_EQ(state.last_offset, 48u);
    EXPECT_EQ(state.last_size, 16u);
    // The rest of the page exactly, then one byte more moves on; so does a range that does not fit
    // although bytes are left.
    EXPECT_EQ(allocate(kPage - 64), 64);
    EXPECT_EQ(state.current_page, 0u);
    EXPECT_EQ(allocate(1), 0);
    EXPECT_EQ(state.current_page, 1u);
    EXPECT_EQ(allocate(kPage - 32), 16);
    EXPECT_EQ(allocate(17), 0);
    EXPECT_EQ(state.current_page, 2u);
    // Entering a page for the first time never waits.
    EXPECT_EQ(state.page_waits, 0u);
    {
      LogRecorder log;
      EXPECT_EQ(allocate(0), -1);
      EXPECT_EQ(allocate(uint64_t{kPage} + 1), -1);
      // Pages left since the list last ran are not entered again until it has.
      EXPECT_EQ(allocate(kPage), -1);
      EXPECT_EQ(log.lines().size(), 3u);
    }
    kind.cpu ? cpu->ListExecuted() : gpu->ListExecuted();
    EXPECT_EQ(allocate(kPage), 0) << "a whole page is one range";
    EXPECT_EQ(state.current_page, 0u) << "three pages, then the first again";
  }
}

// Copies recorded from a page sit in the open list; leaving the page must not free it before that list
// has run, however idle the GPU is.
TEST_F(UploadRingsDX, APageIsNotHandedOutAgainBeforeTheListThatReadsItHasRun) {
  Runner runner(device.p);
  Ref<ID3D12Resource> readback;
  readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 16);
  CPUResourceManagerDX ring(device.p, runner.queue.p, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
  const RingStateDX& state = ring.GetState();
  ID3D12Resource* page = nullptr;
  uint32_t offset = 0;
  auto* first = static_cast<uint8_t*>(ring.Allocate(&page, nullptr, &offset, 16));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x11, 16);
  RecordCopy(runner, readback.p, 0, page, offset);
  // Round the ring: pages 0 and 1 are left while the list that reads page 0 is still open.
  ASSERT_NE(ring.Allocate(&page, nullptr, &offset, kPage - 16), nullptr);
  ASSERT_NE(ring.Allocate(&page, nullptr, &offset, kPage), nullptr);
  ASSERT_NE(ring.Allocate(&page, nullptr, &offset, kPage), nullptr);
  EXPECT_EQ(state.pages[0].fence_value, 0u) << "no fence is signalled before its list has run";
  {
    LogRecorder log;
    auto* again = static_cast<uint8_t*>(ring.Allocate(&page, nullptr, &offset, kPage));
    EXPECT_EQ(again, nullptr) << "page 0 handed out while its copy has not run";
    if (again) std::memset(again, 0x22, 16);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  ASSERT_EQ(runner.Run(), S_OK);
  ring.ListExecuted();
  EXPECT_EQ(state.pages[0].fence_value, 1u);
  EXPECT_EQ(state.pages[1].fence_value, 1u);
  EXPECT_EQ(state.pages[2].fence_value, 0u) << "the current page is not fenced";
  auto* again = static_cast<uint8_t*>(ring.Allocate(&page, nullptr, &offset, kPage));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(state.current_page, 0u);
  EXPECT_EQ(again, first);
  std::memset(again, 0x22, 16);
  EXPECT_EQ(Read(readback.p, 16), std::vector<uint8_t>(16, 0x11));
}

// The fourth page change enters page 0 again and waits until the GPU has passed the signal placed when
// page 0 was left: here the queue is held shut until the CPU opens it.
TEST_F(UploadRingsDX, ReenteringAPageWaitsUntilTheGpuHasPassedItsSignal) {
  Runner runner(device.p);
  Ref<ID3D12Fence> gate;
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), gate.out()), S_OK);
  ASSERT_EQ(runner.queue->Wait(gate.p, 1), S_OK);
  GPUResourceManagerDX ring(device.p, runner.queue.p, D3D12_HEAP_TYPE_DEFAULT,
                            D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
  const RingStateDX& state = ring.GetState();
  ID3D12Resource* page = nullptr;
  uint32_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ring.Allocate(&page, &offset, kPage));
    ring.ListExecuted();
  }
  EXPECT_EQ(state.current_page, 2u);
  EXPECT_EQ(state.page_waits, 0u);
  EXPECT_EQ(state.pages[0].fence->GetCompletedValue(), 0u) << "the queue is held";
  std::atomic<bool> entered{false};
  std::thread allocating([&] {
    ID3D12Resource* again = nullptr;
    uint32_t at = 1;
    EXPECT_TRUE(ring.Allocate(&again, &at, 64));
    EXPECT_EQ(at, 0u);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool entered_while_held = entered;
  ASSERT_EQ(gate->Signal(1), S_OK);
  allocating.join();
  EXPECT_FALSE(entered_while_held) << "page 0 was entered while the GPU had not passed its signal";
  EXPECT_EQ(state.current_page, 0u);
  EXPECT_EQ(state.page_waits, 1u);
  EXPECT_GE(state.pages[0].fence->GetCompletedValue(), 1u);
}

// Two read-backs: neither is answered before its copy has run, the newer is refused while the older is
// pending, and each returns the bytes its copy wrote.
TEST_F(UploadRingsDX, ReadbacksAreAnsweredStrictlyInTheOrderTheyWereQueued) {
  Runner runner(device.p);
  Ref<ID3D12Resource> source;
  source.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 32);
  uint8_t* bytes = nullptr;
  ASSERT_EQ(source->Map(0, nullptr, reinterpret_cast<void**>(&bytes)), S_OK);
  std::memset(bytes, 'A', 16);
  std::memset(bytes + 16, 'B', 16);
  source->Unmap(0, nullptr);

  CPUResourceManagerDX ring(device.p, runner.queue.p, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
  platform::Handle events[2] = {};
  for (int i = 0; i < 2; ++i) {
    ID3D12Resource* page = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(ring.Allocate(&page, nullptr, &offset, 16), nullptr) << "read-back pages are not mapped";
    ASSERT_NE(page, nullptr);
    RecordCopy(runner, page, offset, source.p, 16 * i);
    events[i] = ring.QueueReadback();
    ASSERT_NE(events[i], nullptr);
  }
  uint8_t out[16] = {};
  EXPECT_EQ(ring.FetchReadback(events[0], 16, out), 1) << "answered before its list ran";
  EXPECT_EQ(platform::WaitForSingleObject(events[0], 100), platform::kWaitTimeout) << "set before its copy ran";
  ASSERT_EQ(runner.Run(), S_OK);
  ring.ListExecuted();

  EXPECT_EQ(ring.FetchReadback(events[1], 16, out), 1) << "the newer answered while the older waits";
  EXPECT_EQ(ring.FetchReadback(events[0], 17, out), 1) << "more than the range holds";
  EXPECT_EQ(ring.PendingReadbacks(), 2u);
  // The copies have run; the fence behind them completes shortly.
  for (int i = 0; i < 2; ++i) {
    int answer = 1;
    for (int tries = 0; tries < 10000 && answer != 0; ++tries) {
      answer = ring.FetchReadback(events[i], 16, out);
      if (answer != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(answer, 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(16, i == 0 ? 'A' : 'B')) << i;
  }
  EXPECT_EQ(ring.PendingReadbacks(), 0u);
}

}  // namespace upload_rings_dx_test
}  // namespace qel
