/*
 * Stages and binds what one quad draw needs: vertices, the matrix with the pixel block, and a
 * descriptor set. A sampled pass is built once by BuildSampledPass; each draw then goes from
 * UploadVertices to DrawSampled, which runs UploadBlocks, BindBlocks and Draw. Two caches keep
 * consecutive draws alike: the last uniform range is reused when its bytes are equal, and a set is
 * reused when it names the same buffer and view. The set cache is cleared of retired views before
 * each lookup, because it compares raw handles.
 */
#include "QelGraphics/Engine/Vulkan/ShaderQuadVk.h"

#include <algorithm>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

// set_contents_ and slot_uses_ run parallel to the frame slots: entry i describes the set of slot
// i, so their sizes must change together.
ShaderQuadVk::ShaderQuadVk(GraphicsEngine* engine) : BaseGraphicsVk(engine) {
  slot_count_ = kQuadSlotCount;
  set_contents_.resize(kQuadSlotCount);
  slot_uses_.resize(kQuadSlotCount);
}

ShaderQuadVk::~ShaderQuadVk() = default;

void ShaderQuadVk::CreateRings() {
  if (!device_) return;
  uniform_staging_ = std::make_unique<CPUResourceManagerVk>(device_);
  uniform_device_ = std::make_unique<GPUResourceManagerVk>(
      device_, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  vertex_host_ = std::make_unique<CPUResourceManagerVk>(device_, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  uniform_host_ = std::make_unique<CPUResourceManagerVk>(device_, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  // One ring without pages makes the whole pass not ready, so draws need not ask which ring is
  // missing.
  if (!uniform_staging_->GetState().ready || !uniform_device_->GetState().ready || !vertex_host_->GetState().ready ||
      !uniform_host_->GetState().ready) {
    SetNotReady();
  }
}

// Both sizes are rounded up so that the pixel block, placed right after the matrix part, starts at
// a valid dynamic offset. With an alignment of 256, a 64-byte matrix takes 256 bytes and a
// 2432-byte pixel block takes 2560.
void ShaderQuadVk::SetUniformSizes(uint32_t vertex_block, uint32_t pixel_block) {
  vertex_uniform_size_ = AlignUniformSize(vertex_block);
  pixel_uniform_size_ = AlignUniformSize(pixel_block);
}

// The vertices are copied, so the caller's array may go once this returns. On false nothing new
// was bound, and the caller must skip the draw or it would use the vertices of an earlier one.
bool ShaderQuadVk::UploadVertices(const void* vertices, uint64_t bytes, uint32_t count) {
  VkBuffer buffer = VK_NULL_HANDLE;
  uint32_t offset = 0;
  void* address = vertex_host_->Allocate(&buffer, nullptr, &offset, bytes);
  if (!address) return false;
  std::memcpy(address, vertices, static_cast<size_t>(bytes));
  SetVertexBuffer(buffer, offset);
  SetVertexCount(count);
  return true;
}

bool ShaderQuadVk::UploadBlocks(const void* pixel_block, uint32_t pixel_bytes, VkBuffer* buffer,
                                uint32_t* matrix_offset, uint32_t* pixel_offset) {
  const uint64_t total = uint64_t{vertex_uniform_size_} + pixel_uniform_size_;
  // The parts may take 3072 bytes together, and the pixel block must fit its own rounded part or
  // it would run past the range allocated below.
  if (total > 2 * 256 + kMaxPixelBlock || pixel_bytes > pixel_uniform_size_) {
    LogPrintf(0, "[ShaderQuadVk::UploadBlocks] The uniform blocks of %llu bytes do not fit.",
              static_cast<unsigned long long>(total));
    return false;
  }
  matrix_ = engine_ ? engine_->GetTransposedModelViewProjection() : Matrix4();
  // The blocks of the last draw are read again where they are: the draws then bind alike and can join
  // into one. The range stays valid, as only this pass takes ranges of its ring.
  constexpr size_t kMatrixBytes = 16 * sizeof(float);
  // The length is compared as well as the bytes: a shorter block could equal the start of the last
  // one. A null last_blocks_ means nothing is remembered.
  if (last_blocks_ != VK_NULL_HANDLE && last_pixel_bytes_ == pixel_bytes &&
      std::memcmp(last_bytes_.data(), matrix_.Data(), kMatrixBytes) == 0 &&
      std::memcmp(last_bytes_.data() + kMatrixBytes, pixel_block, pixel_bytes) == 0) {
    *buffer = last_blocks_;
    *matrix_offset = last_offset_;
    *pixel_offset = last_offset_ + vertex_uniform_size_;
    return true;
  }
  uint32_t offset = 0;
  auto* blocks = static_cast<uint8_t*>(uniform_host_->Allocate(buffer, nullptr, &offset, total));
  // Forgotten before the result is checked, so that after a failed allocation the next draw writes
  // its blocks afresh.
  last_blocks_ = VK_NULL_HANDLE;
  if (!blocks) return false;
  std::memcpy(blocks, matrix_.Data(), kMatrixBytes);
  std::memcpy(blocks + vertex_uniform_size_, pixel_block, pixel_bytes);
  *matrix_offset = offset;
  *pixel_offset = offset + vertex_uniform_size_;
  // This copy is packed, with the pixel block at byte 64 whatever the alignment in the ring.
  // Comparing against it avoids reading back mapped memory, which can be slow.
  std::memcpy(last_bytes_.data(), matrix_.Data(), kMatrixBytes);
  std::memcpy(last_bytes_.data() + kMatrixBytes, pixel_block, pixel_bytes);
  last_pixel_bytes_ = pixel_bytes;
  last_blocks_ = *buffer;
  last_offset_ = offset;
  return true;
}

void ShaderQuadVk::BindBlocks(VkBuffer blocks, uint32_t matrix_offset, uint32_t pixel_offset,
                              const IOpenGLBaseTexture* texture) {
  ForgetRetiredViews();
  // The offsets are no part of the key: they are dynamic, so one set serves every range of the
  // same buffer.
  const SetContent content{blocks, texture ? texture->GetImageView() : 0};
  // A set that names these already is bound again as it is: textures drawn in turn (glyphs, icons) keep
  // their sets, and nothing waits for the GPU.
  const auto slots = static_cast<int32_t>(set_contents_.size());
  int32_t found = -1;
  // The current slot is tried first, as a run of draws with one texture finds its set there
  // without a search.
  if (current_slot_ >= 0 && current_slot_ < slots && set_contents_[current_slot_] == content) {
    found = current_slot_;
  } else {
    for (int32_t i = 0; i < slots && found < 0; ++i) {
      if (set_contents_[i] == content) found = i;
    }
  }
  if (found >= 0) {
    current_slot_ = found;
  } else {
    // The set written again is the one bound longest ago: its work is the likeliest to have completed.
    int32_t oldest = 0;
    // On a tie the lowest index wins; before the first bind every count is 0, so slot 0 is taken.
    for (int32_t i = 1; i < slots; ++i) {
      if (slot_uses_[i] < slot_uses_[oldest]) oldest = i;
    }
    // A frame naming more textures than there are sets gets more sets rather than waiting for its own work.
    if (SlotInUse(oldest) && slots + kQuadSlotCount <= kMaxQuadSlots && AddFrameSlots(kQuadSlotCount)) {
      // Growing from 64 to 128 sets makes slot 64, the first new one, the set to write. Growth
      // stops at 1024 sets.
      set_contents_.resize(frame_slots_.size());
      slot_uses_.resize(frame_slots_.size());
      oldest = slots;
    }
    // Set one before the wanted slot, so that the step of NextFrameSlot lands on it. Slot 0 of 64
    // gives (0 + 63) % 64 = 63; adding slot_count_ keeps the value from going negative.
    current_slot_ = (oldest + slot_count_ - 1) % slot_count_;
    const int32_t slot = NextFrameSlot();
    const VkDescriptorSet set = frame_slots_[slot].set;
    // Both ranges start at 0 because Vulkan adds the dynamic offset at bind time. Only the size is
    // fixed here, which is why the buffer alone decides whether a set can be reused.
    const VkDescriptorBufferInfo matrix = BufferRange(blocks, 0, vertex_uniform_size_);
    const VkDescriptorBufferInfo pixel = BufferRange(blocks, 0, pixel_uniform_size_);
    if (texture) {
      const VkDescriptorImageInfo image{reinterpret_cast<VkSampler>(sampler_->GetVkSampler()),
                                        reinterpret_cast<VkImageView>(content.view),
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      const VkWriteDescriptorSet writes[3] = {BufferWrite(set, 0, &matrix, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC),
                                              ImageWrite(set, 1, &image),
                                              BufferWrite(set, 2, &pixel, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)};
      // Vulkan forbids updating such a set while submitted work still uses it, so the slot must be
      // free by now.
      vkUpdateDescriptorSets(vk_device_, 3, writes, 0, nullptr);
    } else {
      // Without a texture the pixel block is binding 1, not 2; the set layout of an untextured
      // pass must agree.
      const VkWriteDescriptorSet writes[2] = {BufferWrite(set, 0, &matrix, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC),
                                              BufferWrite(set, 1, &pixel, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)};
      vkUpdateDescriptorSets(vk_device_, 2, writes, 0, nullptr);
    }
    set_contents_[slot] = content;
  }
  // Counted up before storing, so a set bound once ranks above those never bound, which hold 0.
  slot_uses_[current_slot_] = ++use_count_;
  // Vulkan takes dynamic offsets in binding order: the matrix first, then the pixel block.
  SetDynamicOffsets({matrix_offset, pixel_offset});
}

// The handle holds the ring slot in its upper 32 bits and that slot's serial in the lower 32:
// 0x300000011 is slot 3, serial 17. A slot without a submission is free.
bool ShaderQuadVk::SlotInUse(int32_t slot) const {
  const uint64_t handle = frame_slots_[slot].handle;
  const CommandBuferManager* ring = device_->GetCommandBufferManager();
  const uint64_t index = handle >> 32;
  if (handle == kNoSubmissionVk || index >= static_cast<uint64_t>(CommandBuferManager::kSlotCount)) return false;
  const auto ring_slot = static_cast<int32_t>(index);
  // Recycled since: that work completed.
  if (ring->GetSlotSerial(ring_slot) != static_cast<uint32_t>(handle & 0xFFFFFFFFu)) return false;
  const int32_t state = ring->GetSlotState(ring_slot);
  if (state == CommandBuferManager::kIdle) return false;
  const int32_t fence = ring->GetSlotFence(ring_slot);
  // Work not yet queued, or queued without a fence, counts as in use. The fence is only polled,
  // never waited for, and an error status also counts as in use.
  return state != CommandBuferManager::kQueued || fence < 0 ||
         vkGetFenceStatus(vk_device_, ring->GetFence(fence)) != VK_SUCCESS;
}

void ShaderQuadVk::ForgetRetiredViews() {
  const uint64_t generation = device_->GetViewGeneration();
  if (generation == seen_view_generation_) return;
  // Only the record of what a set names is cleared; its place in the order of use stays. When the
  // device cannot list all views retired since then, every record is dropped, which costs rewrites
  // but cannot match a reused handle.
  const bool known = device_->ForEachViewRetiredSince(seen_view_generation_, [this](uint64_t view) {
    for (SetContent& content : set_contents_) {
      if (content.view == view) content = SetContent{};
    }
  });
  if (!known) std::fill(set_contents_.begin(), set_contents_.end(), SetContent{});
  seen_view_generation_ = generation;
}

uint32_t ShaderQuadVk::GetUIDisabledFlag() const {
  return engine_ && engine_->GetUIDisabledCount() > 0 && !engine_->IsUIDisabledIgnored() ? 1u : 0u;
}

void ShaderQuadVk::BuildSampledPass(int32_t wrap) {
  if (!IsReady()) return;
  ComputeUniformBufferSizes();
  // A failure here leaves the pass without sampler and rings.
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  CreateSampler(wrap);
  if (IsReady()) CreateRings();
}

bool ShaderQuadVk::CreateSampledSets() {
  // The pool sizes are per set and must match the bindings: two dynamic uniform buffers and one
  // sampled image.
  return CreateFrameSlotSets(
      {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
       {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
       {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}},
      {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
}

void ShaderQuadVk::CreateSampler(int32_t wrap) {
  SamplerDescription description;
  description.min_filter = FILTER_NEAREST_MIPMAP_LINEAR;
  description.mag_filter = FILTER_LINEAR;
  description.wrap_s = description.wrap_t = description.wrap_r = wrap;
  // The sets name the sampler by its raw handle, so this reference must be held as long as they
  // are used.
  sampler_ = device_ ? device_->CreateSampler(description, __FILE__, __LINE__) : nullptr;
  if (!sampler_) SetNotReady();
}

// The pipeline and vertices must already be set. If the blocks cannot be staged, nothing is bound
// or drawn.
void ShaderQuadVk::DrawSampled(const void* pixel_block, uint32_t pixel_bytes, const DeviceTextureRef& texture) {
  VkBuffer blocks = VK_NULL_HANDLE;
  uint32_t matrix_offset = 0, pixel_offset = 0;
  if (!UploadBlocks(pixel_block, pixel_bytes, &blocks, &matrix_offset, &pixel_offset)) return;
  BindBlocks(blocks, matrix_offset, pixel_offset, texture.Get());
  SampleTexture(texture);
  Draw();
}

// Only the pointer to info is stored, so it must live until vkUpdateDescriptorSets has run. The
// type must equal the one in the set layout.
VkWriteDescriptorSet ShaderQuadVk::BufferWrite(VkDescriptorSet set, uint32_t binding,
                                               const VkDescriptorBufferInfo* info, VkDescriptorType type) {
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = type;
  write.pBufferInfo = info;
  return write;
}

VkWriteDescriptorSet ShaderQuadVk::ImageWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorImageInfo* info) {
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = info;
  return write;
}

}  // namespace qel
