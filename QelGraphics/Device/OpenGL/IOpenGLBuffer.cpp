/*
 * Wraps OpenGL buffers, vertex arrays, vertex layouts and queries in objects that release their
 * driver names when destroyed. Array and index buffers are bound and deleted through the current
 * device's render states when it has any, which keeps cached bindings in step with the driver. The
 * persistently mapped buffers share one ring: Allocate hands out memory to write, moves to the
 * next buffer when the current one is full, and waits on a fence before reusing memory the GPU may
 * still read. Callers bind and draw what they wrote before an allocation that may switch buffers.
 */
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"

#include <GL/glew.h>

#include <algorithm>
#include <limits>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

// One second, in the nanoseconds that the sync wait takes. It bounds how long a full ring can
// stall the calling thread before the switch is refused.
constexpr uint64_t kFenceTimeoutNs = 1000000000;

// Looked up at each use because the current device depends on the thread and can change. The
// result is null when no device is current, for instance when a resource outlives its device, and
// callers then go straight to the driver.
GpuRSOpenGL* CurrentRenderStates() {
  GpuDeviceOpenGL* device = GetCurrentOpenGLDevice();
  return device ? device->GetRenderStatesOpenGL() : nullptr;
}

// Both tests are needed: a resource of another API must not touch OpenGL, and before loading the
// entry points are null pointers that would crash when called.
bool CanCallOpenGL(int32_t api) { return api == GRAPHICS_API_OPENGL && AreOpenGLEntryPointsLoaded(); }

// With render states present, every target other than GL_ELEMENT_ARRAY_BUFFER is bound as the
// array buffer. Pass only those two targets here; a pixel-unpack binding has to go to the dispatch
// directly.
void BindThroughCache(uint32_t target, uint32_t name) {
  GpuRSOpenGL* states = CurrentRenderStates();
  if (target == GL_ELEMENT_ARRAY_BUFFER) {
    if (states) {
      states->BindElementArrayBuffer(name);
    } else {
      GetOpenGLDispatch().BindBuffer(target, name);
    }
  } else if (states) {
    states->BindArrayBuffer(name);
  } else {
    GetOpenGLDispatch().BindBuffer(target, name);
  }
}

// Deletion goes through the render states because the driver may hand out a deleted name again,
// and a cache still holding it could take the new buffer for one already bound. Name 0 stands for
// no buffer and is skipped, so destructors need no test of their own.
void DeleteThroughCache(uint32_t target, uint32_t name) {
  if (name == 0) return;
  if (GpuRSOpenGL* states = CurrentRenderStates()) {
    if (target == GL_ELEMENT_ARRAY_BUFFER) {
      states->DeleteElementArrayBuffer(name);
    } else {
      states->DeleteArrayBuffer(name);
    }
  } else {
    GetOpenGLDispatch().DeleteBuffers(1, &name);
  }
}

// A plain buffer of size bytes without contents; 0 when it cannot be made.
uint32_t CreatePlainBuffer(uint32_t target, int32_t size, int32_t usage) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  if (name == 0) return 0;
  // glBufferData works on whatever is bound to the target, so the bind must come first. The target
  // is left at 0 afterwards, not at its earlier binding; for an index buffer that binding belongs
  // to the vertex array bound at the time.
  BindThroughCache(target, name);
  glBufferData(target, size > 0 ? size : 0, nullptr, static_cast<GLenum>(usage));
  BindThroughCache(target, 0);
  return name;
}

}  // namespace

// Size in bytes of one element: three GL_FLOAT components give 12, four GL_UNSIGNED_BYTE give 4.
// An unlisted type gives 0 and so adds nothing to a stride.
int32_t GetVertexElementSize(const VertexElement& element) {
  switch (element.type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return element.component_count;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT: return element.component_count * 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return element.component_count * 4;
    case GL_DOUBLE: return element.component_count * 8;
    default: return 0;
  }
}

// A type not listed gives 0, which MappedBufferRing takes as a reason to make no buffers.
int32_t GetVerticesPerPrimitive(int32_t primitive_type) {
  switch (primitive_type) {
    case kPrimitiveTriangleList: return 3;
    case kPrimitiveLineList: return 2;
    case kPrimitivePointList: return 1;
    case kPrimitiveQuadList: return 4;
    default: return 0;
  }
}

IOpenGLVertexArray::IOpenGLVertexArray(int32_t api, const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_VERTEX_ARRAY, api, file, line) {
  // Only OpenGL has an object to create; the other two known APIs leave the name unset without a
  // message, and an unknown value is logged.
  switch (api) {
    case GRAPHICS_API_OPENGL:
      // A context older than 3.0 has no vertex arrays; the device then has none.
      if (AreOpenGLEntryPointsLoaded() && glGenVertexArrays) {
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        SetOpenGLID(name);
      }
      break;
    case GRAPHICS_API_D3D12:
    case GRAPHICS_API_VULKAN: break;
    default: LogPrintf(1, "[IOpenGLVertexArray::IOpenGLVertexArray] Unknown backend API."); break;
  }
}

// The test also keeps the entry point from being called where it was not loaded, as a name exists
// only if glGenVertexArrays did.
IOpenGLVertexArray::~IOpenGLVertexArray() {
  const GLuint name = OpenGLName();
  if (name != 0) glDeleteVertexArrays(1, &name);
}

void IOpenGLVertexArray::Bind() {
  const uint32_t name = OpenGLName();
  if (name == 0) return;
  GetOpenGLDispatch().BindVertexArray(name);
  if (GpuRSOpenGL* states = CurrentRenderStates()) {
    // The index-buffer binding is part of the vertex array, so binding another one changes it
    // without the cache knowing. Forgetting both bindings after the switch makes the next buffer
    // bind reach the driver instead of being skipped as already done.
    states->ForgetArrayBuffer();
    states->ForgetElementArrayBuffer();
  }
}

void IOpenGLVertexArray::Unbind() { GetOpenGLDispatch().BindVertexArray(0); }

// The device argument is not used; the render states are found through the current device instead.
// For another API, or before the entry points are loaded, only size and usage are recorded.
IOpenGLVertexBuffer::IOpenGLVertexBuffer(GpuDevice*, int32_t size, int32_t usage, int32_t api, const char* file,
                                         int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line), size_(size), usage_(usage) {
  if (CanCallOpenGL(api)) SetOpenGLID(CreatePlainBuffer(GL_ARRAY_BUFFER, size, usage));
}

IOpenGLVertexBuffer::~IOpenGLVertexBuffer() { DeleteThroughCache(GL_ARRAY_BUFFER, OpenGLName()); }

IOpenGLIndexBuffer::IOpenGLIndexBuffer(int32_t size, int32_t usage, int32_t index_format, int32_t api,
                                       const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_INDEX_BUFFER, api, file, line),
      size_(size),
      index_format_(index_format),
      usage_(usage) {
  // Made through the index-buffer target, which changes the index binding of the vertex array
  // bound at that moment. Create index buffers before binding the vertex array to draw with.
  if (CanCallOpenGL(api)) SetOpenGLID(CreatePlainBuffer(GL_ELEMENT_ARRAY_BUFFER, size, usage));
}

IOpenGLIndexBuffer::~IOpenGLIndexBuffer() { DeleteThroughCache(GL_ELEMENT_ARRAY_BUFFER, OpenGLName()); }

IOpenGLPixelBufferObject::IOpenGLPixelBufferObject(int32_t size, int32_t usage, int32_t api, const char* file,
                                                   int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line), size_(size), usage_(usage) {
  // A buffer object is not tied to the target it was first bound to, so the array target can serve
  // to create it. That keeps creation and deletion within the two targets BindThroughCache
  // handles.
  if (CanCallOpenGL(api)) SetOpenGLID(CreatePlainBuffer(GL_ARRAY_BUFFER, size, usage));
}

IOpenGLPixelBufferObject::~IOpenGLPixelBufferObject() { DeleteThroughCache(GL_ARRAY_BUFFER, OpenGLName()); }

// Goes past the render states, which are used here only for array and index buffers. While this is
// bound, OpenGL reads the data pointer of a texture upload as an offset into the buffer, so it
// must be unbound before uploading from client memory.
void IOpenGLPixelBufferObject::Bind() { GetOpenGLDispatch().BindBuffer(GL_PIXEL_UNPACK_BUFFER, OpenGLName()); }

// Works out the bytes of one buffer and makes the first. 1000 triangles of 32-byte vertices take
// 1000 * 3 * 32 = 96000 bytes. Each early return leaves the lists empty, which the other methods
// read as a ring without buffers.
MappedBufferRing::MappedBufferRing(uint32_t target, int32_t element_size, int32_t capacity, int32_t primitive_type)
    : target_(target), element_size_(element_size), capacity_(capacity), primitive_type_(primitive_type) {
  elements_per_primitive_ = GetVerticesPerPrimitive(primitive_type);
  if (elements_per_primitive_ == 0) return;
  // The first factor is widened so the product is formed in 64 bits: 100 million triangles of
  // 32-byte vertices are 9.6 billion bytes, which would overflow 32 bits before the limit below
  // could catch it.
  const int64_t size = int64_t{capacity} * elements_per_primitive_ * element_size;
  // Sizes the element counts of Allocate cannot address are not worth a buffer.
  if (capacity <= 0 || element_size <= 0 || size > std::numeric_limits<int32_t>::max()) return;
  // These calls belong to direct state access and buffer storage, so an older context may have
  // them null.
  if (!AreOpenGLEntryPointsLoaded() || !glCreateBuffers || !glNamedBufferStorage || !glMapNamedBufferRange) return;
  buffer_size_ = size;
  names_.assign(kRingSize, 0);
  mappings_.assign(kRingSize, nullptr);
  fences_.assign(kRingSize, nullptr);
  // The others are made when the ring first moves on to them: the driver clears each new buffer, and most
  // rings never fill their first.
  if (!MakeBuffer(0)) {
    // Back to the empty state, so Allocate returns null and Bind does nothing, just as for refused
    // arguments.
    names_.clear();
    mappings_.clear();
    fences_.clear();
    buffer_size_ = 0;
  }
}

MappedBufferRing::~MappedBufferRing() {
  // Buffers that were not made have name 0 and are skipped. No unmap is needed, since deleting a
  // buffer ends its mapping.
  for (uint32_t name : names_) DeleteThroughCache(target_, name);
  for (void* fence : fences_) {
    if (fence) GetOpenGLDispatch().DeleteSync(fence);
  }
}

bool MappedBufferRing::MakeBuffer(int index) {
  // The persistent bit lets the GPU draw from the buffer while it stays mapped, and the coherent
  // bit makes writes visible to later commands without an explicit flush. OpenGL requires the
  // storage to be created with the same bits the mapping asks for.
  const GLbitfield map_flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  // Made without binding it: a buffer made in the middle of a frame must not change what the bound vertex
  // array reads its indices from.
  GLuint name = 0;
  glCreateBuffers(1, &name);
  glNamedBufferStorage(name, buffer_size_, nullptr, map_flags | GL_DYNAMIC_STORAGE_BIT);
  void* mapping = glMapNamedBufferRange(name, 0, buffer_size_, map_flags);
  if (!mapping) {
    // A buffer it cannot write is of no use to the ring.
    DeleteThroughCache(target_, name);
    // The slot keeps name 0, so the next switch to this index tries again.
    return false;
  }
  // Stored only once the mapping has worked, so a non-zero name in the list goes with a usable
  // mapping.
  names_[index] = name;
  mappings_[index] = mapping;
  return true;
}

void MappedBufferRing::BindName(uint32_t name) const { BindThroughCache(target_, name); }

uint32_t MappedBufferRing::GetBufferName(int index) const {
  return index >= 0 && index < static_cast<int>(names_.size()) ? names_[index] : 0;
}

const void* MappedBufferRing::GetMapping(int index) const {
  return index >= 0 && index < static_cast<int>(mappings_.size()) ? mappings_[index] : nullptr;
}

// True from the switch away from a buffer until the ring has waited for it on returning.
bool MappedBufferRing::HasFence(int index) const {
  return index >= 0 && index < static_cast<int>(fences_.size()) && fences_[index] != nullptr;
}

int MappedBufferRing::GetMadeBufferCount() const {
  return static_cast<int>(std::count_if(names_.begin(), names_.end(), [](uint32_t name) { return name != 0; }));
}

// Moves to the next buffer in turn. The position changes only at the end, so a refused switch
// leaves the ring on its full buffer and the next Allocate that needs room tries again.
bool MappedBufferRing::SwitchBuffers() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  const int next = (current_ + 1) % kRingSize;
  // The callers log a refused switch.
  if (!names_[next] && !MakeBuffer(next)) return false;
  // The fence covers every command issued so far, including draws that still read this buffer; a fence
  // left from a refused switch is older and replaced.
  if (fences_[current_]) gl.DeleteSync(fences_[current_]);
  fences_[current_] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // This fence was set when the ring last left that buffer; on the first visit there is none and
  // nothing to wait for.
  if (void* fence = fences_[next]) {
    // Without the flush the fence may never reach the GPU, and the wait could only time out.
    const uint32_t result = gl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
    // On a timeout or an error the fence is kept, because the GPU may still be reading the buffer
    // and the next attempt has to wait for it again.
    if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED) return false;
    gl.DeleteSync(fence);
    fences_[next] = nullptr;
  }
  used_ = 0;
  current_ = next;
  return true;
}

// Reserves count primitives in a row and returns where to write them, or null. The first_element
// result is in vertices or indices, not primitives or bytes, and is written only on success. The
// memory may still hold data from an earlier round.
void* MappedBufferRing::Allocate(int32_t* first_element, int32_t count, const char* class_name) {
  if (mappings_.empty() || !mappings_[current_] || !first_element) return nullptr;
  // More than a whole buffer holds would not fit after a switch either, so it is refused before
  // one is tried.
  if (count < 0 || count > capacity_) {
    LogPrintf(0, "[%s::Allocate] %d primitives do not fit in a buffer of %d.", class_name, count, capacity_);
    return nullptr;
  }
  // With a capacity of 100 and 90 used, 10 more fit, while 11 switch buffers and leave the last 10
  // places unused. The second test is for a count of 0 on a full buffer, which would otherwise get
  // a pointer just past the end.
  if (capacity_ - used_ < count || capacity_ - used_ <= 0) {
    if (!SwitchBuffers()) return nullptr;
  }
  *first_element = used_ * elements_per_primitive_;
  uint8_t* base = static_cast<uint8_t*>(mappings_[current_]);
  // Triangles of 32-byte vertices with 90 used start at vertex 270, which is byte 8640. The offset
  // is formed in 64 bits.
  void* answer = base + int64_t{used_} * elements_per_primitive_ * element_size_;
  used_ += count;
  return answer;
}

// Binds the buffer of the latest Allocate. An allocation that switches buffers changes what this
// binds, so bind after allocating and draw before allocating more.
void MappedBufferRing::Bind() const {
  if (mappings_.empty() || !mappings_[current_]) return;
  BindName(names_[current_]);
}

// Another API gives the ring a capacity of 0, which it refuses before making any OpenGL call.
IOpenGLPersistentlyMappedPrimitiveBuffer::IOpenGLPersistentlyMappedPrimitiveBuffer(int32_t element_size,
                                                                                   int32_t capacity,
                                                                                   int32_t primitive_type,
                                                                                   int32_t api, const char* file,
                                                                                   int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line),
      primitive_type_(primitive_type),
      ring_(GL_ARRAY_BUFFER, element_size, api == GRAPHICS_API_OPENGL ? capacity : 0, primitive_type) {}

// Reserves one primitive, not one vertex: for a triangle list the caller must fill three vertices.
void* IOpenGLPersistentlyMappedPrimitiveBuffer::Allocate(int32_t* first_vertex) {
  return ring_.Allocate(first_vertex, 1, "IOpenGLPersistentlyMappedPrimitiveBuffer");
}

void* IOpenGLPersistentlyMappedPrimitiveBuffer::Allocate(int32_t* first_vertex, int32_t primitive_count) {
  return ring_.Allocate(first_vertex, primitive_count, "IOpenGLPersistentlyMappedPrimitiveBuffer");
}

void IOpenGLPersistentlyMappedPrimitiveBuffer::Bind() { ring_.Bind(); }

IOpenGLPersistentlyMappedIndexBuffer::IOpenGLPersistentlyMappedIndexBuffer(int32_t element_size, int32_t capacity,
                                                                           int32_t primitive_type, int32_t api,
                                                                           const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line),
      primitive_type_(primitive_type),
      ring_(GL_ELEMENT_ARRAY_BUFFER, element_size, api == GRAPHICS_API_OPENGL ? capacity : 0, primitive_type) {}

// The first_index result counts indices; an indexed draw that takes a byte offset needs it
// multiplied by the index size.
void* IOpenGLPersistentlyMappedIndexBuffer::Allocate(int32_t* first_index, int32_t primitive_count) {
  return ring_.Allocate(first_index, primitive_count, "IOpenGLPersistentlyMappedIndexBuffer");
}

// The vertex array in use keeps this binding, so bind the vertex array first and the index buffer
// after it.
void IOpenGLPersistentlyMappedIndexBuffer::Bind() { ring_.Bind(); }

IOpenGLVertexDeclaration::IOpenGLVertexDeclaration(const VertexElement* elements, int32_t api)
    : IOpenGLResource(GPU_RESOURCE_VERTEX_DECLARATION, api, nullptr, 0) {
  for (const VertexElement* e = elements; e && e->stream != kVertexElementEndStream; ++e) {
    // Only streams 0 to 7 exist; an element of another stream would index past the strides.
    if (e->stream < 0 || e->stream >= kStreamCount) continue;
    // Strides are the plain sum of the element sizes, without padding: three floats and four bytes
    // in one stream give 12 + 4 = 16. The vertex data must be packed the same way.
    strides_[e->stream] += GetVertexElementSize(*e);
    elements_.push_back(*e);
  }
  // The copy gets its own end marker, so it can be walked in the same way as the caller's array,
  // even when that was null.
  VertexElement end;
  end.stream = kVertexElementEndStream;
  elements_.push_back(end);
}

int32_t IOpenGLVertexDeclaration::GetStride(int stream) const {
  return (stream >= 0 && stream < kStreamCount) ? strides_[stream] : 0;
}

// The declaration holds a reference to the buffer until another one, or null, is set for the
// stream. A stream out of range is ignored.
void IOpenGLVertexDeclaration::SetVertexBuffer(int stream, ObjectRef<IOpenGLResource> buffer) {
  if (stream >= 0 && stream < kStreamCount) stream_buffers_[stream] = std::move(buffer);
}

ObjectRef<IOpenGLResource> IOpenGLVertexDeclaration::GetVertexBuffer(int stream) const {
  return (stream >= 0 && stream < kStreamCount) ? stream_buffers_[stream] : nullptr;
}

void IOpenGLVertexDeclaration::SetAttributeLocation(int element, int32_t location) {
  if (element >= 0 && element < kStreamCount) attribute_locations_[element] = location;
}

// Out of range gives -1, the value OpenGL itself uses for an attribute that a program does not
// have.
int32_t IOpenGLVertexDeclaration::GetAttributeLocation(int element) const {
  return (element >= 0 && element < kStreamCount) ? attribute_locations_[element] : -1;
}

bool IOpenGLVertexDeclaration::IsAttributeEnabled(int location) const {
  return location >= 0 && location < kAttributeCount && attributes_enabled_[location] != 0;
}

// Only records the state; no driver call is made here, so the code that enables or disables the
// array has to keep the record in step.
void IOpenGLVertexDeclaration::SetAttributeEnabled(int location, bool enabled) {
  if (location >= 0 && location < kAttributeCount) attributes_enabled_[location] = enabled ? 1 : 0;
}

void IOpenGLVertexDeclaration::ClearAttributesEnabled() {
  for (int32_t& enabled : attributes_enabled_) enabled = 0;
}

// The target is only remembered: OpenGL ties a query name to a target when the query first begins,
// not when the name is generated.
IOpenGLQuery::IOpenGLQuery(int32_t target, int32_t api)
    : IOpenGLResource(GPU_RESOURCE_QUERY, api, nullptr, 0), target_(target) {
  if (CanCallOpenGL(api)) {
    GLuint name = 0;
    glGenQueries(1, &name);
    SetOpenGLID(name);
  }
}

IOpenGLQuery::~IOpenGLQuery() {
  const GLuint name = OpenGLName();
  if (name != 0) glDeleteQueries(1, &name);
}

}  // namespace qel
