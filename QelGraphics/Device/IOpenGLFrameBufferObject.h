#pragma once
// The off-screen render target: colour attachment slots and one depth attachment, all of one size, with
// its own viewport and stack of clipping rectangles. While active it is the device's current frame
// buffer and the engine's clipping follows its stack. On OpenGL it binds a frame buffer and attaches the
// textures' level surfaces; on Direct3D 12 and Vulkan it records the attachments, viewport and clipping
// for the back end, and marks the attachments changed for Vulkan's render pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLSurface.h"

namespace qel {

class GpuDevice;

// One OpenGL frame-buffer name. Made once bound, so that the name is a frame buffer from the start.
class GLFramebufferObject {
 public:
  GLFramebufferObject();
  virtual ~GLFramebufferObject();
  GLFramebufferObject(const GLFramebufferObject&) = delete;
  GLFramebufferObject& operator=(const GLFramebufferObject&) = delete;

  void Bind();
  uint32_t GetName() const { return name_; }

 private:
  uint32_t name_ = 0;
  int32_t saved_binding_ = 0;
};

class IOpenGLFrameBufferObject : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLFrameBufferObject, IOpenGLResource)

 public:
  // colour_slots empty slots; ends deactivated.
  IOpenGLFrameBufferObject(int32_t colour_slots, int32_t max_draw_buffers, int32_t api, const char* file, int line);
  ~IOpenGLFrameBufferObject() override;

  // Makes the frame buffer the render target and the engine's viewport its own; 1.
  int Activate(bool apply_clipping);
  // Returns to the window; 1.
  int Deactivate();
  // Drops the colour attachments when anything changes; 1.
  int SetSizeAndFormat(int32_t width, int32_t height, PixelFormatId format);
  // 1 when the slot holds the texture's level (or was emptied), 0 when the level's size differs from the
  // frame buffer's or the slot does not exist.
  int SetTextureAttachment(int slot, ObjectRef<IOpenGLBaseTexture> texture, int level);
  int SetDepthTextureAttachment(ObjectRef<IOpenGLBaseTexture> texture, int level);
  // Null for an empty slot or one outside the frame buffer.
  ObjectRef<IOpenGLBaseTexture> GetTextureAttachment(int slot) const;
  ObjectRef<IOpenGLBaseTexture> GetDepthTextureAttachment() const { return depth_texture_; }
  // Slots holding a texture.
  int32_t GetNumColorAttachments() const;
  int32_t GetColorSlotCount() const { return static_cast<int32_t>(colour_textures_.size()); }
  int32_t GetMaxDrawBuffers() const { return max_draw_buffers_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  PixelFormatId GetFormat() const { return format_; }
  bool IsActive() const { return active_; }
  bool CanAttachDepth() const { return depth_attachment_; }

  // Stored, sizes clamped at 0; applied at the next activation.
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  GpuRect GetViewport() const { return viewport_; }

  // Clipping, in the engine's drawing coordinates; the engine calls these while the frame buffer is
  // current.
  void PushClippingRect(const GpuRect& rect);
  void PopClippingRect();
  void ResetClippingRect();
  void ApplyClippingRect();
  GpuRect GetClippingRect() const { return clip_rect_; }
  size_t GetClippingDepth() const { return clip_stack_.size(); }
  void ApplyScissor(int32_t x, int32_t y, int32_t width, int32_t height);
  // The same with the origin at the bottom left, as OpenGL has it.
  void ApplyScissorFlipped(int32_t x, int32_t y, int32_t width, int32_t height);

  // The OpenGL draw-buffer list as the last activation or deactivation left it.
  const std::vector<uint32_t>& GetDrawBuffers() const { return draw_buffers_; }
  // Vulkan rebuilds its render pass when set.
  bool AttachmentsChanged() const { return attachments_changed_; }
  void ClearAttachmentsChanged() { attachments_changed_ = false; }
  // Vulkan: the render pass and framebuffer of the attachments (built by Activate), the subpass that
  // pipelines use, and the submission handle of the last draw into it (-1: none), which a rebuild
  // waits for.
  uint64_t GetVkRenderPass() const { return vk_render_pass_; }
  uint64_t GetVkFramebuffer() const { return vk_framebuffer_; }
  void SetVkPass(uint64_t render_pass, uint64_t framebuffer) {
    vk_render_pass_ = render_pass;
    vk_framebuffer_ = framebuffer;
  }
  int32_t GetSubpassIndex() const { return 0; }
  uint64_t GetLastWriteHandle() const { return last_write_handle_; }
  void SetLastWriteHandle(uint64_t handle) { last_write_handle_ = handle; }

 private:
  bool IsViewportFullSize() const;
  // The viewport height when it is not full-size, the frame-buffer height otherwise.
  int32_t GetFlipHeight() const;
  void MarkAttachmentsChanged();
  // Attaches one level (or nothing, for a null surface) to an OpenGL attachment point.
  void AttachSurface(uint32_t attachment, const ObjectRef<IOpenGLSurface>& surface);

  int32_t max_draw_buffers_;
  int32_t width_ = 1;
  int32_t height_ = 1;
  GpuRect viewport_{0, 0, 1, 1};
  PixelFormatId format_ = RGBA8_UNORM;
  bool active_ = false;
  std::vector<ObjectRef<IOpenGLBaseTexture>> colour_textures_;
  std::vector<ObjectRef<IOpenGLSurface>> colour_surfaces_;
  ObjectRef<IOpenGLBaseTexture> depth_texture_;
  ObjectRef<IOpenGLSurface> depth_surface_;
  GpuRect clip_rect_;
  std::vector<GpuRect> clip_stack_;
  bool depth_attachment_ = true;
  std::unique_ptr<GLFramebufferObject> frame_buffer_;
  std::vector<uint32_t> draw_buffers_;
  GpuDevice* device_ = nullptr;
  bool attachments_changed_ = false;
  uint64_t vk_render_pass_ = 0;
  uint64_t vk_framebuffer_ = 0;
  uint64_t last_write_handle_ = UINT64_MAX;
};

}  // namespace qel
