/*
 * Carries measurement results from the GPU to the CPU without blocking the window thread.
 * BeginMeasurement hands a derived pass a free slot and an open recording; FinishMeasurement
 * queues it and registers OnPoll, which passes the slot's bytes to TakeReadBack once the work is
 * done. slot_serials_ shows whether a slot has been used again, and order_ keeps an older result
 * from replacing a newer one. last_handle_ names the newest submission and stamps retired buffers,
 * which decides when they may be destroyed.
 */
#include "Canvas/Vulkan/ComputeReadBackVk.h"

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include "Qel/Areas/View.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"

namespace dravolith {

// A global memory barrier covers all buffers and images but changes no image layout, so callers
// transition their textures separately.
void RecordHandOverVk(VkCommandBuffer command_buffer, VkPipelineStageFlags from, VkAccessFlags written,
                      VkPipelineStageFlags to, VkAccessFlags read) {
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = written;
  barrier.dstAccessMask = read;
  vkCmdPipelineBarrier(command_buffer, from, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// During construction the virtual calls reach this class's own LoadShaders and
// CreateDescriptorSets, which need shader_, bindings_ and sets_per_slot_ from the initialiser
// list. The first step that fails ends construction as not ready, and the destructor frees the
// read-back buffer if it was made.
ComputeReadBackVk::ComputeReadBackVk(qel::GraphicsEngine* engine, qel::View* owner, const qel::SpirvFile& shader,
                                     const std::vector<VkDescriptorType>& bindings, int32_t sets_per_slot,
                                     uint32_t push_bytes, uint32_t read_back_bytes)
    : qel::BaseComputeVk(engine),
      owner_(owner),
      shader_(shader),
      bindings_(bindings),
      sets_per_slot_(sets_per_slot),
      read_back_bytes_(read_back_bytes) {
  if (!IsReady()) return;
  auto fail = [this](const char* what) {
    qel::LogPrintf(0, "[ComputeReadBackVk::ComputeReadBackVk] %s failed.", what);
    SetNotReady();
  };
  // Set before the pipeline is made, because a pipeline layout fixes its push-constant range.
  SetPushConstantBytes(push_bytes);
  if (!LoadShaders()) {
    fail("Loading the shader");
    return;
  }
  if (!CreateDescriptorSets()) {
    fail("Making the descriptor sets");
    return;
  }
  if (!CreatePipeline("main")) {
    fail("Making the pipeline");
    return;
  }
  // One buffer holds all slots: 4128 bytes per measurement and eight slots take 33024. Coherent
  // memory lets the poll read without invalidating the mapped range.
  if (device_->CreateBuffer(VkDeviceSize{read_back_bytes} * kSlotCount, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &host_.buffer,
                            &host_.memory) != VK_SUCCESS) {
    // Emptied so that the destructor does not destroy handles that were never made.
    host_ = {};
    fail("Making the read-back buffer");
    return;
  }
  void* mapped = nullptr;
  if (vkMapMemory(vk_device_, host_.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    fail("vkMapMemory");
    return;
  }
  // Stays mapped until the destructor. While it is null, as after a failed mapping, the destructor
  // skips the unmapping.
  host_bytes_ = static_cast<const uint8_t*>(mapped);
}

ComputeReadBackVk::~ComputeReadBackVk() {
  if (!device_) return;
  // The objects may still be in use by the last measurement.
  if (last_handle_ != qel::kNoSubmissionVk) device_->GetCommandBufferManager()->WaitForCommandBuffer(last_handle_, true);
  // Passing true destroys every retired buffer without asking whether its work has completed, so
  // the wait has to come first.
  ReleaseRetired(true);
  if (host_.buffer != VK_NULL_HANDLE) {
    if (host_bytes_) vkUnmapMemory(vk_device_, host_.memory);
    device_->DestroyBuffer(host_.buffer, host_.memory);
  }
}

// The position in bindings_ is the binding number. A type listed twice gets two pool entries,
// which Vulkan adds together.
bool ComputeReadBackVk::CreateDescriptorSets() {
  std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
  std::vector<VkDescriptorPoolSize> sizes;
  for (size_t i = 0; i < bindings_.size(); ++i) {
    layout_bindings.push_back({static_cast<uint32_t>(i), bindings_[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    sizes.push_back({bindings_[i], 1});
  }
  return CreateFrameSlotSets(layout_bindings, sizes, sets_per_slot_);
}

bool ComputeReadBackVk::LoadShaders() { return LoadModule(modules_, shader_); }

void ComputeReadBackVk::ReleaseRetired(bool wait) {
  for (size_t i = 0; i < retired_.size();) {
    // The index advances only past a kept entry, since erasing moves the next one into its place.
    if (wait || Completed(retired_[i].handle)) {
      device_->DestroyBuffer(retired_[i].buffer.buffer, retired_[i].buffer.memory);
      retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// The stamp is the newest submission, so it also covers earlier ones that used the buffer. A
// recording not yet queued has no handle, so a buffer it uses must not be retired before
// FinishMeasurement.
void ComputeReadBackVk::RetireBuffer(DeviceBufferVk& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) retired_.push_back({buffer, last_handle_});
  buffer = {};
}

bool ComputeReadBackVk::ReplaceBuffer(DeviceBufferVk& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage,
                                      const char* caller) {
  // The old buffer is given up before the new one is made: on failure the caller is left with an
  // empty buffer, not the old contents.
  RetireBuffer(buffer);
  if (device_->CreateBuffer(bytes, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &buffer.buffer, &buffer.memory) !=
      VK_SUCCESS) {
    qel::LogPrintf(1, "[%s] No buffer of %llu bytes can be made.", caller, static_cast<unsigned long long>(bytes));
    buffer = {};
    return false;
  }
  return true;
}

bool ComputeReadBackVk::IsReadable(const qel::IOpenGLBaseTexture& texture) { return texture.GetImageView() != 0; }

int32_t ComputeReadBackVk::BeginMeasurement(const char* caller, VkCommandBuffer* command_buffer) {
  *command_buffer = VK_NULL_HANDLE;
  if (!IsReady()) return -1;
  // FinishMeasurement uses the window thread without checking it, so its absence must be caught
  // here.
  if (!qel::GetCurrentWindowThread()) {
    qel::LogPrintf(1, "[%s] No window thread runs here to take the results.", caller);
    return -1;
  }
  const int32_t slot = NextFreeFrameSlot();
  if (slot < 0) {
    ++busy_skips_;
    qel::LogPrintf(1, "[%s] Eight measurements are still running; this one is skipped.", caller);
    return -1;
  }
  // Apart from the destructor, this is the one place where retired buffers are destroyed, so they
  // can stay until the next measurement.
  ReleaseRetired(false);
  *command_buffer = BeginRecording(caller);
  return *command_buffer == VK_NULL_HANDLE ? -1 : slot;
}

void ComputeReadBackVk::FinishMeasurement(int32_t slot) {
  const uint64_t handle = QueueRecording(slot);
  const uint64_t serial = order_.Issue();
  // Recorded before the poll is connected, so that OnPoll finds its own serial in the slot.
  slot_serials_[slot] = serial;
  last_handle_ = handle;
  qel::SyncObject object;
  // The object is a sigc trackable, so destroying it disconnects polls still waiting and none
  // reaches a dead pass.
  object.poll.connect(sigc::bind(sigc::mem_fun(*this, &ComputeReadBackVk::OnPoll), slot, serial));
  qel::GetCurrentWindowThread()->AddSyncObject(object);
}

// Returns 1 to be polled again and 0 when done. If slot 2 was queued with serial 5 and used again
// with serial 13, the poll bound to 5 ends without reading.
int ComputeReadBackVk::OnPoll(void*, int32_t slot, uint64_t serial) {
  // A later measurement took the slot: its own poll reads it.
  if (slot_serials_[slot] != serial) return 0;
  if (!Completed(frame_slots_[slot].handle)) {
    ++busy_polls_;
    return 1;
  }
  // Counts every completed read-back, even one that order_ then drops as too old.
  ++read_backs_;
  // What an earlier measurement found is not shown over a later one's.
  if (!order_.Accept(serial)) return 0;
  // Only a change is worth a frame: a redraw that measured again would otherwise never end.
  if (TakeReadBack(host_bytes_ + GetReadBackOffset(slot)) && owner_) owner_->RequestRedraw();
  return 0;
}

}  // namespace dravolith
