#pragma once
// An RGBA16F frame buffer that a test draws views into and reads back: bound on creation with its own
// viewport and a top-left orthographic projection, cleared to transparent black, scissoring off.
#include <cstdint>
#include <vector>

#include "QelCore/Color.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/TargetPixels.h"

namespace qel::test {

class DrawTarget {
 public:
  DrawTarget(GraphicsEngine& engine, int32_t width, int32_t height)
      : engine_(engine), width_(width), height_(height) {
    GpuDevice& device = *engine.GetGpuDevice();
    texture_ = device.CreateTexture2D(width, height, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
    if (!texture_) return;
    frame_buffer_ = device.CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(width, height, RGBA16_FLOAT);
    if (frame_buffer_->SetTextureAttachment(0, texture_, 0) != 1) return;
    frame_buffer_->Activate(false);
    engine.SetViewport(0, 0, width, height);
    engine.SetOrthographicProjection(width, height);
    engine.ResetModelViewStack();
    engine.EnableScissoring(false);
    Clear();
    ok_ = true;
  }

  bool ok() const { return ok_; }
  void Clear(const Color& colour = Color(0.0f, 0.0f, 0.0f, 0.0f)) {
    engine_.GetGpuDevice()->Clear(colour, 1.0f, 0, true, false, false);
  }
  Rgba Pixel(int32_t x, int32_t y) const { return ReadTargetPixel(x, y, height_); }
  // Rows from the top.
  std::vector<Rgba> Pixels() const { return ReadTargetPixels(width_, height_); }

 private:
  GraphicsEngine& engine_;
  int32_t width_;
  int32_t height_;
  ObjectRef<IOpenGLTexture2D> texture_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  bool ok_ = false;
};

}  // namespace qel::test
