#pragma once
// The base of every device resource (textures and their levels, samplers, buffers, vertex arrays and
// declarations, queries, frame-buffer objects, shaders and programs). A resource belongs to one graphics
// interface, fixed at construction; the base records that interface, the kind of resource and the
// interface's own object: an OpenGL name, a Direct3D 12 resource or a Vulkan handle.
#include <cstdint>

#include "QelCore/Object.h"

namespace qel {

// Graphics interfaces, as a resource records them.
enum GraphicsAPI : int32_t {
  GRAPHICS_API_D3D12 = 0,
  GRAPHICS_API_OPENGL = 1,
  GRAPHICS_API_VULKAN = 2,
};

enum GpuResourceType : int32_t {
  GPU_RESOURCE_INDEX_BUFFER = 0,
  GPU_RESOURCE_VERTEX_ARRAY = 1,
  GPU_RESOURCE_BUFFER = 2,
  GPU_RESOURCE_SURFACE = 3,
  GPU_RESOURCE_VOLUME = 4,
  GPU_RESOURCE_TEXTURE_1D = 6,
  GPU_RESOURCE_TEXTURE_2D = 8,
  GPU_RESOURCE_TEXTURE_2D_ARRAY = 9,
  GPU_RESOURCE_TEXTURE_RECTANGLE = 11,
  GPU_RESOURCE_TEXTURE_CUBE = 12,
  GPU_RESOURCE_TEXTURE_VOLUME = 13,
  GPU_RESOURCE_TEXTURE_CUBE_ARRAY = 14,
  GPU_RESOURCE_TEXTURE_2D_SPARSE = 15,
  GPU_RESOURCE_ANIMATED_TEXTURE = 16,
  GPU_RESOURCE_VERTEX_DECLARATION = 17,
  GPU_RESOURCE_QUERY = 18,
  GPU_RESOURCE_FRAMEBUFFER_OBJECT = 19,
  GPU_RESOURCE_VERTEX_SHADER = 20,
  GPU_RESOURCE_PIXEL_SHADER = 21,
  GPU_RESOURCE_SHADER_PROGRAM = 23,
  GPU_RESOURCE_SAMPLER = 24,
};

// The OpenGL binding target of a texture's resource type; 0 for types that are not textures.
uint32_t GetOpenGLTextureTarget(GpuResourceType type);

// A Direct3D 12 resource as the device layer holds it: counted references, as COM counts them. The
// Direct3D 12 back end wraps its resources in this.
class D3D12Resource {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~D3D12Resource() = default;
};

class IOpenGLResource : public Object {
  QEL_OBJECT_TYPE(IOpenGLResource, Object)

 public:
  // The creation site reaches the object model and is not kept.
  IOpenGLResource(GpuResourceType type, int32_t api, const char* file, int line);
  // Releases the Direct3D 12 resource; subclasses delete their interface objects before this runs.
  ~IOpenGLResource() override;

  // The OpenGL name; logs "Invalid call." on a resource of another interface, and answers what is stored.
  uint32_t GetOpenGLID() const;
  // The Direct3D 12 resource with one more reference for the caller, or null; logs "Invalid call." on a
  // resource of another interface.
  D3D12Resource* GetD3DResource() const;
  // The Vulkan handle; logs "Invalid call." on a resource of another interface.
  uint64_t VkObjectPtr() const;
  GpuResourceType GetResourceType() const { return resource_type_; }
  int32_t GetGraphicsAPI() const { return api_; }

 protected:
  void SetOpenGLID(uint32_t name) { opengl_id_ = name; }
  // Takes over one reference the caller holds; a resource held before is released.
  void SetD3DResource(D3D12Resource* resource);
  void SetVkObject(uint64_t handle) { vk_object_ = handle; }
  // The stored values without the interface check, for the subclasses.
  uint32_t OpenGLName() const { return opengl_id_; }

 private:
  uint32_t opengl_id_ = 0;
  D3D12Resource* d3d_resource_ = nullptr;
  uint64_t vk_object_ = 0;
  int32_t api_;
  GpuResourceType resource_type_;
};

}  // namespace qel
