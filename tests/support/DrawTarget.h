/*
 * Construction makes the texture, attaches it to the frame buffer and sets up the engine for
 * drawing; the test then checks ok(), draws, and reads pixels back. Reading takes one of two paths
 * by graphics API, both giving rows from the top. The engine is held by reference and must outlive
 * the object.
 */
#pragma once
// An RGBA16F frame buffer that a test draws views into and reads back: bound on creation with its own
// viewport and a top-left orthographic projection, cleared to transparent black, scissoring off.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QelCore/Color.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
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
    // Either early return leaves ok_ false with the engine's viewport and projection untouched.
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
  // Outside OpenGL each call reads back the whole target to pick one pixel, so a test looking at
  // many should call Pixels() once. The coordinates are not range-checked.
  Rgba Pixel(int32_t x, int32_t y) const {
    if (engine_.GetGraphicsAPI() == kGraphicsApiOpenGL) return ReadTargetPixel(x, y, height_);
    const std::vector<Rgba> pixels = Pixels();
    return pixels.empty() ? Rgba{} : pixels[static_cast<size_t>(y) * width_ + x];
  }
  // Rows from the top; the other interfaces read the target texture back through their device.
  std::vector<Rgba> Pixels() const {
    // This path is not handed the texture, only the size, whereas the other one names texture_
    // itself.
    if (engine_.GetGraphicsAPI() == kGraphicsApiOpenGL) return ReadTargetPixels(width_, height_);
    int32_t width = 0, height = 0, stride = 0;
    const std::unique_ptr<uint8_t[]> data = texture_->GetSurfaceData(0, &width, &height, &stride, RGBA16_FLOAT);
    // A failed read or an unexpected size gives an empty vector, which Pixel() turns into a
    // value-initialised Rgba.
    if (!data || width != width_ || height != height_) return {};
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) {
          uint16_t half = 0;
          // Rows are stepped by the returned stride, which may exceed width * 8 bytes. Within a
          // row, channel 1 of pixel 2 lies at (2 * 4 + 1) * 2 = 18 bytes.
          std::memcpy(&half, data.get() + static_cast<size_t>(y) * stride + (static_cast<size_t>(x) * 4 + c) * 2, 2);
          pixels[static_cast<size_t>(y) * width + x][c] = HalfToFloat(half);
        }
      }
    }
    return pixels;
  }

 private:
  GraphicsEngine& engine_;
  int32_t width_;
  int32_t height_;
  ObjectRef<IOpenGLTexture2D> texture_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  bool ok_ = false;
};

}  // namespace qel::test
