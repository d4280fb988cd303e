/*
 * Keeps the colour slots and an active flag; Activate and Deactivate change just that flag and
 * return 1.
 */
#include "QelGraphics/IOpenGLFrameBufferObject.h"

#include <algorithm>

namespace qel {

// A negative slot count becomes 0; cast directly, -1 would request an enormous vector.
IOpenGLFrameBufferObject::IOpenGLFrameBufferObject(int32_t colour_slots, int32_t max_draw_buffers, int32_t api,
                                                   const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_FRAMEBUFFER_OBJECT, api, file, line),
      max_draw_buffers_(max_draw_buffers),
      colour_textures_(static_cast<size_t>(std::max(colour_slots, 0))) {}

int IOpenGLFrameBufferObject::Activate(bool) {
  active_ = true;
  return 1;
}

int IOpenGLFrameBufferObject::Deactivate() {
  active_ = false;
  return 1;
}

ObjectRef<IOpenGLBaseTexture> IOpenGLFrameBufferObject::GetTextureAttachment(int slot) const {
  // Testing the sign first keeps the cast from wrapping.
  if (slot < 0 || static_cast<size_t>(slot) >= colour_textures_.size()) return nullptr;
  return colour_textures_[static_cast<size_t>(slot)];
}

}  // namespace qel
