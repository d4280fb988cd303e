#pragma once
// The Direct3D 12 side of the device textures and samplers: committed resources with their shader-resource,
// render-target and depth-stencil views in the device's heaps, resource-state barriers on the device's
// list, and samplers in the sampler heap. Every index a texture or sampler takes goes back to its device
// when it goes; a device that goes first forgets them.
#include <mutex>
#include <unordered_map>

#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

class GpuDeviceD3D;

class D3D12TextureBackend : public DeviceTextureBackend {
 public:
  bool CreateTexture(IOpenGLBaseTexture& texture) override;
  void DestroyTexture(IOpenGLBaseTexture& texture) override;
  int32_t UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) override;
  void RecordResourceBarrier(IOpenGLBaseTexture& texture, int32_t from_state, int32_t to_state) override;
  void RecordImageLayoutBarrier(IOpenGLBaseTexture&, int32_t, int32_t, uint64_t) override {}
  bool CreateSampler(IOpenGLSampler& sampler) override;
  void DestroySampler(IOpenGLSampler& sampler) override;

  // Forgets the device: its textures and samplers keep their objects but hand nothing back.
  void ForgetDevice(GpuDeviceD3D* device);

 private:
  GpuDeviceD3D* DeviceOf(const void* owner);

  std::mutex mutex_;
  std::unordered_map<const void*, GpuDeviceD3D*> owners_;
};

// The interface resource of a texture of interface 0 (no reference added); null without one.
ID3D12Resource* GetD3D12Resource(const IOpenGLBaseTexture& texture);

// The process's Direct3D 12 texture back end (registered for interface 0 at graphics start-up).
D3D12TextureBackend* GetD3D12TextureBackend();

}  // namespace qel
