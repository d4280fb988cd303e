#pragma once
// The CPU-side geometry resources (vertex and index buffers, vertex declarations, meshes) and their device
// copies, which the resource cache makes and fills through the OpenGL device's persistently mapped rings.
// MeshData holds vertex and index arrays with their layout; MeshModel1 is the one concrete layout.
#include <cstdint>
#include <memory>
#include <vector>

#include "QelCore/SourceSites.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Resources/NResourceCache.h"
#include "QelGraphics/Resources/ResourceData.h"

namespace qel {

// The index count MeshData::Allocate gives for n primitives of a type (3n for unknown types).
int64_t GetMeshIndexCount(int32_t primitive_type, int64_t primitive_count);

class VertexBuffer : public ResourceData {
  QEL_OBJECT_TYPE(VertexBuffer, ResourceData)

 public:
  explicit VertexBuffer(int32_t primitive_type, const char* file = sites::kUndefined.file, int line = sites::kUndefined.line);

  // element_count × stride zero bytes; a count or stride of 0 or less empties it and zeroes the stride.
  void Allocate(int32_t element_count, int32_t stride);
  int32_t GetNumElement() const { return stride_ > 0 ? static_cast<int32_t>(data_.size() / stride_) : 0; }
  int32_t GetSize() const { return static_cast<int32_t>(data_.size()); }
  // Null when empty.
  uint8_t* GetData() { return data_.empty() ? nullptr : data_.data(); }
  const uint8_t* GetData() const { return data_.empty() ? nullptr : data_.data(); }
  int32_t GetStride() const { return stride_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }

 private:
  int32_t primitive_type_;
  std::vector<uint8_t> data_;
  int32_t stride_ = 0;
};

class IndexBuffer : public ResourceData {
  QEL_OBJECT_TYPE(IndexBuffer, ResourceData)

 public:
  explicit IndexBuffer(int32_t primitive_type, const char* file = sites::kUndefined.file, int line = sites::kUndefined.line);

  // index_count × index_size zero bytes; a count or size of 0 or less empties it and zeroes the size.
  void Allocate(int32_t index_count, int32_t index_size);
  int32_t GetSize() const { return static_cast<int32_t>(data_.size()); }
  uint8_t* GetData() { return data_.empty() ? nullptr : data_.data(); }
  const uint8_t* GetData() const { return data_.empty() ? nullptr : data_.data(); }
  int32_t GetIndexSize() const { return index_size_; }
  int32_t GetIndexCount() const { return index_count_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }

 private:
  int32_t primitive_type_;
  std::vector<uint8_t> data_;
  int32_t index_size_ = 0;
  int32_t index_count_ = 0;
};

class VertexDeclaration : public ResourceData {
  QEL_OBJECT_TYPE(VertexDeclaration, ResourceData)

 public:
  explicit VertexDeclaration(const char* file = sites::kUndefined.file, int line = sites::kUndefined.line);

  void AddVertexComponent(const VertexElement& element) { elements_.push_back(element); }
  const std::vector<VertexElement>& GetElements() const { return elements_; }

 private:
  std::vector<VertexElement> elements_;
};

class MeshData {
 public:
  MeshData();
  virtual ~MeshData();
  MeshData(const MeshData&) = delete;
  MeshData& operator=(const MeshData&) = delete;

  virtual std::unique_ptr<MeshData> Clone() const = 0;
  // Room for the vertices and the indices of n primitives (contents undefined); false, with the arrays
  // kept, for no vertices, a stride of 0 or less, or sizes the arrays cannot take.
  virtual bool Allocate(int32_t primitive_count, int32_t primitive_type, int32_t vertex_count);

  uint8_t* GetVertexArray() { return vertices_.empty() ? nullptr : vertices_.data(); }
  const uint8_t* GetVertexArray() const { return vertices_.empty() ? nullptr : vertices_.data(); }
  uint8_t* GetIndexArray() { return indices_.empty() ? nullptr : indices_.data(); }
  const uint8_t* GetIndexArray() const { return indices_.empty() ? nullptr : indices_.data(); }
  int32_t GetVertexCount() const { return vertex_count_; }
  int32_t GetVertexStride() const { return vertex_stride_; }
  int32_t GetIndexCount() const { return index_count_; }
  int32_t GetIndexSize() const { return index_size_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }
  VertexDeclaration* GetVertexDeclaration() const { return declaration_.Get(); }

 protected:
  // Copies everything but the declaration, which every mesh builds for itself.
  void CopyContentsTo(MeshData* other) const;

  ObjectRef<VertexDeclaration> declaration_;
  std::vector<uint8_t> vertices_;
  std::vector<uint8_t> indices_;
  int32_t primitive_type_ = 0;
  int32_t vertex_count_ = 0;
  int32_t vertex_stride_ = 0;
  int32_t index_count_ = 0;
  int32_t index_size_ = 4;
};

// 44-byte vertices: four floats at 0, three at 16, four at 28; 4-byte indices.
class MeshModel1 : public MeshData {
 public:
  MeshModel1();
  std::unique_ptr<MeshData> Clone() const override;
};

class MeshBuffer : public ResourceData {
  QEL_OBJECT_TYPE(MeshBuffer, ResourceData)

 public:
  explicit MeshBuffer(const char* file = sites::kUndefined.file, int line = sites::kUndefined.line);
  ~MeshBuffer() override;

  // Keeps a copy of the mesh and builds fresh vertex and index buffers from it; false for null.
  bool Update(const MeshData* mesh);
  VertexBuffer* GetVertexBuffer() const { return vertex_buffer_.Get(); }
  IndexBuffer* GetIndexBuffer() const { return index_buffer_.Get(); }
  const MeshData* GetMeshData() const { return mesh_.get(); }
  int32_t GetPrimitiveType() const { return primitive_type_; }

 private:
  ObjectRef<VertexBuffer> vertex_buffer_;
  ObjectRef<IndexBuffer> index_buffer_;
  std::unique_ptr<MeshData> mesh_;
  int32_t primitive_type_ = 0;
};

class CachedVertexBuffer : public CachedResourceData {
  QEL_OBJECT_TYPE(CachedVertexBuffer, CachedResourceData)

 public:
  CachedVertexBuffer(NResourceCache* cache, ResourceData* resource);
  bool UpdateResource(ResourceData* resource) override;

  const ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer>& GetDeviceBuffer() const { return buffer_; }
  int32_t GetByteSize() const { return size_; }
  int32_t GetStride() const { return stride_; }
  // The first vertex of the last upload in the ring's current buffer.
  int32_t GetFirstVertex() const { return first_vertex_; }

 private:
  void Clear();

  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> buffer_;
  int32_t size_ = 0;
  int32_t stride_ = 0;
  int32_t first_vertex_ = 0;
};

class CachedIndexBuffer : public CachedResourceData {
  QEL_OBJECT_TYPE(CachedIndexBuffer, CachedResourceData)

 public:
  CachedIndexBuffer(NResourceCache* cache, ResourceData* resource);
  bool UpdateResource(ResourceData* resource) override;

  const ObjectRef<IOpenGLPersistentlyMappedIndexBuffer>& GetDeviceBuffer() const { return buffer_; }
  int32_t GetByteSize() const { return size_; }
  int32_t GetIndexSize() const { return index_size_; }
  int32_t GetIndexCount() const { return index_count_; }
  // The first index of the last upload in the ring's current buffer.
  int32_t GetFirstIndex() const { return first_index_; }

 private:
  void Clear();

  ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> buffer_;
  int32_t size_ = 0;
  int32_t index_size_ = 0;
  int32_t index_count_ = 0;
  int32_t first_index_ = 0;
};

class CachedVertexDeclaration : public CachedResourceData {
  QEL_OBJECT_TYPE(CachedVertexDeclaration, CachedResourceData)

 public:
  CachedVertexDeclaration(NResourceCache* cache, ResourceData* resource);
  bool UpdateResource(ResourceData* resource) override;

  const ObjectRef<IOpenGLVertexDeclaration>& GetDeviceDeclaration() const { return declaration_; }

 private:
  ObjectRef<IOpenGLVertexDeclaration> declaration_;
};

class CachedMeshBuffer : public CachedResourceData {
  QEL_OBJECT_TYPE(CachedMeshBuffer, CachedResourceData)

 public:
  CachedMeshBuffer(NResourceCache* cache, ResourceData* resource);
  bool UpdateResource(ResourceData* resource) override;

  const ObjectRef<CachedVertexBuffer>& GetCachedVertexBuffer() const { return vertex_buffer_; }
  const ObjectRef<CachedVertexDeclaration>& GetCachedVertexDeclaration() const { return declaration_; }
  const ObjectRef<CachedIndexBuffer>& GetCachedIndexBuffer() const { return index_buffer_; }
  int32_t GetPrimitiveType() const { return primitive_type_; }

 private:
  ObjectRef<CachedVertexBuffer> vertex_buffer_;
  ObjectRef<CachedVertexDeclaration> declaration_;
  ObjectRef<CachedIndexBuffer> index_buffer_;
  int32_t primitive_type_ = 0;
};

}  // namespace qel
