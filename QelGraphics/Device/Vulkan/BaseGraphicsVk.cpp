/*
 * Builds what the Vulkan passes share (frame slots with descriptor sets, shader modules, uniform
 * alignment) and, on top of it, a graphics pass that turns the device's render states and bound
 * target into cached pipelines and recorded draws. For each draw SetPipeline comes first, since it
 * drops whatever was staged before; uploads and sampled textures are gathered next, and Draw
 * records them. Draw joins the render pass the ring holds open when it can and begins a new one
 * otherwise, skipping binds that the open pass already has. The submission handle goes into the
 * current frame slot, and NextFrameSlot waits on it before that slot is used again. The lookup
 * works on candidate_, while current_ is the record Draw uses.
 */
#include "QelGraphics/Device/Vulkan/BaseGraphicsVk.h"

#include <algorithm>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Device/Vulkan/VulkanUploadRings.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// A null engine, or one whose device is not the Vulkan one, falls back to the current Vulkan
// device, so the result is null only when that is missing too.
GpuDeviceVulkan* FindDevice(GraphicsEngine* engine) {
  GpuDeviceVulkan* device = engine ? dynamic_cast<GpuDeviceVulkan*>(engine->GetGpuDevice()) : nullptr;
  return device ? device : GetCurrentVulkanDevice();
}

// These are the types GetTopologyOfPrimitiveType maps itself. For the rest, such as 5, SetPipeline
// still yields a pipeline with the template's topology, but Draw records nothing. A type added to
// one function has to be added to the other.
bool IsDrawnType(int32_t primitive_type) {
  return (primitive_type >= 0 && primitive_type <= 4) || primitive_type == 6;
}

}  // namespace

// The caller's fallback comes back for a type without a mapping, so type 5 leaves the topology
// that SetPipeline passed in unchanged.
VkPrimitiveTopology GetTopologyOfPrimitiveType(int32_t primitive_type, VkPrimitiveTopology other) {
  switch (primitive_type) {
    case 0:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case 1:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case 2:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    case 3:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 4:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 6:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    default:
      return other;
  }
}

// Clips the scissor to a target of width by height. With x = -10 and a scissor width of 50 on a
// target 100 wide, right is 40, left becomes 0 and the extent is 40. A scissor outside the target
// gives a rectangle of zero size, which Draw takes as nothing to draw.
VkRect2D ComputeRenderArea(const GpuRect& scissor, int32_t width, int32_t height) {
  // The sums are made in 64 bits, so that an offset near the 32-bit limit plus a large width does
  // not overflow. Negative sizes count as zero.
  const int64_t x = scissor.x, y = scissor.y;
  const int64_t right = x + std::max(scissor.width, 0), bottom = y + std::max(scissor.height, 0);
  // A scissor that merely touches an edge gets past this test, and the clamps below then give it a
  // zero extent.
  if (x > width || right < 0 || y > height || bottom < 0) return VkRect2D{};
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t extent_x = std::max<int64_t>(std::min<int64_t>(right, width) - left, 0);
  const int64_t extent_y = std::max<int64_t>(std::min<int64_t>(bottom, height) - top, 0);
  return VkRect2D{{static_cast<int32_t>(left), static_cast<int32_t>(top)},
                  {static_cast<uint32_t>(extent_x), static_cast<uint32_t>(extent_y)}};
}

// ---- BasePassVk ----

BasePassVk::BasePassVk(GraphicsEngine* engine) : device_(FindDevice(engine)), engine_(engine) {
  // A null device_ is what the other methods test before they touch Vulkan, so it is cleared even
  // when a device was found but is not ready.
  if (!device_ || !device_->IsReady()) {
    LogPrintf(0, "[BasePassVk::BasePassVk] No Vulkan device on this thread.");
    device_ = nullptr;
    ready_ = false;
    return;
  }
  vk_device_ = device_->GetDevice();
}

// Makes no wait of its own: the GPU must be done with the sets by now. BaseGraphicsVk sees to that
// in its destructor, which runs before this one.
BasePassVk::~BasePassVk() {
  if (!device_) return;
  // Destroying a pool frees the sets allocated from it, so the sets need no call of their own.
  for (FrameSlotVk& slot : frame_slots_) {
    if (slot.pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(vk_device_, slot.pool, nullptr);
  }
  for (VkDescriptorSetLayout layout : set_layouts_) vkDestroyDescriptorSetLayout(vk_device_, layout, nullptr);
}

// The first call gives slot 0; later calls step by one and wrap at slot_count_, so with eight
// slots 7 is followed by 0. The wait comes before the caller gets the slot, because updating a
// descriptor set that submitted work still reads is not allowed.
int32_t BasePassVk::NextFrameSlot() {
  const int32_t slot = current_slot_ < 0 ? 0 : (current_slot_ + 1) % slot_count_;
  current_slot_ = slot;
  // The size is checked because slot_count_ can be set before CreateFrameSlotSets has filled
  // frame_slots_. A slot without a submission has nothing to wait for.
  if (static_cast<size_t>(slot) < frame_slots_.size() && frame_slots_[slot].handle != kNoSubmissionVk && device_) {
    device_->GetCommandBufferManager()->WaitForCommandBuffer(frame_slots_[slot].handle, true);
  }
  return slot;
}

// Creates one set layout and, for each frame slot, a pool with sets_per_slot sets of that layout.
// The pool sizes are given for a single set. On failure ready_ is cleared, and the pools made so
// far stay in frame_slots_ for the destructor.
bool BasePassVk::CreateFrameSlotSets(const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                     const std::vector<VkDescriptorPoolSize>& pool_sizes, int32_t sets_per_slot) {
  if (!device_) return false;
  VkDescriptorSetLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout_info.bindingCount = static_cast<uint32_t>(bindings.size());
  layout_info.pBindings = bindings.data();
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  VkResult result = vkCreateDescriptorSetLayout(vk_device_, &layout_info, nullptr, &layout);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkCreateDescriptorSetLayout", result);
    ready_ = false;
    return false;
  }
  // From here the destructor owns the layout. The position in set_layouts_ is the set number in
  // the pipeline layout, and RecordBindings binds the slot's set as number 0.
  set_layouts_.push_back(layout);
  slot_layout_ = layout;
  slot_set_count_ = static_cast<uint32_t>(std::max(sets_per_slot, 1));
  slot_sizes_ = pool_sizes;
  // A pool serves all sets of its slot: 2 descriptors of a type per set and 3 sets per slot need 6
  // in the pool. The scaled sizes are kept for AddFrameSlots.
  for (VkDescriptorPoolSize& size : slot_sizes_) size.descriptorCount *= slot_set_count_;
  frame_slots_.resize(static_cast<size_t>(slot_count_));
  for (FrameSlotVk& slot : frame_slots_) {
    if (!CreateSlotSets(slot)) return false;
  }
  return true;
}

// Needs the layout and pool sizes left by CreateFrameSlotSets. New slots go to the end, so with
// slot 7 of 8 current, adding two makes 8 the next slot instead of 0. Slots added before a failure
// stay, and slot_count_ grows along with them.
bool BasePassVk::AddFrameSlots(int32_t count) {
  if (!device_ || slot_layout_ == VK_NULL_HANDLE || count < 1) return false;
  const bool was_ready = ready_;
  for (int32_t i = 0; i < count; ++i) {
    FrameSlotVk slot;
    if (!CreateSlotSets(slot)) {
      // The slot is still a local here, so the destructor would not find its pool.
      if (slot.pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(vk_device_, slot.pool, nullptr);
      // The pass stays usable with the slots it has.
      ready_ = was_ready;
      return false;
    }
    frame_slots_.push_back(std::move(slot));
    ++slot_count_;
  }
  return true;
}

// Fills a slot from slot_sizes_, slot_layout_ and slot_set_count_, which must be set before. When
// the sets cannot be allocated the pool stays in the slot, and destroying it is left to the slot's
// owner: the destructor for frame_slots_, AddFrameSlots for its local.
bool BasePassVk::CreateSlotSets(FrameSlotVk& slot) {
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool_info.maxSets = slot_set_count_;
  pool_info.poolSizeCount = static_cast<uint32_t>(slot_sizes_.size());
  pool_info.pPoolSizes = slot_sizes_.data();
  VkResult result = vkCreateDescriptorPool(vk_device_, &pool_info, nullptr, &slot.pool);
  if (result != VK_SUCCESS) {
    // The handle is not defined after a failed call, and the destructor destroys any pool that is
    // not null.
    slot.pool = VK_NULL_HANDLE;
    ReportVkFailure("vkCreateDescriptorPool", result);
    ready_ = false;
    return false;
  }
  // Vulkan reads one layout for each set, so the same layout is repeated slot_set_count_ times.
  const std::vector<VkDescriptorSetLayout> layouts(slot_set_count_, slot_layout_);
  VkDescriptorSetAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocate.descriptorPool = slot.pool;
  allocate.descriptorSetCount = slot_set_count_;
  allocate.pSetLayouts = layouts.data();
  slot.sets.assign(slot_set_count_, VK_NULL_HANDLE);
  result = vkAllocateDescriptorSets(vk_device_, &allocate, slot.sets.data());
  if (result != VK_SUCCESS) {
    slot.sets.clear();
    slot.set = VK_NULL_HANDLE;
    ReportVkFailure("vkAllocateDescriptorSets", result);
    ready_ = false;
    return false;
  }
  // The first set is the one Draw binds. There is always one, because the count was raised to at
  // least 1.
  slot.set = slot.sets[0];
  return true;
}

// Stores the module under its entry name, which CreatePipeline uses both for the lookup and as the
// stage's entry point. A second file with the same entry name replaces the first. A failed load
// clears ready_ but leaves a module already stored in place.
bool BasePassVk::LoadModule(std::map<std::string, VkShaderModule>& modules, const SpirvFile& file) {
  if (!device_) return false;
  VkShaderModule module = device_->LoadShaderModule(GetSpirvFilePath(file));
  if (module == VK_NULL_HANDLE) {
    ready_ = false;
    return false;
  }
  VkShaderModule& stored = modules[GetSpirvEntryName(file)];
  // A new key starts with a null handle. Destroying a replaced module does not harm pipelines
  // built from it, since Vulkan needs a module only while the pipeline is created.
  if (stored != VK_NULL_HANDLE) vkDestroyShaderModule(vk_device_, stored, nullptr);
  stored = module;
  return true;
}

void BasePassVk::DestroyModules(std::map<std::string, VkShaderModule>& modules) {
  for (auto& [name, module] : modules) {
    if (module != VK_NULL_HANDLE && device_) vkDestroyShaderModule(vk_device_, module, nullptr);
  }
  modules.clear();
}

// Rounds up to the next multiple of the device's uniform offset alignment, as dynamic offsets must
// be such multiples. With an alignment of 64, a size of 100 gives (100 + 63) / 64 = 2, so 128,
// while 128 stays 128. Without a device the alignment is taken as 256.
uint32_t BasePassVk::AlignUniformSize(uint32_t size) const {
  const VkDeviceSize alignment = device_ ? std::max<VkDeviceSize>(
                                               device_->GetProperties().limits.minUniformBufferOffsetAlignment, 1)
                                         : 256;
  return static_cast<uint32_t>((size + alignment - 1) / alignment * alignment);
}

// ---- BaseGraphicsVk ----

BaseGraphicsVk::BaseGraphicsVk(GraphicsEngine* engine) : BasePassVk(engine) {}

BaseGraphicsVk::~BaseGraphicsVk() {
  if (!device_) return;
  // The GPU may still draw with the pipelines and read the sets.
  device_->WaitIdle();
  DestroyModules(vertex_modules_);
  DestroyModules(pixel_modules_);
  // The cache owns the handles; current_ and candidate_ merely hold copies of them and must not
  // destroy them. Records of failed builds hold null handles.
  for (PipelineRecordVk& record : pipeline_cache_) {
    if (record.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(vk_device_, record.pipeline, nullptr);
    if (record.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(vk_device_, record.layout, nullptr);
  }
  pipeline_cache_.clear();
}

// Describes a single vertex buffer at binding 0, read once per vertex. vertex_input_ points into
// binding_ and attributes_ of this object, so both must stay in place and unchanged while
// pipelines are built. The stride also serves Draw, which uses it to tell where a draw's vertices
// end.
void BaseGraphicsVk::SetVertexInput(uint32_t stride,
                                    std::initializer_list<VkVertexInputAttributeDescription> attributes) {
  binding_ = {0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
  attributes_.assign(attributes.begin(), attributes.end());
  vertex_input_ = {};
  vertex_input_.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input_.vertexBindingDescriptionCount = 1;
  vertex_input_.pVertexBindingDescriptions = &binding_;
  vertex_input_.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes_.size());
  vertex_input_.pVertexAttributeDescriptions = attributes_.data();
}

// Builds the pipeline and its layout for the target and description in the record. The record gets
// both handles on success and is left untouched on failure, so the caller has to clear old handles
// first. pipeline_builds_ counts successful builds only.
bool BaseGraphicsVk::CreatePipeline(PipelineRecordVk& record) {
  if (!device_) return false;
  auto vertex = vertex_modules_.find(record.description.vertex_entry);
  auto pixel = pixel_modules_.find(record.description.pixel_entry);
  if (vertex == vertex_modules_.end() || pixel == pixel_modules_.end()) {
    LogPrintf(0, "[BaseGraphicsVk::CreatePipeline] No shader module has the entry %s or %s.",
              record.description.vertex_entry.c_str(), record.description.pixel_entry.c_str());
    return false;
  }
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = static_cast<uint32_t>(set_layouts_.size());
  layout_info.pSetLayouts = set_layouts_.data();
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkResult result = vkCreatePipelineLayout(vk_device_, &layout_info, nullptr, &layout);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create pipeline layout.", result);
    return false;
  }
  VkPipelineShaderStageCreateInfo stages[2] = {};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex->second;
  // The name points at the map's key, which stays in place while the entry exists.
  stages[0].pName = vertex->first.c_str();
  stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = pixel->second;
  stages[1].pName = pixel->first.c_str();
  // The steps a pixel stage can skip, fixed for this pipeline: the compiler drops the code they guard.
  std::vector<VkSpecializationMapEntry> entries(record.description.pixel_constants.size());
  // The constant's index is its constant ID in the shader, and the values are packed 32-bit words:
  // the third has ID 2 and offset 8. The order of pixel_constants must therefore match the IDs the
  // shader declares.
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = {static_cast<uint32_t>(i), static_cast<uint32_t>(i * sizeof(uint32_t)), sizeof(uint32_t)};
  }
  const VkSpecializationInfo specialization{static_cast<uint32_t>(entries.size()), entries.data(),
                                            entries.size() * sizeof(uint32_t),
                                            record.description.pixel_constants.data()};
  if (!entries.empty()) stages[1].pSpecializationInfo = &specialization;
  // Has to run before the create call, which reads vertex_input_ through the pointer set below.
  SetupVertexInput();

  // One blend state per colour attachment of the target's subpass.
  PipelineDescVk description = record.description;
  // The count is clamped to the blend states the description has room for. It is set on a copy, so
  // the record keeps the description that SetPipeline filled in.
  description.colour_blend.attachmentCount =
      static_cast<uint32_t>(std::clamp(record.colour_attachments, 1, PipelineDescVk::kAttachmentCount));
  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex_input_;
  info.pInputAssemblyState = &description.input_assembly;
  info.pViewportState = &description.viewport_state;
  info.pRasterizationState = &description.rasterization;
  info.pMultisampleState = &description.multisample;
  info.pDepthStencilState = &description.depth_stencil;
  info.pColorBlendState = &description.colour_blend;
  info.pDynamicState = &description.dynamic_state;
  info.layout = layout;
  info.renderPass = record.render_pass;
  info.subpass = static_cast<uint32_t>(std::max(record.subpass, 0));
  VkPipeline pipeline = VK_NULL_HANDLE;
  result = vkCreateGraphicsPipelines(vk_device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create graphics pipeline.", result);
    // The record has not taken the layout yet, so nothing else would destroy it.
    vkDestroyPipelineLayout(vk_device_, layout, nullptr);
    return false;
  }
  record.pipeline = pipeline;
  record.layout = layout;
  ++pipeline_builds_;
  return true;
}

// Fills in the target part of a record from the bound frame buffer object or, when none is bound,
// from the window's swap chain. The description and pipeline handles are not touched, so Draw can
// call it on candidate_ again. False means there is nothing to draw into.
bool BaseGraphicsVk::FindTarget(PipelineRecordVk* target, VkFramebuffer* framebuffer, int32_t* width,
                                int32_t* height) const {
  // The record is reused between calls, so formats of an earlier target with more attachments must
  // not remain. Colour formats sit at their slot index and the depth format at index
  // kAttachmentCount.
  target->target_formats.fill(0);
  if (ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_->GetCurrentFrameBufferObject()) {
    target->window_target = false;
    target->render_pass = reinterpret_cast<VkRenderPass>(frame_buffer->GetVkRenderPass());
    *framebuffer = reinterpret_cast<VkFramebuffer>(frame_buffer->GetVkFramebuffer());
    target->subpass = frame_buffer->GetSubpassIndex();
    target->colour_attachments = frame_buffer->GetNumColorAttachments();
    const int32_t slots = std::min(frame_buffer->GetColorSlotCount(), PipelineDescVk::kAttachmentCount);
    for (int32_t i = 0; i < slots; ++i) {
      if (ObjectRef<IOpenGLBaseTexture> texture = frame_buffer->GetTextureAttachment(i)) {
        target->target_formats[i] = texture->GetPixelFormat();
      }
    }
    if (ObjectRef<IOpenGLBaseTexture> depth = frame_buffer->GetDepthTextureAttachment()) {
      target->target_formats[PipelineDescVk::kAttachmentCount] = depth->GetPixelFormat();
    }
    *width = frame_buffer->GetWidth();
    *height = frame_buffer->GetHeight();
    return target->render_pass != VK_NULL_HANDLE && *framebuffer != VK_NULL_HANDLE;
  }
  // The current framebuffer belongs to the acquired swap-chain image, so without one there is no
  // window target.
  if (!device_->HasSwapChain() || !device_->IsImageAcquired()) return false;
  target->window_target = true;
  target->render_pass = device_->GetRenderPass();
  *framebuffer = device_->GetCurrentFramebuffer();
  target->subpass = static_cast<int32_t>(device_->GetSubpass());
  target->colour_attachments = 1;
  target->target_formats[0] = device_->GetSurfaceFormat().format;
  target->target_formats[PipelineDescVk::kAttachmentCount] = device_->GetDepthFormat();
  *width = static_cast<int32_t>(device_->GetSwapExtent().width);
  *height = static_cast<int32_t>(device_->GetSwapExtent().height);
  return target->render_pass != VK_NULL_HANDLE && *framebuffer != VK_NULL_HANDLE;
}

// Takes the render states and target as they are now, then reuses the current pipeline, finds one
// in the cache or builds one. On the early returns current_ still holds the previous pipeline, so
// the caller must check the result before it calls Draw.
bool BaseGraphicsVk::SetPipeline(int32_t primitive_type, const std::string& vertex_entry,
                                 const std::string& pixel_entry, std::span<const uint32_t> pixel_constants) {
  // Staged ranges, textures and dynamic offsets belong to one draw. Clearing them here means they
  // must be added after this call, and that leftovers of a draw that was never recorded do not
  // reach the next one.
  staged_count_ = 0;
  for (int i = 0; i < sampled_count_; ++i) sampled_[i].Release();
  sampled_count_ = 0;
  dynamic_offset_count_ = 0;
  if (!IsReady()) return false;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  int32_t width = 0, height = 0;
  if (!FindTarget(&candidate_, &framebuffer, &width, &height)) return false;
  primitive_type_ = primitive_type;
  PipelineDescVk& description = candidate_.description;
  // The template carries the device's current render states; the entries, constants and topology
  // set below are what this draw adds to them.
  description = device_->GetRenderStatesVulkan()->GetTemplate();
  description.vertex_entry = vertex_entry;
  description.pixel_entry = pixel_entry;
  description.pixel_constants.assign(pixel_constants.begin(), pixel_constants.end());
  description.input_assembly.topology =
      GetTopologyOfPrimitiveType(primitive_type, description.input_assembly.topology);

  // Repeated draws with the same state take this path and skip the search. The empty check keeps
  // current_ from matching before any record has been made.
  if (!pipeline_cache_.empty() && current_.SameAs(candidate_)) return current_.pipeline != VK_NULL_HANDLE;
  for (const PipelineRecordVk& record : pipeline_cache_) {
    if (record.SameAs(candidate_)) {
      current_ = record;
      return current_.pipeline != VK_NULL_HANDLE;
    }
  }
  // candidate_ may still hold the handles of an earlier build. If this build failed, they would
  // enter the cache a second time and be destroyed twice.
  candidate_.pipeline = VK_NULL_HANDLE;
  candidate_.layout = VK_NULL_HANDLE;
  // A record whose build failed is kept too, so that the failure is not tried (and logged) every draw.
  CreatePipeline(candidate_);
  pipeline_cache_.push_back(candidate_);
  current_ = candidate_;
  return current_.pipeline != VK_NULL_HANDLE;
}

// Writes the data to staging memory at once and reserves a range in the device ring; buffer and
// offset name that range, which is what the draw reads. The copy between them is recorded later by
// BeginPass. A staged range makes CanJoin refuse the open pass, so the draw begins a new one.
bool BaseGraphicsVk::StageUpload(CPUResourceManagerVk& staging, GPUResourceManagerVk& device_ring, const void* data,
                                 uint64_t size, VkBuffer* buffer, uint32_t* offset) {
  *buffer = VK_NULL_HANDLE;
  *offset = 0;
  if (staged_count_ >= kMaxStaged) {
    LogPrintf(0, "[BaseGraphicsVk::StageUpload] A draw stages at most %d ranges.", kMaxStaged);
    return false;
  }
  VkBuffer source = VK_NULL_HANDLE;
  uint32_t source_offset = 0;
  void* address = staging.Allocate(&source, nullptr, &source_offset, size);
  if (!address) return false;
  std::memcpy(address, data, static_cast<size_t>(size));
  if (!device_ring.Allocate(buffer, offset, size)) return false;
  staged_[staged_count_++] = {source, *buffer, {source_offset, *offset, size}};
  return true;
}

// Keeps a reference, so the texture lives until Draw has recorded its transition; Draw or the next
// SetPipeline releases it. Nothing is added once kMaxStaged textures are held.
void BaseGraphicsVk::SampleTexture(const ObjectRef<IOpenGLBaseTexture>& texture) {
  if (!texture || sampled_count_ >= kMaxStaged) return;
  sampled_[sampled_count_++] = texture;
}

// True when the draw can go into the render pass already open on the ring: same render pass, same
// framebuffer, and nothing that must be recorded outside a pass. Buffer copies are such work,
// hence the test of staged_count_.
bool BaseGraphicsVk::CanJoin(const CommandBuferManager::OpenPass* open, VkRenderPass render_pass,
                             VkFramebuffer framebuffer) const {
  if (!open || !KeepsPassOpen() || staged_count_ > 0 || open->render_pass != render_pass ||
      open->framebuffer != framebuffer) {
    return false;
  }
  // A layout change cannot be recorded inside a render pass.
  for (int i = 0; i < sampled_count_; ++i) {
    if (sampled_[i]->GetImageLayout() != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) return false;
  }
  return true;
}

uint64_t BaseGraphicsVk::Draw() {
  // Its destructor runs on every return below, so a draw that is skipped or fails also drops its
  // staged ranges, textures and offsets.
  struct ClearStaging {
    BaseGraphicsVk* pass;
    ~ClearStaging() {
      pass->staged_count_ = 0;
      for (int i = 0; i < pass->sampled_count_; ++i) pass->sampled_[i].Release();
      pass->sampled_count_ = 0;
      pass->dynamic_offset_count_ = 0;
    }
  } clear_staging{this};
  if (!IsReady() || current_.pipeline == VK_NULL_HANDLE || !IsDrawnType(primitive_type_)) return kNoSubmissionVk;
  PipelineRecordVk& target = candidate_;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  int32_t width = 0, height = 0;
  // The target is looked up anew, while current_ was chosen for the one bound at SetPipeline. The
  // target bound now must have a render pass compatible with that one.
  if (!FindTarget(&target, &framebuffer, &width, &height)) return kNoSubmissionVk;
  GpuRSVulkan* states = device_->GetRenderStatesVulkan();
  const GpuRect viewport = states->GetViewport();
  const VkRect2D area = ComputeRenderArea(states->GetScissor(), width, height);
  // Nothing can be drawn: an empty viewport is not even valid.
  if (area.extent.width == 0 || area.extent.height == 0 || viewport.width <= 0 || viewport.height <= 0) {
    return kNoSubmissionVk;
  }
  CommandBuferManager* ring = device_->GetCommandBufferManager();
  CommandBuferManager::OpenPass* open = ring->GetOpenPass();
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_->GetCurrentFrameBufferObject();
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  if (CanJoin(open, target.render_pass, framebuffer)) {
    command_buffer = ring->GetCurrentCommandBuffer();
  } else {
    // From here a null open means that this draw began its own pass, which decides below what
    // counts as bound and who ends the pass.
    open = nullptr;
    command_buffer = ring->BeginCommandBuffer();
    if (command_buffer == VK_NULL_HANDLE) {
      LogPrintf(0, "[BaseGraphicsVk::Draw] No command buffer of the ring can record.");
      return kNoSubmissionVk;
    }
    // A pass that may stay open covers the whole target, because later draws can join it with a
    // different scissor. A pass for this draw alone needs no more than the clipped area.
    BeginPass(command_buffer, target.render_pass, framebuffer,
              KeepsPassOpen() ? VkRect2D{{0, 0}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}} : area);
  }

  const VkViewport rectangle{static_cast<float>(viewport.x),     static_cast<float>(viewport.y),
                             static_cast<float>(viewport.width), static_cast<float>(viewport.height),
                             0.0f,                               1.0f};
  // Stays null when no frame slot has been taken yet, and RecordBindings then binds no set.
  const VkDescriptorSet set = current_slot_ >= 0 && static_cast<size_t>(current_slot_) < frame_slots_.size()
                                  ? frame_slots_[current_slot_].set
                                  : VK_NULL_HANDLE;
  // A fresh pass starts with nothing bound; an open one remembers what its draws bound.
  CommandBuferManager::OpenPass fresh;
  CommandBuferManager::OpenPass* bound = open ? open : &fresh;
  device_->DrawRecorded();
  // A pending draw is counted but not recorded yet, so a draw whose vertices follow directly can
  // be added to it. With a stride of 20, 6 vertices at offset 0 end at 120; 6 more at offset 120
  // make it 12 vertices ending at 240, and one vkCmdDraw covers both.
  const bool joins_pending = open && open->pending_vertices > 0 && CanJoinDraw(*open, rectangle, area, set);
  if (joins_pending) {
    open->pending_vertices += vertex_count_;
    open->pending_end += VkDeviceSize{vertex_count_} * binding_.stride;
  } else {
    // The pending draw relies on what is bound now, so it must be recorded before any binding
    // changes.
    bound->RecordPendingDraw(command_buffer);
    RecordBindings(command_buffer, bound, rectangle, area, set);
    if (vertex_count_ > 0) {
      if (KeepsPassOpen() && CanPend()) {
        bound->pending_vertices = vertex_count_;
        bound->pending_end = vertex_offset_ + VkDeviceSize{vertex_count_} * binding_.stride;
      } else {
        // The first vertex is 0 because the vertex buffer was bound at this draw's own offset.
        vkCmdDraw(command_buffer, vertex_count_, instance_count_, 0, 0);
      }
    }
  }

  uint64_t handle = kNoSubmissionVk;
  if (open) {
    // Draws that share an open pass also share its submission handle.
    handle = open->handle;
  } else if (KeepsPassOpen() && ring->GetSlotState(ring->GetCurrentSlot()) == CommandBuferManager::kRecording) {
    // Left open for the next draws into this target; whatever uses the ring next closes it.
    fresh.render_pass = target.render_pass;
    fresh.framebuffer = framebuffer;
    GpuDeviceVulkan* device = device_;
    // Called when the pass is closed, which can be long after this draw. It captures the device
    // and a reference to the target but not this object, so the target stays alive and closing
    // does not need the pass object.
    fresh.finish = [device, frame_buffer](VkCommandBuffer buffer) { EndPass(device, frame_buffer, buffer); };
    open = ring->KeepPassOpen(std::move(fresh));
    handle = open ? open->handle : kNoSubmissionVk;
  } else {
    // The order matters: a pending draw belongs inside the render pass, and PostRecord runs after
    // it has ended, when commands barred inside a pass can be recorded.
    fresh.RecordPendingDraw(command_buffer);
    EndPass(device_, frame_buffer, command_buffer);
    PostRecord(command_buffer);
    ring->EndCommandBuffer();
    handle = ring->QueueCommandBuffer(false);
  }
  // The slot keeps the handle of its latest draw, and that is the one NextFrameSlot waits for.
  if (current_slot_ >= 0 && static_cast<size_t>(current_slot_) < frame_slots_.size()) {
    frame_slots_[current_slot_].handle = handle;
  }
  if (frame_buffer) frame_buffer->SetLastWriteHandle(handle);
  return PostQueue(handle);
}

// Only lists (types 0, 3 and 6) can be run together, since a strip or fan would connect the
// vertices of one draw to the next. Several instances would repeat the joined vertices as a whole,
// and without a vertex buffer and stride there is no end offset to compare.
bool BaseGraphicsVk::CanPend() const {
  const bool list = primitive_type_ == 0 || primitive_type_ == 3 || primitive_type_ == 6;
  return list && instance_count_ == 1 && vertex_buffer_ != VK_NULL_HANDLE && binding_.stride > 0;
}

// Everything the pending draw depends on must be equal, and this draw's vertices must start at the
// byte where the pending ones end. A gap, or a total above kMaxJoinedVertices, starts a new draw.
bool BaseGraphicsVk::CanJoinDraw(const CommandBuferManager::OpenPass& open, const VkViewport& viewport,
                                 const VkRect2D& scissor, VkDescriptorSet set) const {
  return CanPend() && vertex_count_ > 0 && open.pending_vertices + vertex_count_ <= kMaxJoinedVertices &&
         open.pipeline == current_.pipeline && open.layout == current_.layout &&
         open.set == set && open.offset_count == dynamic_offset_count_ &&
         std::equal(dynamic_offsets_.begin(), dynamic_offsets_.begin() + dynamic_offset_count_,
                    open.offsets.begin()) &&
         open.vertex_buffer == vertex_buffer_ && open.pending_end == vertex_offset_ &&
         SameViewport(open, viewport) && SameScissor(open, scissor);
}

// A viewport that is not dynamic is part of the pipeline, so there is nothing to compare. The
// comparison is by bytes: 0.0 and -0.0 count as different, which costs one extra command and
// nothing else.
bool BaseGraphicsVk::SameViewport(const CommandBuferManager::OpenPass& open, const VkViewport& viewport) const {
  if (!UsesDynamicState(VK_DYNAMIC_STATE_VIEWPORT)) return true;
  return open.viewport_set && std::memcmp(&open.viewport, &viewport, sizeof(viewport)) == 0;
}

// Works as SameViewport does: a scissor not yet set in this pass counts as different.
bool BaseGraphicsVk::SameScissor(const CommandBuferManager::OpenPass& open, const VkRect2D& scissor) const {
  if (!UsesDynamicState(VK_DYNAMIC_STATE_SCISSOR)) return true;
  return open.scissor_set && std::memcmp(&open.scissor, &scissor, sizeof(scissor)) == 0;
}

bool BaseGraphicsVk::UsesDynamicState(VkDynamicState state) const {
  const std::vector<VkDynamicState>& states = current_.description.dynamic_states;
  return std::find(states.begin(), states.end(), state) != states.end();
}

// Records only the state that differs from what the pass has bound, and notes each change in
// bound. Both must go together, or a later draw would skip a command it needs.
void BaseGraphicsVk::RecordBindings(VkCommandBuffer command_buffer, CommandBuferManager::OpenPass* bound,
                                    const VkViewport& viewport, const VkRect2D& scissor, VkDescriptorSet set) {
  if (bound->pipeline != current_.pipeline) {
    vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, current_.pipeline);
    bound->pipeline = current_.pipeline;
  }
  if (UsesDynamicState(VK_DYNAMIC_STATE_VIEWPORT) && !SameViewport(*bound, viewport)) {
    vkCmdSetViewport(command_buffer, 0, 1, &viewport);
    bound->viewport = viewport;
    bound->viewport_set = true;
  }
  // The scissor clipped to the target: the same pixels, and never a negative offset.
  if (UsesDynamicState(VK_DYNAMIC_STATE_SCISSOR) && !SameScissor(*bound, scissor)) {
    vkCmdSetScissor(command_buffer, 0, 1, &scissor);
    bound->scissor = scissor;
    bound->scissor_set = true;
  }
  // Dynamic offsets are given with the bind call, so the same set with offset 256 instead of 0 has
  // to be bound again. Only the first dynamic_offset_count_ entries are compared; the rest are not
  // in use.
  const bool same_set = bound->layout == current_.layout && bound->set == set &&
                        bound->offset_count == dynamic_offset_count_ &&
                        std::equal(dynamic_offsets_.begin(), dynamic_offsets_.begin() + dynamic_offset_count_,
                                   bound->offsets.begin());
  if (set != VK_NULL_HANDLE && !same_set) {
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, current_.layout, 0, 1, &set,
                            static_cast<uint32_t>(dynamic_offset_count_), dynamic_offsets_.data());
    bound->layout = current_.layout;
    bound->set = set;
    bound->offsets = dynamic_offsets_;
    bound->offset_count = dynamic_offset_count_;
  }
  if (vertex_buffer_ != VK_NULL_HANDLE &&
      (bound->vertex_buffer != vertex_buffer_ || bound->vertex_offset != vertex_offset_)) {
    vkCmdBindVertexBuffers(command_buffer, 0, 1, &vertex_buffer_, &vertex_offset_);
    bound->vertex_buffer = vertex_buffer_;
    bound->vertex_offset = vertex_offset_;
  }
}

// Records what has to come before the draws in a fixed order: staged copies, their barrier, layout
// changes, then the start of the render pass. Copies and these layout changes cannot be recorded
// once the pass has begun.
void BaseGraphicsVk::BeginPass(VkCommandBuffer command_buffer, VkRenderPass render_pass, VkFramebuffer framebuffer,
                               const VkRect2D& area) {
  // Host writes made before the submission are visible to it without a barrier; the copies are not.
  if (staged_count_ > 0) {
    for (int i = 0; i < staged_count_; ++i) {
      vkCmdCopyBuffer(command_buffer, staged_[i].source, staged_[i].destination, 1, &staged_[i].region);
    }
    // Makes the copied bytes visible to vertex fetch and to uniform reads in both shader stages.
    // Data staged for another use, such as indices, would need its access and stage added here.
    VkMemoryBarrier copied{};
    copied.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    copied.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    copied.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT;
    vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         0, 1, &copied, 0, nullptr, 0, nullptr);
  }
  const auto handle_of = reinterpret_cast<uint64_t>(command_buffer);
  for (int i = 0; i < sampled_count_; ++i) {
    // This brings the textures into the layout CanJoin asks for, so later draws that sample them
    // can join the pass.
    sampled_[i]->TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle_of);
  }
  if (ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_->GetCurrentFrameBufferObject()) {
    TransitionTarget(*frame_buffer, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, handle_of);
  } else {
    device_->TransitionSwapImage(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, command_buffer);
    device_->TransitionDepthImage(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, command_buffer);
  }
  // The attachments load what they hold; the clear values are never used.
  VkClearValue clear_values[2] = {};
  clear_values[1].depthStencil = {1.0f, 0};
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = render_pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = area;
  begin.clearValueCount = 2;
  begin.pClearValues = clear_values;
  vkCmdBeginRenderPass(command_buffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

// Moves every attached colour texture and the depth texture to the given layouts, skipping empty
// slots. BeginPass uses it to make them attachments and EndPass to make them readable, both
// outside the render pass.
void BaseGraphicsVk::TransitionTarget(IOpenGLFrameBufferObject& frame_buffer, VkImageLayout colour,
                                      VkImageLayout depth, uint64_t command_buffer) {
  const int32_t slots = frame_buffer.GetColorSlotCount();
  for (int32_t i = 0; i < slots; ++i) {
    if (ObjectRef<IOpenGLBaseTexture> texture = frame_buffer.GetTextureAttachment(i)) {
      texture->TransitionImageLayout(colour, command_buffer);
    }
  }
  if (ObjectRef<IOpenGLBaseTexture> texture = frame_buffer.GetDepthTextureAttachment()) {
    texture->TransitionImageLayout(depth, command_buffer);
  }
}

// Takes the target as an argument instead of asking the device, because an open pass may be closed
// after another target has been bound. Attachments are left readable by shaders, so a later draw
// that samples them needs no layout change and can join an open pass.
void BaseGraphicsVk::EndPass(GpuDeviceVulkan* device, const ObjectRef<IOpenGLFrameBufferObject>& frame_buffer,
                             VkCommandBuffer command_buffer) {
  vkCmdEndRenderPass(command_buffer);
  if (frame_buffer) {
    TransitionTarget(*frame_buffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     reinterpret_cast<uint64_t>(command_buffer));
  } else {
    device->TransitionSwapImage(VK_IMAGE_LAYOUT_GENERAL, command_buffer);
  }
}

}  // namespace qel
