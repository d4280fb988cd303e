#pragma once
// The OpenGL-only device resources that are not textures: the vertex array object, plain vertex, index
// and pixel buffers, the rings of persistently mapped buffers, the vertex declaration and the query.
// The buffers and the query record their description; their OpenGL objects are not made here.
#include <cstdint>
#include <vector>

#include "QelGraphics/IOpenGLResource.h"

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
  IOpenGLVertexBuffer(class GpuDevice* device, int32_t size, int32_t usage, int32_t api, const char* file, int line);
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
  int32_t GetSize() const { return size_; }
  int32_t GetUsage() const { return usage_; }

 private:
  int32_t size_;
  int32_t usage_;
};

class IOpenGLPersistentlyMappedPrimitiveBuffer : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLPersistentlyMappedPrimitiveBuffer, IOpenGLResource)

 public:
  IOpenGLPersistentlyMappedPrimitiveBuffer(int32_t element_size, int32_t capacity, int32_t primitive_type,
                                           int32_t api, const char* file, int line);
  // The vertex stride.
  int32_t GetSize() const { return element_size_; }
  int32_t GetCapacity() const { return capacity_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  // Binds the current buffer as the array buffer, when there is one.
  void Bind();

 private:
  int32_t element_size_;
  int32_t capacity_;
  int32_t primitive_type_;
};

class IOpenGLPersistentlyMappedIndexBuffer : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLPersistentlyMappedIndexBuffer, IOpenGLResource)

 public:
  IOpenGLPersistentlyMappedIndexBuffer(int32_t element_size, int32_t capacity, int32_t primitive_type, int32_t api,
                                       const char* file, int line);
  // The index size in bytes.
  int32_t GetSize() const { return element_size_; }
  int32_t GetCapacity() const { return capacity_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  // Binds the current buffer as the element array buffer, when there is one.
  void Bind();

 private:
  int32_t element_size_;
  int32_t capacity_;
  int32_t primitive_type_;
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
  int32_t GetTarget() const { return target_; }

 private:
  int32_t target_;
};

}  // namespace qel
