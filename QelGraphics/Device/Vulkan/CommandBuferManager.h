#pragma once
// The Vulkan device's ring of 16 primary command buffers. Every recording of the back end goes into the
// ring's current command buffer, is ended and queued as one submit record; queued records reach the
// graphics queue in batches of at most half the ring, each under the fence of its first slot, so that a
// submission never waits and the other half records while the GPU works. A slot is waited for only when
// the ring comes round to it while its work still runs: then all sixteen are in flight. A submission
// handle (slot << 32 | the slot's serial) tells later whether that work has completed.
//
// A draw may leave its render pass open in the current slot, so that the next draws into the same target
// record into the same command buffer (one submission and no barriers for a run of draws). Whatever else
// uses the ring — beginning, submitting, waiting for that slot's work — closes it first: the pass's
// finish is recorded, and the buffer is ended and queued under the handle the draws were given.
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

class GpuDeviceVulkan;

class CommandBuferManager {
 public:
  static constexpr int32_t kSlotCount = 16;
  // Pending records submitted together at most.
  static constexpr int32_t kBatchCount = kSlotCount / 2;
  // Answer of EndCommandBuffer and QueueCommandBuffer out of order.
  static constexpr int32_t kOutOfOrder = 5;
  enum SlotState : int32_t { kIdle = 0, kRecording = 1, kEnded = 2, kQueued = 3 };

  // Creation failures are reported and leave the manager unusable (IsReady false): every begin then
  // answers null.
  CommandBuferManager(GpuDeviceVulkan* device, VkDevice vk_device, uint32_t family, VkQueue queue);
  virtual ~CommandBuferManager();
  CommandBuferManager(const CommandBuferManager&) = delete;
  CommandBuferManager& operator=(const CommandBuferManager&) = delete;

  bool IsReady() const { return ready_; }

  struct OpenPass {
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    uint64_t handle = 0;  // what the slot's queueing will return
    // What is bound in the pass, so that a draw records only what changes.
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::array<uint32_t, 4> offsets{};
    int offset_count = -1;  // nothing bound yet
    VkBuffer vertex_buffer = VK_NULL_HANDLE;
    VkDeviceSize vertex_offset = 0;
    VkViewport viewport{};
    VkRect2D scissor{};
    bool viewport_set = false;
    bool scissor_set = false;
    // A draw of a list not yet recorded: the vertices from vertex_offset on. The next draw with the same
    // bindings whose vertices follow these in the buffer joins it, so that a run of quads is one draw.
    uint32_t pending_vertices = 0;
    VkDeviceSize pending_end = 0;  // the byte after the pending vertices
    // Records the pending draw, if there is one.
    void RecordPendingDraw(VkCommandBuffer command_buffer);
    // Ends the render pass and records what follows it (the target's transitions back).
    std::function<void(VkCommandBuffer)> finish;
  };
  // The render pass left open in the current slot, or null.
  OpenPass* GetOpenPass() { return open_ ? &open_pass_ : nullptr; }
  // Marks the current slot's recording as an open render pass; its handle is filled in.
  OpenPass* KeepPassOpen(OpenPass pass);
  // Finishes, ends and queues the open pass, if there is one.
  void CloseOpenPass();

  // The current slot's command buffer, recording; null while it records or is ended, or on a failure.
  VkCommandBuffer BeginCommandBuffer();
  // 0, or kOutOfOrder when the current slot is not recording.
  int32_t EndCommandBuffer();
  // Queues the ended current slot as one record (with the waits added for it), submits everything and
  // waits when asked, and moves to the next slot. The handle, or kOutOfOrder when the slot is not ended.
  uint64_t QueueCommandBuffer(bool submit_now);
  // Queues the current slot with the record's semaphores and command buffers; the caller moves on with
  // AdvanceSlot. The 8th pending record submits by itself.
  void AddSubmitRecord(const VkSubmitInfo& record);
  void AdvanceSlot() { current_ = (current_ + 1) % kSlotCount; }
  // A semaphore the current slot's record waits on when it is queued (the window image's acquire).
  void AddWaitForCurrent(VkSemaphore semaphore, VkPipelineStageFlags stages);
  // Submits every pending record in one vkQueueSubmit; with wait, until it has completed.
  void SubmitCommandBuffer(bool wait);
  // Whether the handle's work has completed (its fence signalled); with wait, waits for it first.
  bool WaitForCommandBuffer(uint64_t handle, bool wait);

  // The ring's state, for tests and the device.
  int32_t GetCurrentSlot() const { return current_; }
  VkCommandBuffer GetCurrentCommandBuffer() const { return slots_[current_].buffer; }
  int32_t GetSlotState(int32_t slot) const { return slots_[slot].state; }
  uint32_t GetSlotSerial(int32_t slot) const { return slots_[slot].serial; }
  int32_t GetSlotFence(int32_t slot) const { return slots_[slot].fence; }
  int32_t GetFenceState(int32_t fence) const { return fence_states_[fence]; }
  VkFence GetFence(int32_t fence) const { return fences_[fence]; }
  int32_t GetLastFence() const { return last_fence_; }
  size_t GetPendingRecordCount() const { return records_.size(); }

 private:
  struct Slot {
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    int32_t state = kIdle;
    uint32_t serial = 0;
    int32_t fence = -1;
  };
  // A pending record, as ranges of the accumulation lists.
  struct Record {
    uint32_t first_wait, wait_count, first_buffer, buffer_count, first_signal, signal_count;
  };

  // Waits for fence k, frees and resets it; false when the wait failed (logged with the caller's name).
  bool WaitFence(int32_t k, const char* caller);
  // Every pending slot under fence k (all of them for -1) becomes idle with the next serial.
  void Recycle(int32_t k);
  void ClearRecords();

  GpuDeviceVulkan* device_;
  VkDevice vk_device_;
  uint32_t family_;
  VkQueue queue_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::array<Slot, kSlotCount> slots_{};
  int32_t current_ = 0;
  // Fence k belongs to the batch whose first slot is k: in flight only while slot k is.
  std::array<VkFence, kSlotCount> fences_{};
  std::array<int32_t, kSlotCount> fence_states_{};
  int32_t last_fence_ = -1;
  std::vector<Record> records_;
  std::vector<VkSemaphore> wait_semaphores_;
  std::vector<VkPipelineStageFlags> wait_stages_;
  std::vector<VkCommandBuffer> command_buffers_;
  std::vector<VkSemaphore> signal_semaphores_;
  std::vector<int32_t> pending_slots_;
  // Waits added for the current slot's next record.
  std::vector<VkSemaphore> next_waits_;
  std::vector<VkPipelineStageFlags> next_wait_stages_;
  bool ready_ = false;
  bool open_ = false;
  OpenPass open_pass_;
};

}  // namespace qel
