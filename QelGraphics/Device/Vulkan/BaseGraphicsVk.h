#pragma once
// The bases on which every Vulkan drawing pass (BaseGraphicsVk) and compute pass (BaseComputeVk) of the
// system stands: descriptor-set layouts, eight frame slots of descriptor sets that are rewritten only
// once the GPU is done with them, the shader modules by entry name, the cache of built pipelines, and
// the recording of one draw or one dispatch into the device's command ring.
//
// A derived pass sets its uniform sizes, creates its descriptor sets and loads its shaders in its own
// constructor (the bases never call those slots themselves), then creates its rings; IsReady tells
// whether all of that worked, and a pass that is not ready draws nothing. Per draw it selects the
// pipeline, stages its vertex and uniform data (StageUpload), names the textures it samples, advances
// the frame slot, writes the slot's set and calls Draw. Nothing here ends the process: a failing
// creation writes the device's fatal line and leaves the pass not ready, a failing pipeline leaves the
// draw undone.
//
// A draw's staged copies are recorded at the head of the draw's own command buffer, behind one barrier
// that makes them visible to the vertex input and the uniform reads, so the frame slot's submission
// handle covers them too. Eight frame slots keep at most eight draws of a pass in flight, and a ring page
// is entered again only after two other pages filled, so a page is never written while a draw that reads
// it may still run, as long as eight draws of a pass stage less than two pages.
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "QelCore/Object.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/Vulkan/PipelineDescVk.h"
#include "QelGraphics/QuadShaders/SpirvFiles.h"

namespace qel {

class CPUResourceManagerVk;
class GPUResourceManagerVk;
class GpuDeviceVulkan;
class GraphicsEngine;
class IOpenGLFrameBufferObject;

// A submission handle that names no work.
inline constexpr uint64_t kNoSubmissionVk = UINT64_MAX;

struct FrameSlotVk {
  VkDescriptorSet set = VK_NULL_HANDLE;  // the first of sets
  std::vector<VkDescriptorSet> sets;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  uint64_t handle = kNoSubmissionVk;  // the last work that used the set
};

// The topology of a toolkit primitive type (0 triangle list, 1 strip, 2 fan, 3 line list, 4 line strip,
// 6 points); other types keep the given one.
VkPrimitiveTopology GetTopologyOfPrimitiveType(int32_t primitive_type, VkPrimitiveTopology other);

// The scissor rectangle clipped to a target of width x height: all zero when it lies entirely outside.
VkRect2D ComputeRenderArea(const GpuRect& scissor, int32_t width, int32_t height);

// What the two bases share: the device, the owning engine, the frame slots and the set layouts.
class BasePassVk {
 public:
  static constexpr int32_t kFrameSlotCount = 8;

  explicit BasePassVk(GraphicsEngine* engine);
  virtual ~BasePassVk();
  BasePassVk(const BasePassVk&) = delete;
  BasePassVk& operator=(const BasePassVk&) = delete;

  // Every creation step of the pass succeeded.
  bool IsReady() const { return ready_; }
  // Advances the frame slot (0 first, then round the eight) and waits until the slot's last submission
  // has completed. A failed wait is logged by the ring and the slot is used all the same.
  int32_t NextFrameSlot();
  int32_t GetCurrentFrameSlot() const { return current_slot_; }
  const std::vector<FrameSlotVk>& GetFrameSlots() const { return frame_slots_; }
  GpuDeviceVulkan* GetDeviceVulkan() const { return device_; }
  GraphicsEngine* GetEngine() const { return engine_; }

 protected:
  // Appends one set layout of the bindings and gives each frame slot a pool of the sizes (those of one
  // set) and sets_per_slot sets of the layout. False (the fatal line written, the pass not ready) on a
  // failure.
  bool CreateFrameSlotSets(const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                           const std::vector<VkDescriptorPoolSize>& pool_sizes, int32_t sets_per_slot = 1);
  // Appends count slots with sets of the last layout CreateFrameSlotSets made; false (logged, the slots
  // made so far kept) when the driver refuses one.
  bool AddFrameSlots(int32_t count);
  // The module of a compiled shader file, stored under its entry name; false (the pass not ready) when
  // the file is missing or not a module.
  bool LoadModule(std::map<std::string, VkShaderModule>& modules, const SpirvFile& file);
  // size rounded up to the device's minimum uniform-buffer offset alignment.
  uint32_t AlignUniformSize(uint32_t size) const;
  void SetNotReady() { ready_ = false; }
  void DestroyModules(std::map<std::string, VkShaderModule>& modules);

  GpuDeviceVulkan* device_;
  VkDevice vk_device_ = VK_NULL_HANDLE;
  GraphicsEngine* engine_;
  int32_t current_slot_ = -1;
  int32_t slot_count_ = kFrameSlotCount;
  std::vector<FrameSlotVk> frame_slots_;
  std::vector<VkDescriptorSetLayout> set_layouts_;

 private:
  // A slot's pool and sets of the last layout.
  bool CreateSlotSets(FrameSlotVk& slot);

  bool ready_ = true;
  VkDescriptorSetLayout slot_layout_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPoolSize> slot_sizes_;
  uint32_t slot_set_count_ = 1;
};

class BaseGraphicsVk : public BasePassVk {
 public:
  // The most vertices draws joined into one may have: the software driver draws a few runs of this
  // length faster than one very long list.
  static constexpr uint32_t kMaxJoinedVertices = 1536;

  explicit BaseGraphicsVk(GraphicsEngine* engine);
  ~BaseGraphicsVk() override;

  // Slots 1 and 2: the command buffer after the render pass and the transitions back, before it ends;
  // after queueing, with the draw's handle (what Draw returns).
  virtual void PostRecord(VkCommandBuffer command_buffer) {}
  virtual uint64_t PostQueue(uint64_t handle) { return handle; }
  // Whether the pass's draws may leave their render pass open for the next draws into the same target
  // (see CommandBuferManager): only for passes that record nothing after their draw (PostRecord empty).
  virtual bool KeepsPassOpen() const { return false; }
  // Slots 3 to 6: each pass defines them.
  virtual void ComputeUniformBufferSizes() = 0;
  virtual bool CreateDescriptorSets() = 0;
  virtual bool LoadShaders() = 0;
  virtual void SetupVertexInput() = 0;
  // Slot 7: builds the record's pipeline layout and pipeline; false (logged) when either fails.
  virtual bool CreatePipeline(PipelineRecordVk& record);

  // Makes the current pipeline record match the render states, the primitive type, the entry names, the
  // pixel stage's specialization constants and the current target, building a pipeline the cache does
  // not hold. Also starts the draw's staging. False when there is no target to draw into or no pipeline
  // could be built: the draw is then skipped.
  bool SetPipeline(int32_t primitive_type, const std::string& vertex_entry, const std::string& pixel_entry,
                   std::span<const uint32_t> pixel_constants = {});
  // Records, ends and queues the draw of the staged data with the current pipeline, frame slot and
  // vertex buffer; returns what PostQueue returns, kNoSubmissionVk when nothing was drawn (no target, an
  // empty render area or viewport, no pipeline).
  uint64_t Draw();

  // A range of size bytes of data through a staging ring into a range of a device ring, whose buffer and
  // offset come back; the copy is recorded by the next Draw. False (logged) when a ring has no range.
  bool StageUpload(CPUResourceManagerVk& staging, GPUResourceManagerVk& device_ring, const void* data, uint64_t size,
                   VkBuffer* buffer, uint32_t* offset);
  // A texture the next Draw samples: moved to the shader-read layout ahead of the render pass.
  void SampleTexture(const ObjectRef<IOpenGLBaseTexture>& texture);

  void SetVertexBuffer(VkBuffer buffer, VkDeviceSize offset) {
    vertex_buffer_ = buffer;
    vertex_offset_ = offset;
  }
  void SetVertexCount(uint32_t count) { vertex_count_ = count; }
  // The dynamic offsets of the next Draw's set, in binding order (at most four).
  void SetDynamicOffsets(std::initializer_list<uint32_t> offsets) {
    dynamic_offset_count_ = 0;
    for (uint32_t offset : offsets) {
      if (dynamic_offset_count_ == static_cast<int>(dynamic_offsets_.size())) break;
      dynamic_offsets_[dynamic_offset_count_++] = offset;
    }
  }
  void SetInstanceCount(uint32_t count) { instance_count_ = count; }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  const PipelineRecordVk& GetCurrentPipeline() const { return current_; }
  const std::vector<PipelineRecordVk>& GetPipelineCache() const { return pipeline_cache_; }
  // How many pipelines CreatePipeline built over the pass's life.
  int32_t GetPipelineBuildCount() const { return pipeline_builds_; }

 protected:
  // The pass's vertex input: one binding {0, stride, per vertex} and the attributes, each four floats.
  void SetVertexInput(uint32_t stride, std::initializer_list<VkVertexInputAttributeDescription> attributes);

  VkPipelineVertexInputStateCreateInfo vertex_input_{};
  std::map<std::string, VkShaderModule> vertex_modules_;
  std::map<std::string, VkShaderModule> pixel_modules_;

 private:
  struct StagedCopy {
    VkBuffer source;
    VkBuffer destination;
    VkBufferCopy region;
  };
  static constexpr int kMaxStaged = 8;

  // Whether the draw can be recorded into the open render pass: same target, nothing to copy or transition.
  bool CanJoin(const CommandBuferManager::OpenPass* open, VkRenderPass render_pass, VkFramebuffer framebuffer) const;
  // Whether the draw may be left pending for the next to join: a list of vertices, one instance.
  bool CanPend() const;
  // Whether the draw continues the pass's pending draw: the same bindings, its vertices right behind.
  bool CanJoinDraw(const CommandBuferManager::OpenPass& open, const VkViewport& viewport, const VkRect2D& scissor,
                   VkDescriptorSet set) const;
  bool SameViewport(const CommandBuferManager::OpenPass& open, const VkViewport& viewport) const;
  bool SameScissor(const CommandBuferManager::OpenPass& open, const VkRect2D& scissor) const;
  bool UsesDynamicState(VkDynamicState state) const;
  // Binds what the draw needs and the pass does not hold yet, and notes it in bound.
  void RecordBindings(VkCommandBuffer command_buffer, CommandBuferManager::OpenPass* bound,
                      const VkViewport& viewport, const VkRect2D& scissor, VkDescriptorSet set);
  // The head of a draw's command buffer: the staged copies, the transitions, the render pass begun.
  void BeginPass(VkCommandBuffer command_buffer, VkRenderPass render_pass, VkFramebuffer framebuffer,
                 const VkRect2D& area);
  static void TransitionTarget(IOpenGLFrameBufferObject& frame_buffer, VkImageLayout colour, VkImageLayout depth,
                               uint64_t command_buffer);
  // The render pass ended and the target moved to where its readers expect it.
  static void EndPass(GpuDeviceVulkan* device, const ObjectRef<IOpenGLFrameBufferObject>& frame_buffer,
                      VkCommandBuffer command_buffer);

  // The current target's kind, render pass, framebuffer and attachment formats; false without one.
  bool FindTarget(PipelineRecordVk* target, VkFramebuffer* framebuffer, int32_t* width, int32_t* height) const;

  std::vector<PipelineRecordVk> pipeline_cache_;
  PipelineRecordVk current_;
  PipelineRecordVk candidate_;  // kept so that a draw's comparison allocates nothing
  VkBuffer vertex_buffer_ = VK_NULL_HANDLE;
  VkDeviceSize vertex_offset_ = 0;
  int32_t primitive_type_ = 1;
  uint32_t vertex_count_ = 0;
  uint32_t instance_count_ = 1;
  int32_t pipeline_builds_ = 0;
  VkVertexInputBindingDescription binding_{};
  std::vector<VkVertexInputAttributeDescription> attributes_;
  std::array<StagedCopy, kMaxStaged> staged_{};
  int staged_count_ = 0;
  std::array<ObjectRef<IOpenGLBaseTexture>, kMaxStaged> sampled_;
  int sampled_count_ = 0;
  std::array<uint32_t, 4> dynamic_offsets_{};
  int dynamic_offset_count_ = 0;
};

}  // namespace qel
