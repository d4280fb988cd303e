#pragma once
// The Direct3D 12 side of the device textures and samplers: committed resources with their shader-resource,
// render-target and depth-stencil views in the device's heaps, texel uploads and read-backs, resource-state
// barriers on the device's list, and samplers in the sampler heap. Every index a texture or sampler takes goes back to its device
// when it goes; a device that goes first forgets them.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

class GpuDeviceD3D;

class D3D12TextureBackend : public DeviceTextureBackend {
 public:
  bool CreateTexture(IOpenGLBaseTexture& texture) override;
  void DestroyTexture(IOpenGLBaseTexture& texture) override;
  // Texels go through the device's upload ring (a buffer of their own when they do not fit a page of it),
  // are copied on the device's list and that list is executed at once; the texture keeps its state. A
  // source too short for the region, a region outside the level or a thread other than the device's
  // uploads nothing and answers 5 (logged).
  int32_t UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) override;
  int32_t UploadBox(IOpenGLBaseTexture& texture, int32_t level, const TextureBox& box, const uint8_t* data,
                    int32_t row_pitch, int64_t slice_pitch) override;
  // The level (face, layer or slice) in the texture's own format; null for block and depth formats.
  std::unique_ptr<uint8_t[]> ReadSurface(IOpenGLSurface& surface, PixelFormatId format, int32_t* stride) override;
  void RecordResourceBarrier(IOpenGLBaseTexture& texture, int32_t from_state, int32_t to_state) override;
  void RecordImageLayoutBarrier(IOpenGLBaseTexture&, int32_t, int32_t, uint64_t) override {}
  bool CreateSampler(IOpenGLSampler& sampler) override;
  void DestroySampler(IOpenGLSampler& sampler) override;

  // Forgets the device: its textures and samplers keep their objects but hand nothing back.
  void ForgetDevice(GpuDeviceD3D* device);

 private:
  GpuDeviceD3D* DeviceOf(const void* owner);
  // Copies rows into a region of one level: count layers (faces) from first, or count slices of a volume
  // from slice first; elements lie slice_pitch bytes apart in data.
  int32_t Upload(IOpenGLBaseTexture& texture, int32_t level, int32_t left, int32_t top, int32_t first, int32_t count,
                 int32_t width, int32_t height, const uint8_t* data, int32_t row_pitch, int64_t slice_pitch);

  std::mutex mutex_;
  std::unordered_map<const void*, GpuDeviceD3D*> owners_;
};

// The interface resource of a texture of interface 0 (no reference added); null without one.
ID3D12Resource* GetD3D12Resource(const IOpenGLBaseTexture& texture);

// One subresource copied back through a read-back buffer on the device's list (executed and waited for):
// its rows of texels (block rows for block formats) packed one after another, every slice of a volume
// level in turn. The resource is in `state` before and after. Throws D3D12CallFailed.
std::vector<uint8_t> ReadD3D12Subresource(GpuDeviceD3D& device, ID3D12Resource* resource, uint32_t subresource,
                                          D3D12_RESOURCE_STATES state);

// The process's Direct3D 12 texture back end (registered for interface 0 at graphics start-up).
D3D12TextureBackend* GetD3D12TextureBackend();

}  // namespace qel
