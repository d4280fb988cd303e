#pragma once
// The OpenGL-only device resources that are not textures: the vertex array object, plain vertex, index
// and pixel buffers, the rings of persistently mapped buffers through which vertices and indices stream
// to the GPU, the vertex declaration that ties vertex elements to buffers and attribute locations, and
// the query.
#include <cstdint>
#include <vector>

#include "QelGraphics/Device/IOpenGLResource.h"

namespace qel {

// One element of a vertex declaration; a list ends with an element of stream 255 and zeros elsewhere.
struct VertexElement {
  int32_t stream = 0;
  int64_t offset = 0;
  int32_t type = 0;  // OpenGL component type
  int32_t component_count = 0;
  int32_t stride = 0;
};
inline constexpr int32_t kVertexElementEndStream = 255;

// Bytes of one element: the component count times the size of its OpenGL type; 0 for other types.
int32_t GetVertexElementSize(const VertexElement& element);

// Primitive types of meshes and rings.
enum : int32_t {
  kPrimitiveTriangleList = 0,
  kPrimitiveTriangleStrip = 1,
  kPrimitiveTriangleFan = 2,
  kPrimitiveLineList = 3,
  kPrimitiveLineStrip = 4,
  kPrimitivePointList = 6,
  kPrimitiveQuadList = 7,
};
// Vertices (or indices) per primitive of the types the mapped rings accept; 0 for the others.
int32_t GetVerticesPerPrimitive(int32_t primitive_type);

class IOpenGLVertexArray : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLVertexArray, IOpenGLResource)

 public:
  // OpenGL makes a vertex array; Direct3D 12 and Vulkan make nothing; any other interface logs.
  IOpenGLVertexArray(int32_t api, const char* file, int line);
  ~IOpenGLVertexArray() override;

  // Binds the array; the cached buffer bindings of the current device's render states are forgotten,
  // since they belong to the array. Nothing at all for an array without a name.
  void Bind();
  void Unbind();
};

class IOpenGLVertexBuffer : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLVertexBuffer, IOpenGLResource)

 public:
  // Storage of size bytes with the usage, no contents.
  IOpenGLVertexBuffer(class GpuDevice* device, int32_t size, int32_t usage, int32_t api, const char* file, int line);
  ~IOpenGLVertexBuffer() override;
  int32_t GetSize() const { return size_; }
  int32_t GetUsage() const { return usage_; }

 private:
  int32_t size_;
  int32_t usage_;
};

class IOpenGLIndexBuffer : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLIndexBuffer, IOpenGLResource)

 public:
  IOpenGLIndexBuffer(int32_t size, int32_t usage, int32_t index_format, int32_t api, const char* file, int line);
  ~IOpenGLIndexBuffer() override;
  int32_t GetSize() const { return size_; }
  int32_t GetUsage() const { return usage_; }
  int32_t GetIndexFormat() const { return index_format_; }

 private:
  int32_t size_;
  int32_t index_format_;
  int32_t usage_;
};

class IOpenGLPixelBufferObject : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLPixelBufferObject, IOpenGLResource)

 public:
  IOpenGLPixelBufferObject(int32_t size, int32_t usage, int32_t api, const char* file, int line);
  ~IOpenGLPixelBufferObject() override;
  int32_t GetSize() const { return size_; }
  int32_t GetUsage() const { return usage_; }
  // Binds it as the pixel unpack buffer.
  void Bind();

 private:
  int32_t size_;
  int32_t usage_;
};

// Three buffers, each persistently and coherently mapped for writing, filled one after another. A
// buffer is written again only after the fence placed when the ring left it has signalled. The first
// is made with the ring, each other one when the ring first moves on to it.
class MappedBufferRing {
 public:
  static constexpr int kRingSize = 3;

  // target: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER. A primitive type the ring does not accept, or a
  // size that cannot be stored, leaves it without buffers.
  MappedBufferRing(uint32_t target, int32_t element_size, int32_t capacity, int32_t primitive_type);
  ~MappedBufferRing();
  MappedBufferRing(const MappedBufferRing&) = delete;
  MappedBufferRing& operator=(const MappedBufferRing&) = delete;

  // Room for count primitives: the write pointer, and the first element in first_element. Null, with
  // nothing changed, without a mapping or an output, for a count the ring cannot hold (class_name names
  // the caller in the message), or while the next buffer's fence has not signalled.
  void* Allocate(int32_t* first_element, int32_t count, const char* class_name);
  // Binds the current buffer through the render states' cache, when it is mapped.
  void Bind() const;

  int32_t GetElementSize() const { return element_size_; }
  int32_t GetCapacity() const { return capacity_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  int32_t GetElementsPerPrimitive() const { return elements_per_primitive_; }
  int32_t GetUsedPrimitives() const { return used_; }
  int32_t GetCurrentBuffer() const { return current_; }
  // Bytes of each buffer; 0 without buffers.
  int64_t GetBufferSize() const { return buffer_size_; }
  bool HasBuffers() const { return !names_.empty(); }
  // 0 for a buffer not made yet.
  uint32_t GetBufferName(int index) const;
  // How many of the three have been made so far.
  int GetMadeBufferCount() const;
  const void* GetMapping(int index) const;
  bool HasFence(int index) const;

 private:
  // Fences the current buffer and waits for the next one, making it first if need be; false while the
  // next is still in use or cannot be made.
  bool SwitchBuffers();
  // A new buffer of buffer_size_ bytes, mapped, at the index, made without binding anything; false, with
  // nothing kept, when it cannot be mapped.
  bool MakeBuffer(int index);
  void BindName(uint32_t name) const;

  uint32_t target_;
  int32_t element_size_;
  int32_t capacity_;
  int32_t used_ = 0;
  int32_t primitive_type_;
  int32_t elements_per_primitive_ = 0;
  int32_t current_ = 0;
  int64_t buffer_size_ = 0;
  std::vector<void*> fences_;
  std::vector<void*> mappings_;
  std::vector<uint32_t> names_;
};

class IOpenGLPersistentlyMappedPrimitiveBuffer : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLPersistentlyMappedPrimitiveBuffer, IOpenGLResource)

 public:
  // element_size: the vertex stride; capacity: primitives per buffer.
  IOpenGLPersistentlyMappedPrimitiveBuffer(int32_t element_size, int32_t capacity, int32_t primitive_type,
                                           int32_t api, const char* file, int line);
  // The vertex stride.
  int32_t GetSize() const { return ring_.GetElementSize(); }
  int32_t GetCapacity() const { return ring_.GetCapacity(); }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  // Room for one primitive.
  void* Allocate(int32_t* first_vertex);
  // Room for several, for a caller that uploads a whole vertex array at once.
  void* Allocate(int32_t* first_vertex, int32_t primitive_count);
  // Binds the current buffer as the array buffer, when there is one.
  void Bind();
  const MappedBufferRing& GetRing() const { return ring_; }

 private:
  int32_t primitive_type_;
  MappedBufferRing ring_;
};

class IOpenGLPersistentlyMappedIndexBuffer : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLPersistentlyMappedIndexBuffer, IOpenGLResource)

 public:
  // element_size: the index size; capacity: primitives per buffer.
  IOpenGLPersistentlyMappedIndexBuffer(int32_t element_size, int32_t capacity, int32_t primitive_type, int32_t api,
                                       const char* file, int line);
  // The index size in bytes.
  int32_t GetSize() const { return ring_.GetElementSize(); }
  int32_t GetCapacity() const { return ring_.GetCapacity(); }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  // Room for primitive_count primitives; more than a buffer holds is refused.
  void* Allocate(int32_t* first_index, int32_t primitive_count);
  // Binds the current buffer as the element array buffer, when there is one.
  void Bind();
  const MappedBufferRing& GetRing() const { return ring_; }

 private:
  int32_t primitive_type_;
  MappedBufferRing ring_;
};

class IOpenGLVertexDeclaration : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLVertexDeclaration, IOpenGLResource)

 public:
  static constexpr int kStreamCount = 8;
  static constexpr int kAttributeCount = 16;

  // Copies the list up to its end element (streams 0 to 7) and sums each stream's stride.
  IOpenGLVertexDeclaration(const VertexElement* elements, int32_t api);

  // The elements with the end element last.
  const std::vector<VertexElement>& GetElements() const { return elements_; }
  int32_t GetStride(int stream) const;
  // Streams 0 to 7 take the buffer; the previous one is released.
  void SetVertexBuffer(int stream, ObjectRef<IOpenGLResource> buffer);
  ObjectRef<IOpenGLResource> GetVertexBuffer(int stream) const;
  // Element indices 0 to 7; other indices are ignored, and answer -1.
  void SetAttributeLocation(int element, int32_t location);
  int32_t GetAttributeLocation(int element) const;
  // Which attribute locations the last indexed draw enabled.
  bool IsAttributeEnabled(int location) const;
  void SetAttributeEnabled(int location, bool enabled);
  void ClearAttributesEnabled();

 private:
  int32_t strides_[kStreamCount] = {};
  int32_t attributes_enabled_[kAttributeCount] = {};
  int32_t attribute_locations_[kStreamCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
  ObjectRef<IOpenGLResource> stream_buffers_[kStreamCount];
  std::vector<VertexElement> elements_;
};

class IOpenGLQuery : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLQuery, IOpenGLResource)

 public:
  IOpenGLQuery(int32_t target, int32_t api);
  ~IOpenGLQuery() override;
  int32_t GetTarget() const { return target_; }
  int32_t GetResult() const { return result_; }

 private:
  int32_t target_;
  int32_t result_ = 0;
};

}  // namespace qel
