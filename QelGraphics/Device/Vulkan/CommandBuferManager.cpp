/*
 * Command buffers are begun, ended, queued as records, submitted in batches and then recycled for
 * the next recording. Queueing appends to accumulation lists, which SubmitCommandBuffer turns into
 * one vkQueueSubmit call before it ties the batch's slots to a fence. Once that fence has been
 * waited for, Recycle makes the slots idle and raises their serials, so handles given out earlier
 * read as completed. An open render pass holds the current slot in the recording state, so
 * beginning and submitting close it before they look at the slot or the records.
 */
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"

namespace qel {

// Every failure returns with ready_ still false. What was created by then stays in the members,
// and the destructor skips the handles that are still null.
CommandBuferManager::CommandBuferManager(GpuDeviceVulkan* device, VkDevice vk_device, uint32_t family, VkQueue queue)
    : device_(device), vk_device_(vk_device), family_(family), queue_(queue) {
  records_.reserve(2048);
  wait_semaphores_.reserve(256);
  wait_stages_.reserve(256);
  command_buffers_.reserve(256);
  signal_semaphores_.reserve(256);
  pending_slots_.reserve(kSlotCount);
  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // The flag also lets vkBeginCommandBuffer reset a used buffer implicitly. Slots recycled along
  // with their batch rely on this: they are already idle when begun again and skip the explicit
  // reset.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = family_;
  VkResult result = vkCreateCommandPool(vk_device_, &pool_info, nullptr, &pool_);
  if (result != VK_SUCCESS) {
    ReportVkResult(result, __FILE__, __LINE__);
    return;
  }
  std::array<VkCommandBuffer, kSlotCount> buffers{};
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = kSlotCount;
  result = vkAllocateCommandBuffers(vk_device_, &allocate, buffers.data());
  if (result != VK_SUCCESS) {
    ReportVkResult(result, __FILE__, __LINE__);
    return;
  }
  for (int32_t i = 0; i < kSlotCount; ++i) slots_[i].buffer = buffers[i];
  // Fences start unsignalled, which matches a fence state of 0. State 1 means submitted and not
  // yet waited for and reset.
  VkFenceCreateInfo fence_info{};
  fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  for (VkFence& fence : fences_) {
    result = vkCreateFence(vk_device_, &fence_info, nullptr, &fence);
    if (result != VK_SUCCESS) {
      ReportVkResult(result, __FILE__, __LINE__);
      return;
    }
  }
  ready_ = true;
}

CommandBuferManager::~CommandBuferManager() {
  if (ready_) SubmitCommandBuffer(true);
  for (int32_t k = 0; k < kSlotCount; ++k) {
    if (fences_[k] == VK_NULL_HANDLE) continue;
    // Earlier batches may still hold a fence in state 1, and neither a fence nor a command buffer
    // may be destroyed while the queue uses it.
    if (fence_states_[k] == 1) vkWaitForFences(vk_device_, 1, &fences_[k], VK_TRUE, UINT64_MAX);
    vkDestroyFence(vk_device_, fences_[k], nullptr);
  }
  if (pool_ == VK_NULL_HANDLE) return;
  for (Slot& slot : slots_) {
    if (slot.buffer == VK_NULL_HANDLE) continue;
    const VkResult result = vkResetCommandBuffer(slot.buffer, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT);
    if (result != VK_SUCCESS) ReportVkResult(result, __FILE__, __LINE__);
    vkFreeCommandBuffers(vk_device_, pool_, 1, &slot.buffer);
  }
  vkDestroyCommandPool(vk_device_, pool_, nullptr);
}

// Call this only for a fence in state 1: an unsubmitted fence never signals and the wait has no
// timeout. When the wait fails the state stays 1, and callers must not recycle the slots.
bool CommandBuferManager::WaitFence(int32_t k, const char* caller) {
  const VkResult result = CallWaitForFences(vk_device_, 1, &fences_[k], UINT64_MAX);
  if (result != VK_SUCCESS) {
    LogPrintf(0, "[%s] vkWaitForFences failed.", caller);
    return false;
  }
  fence_states_[k] = 0;
  // vkQueueSubmit accepts only an unsignalled fence, so it is reset here, ready for the next batch
  // that starts at slot k.
  const VkResult reset = vkResetFences(vk_device_, 1, &fences_[k]);
  if (reset != VK_SUCCESS) ReportVkFailure("vkResetFences", reset);
  return true;
}

void CommandBuferManager::Recycle(int32_t k) {
  // Used as the removal test, but it also updates the slot it accepts. Slots under other fences
  // stay in the list in queueing order, which the search for a batch's first slot needs.
  auto done = [&](int32_t index) {
    Slot& slot = slots_[index];
    if (k != -1 && slot.fence != k) return false;
    slot.fence = -1;
    if (slot.state == kQueued) {
      slot.state = kIdle;
      ++slot.serial;
    }
    return true;
  };
  pending_slots_.erase(std::remove_if(pending_slots_.begin(), pending_slots_.end(), done), pending_slots_.end());
}

void CommandBuferManager::ClearRecords() {
  records_.clear();
  wait_semaphores_.clear();
  wait_stages_.clear();
  command_buffers_.clear();
  signal_semaphores_.clear();
}

CommandBuferManager::OpenPass* CommandBuferManager::KeepPassOpen(OpenPass pass) {
  if (slots_[current_].state != kRecording) return nullptr;
  open_pass_ = std::move(pass);
  // This equals the handle QueueCommandBuffer computes later, because a serial changes only for
  // queued slots and this one is still recording.
  open_pass_.handle = (static_cast<uint64_t>(current_) << 32) | slots_[current_].serial;
  open_ = true;
  return &open_pass_;
}

void CommandBuferManager::OpenPass::RecordPendingDraw(VkCommandBuffer command_buffer) {
  // The first vertex is 0 because the bound vertex offset already points at the run's start.
  // Clearing the count keeps a second call from drawing the run again.
  if (pending_vertices > 0) vkCmdDraw(command_buffer, pending_vertices, 1, 0, 0);
  pending_vertices = 0;
}

void CommandBuferManager::CloseOpenPass() {
  if (!open_) return;
  // Cleared first: queueing may submit, and submitting closes the open pass.
  open_ = false;
  OpenPass closing = std::move(open_pass_);
  open_pass_ = OpenPass{};
  if (slots_[current_].state != kRecording) return;
  // The pending draw must come before finish, which ends the render pass; vkCmdDraw is valid only
  // inside one.
  closing.RecordPendingDraw(slots_[current_].buffer);
  if (closing.finish) closing.finish(slots_[current_].buffer);
  EndCommandBuffer();
  QueueCommandBuffer(false);
}

VkCommandBuffer CommandBuferManager::BeginCommandBuffer() {
  if (!ready_) return VK_NULL_HANDLE;
  CloseOpenPass();
  // Read only after CloseOpenPass, which queues the open slot and advances current_ to the next
  // one.
  Slot& slot = slots_[current_];
  if (slot.state == kRecording || slot.state == kEnded) return VK_NULL_HANDLE;
  if (slot.state == kQueued) {
    // A fence of -1 on a queued slot means its record was never submitted, so there would be
    // nothing to wait for. The fence is read afterwards because submitting sets it.
    if (slot.fence == -1) SubmitCommandBuffer(false);
    const int32_t k = slot.fence;
    // A failed submission recycled the slot already.
    if (k != -1 && fence_states_[k] == 1 && WaitFence(k, "CommandBuferManager::BeginCommandBuffer")) Recycle(k);
    if (slot.state == kQueued) return VK_NULL_HANDLE;
    const VkResult reset = vkResetCommandBuffer(slot.buffer, 0);
    if (reset != VK_SUCCESS) {
      ReportVkFailure("vkResetCommandBuffer", reset);
      return VK_NULL_HANDLE;
    }
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  const VkResult result = vkBeginCommandBuffer(slot.buffer, &begin);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkBeginCommandBuffer", result);
    return VK_NULL_HANDLE;
  }
  slot.state = kRecording;
  return slot.buffer;
}

int32_t CommandBuferManager::EndCommandBuffer() {
  Slot& slot = slots_[current_];
  if (slot.state != kRecording) return kOutOfOrder;
  const VkResult result = vkEndCommandBuffer(slot.buffer);
  if (result != VK_SUCCESS) ReportVkFailure("vkEndCommandBuffer", result);
  slot.state = kEnded;
  return 0;
}

void CommandBuferManager::AddWaitForCurrent(VkSemaphore semaphore, VkPipelineStageFlags stages) {
  // Held apart from the accumulation lists until the next record is added; that record takes all
  // of them and the lists are emptied.
  next_waits_.push_back(semaphore);
  next_wait_stages_.push_back(stages);
}

void CommandBuferManager::AddSubmitRecord(const VkSubmitInfo& info) {
  Record record{};
  // Records keep positions, not pointers, since the lists may reallocate as they grow. If the
  // first record has two waits, the second starts at first_wait 2.
  record.first_wait = static_cast<uint32_t>(wait_semaphores_.size());
  for (uint32_t i = 0; i < info.waitSemaphoreCount; ++i) {
    wait_semaphores_.push_back(info.pWaitSemaphores[i]);
    wait_stages_.push_back(info.pWaitDstStageMask[i]);
  }
  for (size_t i = 0; i < next_waits_.size(); ++i) {
    wait_semaphores_.push_back(next_waits_[i]);
    wait_stages_.push_back(next_wait_stages_[i]);
  }
  next_waits_.clear();
  next_wait_stages_.clear();
  record.wait_count = static_cast<uint32_t>(wait_semaphores_.size()) - record.first_wait;
  record.first_buffer = static_cast<uint32_t>(command_buffers_.size());
  command_buffers_.insert(command_buffers_.end(), info.pCommandBuffers, info.pCommandBuffers + info.commandBufferCount);
  record.buffer_count = info.commandBufferCount;
  record.first_signal = static_cast<uint32_t>(signal_semaphores_.size());
  signal_semaphores_.insert(signal_semaphores_.end(), info.pSignalSemaphores,
                            info.pSignalSemaphores + info.signalSemaphoreCount);
  record.signal_count = info.signalSemaphoreCount;
  records_.push_back(record);
  pending_slots_.push_back(current_);
  slots_[current_].state = kQueued;
  slots_[current_].fence = -1;
  if (records_.size() >= static_cast<size_t>(kBatchCount)) SubmitCommandBuffer(false);
}

uint64_t CommandBuferManager::QueueCommandBuffer(bool submit_now) {
  Slot& slot = slots_[current_];
  if (slot.state != kEnded) return kOutOfOrder;
  // Taken before the record is added, since that may submit, and a failed submission raises the
  // serial. Slot 3 with serial 2 gives 0x300000002.
  const uint64_t handle = (static_cast<uint64_t>(current_) << 32) | slot.serial;
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &slot.buffer;
  AddSubmitRecord(info);
  if (submit_now) SubmitCommandBuffer(true);
  AdvanceSlot();
  return handle;
}

void CommandBuferManager::SubmitCommandBuffer(bool wait) {
  CloseOpenPass();
  if (records_.empty()) return;
  // The batch's first slot was recycled before it recorded again, and with it the fence it had then.
  int32_t k = -1;
  // Slots of earlier batches stay in the list with their own fences, so the first one with -1
  // starts this batch. After slots 0 to 7 went out under fence 0, the next batch starts at slot 8
  // and uses fence 8.
  for (int32_t slot : pending_slots_) {
    if (slots_[slot].fence == -1) {
      k = slot;
      break;
    }
  }
  if (k == -1) return;
  // Recycling everything after a waited submission leaves older fences signalled but in state 1.
  // Such a fence must be reset before reuse; its wait then returns at once.
  if (fence_states_[k] == 1 && WaitFence(k, "CommandBuferManager::SubmitCommandBuffer")) Recycle(k);

  std::vector<VkSubmitInfo> submits;
  submits.reserve(records_.size());
  // Pointers into the lists are taken only now, when nothing more is appended before the submit
  // call has read them.
  for (const Record& record : records_) {
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.waitSemaphoreCount = record.wait_count;
    info.pWaitSemaphores = wait_semaphores_.data() + record.first_wait;
    info.pWaitDstStageMask = wait_stages_.data() + record.first_wait;
    info.commandBufferCount = record.buffer_count;
    info.pCommandBuffers = command_buffers_.data() + record.first_buffer;
    info.signalSemaphoreCount = record.signal_count;
    info.pSignalSemaphores = signal_semaphores_.data() + record.first_signal;
    submits.push_back(info);
  }
  const VkResult result = CallQueueSubmit(queue_, static_cast<uint32_t>(submits.size()), submits.data(), fences_[k]);
  ClearRecords();
  if (result != VK_SUCCESS) {
    // Nothing was submitted, so the fence will never signal: waiting for it later would never end. The
    // records' work is dropped and their slots count as done.
    LogPrintf(0, "[CommandBuferManager::QueueCommandBuffer] QueueCommandBuffer failed.");
    // The mark -2 singles out the dropped slots, so Recycle leaves slots alone whose batches may
    // still be running under real fences.
    for (int32_t slot : pending_slots_) {
      if (slots_[slot].fence == -1) slots_[slot].fence = -2;
    }
    Recycle(-2);
    return;
  }
  fence_states_[k] = 1;
  if (wait) {
    // Recycling every pending slot is valid because a fence signals only after all earlier
    // submissions to the same queue have completed too.
    if (WaitFence(k, "CommandBuferManager::SubmitCommandBuffer")) Recycle(-1);
    last_fence_ = k;
    return;
  }
  for (int32_t slot : pending_slots_) {
    if (slots_[slot].fence == -1) slots_[slot].fence = k;
  }
  last_fence_ = k;
}

bool CommandBuferManager::WaitForCommandBuffer(uint64_t handle, bool wait) {
  const uint64_t index = handle >> 32;
  // kNoSubmissionVk has 0xFFFFFFFF in its upper half, far above the 16 slots, so it counts as
  // completed.
  if (index >= static_cast<uint64_t>(kSlotCount)) return true;
  Slot& slot = slots_[index];
  // Done even without a wait: work left in an open pass or an unsubmitted record would never
  // complete, however often a caller polled.
  if (open_ && open_pass_.handle == handle) CloseOpenPass();
  if (slot.state == kQueued && slot.fence == -1) SubmitCommandBuffer(false);
  // Compared after the submission, which may itself recycle the slot. A different serial means the
  // handle's work is over and the slot has moved on.
  if (slot.serial != static_cast<uint32_t>(handle & 0xFFFFFFFFu)) return true;
  if (slot.state != kQueued) return true;
  // Without a wait the fence tells: the ring recycles the slot only when it next needs the fence.
  if (!wait) return slot.fence >= 0 && vkGetFenceStatus(vk_device_, fences_[slot.fence]) == VK_SUCCESS;
  // The fence is neither reset nor the slot recycled here. Both stay for BeginCommandBuffer or the
  // next use of the fence, whose wait then returns at once.
  const VkResult result = CallWaitForFences(vk_device_, 1, &fences_[slot.fence], UINT64_MAX);
  if (result != VK_SUCCESS) {
    LogPrintf(0, "[CommandBuferManager::BeginCommandBuffer] vkWaitForFences failed.");
    return false;
  }
  return true;
}

}  // namespace qel
