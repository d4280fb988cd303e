#pragma once
// What the Vulkan quad passes (colour, textured, function graph) share on top of the drawing base: the
// staging and device rings of their vertices and uniform blocks, the view-projection matrix of the last
// draw, and the upload of one draw's matrix and pixel block. Both blocks of a draw travel as one range of
// the uniform rings, the matrix first, each part a multiple of the uniform offset alignment, so that a
// draw takes one range from each ring. The quads' vertices and blocks are written straight into host-visible
// rings and read there, bound as dynamic offsets into sets that are written again only when the buffer or
// the texture changes, so that a run of draws into one target stays in one open render pass.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "QelCore/Matrix4.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Device/Vulkan/BaseGraphicsVk.h"
#include "QelGraphics/Device/Vulkan/VulkanUploadRings.h"

namespace qel {

class ShaderQuadVk : public BaseGraphicsVk {
 public:
  // Sets kept by what they name, made this many at a time: when the set bound longest ago is still in
  // use, the pass makes more, up to kMaxQuadSlots, before it waits.
  static constexpr int32_t kQuadSlotCount = 64;
  static constexpr int32_t kMaxQuadSlots = 16 * kQuadSlotCount;
  // The largest pixel block of a quad pass (the blur's weights).
  static constexpr uint32_t kMaxPixelBlock = 2560;

  ~ShaderQuadVk() override;

  void PostRecord(VkCommandBuffer command_buffer) override {}
  uint64_t PostQueue(uint64_t handle) override { return handle; }
  bool KeepsPassOpen() const override { return true; }

  uint32_t GetVertexUniformSize() const { return vertex_uniform_size_; }
  uint32_t GetPixelUniformSize() const { return pixel_uniform_size_; }
  const Matrix4& GetMatrix() const { return matrix_; }
  // The ring of the vertices; null before the pass made its rings.
  const CPUResourceManagerVk* GetVertexRing() const { return vertex_host_.get(); }

 protected:
  explicit ShaderQuadVk(GraphicsEngine* engine);

  // The four rings; the pass is not ready when one has no pages.
  void CreateRings();
  // The two sizes rounded up to the alignment.
  void SetUniformSizes(uint32_t vertex_block, uint32_t pixel_block);
  // The vertices staged for the draw and bound at binding 0, with their count.
  bool UploadVertices(const void* vertices, uint64_t bytes, uint32_t count);
  // The engine's transposed view-projection and the pixel block staged for the draw; the buffer and the
  // two offsets of the blocks.
  bool UploadBlocks(const void* pixel_block, uint32_t pixel_bytes, VkBuffer* buffer, uint32_t* matrix_offset,
                    uint32_t* pixel_offset);
  // Binds the blocks of UploadBlocks (and the texture, for a sampled pass) to the next draw: the set of
  // the slot that names them already, else the set bound longest ago, waited for and rewritten.
  void BindBlocks(VkBuffer blocks, uint32_t matrix_offset, uint32_t pixel_offset,
                  const IOpenGLBaseTexture* texture = nullptr);
  // 1 while the engine is in a disabled scope and does not ignore it.
  uint32_t GetUIDisabledFlag() const;

  // What the passes that sample a texture share: a set of the vertex block (binding 0), the texture
  // with the pass's sampler (1) and the pixel block (2); the sampler (trilinear minification, linear
  // magnification, the wrap on every axis), the pass not ready without it; and one draw of the staged
  // vertices with the pixel block and the texture.
  // The constructor's steps of such a pass: sizes, sets, shaders, sampler and rings.
  void BuildSampledPass(int32_t wrap);
  bool CreateSampledSets();
  void CreateSampler(int32_t wrap);
  void DrawSampled(const void* pixel_block, uint32_t pixel_bytes, const DeviceTextureRef& texture);

  static VkDescriptorBufferInfo BufferRange(VkBuffer buffer, uint32_t offset, uint32_t size) {
    return VkDescriptorBufferInfo{buffer, offset, size};
  }
  static VkWriteDescriptorSet BufferWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorBufferInfo* info,
                                          VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  static VkWriteDescriptorSet ImageWrite(VkDescriptorSet set, uint32_t binding, const VkDescriptorImageInfo* info);

  Matrix4 matrix_;
  uint32_t vertex_uniform_size_ = 0;
  uint32_t pixel_uniform_size_ = 0;
  // Staging and device rings for passes that copy their blocks (StageUpload).
  std::unique_ptr<CPUResourceManagerVk> uniform_staging_;
  std::unique_ptr<GPUResourceManagerVk> uniform_device_;
  // Where the quads' own vertices and blocks are written and read.
  std::unique_ptr<CPUResourceManagerVk> vertex_host_;
  std::unique_ptr<CPUResourceManagerVk> uniform_host_;
  ObjectRef<IOpenGLSampler> sampler_;

 private:
  // What a frame slot's set names.
  struct SetContent {
    VkBuffer blocks = VK_NULL_HANDLE;
    uint64_t view = 0;
    bool operator==(const SetContent&) const = default;
  };
  // Sets that name a view destroyed since the last bind name nothing any more: a new view may have its
  // handle.
  void ForgetRetiredViews();
  // Whether work that bound the slot's set may still run.
  bool SlotInUse(int32_t slot) const;
  uint64_t seen_view_generation_ = 0;
  std::vector<SetContent> set_contents_;
  // When each slot's set was last bound, counted in binds.
  std::vector<uint64_t> slot_uses_;
  uint64_t use_count_ = 0;
  // The last blocks UploadBlocks wrote (the matrix, then the pixel block) and where.
  std::array<uint8_t, 16 * sizeof(float) + kMaxPixelBlock> last_bytes_{};
  uint32_t last_pixel_bytes_ = 0;
  VkBuffer last_blocks_ = VK_NULL_HANDLE;
  uint32_t last_offset_ = 0;
};

}  // namespace qel
