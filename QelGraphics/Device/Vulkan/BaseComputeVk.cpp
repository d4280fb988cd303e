#include "QelGraphics/Device/Vulkan/BaseComputeVk.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"

namespace qel {

BaseComputeVk::BaseComputeVk(GraphicsEngine* engine) : BasePassVk(engine) {}

BaseComputeVk::~BaseComputeVk() {
  if (!device_) return;
  device_->WaitIdle();
  DestroyModules(modules_);
  for (ComputePipeline& pipeline : pipelines_) {
    vkDestroyPipeline(vk_device_, pipeline.pipeline, nullptr);
    vkDestroyPipelineLayout(vk_device_, pipeline.layout, nullptr);
  }
  pipelines_.clear();
}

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
    vkDestroyPipelineLayout(vk_device_, made.layout, nullptr);
    return false;
  }
  if (pipelines_.empty()) {
    current_name_ = name;
    current_pipeline_ = made.pipeline;
    current_layout_ = made.layout;
  }
  pipelines_.push_back(made);
  return true;
}

uint64_t BaseComputeVk::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
  if (!IsReady() || current_pipeline_ == VK_NULL_HANDLE) return kNoSubmissionVk;
  CommandBuferManager* ring = device_->GetCommandBufferManager();
  VkCommandBuffer command_buffer = ring->BeginCommandBuffer();
  if (command_buffer == VK_NULL_HANDLE) {
    LogPrintf(0, "[BaseComputeVk::Dispatch] No command buffer of the ring can record.");
    return kNoSubmissionVk;
  }
  vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, current_pipeline_);
  const bool has_set = current_slot_ >= 0 && static_cast<size_t>(current_slot_) < frame_slots_.size();
  if (has_set) {
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, current_layout_, 0, 1,
                            &frame_slots_[current_slot_].set, 0, nullptr);
  }
  vkCmdDispatch(command_buffer, x, y, z);
  ring->EndCommandBuffer();
  const uint64_t handle = ring->QueueCommandBuffer(false);
  if (has_set) frame_slots_[current_slot_].handle = handle;
  return handle;
}

}  // namespace qel
