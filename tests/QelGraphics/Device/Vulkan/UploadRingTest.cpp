// The staging and device-local upload rings: rounding, page changes and their fence waits, refused
// requests, and that no page is rewritten while the GPU may still read it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelGraphics/Device/Vulkan/VulkanUploadRings.h"
#include "support/LogRecorder.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

// Allocates from the two upload rings until their three pages come round, and checks offsets, page
// changes and fence waits through the state that GetState() exposes. Both rings hand out a buffer
// and an offset; the CPU ring adds a mapped address, which one test fills and then copies from on
// the GPU to see whether a page was overwritten too early. The last test makes a page fail during
// construction and expects the ring to refuse requests from then on.
class UploadRing : public test::VulkanTest {};

TEST_F(UploadRing, RangesAreRoundedTo16BytesAndPagesChangeWhenFull) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  for (bool staging : {true, false}) {
    SCOPED_TRACE(staging);
    CPUResourceManagerVk cpu(device);
    GPUResourceManagerVk gpu(device, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const VulkanRingState& state = staging ? cpu.GetState() : gpu.GetState();
    // Gives both rings one signature. The CPU ring returns its address twice, as the result and
    // through the pointer, and null stands for a refusal.
    auto allocate = [&](uint64_t size, VkBuffer* buffer, uint32_t* offset) {
      if (!staging) return gpu.Allocate(buffer, offset, size);
      void* address = nullptr;
      void* range = cpu.Allocate(buffer, &address, offset, size);
      EXPECT_EQ(range, address);
      return range != nullptr;
    };
    VkBuffer buffer = VK_NULL_HANDLE;
    // Starts at a value no range can have, so the 0 below must have been written by the call.
    uint32_t offset = 99;
    ASSERT_TRUE(allocate(1, &buffer, &offset));
    EXPECT_EQ(offset, 0u);
    ASSERT_TRUE(allocate(8, &buffer, &offset));
    EXPECT_EQ(offset, 16u);
    ASSERT_TRUE(allocate(8, &buffer, &offset));
    EXPECT_EQ(offset, 32u);
    EXPECT_EQ(buffer, state.pages[0].buffer);
    // The rest of page 0 in 16-byte ranges stays on page 0.
    for (uint32_t i = 3; i < 65536; ++i) ASSERT_TRUE(allocate(16, &buffer, &offset));
    EXPECT_EQ(state.current_page, 0u);
    EXPECT_EQ(offset, 65535u * 16);
    // The first two page changes wait for nothing; the third, back to page 0, waits for its fence.
    const uint32_t whole = static_cast<uint32_t>(VulkanRingState::kPageSize);
    // A request for a whole page fits only an untouched one, so each call moves on: to page 1,
    // then 2, then 3 % 3 = 0.
    for (uint32_t change = 1; change <= 3; ++change) {
      ASSERT_TRUE(allocate(whole, &buffer, &offset));
      EXPECT_EQ(state.current_page, change % 3);
      EXPECT_EQ(offset, 0u);
      EXPECT_EQ(buffer, state.pages[change % 3].buffer);
      EXPECT_EQ(state.fence_waits, change < 3 ? 0u : 1u);
    }
    EXPECT_TRUE(state.wrapped);
    // A request beyond a page, or of nothing, gets no range.
    test::LogRecorder log;
    EXPECT_FALSE(allocate(whole + 1, &buffer, &offset));
    EXPECT_FALSE(allocate(0, &buffer, &offset));
    // The buffer still held a page's handle from the loop above, so a refused call must have reset
    // it.
    EXPECT_EQ(buffer, VK_NULL_HANDLE);
    EXPECT_EQ(log.lines().size(), 2u);
  }
}

TEST_F(UploadRing, APageIsNotRewrittenWhileACopyMayStillReadIt) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  CPUResourceManagerVk ring(device);
  ASSERT_TRUE(ring.GetState().ready);
  // Long GPU work first, so the copies below wait behind it.
  const VkDeviceSize big = VkDeviceSize{128} << 20;
  VkBuffer big_source = VK_NULL_HANDLE, big_target = VK_NULL_HANDLE;
  VkDeviceMemory big_source_memory = VK_NULL_HANDLE, big_target_memory = VK_NULL_HANDLE;
  // The 1 is VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT.
  ASSERT_EQ(device->CreateBuffer(big, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 1, &big_source, &big_source_memory),
            VK_SUCCESS);
  ASSERT_EQ(device->CreateBuffer(big, VK_BUFFER_USAGE_TRANSFER_DST_BIT, 1, &big_target, &big_target_memory),
            VK_SUCCESS);
  constexpr uint32_t kRange = 256 * 1024;
  constexpr uint32_t kRanges = 16;  // four per page: the ring comes round to each page more than once
  VkBuffer target = VK_NULL_HANDLE;
  VkDeviceMemory target_memory = VK_NULL_HANDLE;
  ASSERT_EQ(device->CreateBuffer(VkDeviceSize{kRange} * kRanges,
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 1, &target,
                                 &target_memory),
            VK_SUCCESS);

  // The ring's first wait for page 0 answers "timeout" at once, as a wait that took too long would.
  const VkFence page_zero = ring.GetState().pages[0].fence;
  bool timed_out = false;
  test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo& info) {
    // Matching the fence lets waits for other fences through, and the flag limits the false
    // timeout to one. The ring's next wait for page 0 is then a real one.
    if (call == VulkanCall::kWaitForFences && info.fence == page_zero && !timed_out) {
      timed_out = true;
      return VulkanHookAnswer{false, VK_TIMEOUT};
    }
    return VulkanHookAnswer{};
  });
  test::LogRecorder log;
  device->CopyBuffer(big_target, 0, big_source, 0, big, false);
  for (uint32_t i = 0; i < kRanges; ++i) {
    VkBuffer page = VK_NULL_HANDLE;
    void* address = nullptr;
    uint32_t offset = 0;
    ASSERT_NE(ring.Allocate(&page, &address, &offset, kRange), nullptr);
    // Each range gets its own byte, 1 to 16. Range 12 is the first to land on page 0 again, at
    // offset 0 where range 0 was; written too early, it would make range 0 of the target read 13
    // instead of 1.
    std::memset(address, static_cast<int>(i + 1), kRange);
    device->CopyBuffer(target, VkDeviceSize{i} * kRange, page, offset, kRange, false);
  }
  // The copies must be finished before the target is read and before the buffers are destroyed
  // below.
  device->WaitIdle();
  EXPECT_TRUE(timed_out);
  EXPECT_EQ(ring.GetState().long_waits, 1u);
  EXPECT_EQ(log.Count("[CPUResourceManagerVk::Allocate] Page 0 is still in use after a second; waiting for it."), 1);
  const std::vector<uint8_t> copied = test::ReadVulkanBuffer(*device, target, 0, VkDeviceSize{kRange} * kRanges);
  ASSERT_EQ(copied.size(), size_t{kRange} * kRanges);
  for (uint32_t i = 0; i < kRanges; ++i) {
    // The first and last byte of each range are checked, so an overwrite that reached only one end
    // shows too.
    EXPECT_EQ(copied[size_t{i} * kRange], i + 1) << i;
    EXPECT_EQ(copied[size_t{i} * kRange + kRange - 1], i + 1) << i;
  }
  device->DestroyBuffer(big_source, big_source_memory);
  device->DestroyBuffer(big_target, big_target_memory);
  device->DestroyBuffer(target, target_memory);
}

TEST_F(UploadRing, APageThatCannotBeMadeLeavesARingWithoutRanges) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  int created = 0;
  // Set after Headless(), so buffers made while the device starts are not counted. The first page
  // gets its buffer and the second is refused.
  test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo&) {
    if (call == VulkanCall::kCreateBuffer && ++created == 2)
      return VulkanHookAnswer{false, VK_ERROR_OUT_OF_DEVICE_MEMORY};
    return VulkanHookAnswer{};
  });
  // The failed creation is reported on stderr during construction, while the refused Allocate()
  // below goes to the log, so both are captured.
  testing::internal::CaptureStderr();
  test::LogRecorder log;
  GPUResourceManagerVk ring(device, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("vkCreateBuffer. ErrorCode: -2"), std::string::npos);
  EXPECT_FALSE(ring.GetState().ready);
  VkBuffer buffer = VK_NULL_HANDLE;
  uint32_t offset = 0;
  // One page's buffer was created, yet the ring gives out nothing: it serves requests only when
  // all its pages exist.
  EXPECT_FALSE(ring.Allocate(&buffer, &offset, 16));
  EXPECT_EQ(log.Count("[GPUResourceManagerVk::Allocate] The ring has no pages."), 1);
}

}  // namespace
}  // namespace qel
