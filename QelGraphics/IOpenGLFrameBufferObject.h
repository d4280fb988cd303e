#pragma once
// The off-screen render target: colour attachment slots and one depth attachment. It records its slots;
// binding and attaching are not done here.
#include <cstdint>
#include <vector>

#include "QelGraphics/IOpenGLBaseTexture.h"

namespace qel {

class IOpenGLFrameBufferObject : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLFrameBufferObject, IOpenGLResource)

 public:
  IOpenGLFrameBufferObject(int32_t colour_slots, int32_t max_draw_buffers, int32_t api, const char* file, int line);

  int Activate(bool apply_clipping);
  int Deactivate();
  // Null for an empty slot or one outside the frame buffer.
  ObjectRef<IOpenGLBaseTexture> GetTextureAttachment(int slot) const;
  ObjectRef<IOpenGLBaseTexture> GetDepthTextureAttachment() const { return depth_texture_; }
  int32_t GetColorSlotCount() const { return static_cast<int32_t>(colour_textures_.size()); }
  int32_t GetMaxDrawBuffers() const { return max_draw_buffers_; }
  bool IsActive() const { return active_; }

 private:
  int32_t max_draw_buffers_;
  bool active_ = false;
  std::vector<ObjectRef<IOpenGLBaseTexture>> colour_textures_;
  ObjectRef<IOpenGLBaseTexture> depth_texture_;
};

}  // namespace qel
