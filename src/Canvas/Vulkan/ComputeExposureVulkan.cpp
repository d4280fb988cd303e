/*
 * Measures one input per Compute call by recording the plan's dispatches over two partial-sum
 * buffers that swap roles, one written while the other is read. Compute takes a slot from
 * BeginMeasurement, writes that slot's descriptor sets, records the passes and ends with
 * FinishMeasurement, whose poll later brings the slot's bytes to TakeReadBack. GetResultBuffer
 * names the same result on the GPU as soon as the commands are recorded, ahead of the CPU
 * read-back.
 */
#include "Canvas/Vulkan/ComputeExposureVulkan.h"

#include <cstring>

#include "Canvas/Vulkan/CanvasSpirvFiles.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"

namespace dravolith {
namespace {

constexpr VkDeviceSize kResultBytes = kExposureResultBytes;

}  // namespace

// The list order gives the binding numbers: 0 the input image, 1 the buffer written, 2 the buffer
// read. Each slot gets two sets, one for each direction between the buffers. The buffers
// themselves are made by the first Compute, since capacity_ starts at 0.
ComputeExposureVulkan::ComputeExposureVulkan(qel::GraphicsEngine* engine, qel::View* owner)
    : ComputeReadBackVk(engine, owner, kSpirvCsCanvasExposure,
                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                        2, sizeof(Constants), kResultBytes) {}

ComputeExposureVulkan::~ComputeExposureVulkan() {
  // The base destroys them once the last measurement has completed.
  for (DeviceBufferVk& buffer : buffers_) RetireBuffer(buffer);
}

// The refusals all come before a command buffer is recording; once BeginMeasurement has returned a
// slot, the path runs straight to FinishMeasurement.
void ComputeExposureVulkan::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width,
                                    int32_t height) {
  if (!IsReady()) return;
  if (!AcceptMeasurementInput("ComputeExposureVulkan::Compute", texture.Get(), IsReadable, width, height)) return;
  const ExposurePlan plan = PlanExposure(width, height);
  // With room for 256 sums, a plan of 200 reuses both buffers, while a plan of 300 replaces both
  // with 300 * 8 = 2400 bytes each.
  if (plan.partial_sums > capacity_) {
    // Cleared first, so that if either buffer cannot be made the next call tries again instead of
    // recording with an empty buffer.
    capacity_ = 0;
    // The last result goes with its buffer: the transform reads no retired buffer if this measurement
    // cannot start.
    result_buffer_ = VK_NULL_HANDLE;
    // The shader reads and writes the sums, the fill needs the transfer destination usage, and the
    // copy to the read-back buffer needs the source usage.
    const VkBufferUsageFlags usage =
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    for (DeviceBufferVk& buffer : buffers_) {
      if (!ReplaceBuffer(buffer, static_cast<VkDeviceSize>(plan.partial_sums) * kResultBytes, usage,
                         "ComputeExposureVulkan::Compute")) {
        return;
      }
    }
    capacity_ = plan.partial_sums;
  }
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  const int32_t slot = BeginMeasurement("ComputeExposureVulkan::Compute", &command_buffer);
  if (slot < 0) return;

  // Set 0 writes A and reads B, set 1 the other way round. The slot's work has completed: its sets are free.
  const VkDescriptorImageInfo image{VK_NULL_HANDLE, reinterpret_cast<VkImageView>(texture->GetImageView()),
                                    VK_IMAGE_LAYOUT_GENERAL};
  const VkDescriptorBufferInfo a{buffers_[0].buffer, 0, VK_WHOLE_SIZE}, b{buffers_[1].buffer, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet writes[6] = {};
  for (int s = 0; s < 2; ++s) {
    for (int k = 0; k < 3; ++k) {
      // Three writes per set: s = 1 and k = 2 fill writes[5], which gives set 1 buffer A to read.
      VkWriteDescriptorSet& write = writes[3 * s + k];
      write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      write.dstSet = GetSet(slot, s);
      write.dstBinding = static_cast<uint32_t>(k);
      write.descriptorCount = 1;
      write.descriptorType = k == 0 ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      if (k == 0) write.pImageInfo = &image;
      if (k == 1) write.pBufferInfo = s == 0 ? &a : &b;
      if (k == 2) write.pBufferInfo = s == 0 ? &b : &a;
    }
  }
  // Done before any set is bound, because changing a set already bound in a recording would
  // invalidate that recording. The image and buffer infos the writes point to must live until this
  // call.
  vkUpdateDescriptorSets(vk_device_, 6, writes, 0, nullptr);

  const auto handle_of = reinterpret_cast<uint64_t>(command_buffer);
  // The descriptors name the general layout, so the image must be in it before the first dispatch
  // runs.
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_GENERAL, handle_of);
  // The last measurement's dispatches, copies and readers are done with the sums before the fill.
  RecordHandOverVk(command_buffer,
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                   VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  // Only the sums this plan uses are zeroed; a larger buffer keeps old values beyond them.
  const VkDeviceSize used = static_cast<VkDeviceSize>(plan.partial_sums) * kResultBytes;
  vkCmdFillBuffer(command_buffer, buffers_[0].buffer, 0, used, 0);
  vkCmdFillBuffer(command_buffer, buffers_[1].buffer, 0, used, 0);
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);

  // One block serves all steps, as push constants are copied into the command buffer when they are
  // recorded.
  Constants constants;
  constants.dimensions[0] = static_cast<uint32_t>(width);
  constants.dimensions[1] = static_cast<uint32_t>(height);
  // Set 0 writes buffer 0 and reads buffer 1, set 1 the other way round.
  for (const ExposureDispatch& step : plan.dispatches) {
    constants.group_count[0] = static_cast<uint32_t>(step.groups_x);
    constants.group_count[1] = static_cast<uint32_t>(step.groups_y);
    constants.mode = step.mode;
    constants.elements = static_cast<uint32_t>(step.elements);
    constants.scale = step.scale;
    BindSet(command_buffer, slot, step.output);
    PushConstants(command_buffer, &constants);
    vkCmdDispatch(command_buffer, static_cast<uint32_t>(step.groups_x), static_cast<uint32_t>(step.groups_y), 1);
    ++dispatches_;
    // Follows the last dispatch too: the next step reads these sums, the copy below reads the
    // result, and fragment shaders in later work may read the result buffer.
    RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                     VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT);
  }
  reduction_passes_ = plan.reduction_passes;
  // The plan tells which of the two buffers the last step wrote; the result lies at its start.
  result_buffer_ = buffers_[plan.result].buffer;
  // Each slot has its own 8 bytes, so slot 3 is written at offset 24 and measurements still
  // running do not overwrite one another.
  const VkBufferCopy copy{0, GetReadBackOffset(slot), kResultBytes};
  vkCmdCopyBuffer(command_buffer, result_buffer_, GetReadBackBuffer(), 1, &copy);
  // Makes the copied bytes visible to the CPU; host-coherent memory alone does not replace this
  // barrier.
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle_of);
  FinishMeasurement(slot);
}

bool ComputeExposureVulkan::TakeReadBack(const uint8_t* bytes) { return readout_.Take(bytes); }

void* ComputeExposureVulkan::GetResultBuffer() {
  return result_buffer_ == VK_NULL_HANDLE ? nullptr : reinterpret_cast<void*>(result_buffer_);
}

// With 256 sums and eight slots this is 2 * 256 * 8 + 8 * 8 = 4160 bytes. Retired buffers that
// still await their work are not counted.
int64_t ComputeExposureVulkan::GetBufferBytes() const {
  return 2 * capacity_ * static_cast<int64_t>(kResultBytes) + static_cast<int64_t>(kResultBytes) * kSlotCount;
}

}  // namespace dravolith
