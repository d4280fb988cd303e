#pragma once
// What the device textures ask of a graphics interface other than OpenGL. The Direct3D 12 and Vulkan back
// ends each register one; a texture, surface or sampler of an interface without one builds no interface
// object, its level objects still lock and unlock, and its unlocks upload nothing.
#include <cstdint>

namespace qel {

class IOpenGLBaseTexture;
class IOpenGLSurface;
class IOpenGLSampler;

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
};

// Registers the back end of interface 0 (Direct3D 12) or 2 (Vulkan); null removes it. Called on start-up
// before any texture of that interface exists.
void SetDeviceTextureBackend(int32_t api, DeviceTextureBackend* backend);
DeviceTextureBackend* GetDeviceTextureBackend(int32_t api);

}  // namespace qel
