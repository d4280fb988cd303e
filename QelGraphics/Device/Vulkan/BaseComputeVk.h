#pragma once
// The base of every Vulkan compute pass: the set layouts, the eight frame slots (as the drawing passes
// have them), compute pipelines by module name, and the recording of one dispatch. The derived pass sets
// its sizes, creates its sets and loads its modules in its own constructor, builds a pipeline for each
// module it runs, and records its own barriers around the dispatches.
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

  const std::string& GetCurrentPipelineName() const { return current_name_; }
  size_t GetPipelineCount() const { return pipelines_.size(); }

 protected:
  struct ComputePipeline {
    std::string name;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
  };

  std::map<std::string, VkShaderModule> modules_;
  std::vector<ComputePipeline> pipelines_;
  std::string current_name_;
  VkPipeline current_pipeline_ = VK_NULL_HANDLE;
  VkPipelineLayout current_layout_ = VK_NULL_HANDLE;
};

}  // namespace qel
