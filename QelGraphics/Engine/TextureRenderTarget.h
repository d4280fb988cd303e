#pragma once
// Makes a device texture or the window the current render target, with the engine's clipping, viewport,
// scissor and projection set to the target's size, and draws textures onto it as textured quads. One per
// window compositor, used to composite the textures areas rendered themselves into.
#include <cstdint>

#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {

class GpuDevice;
class GraphicsEngine;

class TextureRenderTarget {
 public:
  TextureRenderTarget() = default;
  TextureRenderTarget(const TextureRenderTarget&) = delete;
  TextureRenderTarget& operator=(const TextureRenderTarget&) = delete;

  void Init(GraphicsEngine* engine, GpuDevice* device);
  // Null makes the window the target.
  void SetTexture(ObjectRef<IOpenGLBaseTexture> texture);
  // Binds the target and sets the engine up for its size. The frame buffer is made on the first Begin with
  // a texture and re-sized on later ones.
  void Begin();
  // Draws the texture into the rectangle, tinted by alpha on all four channels. With use_region the same
  // rectangle of the texture is shown, otherwise the whole texture is stretched over it. Nothing without
  // an engine or a texture; the reference is released before the call returns.
  void DrawTexture(ObjectRef<IOpenGLBaseTexture> texture, int32_t x, int32_t y, int32_t width, int32_t height,
                   float alpha, bool use_region);

  // The coordinates DrawTexture gives the texture (before ComputeTexCoords).
  TexCoordTransform RegionTransform(const IOpenGLBaseTexture& texture, int32_t x, int32_t y, int32_t width,
                                    int32_t height, bool use_region) const;

  const ObjectRef<IOpenGLBaseTexture>& GetTexture() const { return texture_; }
  const ObjectRef<IOpenGLFrameBufferObject>& GetFrameBuffer() const { return frame_buffer_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

 private:
  ObjectRef<IOpenGLBaseTexture> texture_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  GraphicsEngine* engine_ = nullptr;
  GpuDevice* device_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace qel
