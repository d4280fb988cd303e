#pragma once
// The base of every Vulkan compute pass: the set layouts, the eight frame slots (as the drawing passes
// have them, with one or more sets each), compute pipelines by module name with an optional push-constant
// block, and the recording of dispatches: one alone (Dispatch), or several with their barriers in one
// command buffer (BeginRecording ... QueueRecording). The derived pass sets its sizes, creates its sets and
// loads its modules in its own constructor, builds a pipeline for each module it runs, and records its own
// barriers around the dispatches.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QelGraphics/Device/Vulkan/BaseGraphicsVk.h"
#include "QelGraphics/Device/Vulkan/SpirvModule.h"

namespace qel {

class BaseComputeVk : public BasePassVk {
 public:
  explicit BaseComputeVk(GraphicsEngine* engine);
  ~BaseComputeVk() override;

  // Slots 1 to 3: each pass defines them.
  virtual void ComputeUniformBufferSizes() = 0;
  virtual bool CreateDescriptorSets() = 0;
  virtual bool LoadShaders() = 0;
  // Slot 4: a pipeline for the module stored under the name, whose entry point is the name. A name that
  // has a pipeline already is left alone; the first pipeline made becomes current and stays so. False
  // (logged) without a module of the name or when the driver refuses.
  virtual bool CreatePipeline(const std::string& name);

  // Records, ends and queues one dispatch of the current pipeline with the current frame slot's set; the
  // submission handle, which the slot keeps, or kNoSubmissionVk when nothing was recorded.
  uint64_t Dispatch(uint32_t x, uint32_t y, uint32_t z);

  // Advances to the next frame slot if its last work has completed, asked without waiting; -1 (the slot
  // not advanced) while that work still runs. For passes whose thread never waits for the GPU.
  int32_t NextFreeFrameSlot();
  // Whether a submission's work has completed, asked without waiting; queued work is submitted.
  bool SubmissionCompleted(uint64_t handle) const;

  const std::string& GetCurrentPipelineName() const { return current_name_; }
  size_t GetPipelineCount() const { return pipelines_.size(); }

 protected:
  struct ComputePipeline {
    std::string name;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
  };

  // The bytes of the push-constant block of the pipelines made from here on; 0, the default, for none.
  void SetPushConstantBytes(uint32_t bytes) { push_constant_bytes_ = bytes; }
  // A command buffer of the ring recording, the current pipeline bound; null (logged under the caller's
  // name) when the ring has none or no pipeline is current.
  VkCommandBuffer BeginRecording(const char* caller);
  void BindSlotSet(VkCommandBuffer command_buffer, int32_t slot, int32_t index) const;
  void PushConstants(VkCommandBuffer command_buffer, const void* data) const;
  // Ends and queues the recording; the frame slot (when one is given) keeps the handle, which is returned.
  uint64_t QueueRecording(int32_t slot);

  std::map<std::string, VkShaderModule> modules_;
  std::vector<ComputePipeline> pipelines_;
  std::string current_name_;
  VkPipeline current_pipeline_ = VK_NULL_HANDLE;
  VkPipelineLayout current_layout_ = VK_NULL_HANDLE;
  uint32_t push_constant_bytes_ = 0;
};

}  // namespace qel
