/*
 * Points drawing at a texture or at the window and draws textures there as quads. Init supplies
 * the engine and device, SetTexture only stores the target, and Begin makes it current, so a
 * change of texture takes effect at the next Begin. Begin also records the size that the getters
 * report. DrawTexture gets its coordinates from RegionTransform and leaves the drawing to the
 * engine.
 */
#include "QelGraphics/Engine/TextureRenderTarget.h"

#include <utility>

#include "QelCore/Color.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

// Both are kept as plain pointers, so they must outlive their use here.
void TextureRenderTarget::Init(GraphicsEngine* engine, GpuDevice* device) {
  engine_ = engine;
  device_ = device;
}

void TextureRenderTarget::SetTexture(ObjectRef<IOpenGLBaseTexture> texture) { texture_ = std::move(texture); }

void TextureRenderTarget::Begin() {
  if (texture_) {
    width_ = texture_->GetWidth();
    height_ = texture_->GetHeight();
    if (!frame_buffer_ && device_) frame_buffer_ = device_->CreateFrameBufferObject();
    if (frame_buffer_) {
      // Runs on each Begin because the one frame buffer serves textures of differing size and
      // format.
      frame_buffer_->SetSizeAndFormat(width_, height_, texture_->GetPixelFormat());
      frame_buffer_->SetTextureAttachment(0, texture_, 0);
      frame_buffer_->SetDepthTextureAttachment(nullptr, 0);
      frame_buffer_->Activate(true);
    }
  } else {
    if (device_) device_->DeactivateFrameBuffer();
    width_ = engine_ ? engine_->GetWindowWidth() : 0;
    height_ = engine_ ? engine_->GetWindowHeight() : 0;
  }
  if (!engine_) return;
  // Clips left from an earlier target are in that target's coordinates, so they go before the new
  // full-size rectangle is set.
  engine_->ClearClippingStack();
  engine_->SetClippingRectangle(0, 0, width_, height_);
  engine_->SetWindowViewport(0, 0, width_, height_);
  engine_->SetWindowScissor(0, 0, width_, height_);
  engine_->SetOrthographicProjection(width_, height_);
}

TexCoordTransform TextureRenderTarget::RegionTransform(const IOpenGLBaseTexture& texture, int32_t x, int32_t y,
                                                       int32_t width, int32_t height, bool use_region) const {
  TexCoordTransform transform;
  // OpenGL keeps the bottom row first.
  if (engine_ && engine_->GetGraphicsAPI() != 0 && engine_->GetGraphicsAPI() != 2) transform.FlipV();
  if (use_region && texture.GetWidth() > 0 && texture.GetHeight() > 0) {
    // Floats, since integer division would cut the fractions to 0: x 50 and width 100 on a 200
    // wide texture give offset 0.25 and scale 0.5. Without a region the record's defaults, offset
    // 0 and scale 1, show the whole texture.
    const float texture_width = static_cast<float>(texture.GetWidth());
    const float texture_height = static_cast<float>(texture.GetHeight());
    transform.SetOffset(static_cast<float>(x) / texture_width, static_cast<float>(y) / texture_height);
    transform.SetScale(static_cast<float>(width) / texture_width, static_cast<float>(height) / texture_height);
  }
  return transform;
}

void TextureRenderTarget::DrawTexture(ObjectRef<IOpenGLBaseTexture> texture, int32_t x, int32_t y, int32_t width,
                                      int32_t height, float alpha, bool use_region) {
  if (!engine_ || !texture) return;
  // Must come before the quad call, which moves the reference out of texture.
  const TexCoordTransform transform = RegionTransform(*texture, x, y, width, height, use_region);
  engine_->DrawTexturedQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                            static_cast<float>(height), std::move(texture), transform,
                            Color(alpha, alpha, alpha, alpha));
}

}  // namespace qel
