/*
 * Holds mesh geometry on the CPU and copies it into device buffers. A MeshData sizes its vertex
 * and index arrays, MeshBuffer::Update clones it and splits the clone into a vertex and an index
 * resource, and CachedMeshBuffer then asks its cache for the device copies of both and of the
 * vertex declaration. The cached vertex and index buffers share one upload path, which writes into
 * a ring buffer and records where the data starts. The device comes from the calling thread's
 * display, so uploads belong on a thread that has one.
 */
#include "QelGraphics/Resources/MeshBuffer.h"

#include <GL/glew.h>

#include <cstring>
#include <limits>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {
namespace {

// Byte sizes travel as int32_t, as in RingUpload, so larger products are refused. The products are
// formed in 64 bits first, since a 32-bit one could overflow before the comparison.
constexpr int64_t kMaxArrayBytes = std::numeric_limits<int32_t>::max();

// Null when the calling thread has no display; callers have to test the result.
GpuDevice* GetThreadGpuDevice() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  return display ? display->GetGpuDevice() : nullptr;
}

// Primitives needed to hold every element; a partial primitive still needs its room, or the copy of
// the data would run past the ring's buffer.
int32_t PrimitivesFor(int32_t elements, int32_t per_primitive) {
  // Rounds up: 7 elements at 3 per primitive give (7 + 3 - 1) / 3 = 3. The sum is 64-bit because a
  // count near the int32_t limit would overflow.
  return static_cast<int32_t>((int64_t{elements} + per_primitive - 1) / per_primitive);
}

// What a vertex or index buffer resource hands its device copy.
struct RingUpload {
  // Borrowed from the resource and read only while the upload runs.
  const uint8_t* data;
  int32_t size;
  int32_t element_size;  // stride or index size
  int32_t element_count;
  int32_t primitive_type;
};

// The upload both cached buffers share: a new ring when the byte size or element size changed, then the
// data into fresh room of it. False for a primitive type the rings refuse or when nothing could be
// written.
template <class Ring, class Create>
bool UploadToRing(const char* class_name, const RingUpload& upload, ObjectRef<Ring>& buffer, int32_t& size,
                  int32_t& element_size, int32_t& first_element, Create create) {
  // Tested before the division in PrimitivesFor and before any of the caller's fields change, so a
  // refused type leaves the existing ring as it was.
  const int32_t per_primitive = GetVerticesPerPrimitive(upload.primitive_type);
  if (per_primitive == 0) {
    LogPrintf(1, "[%s::UpdateResource] Invalid primitive type.", class_name);
    return false;
  }
  const int32_t primitives = PrimitivesFor(upload.element_count, per_primitive);
  // Both sizes are recorded even when no ring can be made; the test for a missing buffer is what
  // makes the next call try again with unchanged sizes.
  if (upload.size != size || upload.element_size != element_size || !buffer) {
    size = upload.size;
    element_size = upload.element_size;
    buffer.Release();
    if (GpuDevice* device = GetThreadGpuDevice()) {
      buffer = create(device, element_size, primitives, upload.primitive_type);
    }
  }
  if (!buffer) return false;
  // Room is asked for in whole primitives, but only the real bytes are copied. With 3 vertices per
  // primitive, 10 vertices of 44 bytes reserve 4 primitives, or 528 bytes, and fill 440.
  void* destination = buffer->Allocate(&first_element, primitives);
  if (!destination) return false;
  std::memcpy(destination, upload.data, static_cast<size_t>(upload.size));
  return true;
}

}  // namespace

// Turns a primitive count into an index count: 4 primitives take 12 indices for type 0 but 6 for
// type 1, where each one after the first adds a single index. Unlisted types count as 3 per
// primitive. The result stays 64-bit so that the caller can check it before narrowing.
int64_t GetMeshIndexCount(int32_t primitive_type, int64_t n) {
  switch (primitive_type) {
    case 0: return 3 * n;
    case 1:
    case 2:
    case 8: return n + 2;
    case 3: return 2 * n;
    case 4:
    case 5: return n + 1;
    case 6: return n;
    case 7: return 4 * n;
    default: return 3 * n;
  }
}

VertexBuffer::VertexBuffer(int32_t primitive_type, const char* file, int line)
    : ResourceData(file, line), primitive_type_(primitive_type) {}

// An unusable request empties the buffer and zeroes the stride, which the device copy takes as
// nothing to hold. A valid one discards the old contents and zero-fills.
void VertexBuffer::Allocate(int32_t element_count, int32_t stride) {
  if (element_count <= 0 || stride <= 0 || int64_t{element_count} * stride > kMaxArrayBytes) {
    data_.clear();
    stride_ = 0;
    return;
  }
  stride_ = stride;
  data_.assign(static_cast<size_t>(element_count) * static_cast<size_t>(stride), 0);
}

IndexBuffer::IndexBuffer(int32_t primitive_type, const char* file, int line)
    : ResourceData(file, line), primitive_type_(primitive_type) {}

// Size, count and data change together, so a refused request leaves all three empty rather than a
// count without data.
void IndexBuffer::Allocate(int32_t index_count, int32_t index_size) {
  if (index_count <= 0 || index_size <= 0 || int64_t{index_count} * index_size > kMaxArrayBytes) {
    data_.clear();
    index_size_ = 0;
    index_count_ = 0;
    return;
  }
  index_size_ = index_size;
  index_count_ = index_count;
  data_.assign(static_cast<size_t>(index_count) * static_cast<size_t>(index_size), 0);
}

VertexDeclaration::VertexDeclaration(const char* file, int line) : ResourceData(file, line) {}

// The declaration is created here so that a subclass constructor can add its elements to it.
MeshData::MeshData() : declaration_(ObjectRef<VertexDeclaration>::Adopt(new VertexDeclaration)) {}

MeshData::~MeshData() = default;

// The subclass must have set the vertex stride and index size first. All checks come before the
// first assignment, so false leaves the mesh unchanged. With MeshModel1, 2 primitives of type 0 on
// 4 vertices give 176 vertex bytes and 6 indices in 24 bytes.
bool MeshData::Allocate(int32_t primitive_count, int32_t primitive_type, int32_t vertex_count) {
  if (vertex_count <= 0 || vertex_stride_ <= 0 || primitive_count < 0) return false;
  const int64_t index_count = GetMeshIndexCount(primitive_type, primitive_count);
  if (int64_t{vertex_count} * vertex_stride_ > kMaxArrayBytes || index_count * index_size_ > kMaxArrayBytes) {
    return false;
  }
  vertex_count_ = vertex_count;
  primitive_type_ = primitive_type;
  index_count_ = static_cast<int32_t>(index_count);
  vertices_.assign(static_cast<size_t>(vertex_count) * static_cast<size_t>(vertex_stride_), 0);
  indices_.assign(static_cast<size_t>(index_count_) * static_cast<size_t>(index_size_), 0);
  return true;
}

// The declaration is not copied, so the target should be of the same class, whose constructor has
// built a matching one.
void MeshData::CopyContentsTo(MeshData* other) const {
  other->vertices_ = vertices_;
  other->indices_ = indices_;
  other->primitive_type_ = primitive_type_;
  other->vertex_count_ = vertex_count_;
  other->vertex_stride_ = vertex_stride_;
  other->index_count_ = index_count_;
  other->index_size_ = index_size_;
}

// The offsets and the stride must change together: 4 floats at 0, 3 at 16 and 4 at 28 end at 28 +
// 16 = 44 bytes.
MeshModel1::MeshModel1() {
  vertex_stride_ = 44;
  index_size_ = 4;
  const VertexElement elements[] = {
      {0, 0, GL_FLOAT, 4, 44},
      {0, 16, GL_FLOAT, 3, 44},
      {0, 28, GL_FLOAT, 4, 44},
      {kVertexElementEndStream, 0, 0, 0, 0},
  };
  for (const VertexElement& element : elements) declaration_->AddVertexComponent(element);
}

std::unique_ptr<MeshData> MeshModel1::Clone() const {
  auto clone = std::make_unique<MeshModel1>();
  CopyContentsTo(clone.get());
  return clone;
}

MeshBuffer::MeshBuffer(const char* file, int line) : ResourceData(file, line) {}

MeshBuffer::~MeshBuffer() = default;

// Works from a clone, so later changes to the caller's mesh don't show until the next call. A null
// mesh drops the held clone and returns false.
bool MeshBuffer::Update(const MeshData* mesh) {
  mesh_.reset();
  if (!mesh) return false;
  mesh_ = mesh->Clone();
  primitive_type_ = mesh_->GetPrimitiveType();

  auto vertices = ObjectRef<VertexBuffer>::Adopt(new VertexBuffer(primitive_type_));
  vertices->Allocate(mesh_->GetVertexCount(), mesh_->GetVertexStride());
  // An empty mesh may have no array to copy from or to. The copy length is the product just
  // allocated from the clone's own count and stride.
  if (vertices->GetData() && mesh_->GetVertexArray()) {
    std::memcpy(vertices->GetData(), mesh_->GetVertexArray(), static_cast<size_t>(vertices->GetSize()));
  }
  auto indices = ObjectRef<IndexBuffer>::Adopt(new IndexBuffer(primitive_type_));
  indices->Allocate(mesh_->GetIndexCount(), mesh_->GetIndexSize());
  if (indices->GetData() && mesh_->GetIndexArray()) {
    std::memcpy(indices->GetData(), mesh_->GetIndexArray(), static_cast<size_t>(indices->GetSize()));
  }
  vertex_buffer_ = std::move(vertices);
  index_buffer_ = std::move(indices);
  return true;
}

CachedVertexBuffer::CachedVertexBuffer(NResourceCache* cache, ResourceData* resource) : CachedResourceData(cache) {
  UpdateResource(resource);
}

void CachedVertexBuffer::Clear() {
  buffer_.Release();
  size_ = 0;
  stride_ = 0;
  first_vertex_ = 0;
}

// A null or empty resource drops the ring and counts as success; a resource of another class is
// refused before the cast and leaves the current copy alone.
bool CachedVertexBuffer::UpdateResource(ResourceData* resource) {
  if (!resource) {
    Clear();
    return true;
  }
  if (!resource->IsA(VertexBuffer::kTypeInfo)) return false;
  auto* vertices = static_cast<VertexBuffer*>(resource);
  if (vertices->GetSize() == 0 || vertices->GetStride() == 0) {
    Clear();
    return true;
  }
  const RingUpload upload{vertices->GetData(), vertices->GetSize(), vertices->GetStride(), vertices->GetNumElement(),
                          vertices->GetPrimitiveType()};
  return UploadToRing("CachedVertexBuffer", upload, buffer_, size_, stride_, first_vertex_,
                      [](GpuDevice* device, int32_t stride, int32_t primitives, int32_t type) {
                        return device->CreatePersistentlyMappedPrimitiveBuffer(stride, primitives, type);
                      });
}

CachedIndexBuffer::CachedIndexBuffer(NResourceCache* cache, ResourceData* resource) : CachedResourceData(cache) {
  UpdateResource(resource);
}

void CachedIndexBuffer::Clear() {
  buffer_.Release();
  size_ = 0;
  index_size_ = 0;
  index_count_ = 0;
  first_index_ = 0;
}

bool CachedIndexBuffer::UpdateResource(ResourceData* resource) {
  if (!resource) {
    Clear();
    return true;
  }
  if (!resource->IsA(IndexBuffer::kTypeInfo)) return false;
  auto* indices = static_cast<IndexBuffer*>(resource);
  if (indices->GetSize() == 0 || indices->GetIndexSize() == 0) {
    Clear();
    return true;
  }
  // Kept here because the shared upload reports only the byte size, index size and first index.
  index_count_ = indices->GetIndexCount();
  const RingUpload upload{indices->GetData(), indices->GetSize(), indices->GetIndexSize(), indices->GetIndexCount(),
                          indices->GetPrimitiveType()};
  return UploadToRing("CachedIndexBuffer", upload, buffer_, size_, index_size_, first_index_,
                      [](GpuDevice* device, int32_t index_size, int32_t primitives, int32_t type) {
                        return device->CreatePersistentlyMappedIndexBuffer(index_size, primitives, type);
                      });
}

CachedVertexDeclaration::CachedVertexDeclaration(NResourceCache* cache, ResourceData* resource)
    : CachedResourceData(cache) {
  if (resource) UpdateResource(resource);
}

bool CachedVertexDeclaration::UpdateResource(ResourceData* resource) {
  if (!resource) {
    declaration_.Release();
    return true;
  }
  if (!resource->IsA(VertexDeclaration::kTypeInfo)) return false;
  // The device reads up to the end element, which a list built by hand may lack.
  std::vector<VertexElement> elements = static_cast<VertexDeclaration*>(resource)->GetElements();
  // The marker goes onto a local copy, so repeated updates don't lengthen the resource's own list.
  VertexElement end;
  end.stream = kVertexElementEndStream;
  elements.push_back(end);
  GpuDevice* device = GetThreadGpuDevice();
  // Without a device the declaration becomes null and the update still returns true, so users must
  // test it.
  declaration_ = device ? device->CreateVertexDeclaration(elements.data()) : nullptr;
  return true;
}

CachedMeshBuffer::CachedMeshBuffer(NResourceCache* cache, ResourceData* resource) : CachedResourceData(cache) {
  UpdateResource(resource);
}

// Fetches the parts through the owning cache instead of uploading them itself. True means the mesh
// was processed, not that each part has a device copy.
bool CachedMeshBuffer::UpdateResource(ResourceData* resource) {
  if (!resource || !resource->IsA(MeshBuffer::kTypeInfo)) return false;
  auto* mesh = static_cast<MeshBuffer*>(resource);
  NResourceCache* cache = GetOwningCache();
  if (!cache) return false;
  vertex_buffer_.AssignCast(cache->GetCachedResource(mesh->GetVertexBuffer()));
  index_buffer_.AssignCast(cache->GetCachedResource(mesh->GetIndexBuffer()));
  const MeshData* data = mesh->GetMeshData();
  declaration_.AssignCast(cache->GetCachedResource(data ? data->GetVertexDeclaration() : nullptr));
  // Done on each update, after the vertex buffer is fetched, because an upload may have replaced
  // its ring. The elements are interleaved in one buffer, so each index gets the same one, or null
  // when there is no vertex copy.
  if (declaration_ && declaration_->GetDeviceDeclaration() && data) {
    const ObjectRef<IOpenGLVertexDeclaration>& device_declaration = declaration_->GetDeviceDeclaration();
    ObjectRef<IOpenGLResource> device_buffer;
    if (vertex_buffer_) device_buffer = vertex_buffer_->GetDeviceBuffer();
    const size_t count = data->GetVertexDeclaration()->GetElements().size();
    for (size_t i = 0; i < count; ++i) device_declaration->SetVertexBuffer(static_cast<int>(i), device_buffer);
  }
  primitive_type_ = mesh->GetPrimitiveType();
  return true;
}

}  // namespace qel
