#pragma once
// What the device textures ask of a graphics interface other than OpenGL. The Direct3D 12 and Vulkan back
// ends each register one; a texture, surface or sampler of an interface without one builds no interface
// object, its level objects still lock and unlock, and its unlocks upload nothing.
#include <cstdint>
#include <memory>

#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {

class IOpenGLBaseTexture;
class IOpenGLFrameBufferObject;
class IOpenGLSurface;
class IOpenGLSampler;
struct TextureBox;

class DeviceTextureBackend {
 public:
  virtual ~DeviceTextureBackend() = default;

  // Creates the texture's resource, memory and views from its recorded description; false leaves it
  // without them (its level objects are still made).
  virtual bool CreateTexture(IOpenGLBaseTexture& texture) = 0;
  // Returns the texture's descriptor indices, views, memory and resource.
  virtual void DestroyTexture(IOpenGLBaseTexture& texture) = 0;
  // Uploads a surface's level from a locked CPU buffer of rows at the pitch; answers the unlock's code.
  virtual int32_t UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) = 0;
  // Records a barrier from the texture's recorded state (or image layout) to the new one.
  virtual void RecordResourceBarrier(IOpenGLBaseTexture& texture, int32_t from_state, int32_t to_state) = 0;
  virtual void RecordImageLayoutBarrier(IOpenGLBaseTexture& texture, int32_t from_layout, int32_t to_layout,
                                        uint64_t command_buffer) = 0;
  virtual bool CreateSampler(IOpenGLSampler& sampler) = 0;
  virtual void DestroySampler(IOpenGLSampler& sampler) = 0;
  // Uploads a box of one level of a volume (slices) or an array (layers) from slices one after another,
  // slice_pitch bytes apart, of rows row_pitch bytes apart; answers the unlock's code.
  virtual int32_t UploadBox(IOpenGLBaseTexture& texture, int32_t level, const TextureBox& box, const uint8_t* data,
                            int32_t row_pitch, int64_t slice_pitch) {
    return 0;
  }
  // A surface's texels read back in a format, rows stride bytes apart; null when the back end cannot give
  // that format.
  virtual std::unique_ptr<uint8_t[]> ReadSurface(IOpenGLSurface& surface, PixelFormatId format, int32_t* stride) {
    return nullptr;
  }
  // A frame-buffer object whose attachments changed: the back end's render pass and framebuffer for them.
  virtual void PrepareFrameBuffer(IOpenGLFrameBufferObject& frame_buffer) {}
  virtual void DestroyFrameBuffer(IOpenGLFrameBufferObject& frame_buffer) {}
};

// Registers the back end of interface 0 (Direct3D 12) or 2 (Vulkan); null removes it. Called on start-up
// before any texture of that interface exists.
void SetDeviceTextureBackend(int32_t api, DeviceTextureBackend* backend);
DeviceTextureBackend* GetDeviceTextureBackend(int32_t api);

}  // namespace qel
