#include "QelGraphics/Engine/Vulkan/ShaderQuadVk.h"

#include <array>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

ShaderQuadVk::ShaderQuadVk(GraphicsEngine* engine) : BaseGraphicsVk(engine) {}

ShaderQuadVk::~ShaderQuadVk() = default;

void ShaderQuadVk::CreateRings() {
  if (!device_) return;
  uniform_staging_ = std::make_unique<CPUResourceManagerVk>(device_);
  uniform_device_ = std::make_unique<GPUResourceManagerVk>(
      device_, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  vertex_staging_ = std::make_unique<CPUResourceManagerVk>(device_);
  vertex_device_ = std::make_unique<GPUResourceManagerVk>(
      device_, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!uniform_staging_->GetState().ready || !uniform_device_->GetState().ready ||
      !vertex_staging_->GetState().ready || !vertex_device_->GetState().ready) {
    SetNotReady();
  }
}

void ShaderQuadVk::SetUniformSizes(uint32_t vertex_block, uint32_t pixel_block) {
  vertex_uniform_size_ = AlignUniformSize(vertex_block);
  pixel_uniform_size_ = AlignUniformSize(pixel_block);
}

bool ShaderQuadVk::UploadVertices(const void* vertices, uint64_t bytes, uint32_t count) {
  VkBuffer buffer = VK_NULL_HANDLE;
  uint32_t offset = 0;
  if (!StageUpload(*vertex_staging_, *vertex_device_, vertices, bytes, &buffer, &offset)) return false;
  SetVertexBuffer(buffer, offset);
  SetVertexCount(count);
  return true;
}

bool ShaderQuadVk::UploadBlocks(const void* pixel_block, uint32_t pixel_bytes, VkBuffer* buffer,
                                uint32_t* matrix_offset, uint32_t* pixel_offset) {
  // Room for both blocks at the largest alignment a device may ask (256).
  std::array<uint8_t, 2 * 256 + kMaxPixelBlock> blocks{};
  const uint64_t total = uint64_t{vertex_uniform_size_} + pixel_uniform_size_;
  if (total > blocks.size() || pixel_bytes > pixel_uniform_size_) {
    LogPrintf(0, "[ShaderQuadVk::UploadBlocks] The uniform blocks of %llu bytes do not fit.",
              static_cast<unsigned long long>(total));
    return false;
  }
  matrix_ = engine_ ? engine_->GetTransposedModelViewProjection() : Matrix4();
  std::memcpy(blocks.data(), matrix_.Data(), 16 * sizeof(float));
  std::memcpy(blocks.data() + vertex_uniform_size_, pixel_block, pixel_bytes);
  uint32_t offset = 0;
  if (!StageUpload(*uniform_staging_, *uniform_device_, blocks.data(), total, buffer, &offset)) return false;
  *matrix_offset = offset;
  *pixel_offset = offset + vertex_uniform_size_;
  return true;
}

uint32_t ShaderQuadVk::GetUIDisabledFlag() const {
  return engine_ && engine_->GetUIDisabledCount() > 0 && !engine_->IsUIDisabledIgnored() ? 1u : 0u;
}

void ShaderQuadVk::BuildSampledPass(int32_t wrap) {
  if (!IsReady()) return;
  ComputeUniformBufferSizes();
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  CreateSampler(wrap);
  if (IsReady()) CreateRings();
}

bool ShaderQuadVk::CreateSampledSets() {
  return CreateFrameSlotSets(
      {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
       {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
       {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}},
      {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
}

void ShaderQuadVk::CreateSampler(int32_t wrap) {
  SamplerDescription description;
  description.min_filter = FILTER_NEAREST_MIPMAP_LINEAR;
  description.mag_filter = FILTER_LINEAR;
  description.wrap_s = description.wrap_t = description.wrap_r = wrap;
  sampler_ = device_ ? device_->CreateSampler(description, __FILE__, __LINE__) : nullptr;
  if (!sampler_) SetNotReady();
}

void ShaderQuadVk::DrawSampled(const void* pixel_block, uint32_t pixel_bytes, const DeviceTextureRef& texture) {
  VkBuffer blocks = VK_NULL_HANDLE;
  uint32_t matrix_offset = 0, pixel_offset = 0;
  if (!UploadBlocks(pixel_block, pixel_bytes, &blocks, &matrix_offset, &pixel_offset)) return;
  const int32_t slot = NextFrameSlot();
  const VkDescriptorBufferInfo matrix = BufferRange(blocks, matrix_offset, vertex_uniform_size_);
  const VkDescriptorImageInfo image{reinterpret_cast<VkSampler>(sampler_->GetVkSampler()),
                                    reinterpret_cast<VkImageView>(texture->GetImageView()),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  const VkDescriptorBufferInfo pixel = BufferRange(blocks, pixel_offset, pixel_uniform_size_);
  const VkDescriptorSet set = frame_slots_[slot].set;
  const VkWriteDescriptorSet writes[3] = {BufferWrite(set, 0, &matrix), ImageWrite(set, 1, &image),
                                          BufferWrite(set, 2, &pixel)};
  vkUpdateDescriptorSets(vk_device_, 3, writes, 0, nullptr);
  SampleTexture(texture);
  Draw();
}

VkWriteDescriptorSet ShaderQuadVk::BufferWrite(VkDescriptorSet set, uint32_t binding,
                                               const VkDescriptorBufferInfo* info) {
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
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
