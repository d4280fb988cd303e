/*
 * Builds compute pipelines from a pass's shader modules and runs them through the device's ring of
 * command buffers. A pipeline has to exist before Dispatch does anything; it then records with
 * BeginRecording and BindSlotSet and submits with QueueRecording. The handle that QueueRecording
 * stores in a frame slot is what NextFreeFrameSlot later checks, through SubmissionCompleted,
 * before it gives that slot out again.
 */
#include "QelGraphics/Device/Vulkan/BaseComputeVk.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"

namespace qel {

BaseComputeVk::BaseComputeVk(GraphicsEngine* engine) : BasePassVk(engine) {}

BaseComputeVk::~BaseComputeVk() {
  if (!device_) return;
  // Vulkan forbids destroying a pipeline that pending work still uses, so the wait comes first.
  device_->WaitIdle();
  DestroyModules(modules_);
  for (ComputePipeline& pipeline : pipelines_) {
    vkDestroyPipeline(vk_device_, pipeline.pipeline, nullptr);
    vkDestroyPipelineLayout(vk_device_, pipeline.layout, nullptr);
  }
  pipelines_.clear();
}

// The name is both the key and the shader's entry point; asking for it again succeeds without a
// second pipeline. Set layouts and the push constant size go into the layout, so they must be
// settled before this call.
bool BaseComputeVk::CreatePipeline(const std::string& name) {
  if (!device_) return false;
  for (const ComputePipeline& pipeline : pipelines_) {
    if (pipeline.name == name) return true;
  }
  auto module = modules_.find(name);
  if (module == modules_.end()) {
    LogPrintf(0, "[BaseComputeVk::CreatePipeline] No shader module has the entry %s.", name.c_str());
    return false;
  }
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = static_cast<uint32_t>(set_layouts_.size());
  layout_info.pSetLayouts = set_layouts_.data();
  // Declared outside the branch because the create info keeps its address until the layout is
  // made. A range of zero bytes is invalid in Vulkan, hence the test below.
  const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_constant_bytes_};
  if (push_constant_bytes_ > 0) {
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
  }
  ComputePipeline made;
  made.name = name;
  VkResult result = vkCreatePipelineLayout(vk_device_, &layout_info, nullptr, &made.layout);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create pipeline layout.", result);
    return false;
  }
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module->second;
  info.stage.pName = module->first.c_str();
  info.layout = made.layout;
  result = vkCreateComputePipelines(vk_device_, VK_NULL_HANDLE, 1, &info, nullptr, &made.pipeline);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create compute pipeline.", result);
    // Not yet in the list, so the destructor would never find this layout.
    vkDestroyPipelineLayout(vk_device_, made.layout, nullptr);
    return false;
  }
  // Only the first pipeline becomes current by itself; later ones leave the choice alone.
  if (pipelines_.empty()) {
    current_name_ = name;
    current_pipeline_ = made.pipeline;
    current_layout_ = made.layout;
  }
  pipelines_.push_back(made);
  return true;
}

// The counts are work groups, not pixels: 100 pixels with groups 8 wide need (100 + 7) / 8 = 13.
uint64_t BaseComputeVk::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
  if (!IsReady() || current_pipeline_ == VK_NULL_HANDLE) return kNoSubmissionVk;
  VkCommandBuffer command_buffer = BeginRecording("BaseComputeVk::Dispatch");
  if (command_buffer == VK_NULL_HANDLE) return kNoSubmissionVk;
  const bool has_set = current_slot_ >= 0 && static_cast<size_t>(current_slot_) < frame_slots_.size();
  if (has_set) BindSlotSet(command_buffer, current_slot_, 0);
  vkCmdDispatch(command_buffer, x, y, z);
  return QueueRecording(has_set ? current_slot_ : -1);
}

// With three slots the order is 0, 1, 2, 0. While the next slot's work is unfinished it answers -1
// and does not advance, so the following call tries the same slot.
int32_t BaseComputeVk::NextFreeFrameSlot() {
  const int32_t slot = current_slot_ < 0 ? 0 : (current_slot_ + 1) % slot_count_;
  if (static_cast<size_t>(slot) < frame_slots_.size() && !SubmissionCompleted(frame_slots_[slot].handle)) return -1;
  current_slot_ = slot;
  return slot;
}

bool BaseComputeVk::SubmissionCompleted(uint64_t handle) const {
  if (handle == kNoSubmissionVk || !device_) return true;
  CommandBuferManager* ring = device_->GetCommandBufferManager();
  // Submits the work if it is still queued; true once the ring has recycled its command buffer.
  if (ring->WaitForCommandBuffer(handle, false)) return true;
  // Until then the ring does not look at the fence: its state tells whether the work is done.
  const auto index = static_cast<int32_t>(handle >> 32);
  // A handle holds the ring index in its upper 32 bits and a serial in the lower:
  // 0x0000000200000007 is index 2, serial 7. A different serial there means the command buffer has
  // moved on to later work, so this one is done.
  if (ring->GetSlotSerial(index) != static_cast<uint32_t>(handle & 0xFFFFFFFFu)) return true;
  const int32_t fence = ring->GetSlotFence(index);
  return fence >= 0 && vkGetFenceStatus(vk_device_, ring->GetFence(fence)) == VK_SUCCESS;
}

// After a valid result the caller must finish with QueueRecording, which ends the command buffer.
VkCommandBuffer BaseComputeVk::BeginRecording(const char* caller) {
  if (!IsReady() || current_pipeline_ == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  VkCommandBuffer command_buffer = device_->GetCommandBufferManager()->BeginCommandBuffer();
  if (command_buffer == VK_NULL_HANDLE) {
    LogPrintf(0, "[%s] No command buffer of the ring can record.", caller);
    return VK_NULL_HANDLE;
  }
  vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, current_pipeline_);
  return command_buffer;
}

// Does not check the slot or the index; Dispatch tests the slot beforehand.
void BaseComputeVk::BindSlotSet(VkCommandBuffer command_buffer, int32_t slot, int32_t index) const {
  const VkDescriptorSet set = frame_slots_[slot].sets[index];
  vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, current_layout_, 0, 1, &set, 0, nullptr);
}

// Reads push_constant_bytes_ bytes from the data, so the caller's block must be at least that
// large.
void BaseComputeVk::PushConstants(VkCommandBuffer command_buffer, const void* data) const {
  vkCmdPushConstants(command_buffer, current_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, push_constant_bytes_, data);
}

uint64_t BaseComputeVk::QueueRecording(int32_t slot) {
  CommandBuferManager* ring = device_->GetCommandBufferManager();
  ring->EndCommandBuffer();
  const uint64_t handle = ring->QueueCommandBuffer(false);
  // A slot of -1 leaves the handle with the caller alone.
  if (slot >= 0 && static_cast<size_t>(slot) < frame_slots_.size()) frame_slots_[slot].handle = handle;
  return handle;
}

}  // namespace qel
