#pragma once
// What the canvas's Vulkan measurements share: on the toolkit's compute base, one shader with a
// push-constant block and several sets a frame slot, one command buffer per measurement, host-visible
// read-back bytes per slot and the read-back through the window thread's sync-object poll. A slot is used
// again only once its work has completed, which the poll and the next measurement tell from the work's
// fence without waiting on it: the window thread never waits for the GPU here. Buffers a measurement
// replaces are kept until the work that used them has completed.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include <sigc++/trackable.h>

#include "Canvas/MeasurementRules.h"
#include "QelGraphics/Device/Vulkan/BaseComputeVk.h"

namespace qel {
class View;
}  // namespace qel

namespace dravolith {

// A buffer of the device and its memory.
struct DeviceBufferVk {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
};

// Everything written before is visible to what follows: one memory barrier between the stages.
void RecordHandOverVk(VkCommandBuffer command_buffer, VkPipelineStageFlags from, VkAccessFlags written,
                      VkPipelineStageFlags to, VkAccessFlags read);

class ComputeReadBackVk : public qel::BaseComputeVk, public sigc::trackable {
 public:
  static constexpr int32_t kSlotCount = kFrameSlotCount;

  // Read-backs taken so far; polls that found their work still running; measurements refused because
  // all eight slots were still running.
  int64_t GetReadBackCount() const { return read_backs_; }
  int64_t GetBusyPollCount() const { return busy_polls_; }
  int64_t GetBusySkipCount() const { return busy_skips_; }

 protected:
  // bindings: the descriptor types of bindings 0.., each set of a slot holding all of them; read_back_bytes:
  // what one measurement copies out for the CPU. owner is redrawn when a read-back changes what it shows.
  ComputeReadBackVk(qel::GraphicsEngine* engine, qel::View* owner, const qel::SpirvFile& shader,
                    const std::vector<VkDescriptorType>& bindings, int32_t sets_per_slot, uint32_t push_bytes,
                    uint32_t read_back_bytes);
  ~ComputeReadBackVk() override;

  // The slot of the next measurement with a command buffer recording, the pipeline bound; -1 (logged,
  // nothing recorded) when the slot's last work still runs or no command buffer can record.
  int32_t BeginMeasurement(const char* caller, VkCommandBuffer* command_buffer);
  // Whether the measurements can read the texture here: it has an image view.
  static bool IsReadable(const qel::IOpenGLBaseTexture& texture);
  // Ends and queues the recording, and polls the slot's read-back bytes until the work has completed.
  void FinishMeasurement(int32_t slot);
  // Takes the read-back bytes of a completed measurement; true when they change what the owner shows.
  virtual bool TakeReadBack(const uint8_t* bytes) = 0;

  VkDescriptorSet GetSet(int32_t slot, int32_t index) const { return frame_slots_[slot].sets[index]; }
  void BindSet(VkCommandBuffer command_buffer, int32_t slot, int32_t index) const {
    BindSlotSet(command_buffer, slot, index);
  }
  // Where a slot's read-back bytes go.
  VkBuffer GetReadBackBuffer() const { return host_.buffer; }
  VkDeviceSize GetReadBackOffset(int32_t slot) const { return VkDeviceSize{read_back_bytes_} * slot; }
  // Keeps the buffer until the work that used it has completed, then destroys it; the buffer is emptied.
  void RetireBuffer(DeviceBufferVk& buffer);
  // A buffer of the usage in device memory; the old one, if any, retired. False (logged) when refused.
  bool ReplaceBuffer(DeviceBufferVk& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage, const char* caller);
  bool Completed(uint64_t handle) const { return SubmissionCompleted(handle); }

 private:
  // The compute base's steps, taken by the constructor.
  void ComputeUniformBufferSizes() override {}
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;

  int OnPoll(void* unused, int32_t slot, uint64_t serial);
  void ReleaseRetired(bool wait);

  struct Retired {
    DeviceBufferVk buffer;
    uint64_t handle;
  };

  qel::View* owner_;
  qel::SpirvFile shader_;
  std::vector<VkDescriptorType> bindings_;
  int32_t sets_per_slot_;
  uint32_t read_back_bytes_;
  DeviceBufferVk host_;
  const uint8_t* host_bytes_ = nullptr;
  // The serial of each slot's last measurement: a poll of an older one finds its slot taken.
  uint64_t slot_serials_[kSlotCount] = {};
  ReadBackOrder order_;
  uint64_t last_handle_ = qel::kNoSubmissionVk;
  std::vector<Retired> retired_;
  int64_t read_backs_ = 0;
  int64_t busy_polls_ = 0;
  int64_t busy_skips_ = 0;
};

}  // namespace dravolith
