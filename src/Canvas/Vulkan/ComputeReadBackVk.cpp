#include "Canvas/Vulkan/ComputeReadBackVk.h"

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include "Qel/Areas/View.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"

namespace dravolith {

void RecordHandOverVk(VkCommandBuffer command_buffer, VkPipelineStageFlags from, VkAccessFlags written,
                      VkPipelineStageFlags to, VkAccessFlags read) {
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = written;
  barrier.dstAccessMask = read;
  vkCmdPipelineBarrier(command_buffer, from, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

ComputeReadBackVk::ComputeReadBackVk(qel::GraphicsEngine* engine, qel::View* owner, const qel::SpirvFile& shader,
                                     const std::vector<VkDescriptorType>& bindings, int32_t sets_per_slot,
                                     uint32_t push_bytes, uint32_t read_back_bytes)
    : qel::BasePassVk(engine),
      owner_(owner),
      sets_per_slot_(sets_per_slot),
      push_bytes_(push_bytes),
      read_back_bytes_(read_back_bytes) {
  if (!IsReady()) return;
  auto fail = [this](const char* what) {
    qel::LogPrintf(0, "[ComputeReadBackVk::ComputeReadBackVk] %s failed.", what);
    SetNotReady();
  };
  module_ = device_->LoadShaderModule(qel::GetSpirvFilePath(shader));
  if (module_ == VK_NULL_HANDLE) {
    fail("Loading the shader");
    return;
  }
  std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
  std::vector<VkDescriptorPoolSize> sizes;
  const auto sets = static_cast<uint32_t>(kSlotCount * sets_per_slot);
  for (size_t i = 0; i < bindings.size(); ++i) {
    layout_bindings.push_back({static_cast<uint32_t>(i), bindings[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    sizes.push_back({bindings[i], sets});
  }
  VkDescriptorSetLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout_info.bindingCount = static_cast<uint32_t>(layout_bindings.size());
  layout_info.pBindings = layout_bindings.data();
  if (vkCreateDescriptorSetLayout(vk_device_, &layout_info, nullptr, &set_layout_) != VK_SUCCESS) {
    fail("vkCreateDescriptorSetLayout");
    return;
  }
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool_info.maxSets = sets;
  pool_info.poolSizeCount = static_cast<uint32_t>(sizes.size());
  pool_info.pPoolSizes = sizes.data();
  if (vkCreateDescriptorPool(vk_device_, &pool_info, nullptr, &pool_) != VK_SUCCESS) {
    fail("vkCreateDescriptorPool");
    return;
  }
  const std::vector<VkDescriptorSetLayout> layouts(sets, set_layout_);
  sets_.resize(sets);
  VkDescriptorSetAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocate.descriptorPool = pool_;
  allocate.descriptorSetCount = sets;
  allocate.pSetLayouts = layouts.data();
  if (vkAllocateDescriptorSets(vk_device_, &allocate, sets_.data()) != VK_SUCCESS) {
    fail("vkAllocateDescriptorSets");
    return;
  }
  const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
  VkPipelineLayoutCreateInfo pipeline_layout{};
  pipeline_layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pipeline_layout.setLayoutCount = 1;
  pipeline_layout.pSetLayouts = &set_layout_;
  pipeline_layout.pushConstantRangeCount = 1;
  pipeline_layout.pPushConstantRanges = &range;
  if (vkCreatePipelineLayout(vk_device_, &pipeline_layout, nullptr, &pipeline_layout_) != VK_SUCCESS) {
    fail("vkCreatePipelineLayout");
    return;
  }
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module_;
  info.stage.pName = "main";
  info.layout = pipeline_layout_;
  if (vkCreateComputePipelines(vk_device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_) != VK_SUCCESS) {
    fail("vkCreateComputePipelines");
    return;
  }
  if (device_->CreateBuffer(VkDeviceSize{read_back_bytes} * kSlotCount, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &host_.buffer,
                            &host_.memory) != VK_SUCCESS) {
    host_ = {};
    fail("Making the read-back buffer");
    return;
  }
  void* mapped = nullptr;
  if (vkMapMemory(vk_device_, host_.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    fail("vkMapMemory");
    return;
  }
  host_bytes_ = static_cast<const uint8_t*>(mapped);
}

ComputeReadBackVk::~ComputeReadBackVk() {
  if (!device_) return;
  // The objects may still be in use by the last measurement.
  if (last_handle_ != qel::kNoSubmissionVk) device_->GetCommandBufferManager()->WaitForCommandBuffer(last_handle_, true);
  ReleaseRetired(true);
  if (host_.buffer != VK_NULL_HANDLE) {
    if (host_bytes_) vkUnmapMemory(vk_device_, host_.memory);
    device_->DestroyBuffer(host_.buffer, host_.memory);
  }
  if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(vk_device_, pipeline_, nullptr);
  if (pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(vk_device_, pipeline_layout_, nullptr);
  if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(vk_device_, pool_, nullptr);
  if (set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(vk_device_, set_layout_, nullptr);
  if (module_ != VK_NULL_HANDLE) vkDestroyShaderModule(vk_device_, module_, nullptr);
}

bool ComputeReadBackVk::Completed(uint64_t handle) const {
  if (handle == qel::kNoSubmissionVk) return true;
  qel::CommandBuferManager* ring = device_->GetCommandBufferManager();
  // Submits the work if it is still queued; true once the ring has recycled its command buffer.
  if (ring->WaitForCommandBuffer(handle, false)) return true;
  // Until then the ring does not look at the fence: its state tells whether the work is done.
  const auto index = static_cast<int32_t>(handle >> 32);
  if (ring->GetSlotSerial(index) != static_cast<uint32_t>(handle & 0xFFFFFFFFu)) return true;
  const int32_t fence = ring->GetSlotFence(index);
  return fence >= 0 && vkGetFenceStatus(vk_device_, ring->GetFence(fence)) == VK_SUCCESS;
}

void ComputeReadBackVk::ReleaseRetired(bool wait) {
  for (size_t i = 0; i < retired_.size();) {
    if (wait || Completed(retired_[i].handle)) {
      device_->DestroyBuffer(retired_[i].buffer.buffer, retired_[i].buffer.memory);
      retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void ComputeReadBackVk::RetireBuffer(DeviceBufferVk& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) retired_.push_back({buffer, last_handle_});
  buffer = {};
}

bool ComputeReadBackVk::ReplaceBuffer(DeviceBufferVk& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage,
                                      const char* caller) {
  RetireBuffer(buffer);
  if (device_->CreateBuffer(bytes, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &buffer.buffer, &buffer.memory) !=
      VK_SUCCESS) {
    qel::LogPrintf(1, "[%s] No buffer of %llu bytes can be made.", caller, static_cast<unsigned long long>(bytes));
    buffer = {};
    return false;
  }
  return true;
}

int32_t ComputeReadBackVk::BeginMeasurement(const char* caller, VkCommandBuffer* command_buffer) {
  *command_buffer = VK_NULL_HANDLE;
  if (!IsReady()) return -1;
  if (!qel::GetCurrentWindowThread()) {
    qel::LogPrintf(1, "[%s] No window thread runs here to take the results.", caller);
    return -1;
  }
  const int32_t slot = next_slot_;
  if (!Completed(slots_[slot].handle)) {
    ++busy_skips_;
    qel::LogPrintf(1, "[%s] Eight measurements are still running; this one is skipped.", caller);
    return -1;
  }
  ReleaseRetired(false);
  *command_buffer = device_->GetCommandBufferManager()->BeginCommandBuffer();
  if (*command_buffer == VK_NULL_HANDLE) {
    qel::LogPrintf(0, "[%s] No command buffer of the ring can record.", caller);
    return -1;
  }
  vkCmdBindPipeline(*command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
  return slot;
}

void ComputeReadBackVk::PushConstants(VkCommandBuffer command_buffer, const void* data) const {
  vkCmdPushConstants(command_buffer, pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes_, data);
}

void ComputeReadBackVk::BindSet(VkCommandBuffer command_buffer, int32_t slot, int32_t index) const {
  const VkDescriptorSet set = GetSet(slot, index);
  vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1, &set, 0, nullptr);
}

void ComputeReadBackVk::FinishMeasurement(int32_t slot) {
  qel::CommandBuferManager* ring = device_->GetCommandBufferManager();
  ring->EndCommandBuffer();
  const uint64_t handle = ring->QueueCommandBuffer(false);
  slots_[slot] = {handle, ++serial_};
  last_handle_ = handle;
  next_slot_ = (next_slot_ + 1) % kSlotCount;
  qel::SyncObject object;
  object.poll.connect(sigc::bind(sigc::mem_fun(*this, &ComputeReadBackVk::OnPoll), slot, serial_));
  qel::GetCurrentWindowThread()->AddSyncObject(object);
}

int ComputeReadBackVk::OnPoll(void*, int32_t slot, uint64_t serial) {
  // A later measurement took the slot: its own poll reads it.
  if (slots_[slot].serial != serial) return 0;
  if (!Completed(slots_[slot].handle)) {
    ++busy_polls_;
    return 1;
  }
  ++read_backs_;
  // What an earlier measurement found is not shown over a later one's.
  if (serial < taken_serial_) return 0;
  taken_serial_ = serial;
  // Only a change is worth a frame: a redraw that measured again would otherwise never end.
  if (TakeReadBack(host_bytes_ + GetReadBackOffset(slot)) && owner_) owner_->RequestRedraw();
  return 0;
}

}  // namespace dravolith
