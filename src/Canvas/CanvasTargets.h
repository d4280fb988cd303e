#pragma once
// The canvas renderer's intermediate targets: 2D textures of the renderer's target size, one level each,
// made when missing or of another size. A set is replaced whole or not at all: when the device refuses
// one texture (too large, out of memory) the targets of before stay, so the canvas keeps drawing what fits
// them instead of asking the device again every frame.
#include <cstdint>
#include <span>

#include "QelCore/Object.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {
class GpuDevice;
}  // namespace qel

namespace dravolith {

// One target of a set: where it is kept, and the format and usage flags it is made with.
struct CanvasTargetSlot {
  qel::ObjectRef<qel::IOpenGLBaseTexture>* target;
  qel::PixelFormatId format;
  int32_t flags;
};

// Usage of the targets the compute passes also read as images, and of the ones only drawn into.
inline constexpr int32_t kCanvasStorageTargetFlags = qel::kTextureRenderTarget | qel::kTextureStorageImage;
inline constexpr int32_t kCanvasRenderTargetFlags = qel::kTextureRenderTarget;

// Whether the target exists at width x height.
bool IsCanvasTargetSized(const qel::ObjectRef<qel::IOpenGLBaseTexture>& target, int32_t width, int32_t height);

// Makes every slot whose target is missing or not width x height, in the order given. True when all
// slots then hold a target of that size. False, with one log line and every slot as it was, when a size
// is not positive or the device refuses a texture or, on OpenGL, makes one without storage (out of
// memory). made, when given, counts the textures that were made and kept.
bool EnsureCanvasTargets(qel::GpuDevice* device, int32_t width, int32_t height,
                         std::span<const CanvasTargetSlot> slots, int32_t* made = nullptr);

}  // namespace dravolith
