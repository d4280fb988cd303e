/*
 * Builds the vertex array, buffers, vertex declaration and query on top of IOpenGLResource. Only
 * the vertex array calls OpenGL here: its constructor generates a name, Bind and Unbind go through
 * the dispatch, and the destructor deletes the name. The buffers and the query keep their creation
 * values. A vertex declaration copies its element list and derives strides from it, then holds
 * per-stream buffers, attribute locations and enable flags, with every index checked before it
 * reaches a fixed-size array.
 */
#include "QelGraphics/IOpenGLBuffer.h"

#include <GL/glew.h>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/GpuDeviceOpenGL.h"
#include "QelGraphics/GpuRenderStates.h"
#include "QelGraphics/OpenGLDispatch.h"

namespace qel {

// Three GL_FLOAT components give 12 bytes, four GL_UNSIGNED_BYTE give 4. Packed types fall to the
// default and count as 0.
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

IOpenGLVertexArray::IOpenGLVertexArray(int32_t api, const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_VERTEX_ARRAY, api, file, line) {
  switch (api) {
    case GRAPHICS_API_OPENGL:
      // A context older than 3.0 has no vertex arrays; the device then has none.
      if (AreOpenGLEntryPointsLoaded() && glGenVertexArrays) {
        // Stays 0 if generation fails, and 0 is what Bind and the destructor treat as no array.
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

// Deleting needs the OpenGL context that owns the name to be current. The zero test also keeps
// objects of other interfaces from calling an entry point that may not be loaded.
IOpenGLVertexArray::~IOpenGLVertexArray() {
  const GLuint name = OpenGLName();
  if (name != 0) glDeleteVertexArrays(1, &name);
}

void IOpenGLVertexArray::Bind() {
  const uint32_t name = OpenGLName();
  if (name == 0) return;
  GetOpenGLDispatch().BindVertexArray(name);
  // OpenGL keeps the element array buffer binding inside the vertex array, so a cached value from
  // the previous array could make a needed bind look redundant. Without a current device or render
  // states there is no cache to drop.
  if (GpuDeviceOpenGL* device = GetCurrentOpenGLDevice()) {
    if (GpuRSOpenGL* states = device->GetRenderStatesOpenGL()) {
      states->ForgetArrayBuffer();
      states->ForgetElementArrayBuffer();
    }
  }
}

void IOpenGLVertexArray::Unbind() { GetOpenGLDispatch().BindVertexArray(0); }

IOpenGLVertexBuffer::IOpenGLVertexBuffer(GpuDevice*, int32_t size, int32_t usage, int32_t api, const char* file,
                                         int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line), size_(size), usage_(usage) {}

IOpenGLIndexBuffer::IOpenGLIndexBuffer(int32_t size, int32_t usage, int32_t index_format, int32_t api,
                                       const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_INDEX_BUFFER, api, file, line),
      size_(size),
      index_format_(index_format),
      usage_(usage) {}

// Shares its resource type with the vertex buffer, so the type value alone does not tell the two
// apart.
IOpenGLPixelBufferObject::IOpenGLPixelBufferObject(int32_t size, int32_t usage, int32_t api, const char* file,
                                                   int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line), size_(size), usage_(usage) {}

IOpenGLPersistentlyMappedPrimitiveBuffer::IOpenGLPersistentlyMappedPrimitiveBuffer(int32_t element_size,
                                                                                   int32_t capacity,
                                                                                   int32_t primitive_type,
                                                                                   int32_t api, const char* file,
                                                                                   int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line),
      element_size_(element_size),
      capacity_(capacity),
      primitive_type_(primitive_type) {}

void IOpenGLPersistentlyMappedPrimitiveBuffer::Bind() {}

IOpenGLPersistentlyMappedIndexBuffer::IOpenGLPersistentlyMappedIndexBuffer(int32_t element_size, int32_t capacity,
                                                                           int32_t primitive_type, int32_t api,
                                                                           const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_BUFFER, api, file, line),
      element_size_(element_size),
      capacity_(capacity),
      primitive_type_(primitive_type) {}

void IOpenGLPersistentlyMappedIndexBuffer::Bind() {}

IOpenGLVertexDeclaration::IOpenGLVertexDeclaration(const VertexElement* elements, int32_t api)
    : IOpenGLResource(GPU_RESOURCE_VERTEX_DECLARATION, api, nullptr, 0) {
  // A null list yields just the end element. Any other list must contain an element of stream 255,
  // as nothing else stops the loop.
  for (const VertexElement* e = elements; e && e->stream != kVertexElementEndStream; ++e) {
    // Only streams 0 to 7 exist; an element of another stream would index past the strides.
    if (e->stream < 0 || e->stream >= kStreamCount) continue;
    // Strides assume tightly packed elements: three floats and four unsigned bytes on stream 0 add
    // up to 12 + 4 = 16. The element's own offset and stride are not consulted. A type of unknown
    // size adds 0 but is still copied.
    strides_[e->stream] += GetVertexElementSize(*e);
    elements_.push_back(*e);
  }
  // Appended in every case, so GetElements is never empty and its data can be walked by the same
  // end test as the input.
  VertexElement end;
  end.stream = kVertexElementEndStream;
  elements_.push_back(end);
}

int32_t IOpenGLVertexDeclaration::GetStride(int stream) const {
  return (stream >= 0 && stream < kStreamCount) ? strides_[stream] : 0;
}

void IOpenGLVertexDeclaration::SetVertexBuffer(int stream, ObjectRef<IOpenGLResource> buffer) {
  if (stream >= 0 && stream < kStreamCount) stream_buffers_[stream] = std::move(buffer);
}

// Null means either an empty stream or an index outside 0 to 7.
ObjectRef<IOpenGLResource> IOpenGLVertexDeclaration::GetVertexBuffer(int stream) const {
  return (stream >= 0 && stream < kStreamCount) ? stream_buffers_[stream] : nullptr;
}

void IOpenGLVertexDeclaration::SetAttributeLocation(int element, int32_t location) {
  if (element >= 0 && element < kStreamCount) attribute_locations_[element] = location;
}

int32_t IOpenGLVertexDeclaration::GetAttributeLocation(int element) const {
  return (element >= 0 && element < kStreamCount) ? attribute_locations_[element] : -1;
}

// Locations outside 0 to 15 answer false, and SetAttributeEnabled ignores them.
bool IOpenGLVertexDeclaration::IsAttributeEnabled(int location) const {
  return location >= 0 && location < kAttributeCount && attributes_enabled_[location] != 0;
}

void IOpenGLVertexDeclaration::SetAttributeEnabled(int location, bool enabled) {
  if (location >= 0 && location < kAttributeCount) attributes_enabled_[location] = enabled ? 1 : 0;
}

void IOpenGLVertexDeclaration::ClearAttributesEnabled() {
  for (int32_t& enabled : attributes_enabled_) enabled = 0;
}

IOpenGLQuery::IOpenGLQuery(int32_t target, int32_t api)
    : IOpenGLResource(GPU_RESOURCE_QUERY, api, nullptr, 0), target_(target) {}

}  // namespace qel
