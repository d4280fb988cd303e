#include "Canvas/CanvasTargets.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace dravolith {
namespace {

// OpenGL answers a texture whose storage it could not allocate (GL_OUT_OF_MEMORY) with an object all the
// same: its level 0 then has no size.
bool HasOpenGLStorage(const qel::IOpenGLBaseTexture& texture, int32_t width, int32_t height) {
  if (texture.GetGraphicsAPI() != qel::GRAPHICS_API_OPENGL) return true;
  const uint32_t name = texture.GetOpenGLID();
  if (name == 0) return false;
  GLint stored_width = 0;
  GLint stored_height = 0;
  glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &stored_width);
  glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &stored_height);
  if (stored_width == width && stored_height == height) return true;
  // The out-of-memory error is this creation's; leave no stale flag for the next caller of glGetError.
  while (glGetError() == GL_OUT_OF_MEMORY) {
  }
  return false;
}

}  // namespace

bool IsCanvasTargetSized(const qel::ObjectRef<qel::IOpenGLBaseTexture>& target, int32_t width, int32_t height) {
  return target && target->GetWidth() == width && target->GetHeight() == height;
}

bool EnsureCanvasTargets(qel::GpuDevice* device, int32_t width, int32_t height,
                         std::span<const CanvasTargetSlot> slots, int32_t* made) {
  if (made) *made = 0;
  if (width <= 0 || height <= 0) {
    qel::LogPrintf(1, "[ImageCanvasImpl::PrepareTargets] No targets of %d x %d texels.", width, height);
    return false;
  }
  // Most frames find every target made already: nothing to allocate.
  if (std::all_of(slots.begin(), slots.end(),
                  [&](const CanvasTargetSlot& slot) { return IsCanvasTargetSized(*slot.target, width, height); })) {
    return true;
  }
  std::vector<qel::ObjectRef<qel::IOpenGLBaseTexture>> fresh(slots.size());
  int32_t count = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (IsCanvasTargetSized(*slots[i].target, width, height)) continue;
    if (device) {
      fresh[i] = device->CreateTexture2D(width, height, 1, slots[i].format, slots[i].flags, "<undefined>", 0);
    }
    if (!fresh[i] || !IsCanvasTargetSized(fresh[i], width, height) || !HasOpenGLStorage(*fresh[i], width, height)) {
      qel::LogPrintf(1, "[ImageCanvasImpl::PrepareTargets] The device refused a %d x %d target of format %d.", width,
                     height, static_cast<int>(slots[i].format));
      return false;
    }
    ++count;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (fresh[i]) *slots[i].target = std::move(fresh[i]);
  }
  if (made) *made = count;
  return true;
}

}  // namespace dravolith
