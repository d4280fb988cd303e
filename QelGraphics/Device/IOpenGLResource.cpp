/*
 * Holds a resource's native object for one graphics interface and answers for its lifetime.
 * Getters called for the wrong interface log but still return the stored value, 0 or null if none
 * was set. Direct3D 12 references are counted: the getter adds one, the setter takes one over and
 * the destructor drops it.
 */
#include "QelGraphics/Device/IOpenGLResource.h"

#include <GL/glew.h>

#include "QelCore/OutputDevice.h"

namespace qel {

uint32_t GetOpenGLTextureTarget(GpuResourceType type) {
  switch (type) {
    case GPU_RESOURCE_TEXTURE_1D: return GL_TEXTURE_1D;
    case GPU_RESOURCE_TEXTURE_2D: return GL_TEXTURE_2D;
    case GPU_RESOURCE_TEXTURE_2D_ARRAY:
    // Sparse 2D textures share the array target, so they are addressed by layer as well.
    case GPU_RESOURCE_TEXTURE_2D_SPARSE: return GL_TEXTURE_2D_ARRAY;
    case GPU_RESOURCE_TEXTURE_RECTANGLE:
    case GPU_RESOURCE_ANIMATED_TEXTURE: return GL_TEXTURE_RECTANGLE;
    case GPU_RESOURCE_TEXTURE_CUBE: return GL_TEXTURE_CUBE_MAP;
    case GPU_RESOURCE_TEXTURE_VOLUME: return GL_TEXTURE_3D;
    case GPU_RESOURCE_TEXTURE_CUBE_ARRAY: return GL_TEXTURE_CUBE_MAP_ARRAY;
    default: return 0;
  }
}

IOpenGLResource::IOpenGLResource(GpuResourceType type, int32_t api, const char* file, int line)
    : Object(true, file, line), api_(api), resource_type_(type) {}

IOpenGLResource::~IOpenGLResource() {
  if (D3D12Resource* resource = d3d_resource_) {
    d3d_resource_ = nullptr;
    resource->Release();
  }
}

uint32_t IOpenGLResource::GetOpenGLID() const {
  if (api_ != GRAPHICS_API_OPENGL) LogPrintf(0, "[IOpenGLResource::GetOpenGLID] Invalid call.");
  return opengl_id_;
}

D3D12Resource* IOpenGLResource::GetD3DResource() const {
  if (api_ != GRAPHICS_API_D3D12) LogPrintf(0, "[IOpenGLResource::GetD3DResource] Invalid call.");
  // The caller must release this reference or pass it on, as to SetD3DResource.
  if (d3d_resource_) d3d_resource_->AddRef();
  return d3d_resource_;
}

uint64_t IOpenGLResource::VkObjectPtr() const {
  if (api_ != GRAPHICS_API_VULKAN) LogPrintf(0, "[IOpenGLResource::VkObjectPtr] Invalid call.");
  return vk_object_;
}

void IOpenGLResource::SetD3DResource(D3D12Resource* resource) {
  D3D12Resource* previous = d3d_resource_;
  d3d_resource_ = resource;
  // Setting the same resource again drops the older of its two references and keeps the one just
  // handed over.
  if (previous) previous->Release();
}

}  // namespace qel
