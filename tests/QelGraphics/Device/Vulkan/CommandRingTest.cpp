// The command-buffer ring, driven through a hook that records every submission and fence wait.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/LogRecorder.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

// Drives one command-buffer ring through a fixed chain of steps and checks which slot's fence each
// batch goes out under, when the ring waits, and how it answers for old, refused or failed work. A
// hook turns the Vulkan calls into short strings in events_, which the steps compare with the slot
// held in the upper 32 bits of a queueing's handle. The steps share one ring, so each must end
// with its current slot neither recording nor ended but unqueued. Steps that count records or
// slots first drain the ring with SubmitCommandBuffer(true).
class CommandRing : public test::VulkanTest {
 protected:
  // Records submissions under a fence as "submit N" and fence waits as "wait N", N the ring's fence
  // index (other fences as "submit -" / "wait -").
  void Watch() {
    // The callback looks fences up in ring_, so ring_ must be set before Watch() is called.
    hook_ = std::make_unique<test::ScopedVulkanHook>([this](VulkanCall call, const VulkanCallInfo& info) {
      auto name = [&](VkFence fence) {
        for (int32_t k = 0; k < CommandBuferManager::kSlotCount; ++k) {
          if (ring_->GetFence(k) == fence) return std::to_string(k);
        }
        return std::string("-");
      };
      if (call == VulkanCall::kQueueSubmit && info.fence != VK_NULL_HANDLE)
        events_.push_back("submit " + name(info.fence));
      if (call == VulkanCall::kWaitForFences) events_.push_back("wait " + name(info.fence));
      VulkanHookAnswer answer;
      // Counts down on any queue submit, with or without a fence. The attempt is already in
      // events_ by now, so a failed submission is recorded too.
      if (call == VulkanCall::kQueueSubmit && fail_submits_ > 0) {
        --fail_submits_;
        answer = {false, VK_ERROR_DEVICE_LOST};
      }
      return answer;
    });
  }
  // One empty command buffer through the ring.
  uint64_t Queue(bool submit_now) {
    EXPECT_NE(ring_->BeginCommandBuffer(), VK_NULL_HANDLE);
    EXPECT_EQ(ring_->EndCommandBuffer(), 0);
    return ring_->QueueCommandBuffer(submit_now);
  }

  CommandBuferManager* ring_ = nullptr;
  std::vector<std::string> events_;
  int fail_submits_ = 0;
  std::unique_ptr<test::ScopedVulkanHook> hook_;
};

TEST_F(CommandRing, SubmitsInBatchesUnderTheFenceOfTheirFirstSlot) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  ring_ = device->GetCommandBufferManager();
  Watch();
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"each batch takes its first slot's fence, and no submission waits for an earlier one",
       [&] {
         std::vector<uint64_t> handles;
         std::vector<std::string> expected;
         // Each pass makes a batch of one record, so the batch's first slot is the handle's own.
         // Slots 3, 4 and 5 would give "submit 3", "submit 4", "submit 5"; a wait in between would
         // be an extra event and fail the comparison.
         for (int i = 0; i < 3; ++i) {
           handles.push_back(Queue(false));
           ring_->SubmitCommandBuffer(false);
           expected.push_back("submit " + std::to_string(handles.back() >> 32));
         }
         EXPECT_EQ(events_, expected);
         for (uint64_t handle : handles) {
           EXPECT_EQ(ring_->GetSlotFence(static_cast<int32_t>(handle >> 32)), static_cast<int32_t>(handle >> 32));
         }
         EXPECT_EQ(ring_->GetLastFence(), static_cast<int32_t>(handles.back() >> 32));
         EXPECT_TRUE(ring_->WaitForCommandBuffer(handles[0], true));
       }},
      {"the 8th record submits by itself",
       [&] {
         // Starts from no pending records, so that the seven queueings below leave exactly 7 and
         // the next one is the 8th.
         ring_->SubmitCommandBuffer(true);
         events_.clear();
         for (int i = 0; i < 7; ++i) Queue(false);
         EXPECT_EQ(ring_->GetPendingRecordCount(), 7u);
         EXPECT_TRUE(std::none_of(events_.begin(), events_.end(),
                                  [](const std::string& e) { return e.rfind("submit", 0) == 0; }));
         Queue(false);
         EXPECT_EQ(ring_->GetPendingRecordCount(), 0u);
         // Only events starting with "submit" are counted, because beginning a used slot may add
         // waits of its own.
         EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                                 [](const std::string& e) { return e.rfind("submit", 0) == 0; }),
                   1);
       }},
      {"beginning the slot queued 16 queueings ago waits for it; its handle then answers at once",
       [&] {
         ring_->SubmitCommandBuffer(true);
         const int32_t slot = ring_->GetCurrentSlot();
         const uint64_t handle = Queue(false);
         // With the one above this makes 16 queueings, which go out by themselves as two batches
         // of 8 and bring the ring back to the same slot.
         for (int i = 0; i < 15; ++i) Queue(false);
         ASSERT_EQ(ring_->GetCurrentSlot(), slot);
         ASSERT_EQ(ring_->GetSlotState(slot), CommandBuferManager::kQueued);
         events_.clear();
         ASSERT_NE(ring_->BeginCommandBuffer(), VK_NULL_HANDLE);
         EXPECT_EQ(events_.size(), 1u);  // the wait for that slot's fence
         EXPECT_TRUE(ring_->WaitForCommandBuffer(handle, false));
         ring_->EndCommandBuffer();
         ring_->QueueCommandBuffer(true);
       }},
      {"a submit-now handle has completed at once",
       [&] { EXPECT_TRUE(ring_->WaitForCommandBuffer(Queue(true), false)); }},
      {"a queued handle is submitted by the question and completes",
       [&] {
         const uint64_t handle = Queue(false);
         EXPECT_EQ(ring_->GetSlotFence(static_cast<int32_t>(handle >> 32)), -1);
         // The answer is ignored, as the GPU may or may not have finished yet. What counts is that
         // asking has emptied the pending records.
         ring_->WaitForCommandBuffer(handle, false);
         EXPECT_EQ(ring_->GetPendingRecordCount(), 0u);
         EXPECT_TRUE(ring_->WaitForCommandBuffer(handle, true));
       }},
      {"a handle whose fence has signalled answers done without a wait, before the ring recycles its slot",
       [&] {
         const uint64_t handle = Queue(false);
         ring_->SubmitCommandBuffer(false);
         // Finishes the GPU work without going through the ring, so the slot still reads kQueued
         // although its fence has signalled.
         device->WaitIdle();
         events_.clear();
         ASSERT_EQ(ring_->GetSlotState(static_cast<int32_t>(handle >> 32)), CommandBuferManager::kQueued);
         EXPECT_TRUE(ring_->WaitForCommandBuffer(handle, false));
         EXPECT_EQ(events_, std::vector<std::string>{});
       }},
      {"out of order: a second begin, an end or a queueing of a slot in the wrong state",
       [&] {
         ring_->SubmitCommandBuffer(true);
         EXPECT_EQ(ring_->EndCommandBuffer(), CommandBuferManager::kOutOfOrder);
         EXPECT_EQ(ring_->QueueCommandBuffer(false), uint64_t{CommandBuferManager::kOutOfOrder});
         ASSERT_NE(ring_->BeginCommandBuffer(), VK_NULL_HANDLE);
         EXPECT_EQ(ring_->BeginCommandBuffer(), VK_NULL_HANDLE);
         EXPECT_EQ(ring_->QueueCommandBuffer(false), uint64_t{CommandBuferManager::kOutOfOrder});
         ring_->EndCommandBuffer();
         // An ended slot must be queued before it can begin again; the queueing below frees the
         // ring for the next step.
         EXPECT_EQ(ring_->BeginCommandBuffer(), VK_NULL_HANDLE);
         ring_->QueueCommandBuffer(true);
       }},
      {"a failed submission drops its work instead of leaving a fence that never signals",
       [&] {
         test::LogRecorder log;
         fail_submits_ = 1;
         const uint64_t handle = Queue(true);
         EXPECT_EQ(log.Count("[CommandBuferManager::QueueCommandBuffer] QueueCommandBuffer failed."), 1);
         EXPECT_TRUE(ring_->WaitForCommandBuffer(handle, true));
         // 40 queueings pass through the 16 slots two and a half times, so the slot of the failed
         // submission is begun again. A fence left unsignalled would block there.
         for (int i = 0; i < 40; ++i) Queue(i % 5 == 0);
         EXPECT_TRUE(ring_->WaitForCommandBuffer(Queue(true), false));
       }},
      {"a handle of no slot has nothing to wait for",
       [&] { EXPECT_TRUE(ring_->WaitForCommandBuffer(~uint64_t{0}, true)); }},
  };
  // A failed ASSERT leaves only its own step's lambda, so the later steps still run.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    events_.clear();
    step.run();
  }
  // Ends the recording before the fixture is torn down.
  hook_.reset();
}

}  // namespace
}  // namespace qel
