/*
 * Forwards OpenGL calls to the entry points GLEW has loaded and decides which dispatch object
 * callers get. InitializeOpenGLEntryPoints has to succeed first, with a context current on the
 * calling thread, because GLEW's function pointers for anything newer than OpenGL 1.1 are null
 * until then. Callers fetch an object with GetOpenGLDispatch and call its methods, which act on
 * the context current on their own thread. A test can put another object in place with
 * SetOpenGLDispatchForTesting. The installed object and the loaded flag are atomics shared by the
 * whole process.
 */
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

#include <GL/glew.h>

#include <atomic>
#include <mutex>

#include "QelCore/OutputDevice.h"

namespace qel {
namespace {

// Built on first use, so a caller running during static initialisation still gets a constructed
// object; C++ makes that first construction thread-safe.
OpenGLDispatch& DriverDispatch() {
  static OpenGLDispatch dispatch;
  return dispatch;
}

// Null stands for the driver's dispatch. The pointer does not own its object: whoever installs one
// keeps it alive until it is replaced and no thread still uses a reference to it.
std::atomic<OpenGLDispatch*> g_dispatch{nullptr};
// Goes from false to true once and is not reset here, so it speaks for the process and not for a
// particular context.
std::atomic<bool> g_entry_points_loaded{false};

}  // namespace

// The forwarders keep no state and do not check glGetError: a redundant call still reaches the
// driver, and an error stays in the context until the caller asks for it.
void OpenGLDispatch::Enable(uint32_t capability) { glEnable(capability); }
void OpenGLDispatch::Disable(uint32_t capability) { glDisable(capability); }
void OpenGLDispatch::FrontFace(uint32_t mode) { glFrontFace(mode); }
void OpenGLDispatch::CullFace(uint32_t mode) { glCullFace(mode); }
void OpenGLDispatch::BlendEquation(uint32_t mode) { glBlendEquation(mode); }
void OpenGLDispatch::BlendEquationSeparate(uint32_t colour_mode, uint32_t alpha_mode) {
  glBlendEquationSeparate(colour_mode, alpha_mode);
}
// GLEW loads the EXT function into a pointer of its own, so having the core version does not mean
// this one can be called, nor the reverse.
void OpenGLDispatch::BlendEquationSeparateEXT(uint32_t colour_mode, uint32_t alpha_mode) {
  glBlendEquationSeparateEXT(colour_mode, alpha_mode);
}
void OpenGLDispatch::BlendFuncSeparate(uint32_t colour_source, uint32_t colour_destination, uint32_t alpha_source,
                                       uint32_t alpha_destination) {
  glBlendFuncSeparate(colour_source, colour_destination, alpha_source, alpha_destination);
}
void OpenGLDispatch::ColorMask(bool red, bool green, bool blue, bool alpha) { glColorMask(red, green, blue, alpha); }
void OpenGLDispatch::Viewport(int32_t x, int32_t y, int32_t width, int32_t height) { glViewport(x, y, width, height); }
void OpenGLDispatch::Scissor(int32_t x, int32_t y, int32_t width, int32_t height) { glScissor(x, y, width, height); }
void OpenGLDispatch::BindBuffer(uint32_t target, uint32_t buffer) { glBindBuffer(target, buffer); }
void OpenGLDispatch::DeleteBuffers(int32_t count, const uint32_t* buffers) { glDeleteBuffers(count, buffers); }
void OpenGLDispatch::ClearColor(float red, float green, float blue, float alpha) {
  glClearColor(red, green, blue, alpha);
}
void OpenGLDispatch::ClearDepth(double depth) { glClearDepth(depth); }
void OpenGLDispatch::ClearStencil(int32_t stencil) { glClearStencil(stencil); }
void OpenGLDispatch::Clear(uint32_t mask) { glClear(mask); }
void OpenGLDispatch::ActiveTexture(uint32_t unit) { glActiveTexture(unit); }
void OpenGLDispatch::BindTexture(uint32_t target, uint32_t texture) { glBindTexture(target, texture); }
void OpenGLDispatch::BindFramebuffer(uint32_t target, uint32_t framebuffer) { glBindFramebuffer(target, framebuffer); }
void OpenGLDispatch::BindRenderbuffer(uint32_t target, uint32_t renderbuffer) {
  glBindRenderbuffer(target, renderbuffer);
}
void OpenGLDispatch::DrawBuffer(uint32_t buffer) { glDrawBuffer(buffer); }
void OpenGLDispatch::ReadBuffer(uint32_t buffer) { glReadBuffer(buffer); }
void OpenGLDispatch::BindVertexArray(uint32_t array) { glBindVertexArray(array); }
void OpenGLDispatch::EnableVertexAttribArray(uint32_t index) { glEnableVertexAttribArray(index); }
void OpenGLDispatch::DisableVertexAttribArray(uint32_t index) { glDisableVertexAttribArray(index); }
// With a buffer bound to GL_ARRAY_BUFFER, pointer is a byte offset into it: an attribute 12 bytes
// into the vertex passes the value 12. The buffer bound at this call is the one remembered, so
// bind it first.
void OpenGLDispatch::VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride,
                                         const void* pointer) {
  glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}
void OpenGLDispatch::DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                                            int32_t base_vertex) {
  // The cast lets the call compile where GLEW declares the parameter as a non-const pointer; the
  // draw only reads the indices. base_vertex is added to each index after it is fetched, so index
  // 5 with base 100 reads vertex 105.
  glDrawElementsBaseVertex(mode, count, type, const_cast<void*>(indices), base_vertex);
}
void OpenGLDispatch::PixelStorei(uint32_t name, int32_t value) { glPixelStorei(name, value); }

// Creates textures with their target already fixed, so the calls below that take a texture name
// work without binding it. They need OpenGL 4.5 or the direct state access extension.
void OpenGLDispatch::CreateTextures(uint32_t target, int32_t count, uint32_t* textures) {
  glCreateTextures(target, count, textures);
}
void OpenGLDispatch::DeleteTextures(int32_t count, const uint32_t* textures) { glDeleteTextures(count, textures); }
// The storage calls fix size, format and level count for good; a texture that must change size has
// to be deleted and created again.
void OpenGLDispatch::TextureStorage1D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width) {
  glTextureStorage1D(texture, levels, internal_format, width);
}
void OpenGLDispatch::TextureStorage2D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width,
                                      int32_t height) {
  glTextureStorage2D(texture, levels, internal_format, width, height);
}
void OpenGLDispatch::TextureStorage3D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width,
                                      int32_t height, int32_t depth) {
  glTextureStorage3D(texture, levels, internal_format, width, height, depth);
}
void OpenGLDispatch::TextureStorage2DMultisample(uint32_t texture, int32_t samples, uint32_t internal_format,
                                                 int32_t width, int32_t height, bool fixed_sample_locations) {
  glTextureStorage2DMultisample(texture, samples, internal_format, width, height, fixed_sample_locations);
}
void OpenGLDispatch::TextureParameteri(uint32_t texture, uint32_t name, int32_t value) {
  glTextureParameteri(texture, name, value);
}
void OpenGLDispatch::TextureParameterf(uint32_t texture, uint32_t name, float value) {
  glTextureParameterf(texture, name, value);
}
void OpenGLDispatch::TextureParameterfv(uint32_t texture, uint32_t name, const float* values) {
  glTextureParameterfv(texture, name, values);
}
void OpenGLDispatch::TextureSubImage1D(uint32_t texture, int32_t level, int32_t x, int32_t width, uint32_t format,
                                       uint32_t type, const void* pixels) {
  glTextureSubImage1D(texture, level, x, width, format, type, pixels);
}
// While a pixel unpack buffer is bound, pixels is a byte offset into that buffer instead of a
// client address. Row layout follows the values last set with PixelStorei.
void OpenGLDispatch::TextureSubImage2D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t width,
                                       int32_t height, uint32_t format, uint32_t type, const void* pixels) {
  glTextureSubImage2D(texture, level, x, y, width, height, format, type, pixels);
}
void OpenGLDispatch::TextureSubImage3D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z,
                                       int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                       const void* pixels) {
  glTextureSubImage3D(texture, level, x, y, z, width, height, depth, format, type, pixels);
}
// size is the byte count of whole blocks and must match the region: 8 by 8 texels in a format with
// 16-byte 4 by 4 blocks is 2 * 2 * 16 = 64.
void OpenGLDispatch::CompressedTextureSubImage2D(uint32_t texture, int32_t level, int32_t x, int32_t y,
                                                 int32_t width, int32_t height, uint32_t format, int32_t size,
                                                 const void* data) {
  glCompressedTextureSubImage2D(texture, level, x, y, width, height, format, size, data);
}
void OpenGLDispatch::CompressedTextureSubImage3D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z,
                                                 int32_t width, int32_t height, int32_t depth, uint32_t format,
                                                 int32_t size, const void* data) {
  glCompressedTextureSubImage3D(texture, level, x, y, z, width, height, depth, format, size, data);
}
// size is the room at pixels in bytes; OpenGL reports an error instead of writing past it. An 8 by
// 8 region of four-byte texels needs 256.
void OpenGLDispatch::GetTextureSubImage(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z,
                                        int32_t width, int32_t height, int32_t depth, uint32_t format, uint32_t type,
                                        int32_t size, void* pixels) {
  glGetTextureSubImage(texture, level, x, y, z, width, height, depth, format, type, size, pixels);
}
void OpenGLDispatch::GetCompressedTextureSubImage(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z,
                                                  int32_t width, int32_t height, int32_t depth, int32_t size,
                                                  void* data) {
  glGetCompressedTextureSubImage(texture, level, x, y, z, width, height, depth, size, data);
}
// Unlike the calls above, this one writes to the texture bound to target on the active unit, so
// ActiveTexture and BindTexture come first. The source is the current read framebuffer.
void OpenGLDispatch::CopyTexSubImage2D(uint32_t target, int32_t level, int32_t x_offset, int32_t y_offset, int32_t x,
                                       int32_t y, int32_t width, int32_t height) {
  glCopyTexSubImage2D(target, level, x_offset, y_offset, x, y, width, height);
}
void OpenGLDispatch::CopyTexSubImage3D(uint32_t target, int32_t level, int32_t x_offset, int32_t y_offset,
                                       int32_t z_offset, int32_t x, int32_t y, int32_t width, int32_t height) {
  glCopyTexSubImage3D(target, level, x_offset, y_offset, z_offset, x, y, width, height);
}
void OpenGLDispatch::CreateSamplers(int32_t count, uint32_t* samplers) { glCreateSamplers(count, samplers); }
void OpenGLDispatch::DeleteSamplers(int32_t count, const uint32_t* samplers) { glDeleteSamplers(count, samplers); }
// count is the capacity of values in integers, not the number of results the driver has.
void OpenGLDispatch::GetInternalformativ(uint32_t target, uint32_t internal_format, uint32_t name, int32_t count,
                                         int32_t* values) {
  glGetInternalformativ(target, internal_format, name, count, values);
}

// The GLsync handle travels as a plain pointer, null on failure. The caller ends its life with
// DeleteSync.
void* OpenGLDispatch::FenceSync(uint32_t condition, uint32_t flags) { return glFenceSync(condition, flags); }
// sync must come from FenceSync for the cast back to hold. The timeout is in nanoseconds, so
// 1000000 waits up to a millisecond and 0 only polls; the result tells a timeout from a failure.
uint32_t OpenGLDispatch::ClientWaitSync(void* sync, uint32_t flags, uint64_t timeout_ns) {
  return glClientWaitSync(static_cast<GLsync>(sync), flags, timeout_ns);
}
void OpenGLDispatch::DeleteSync(void* sync) { glDeleteSync(static_cast<GLsync>(sync)); }
// Goes straight to the driver and does not itself update the current-program cache that shader
// programs keep per thread.
void OpenGLDispatch::UseProgram(uint32_t program) { glUseProgram(program); }
void OpenGLDispatch::FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texture_target,
                                          uint32_t texture, int32_t level) {
  glFramebufferTexture2D(target, attachment, texture_target, texture, level);
}
void OpenGLDispatch::DrawBuffers(int32_t count, const uint32_t* buffers) { glDrawBuffers(count, buffers); }

void OpenGLDispatch::GetIntegerv(uint32_t name, int32_t* values) { glGetIntegerv(name, values); }
void OpenGLDispatch::GetIntegeri_v(uint32_t name, uint32_t index, int32_t* values) {
  glGetIntegeri_v(name, index, values);
}
void OpenGLDispatch::GenBuffers(int32_t count, uint32_t* buffers) { glGenBuffers(count, buffers); }
// OpenGL's size and offset types are as wide as a pointer, so in a 32-bit build the 64-bit values
// here and below must stay under 2^31.
void OpenGLDispatch::BufferData(uint32_t target, int64_t size, const void* data, uint32_t usage) {
  glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
}
void OpenGLDispatch::BufferSubData(uint32_t target, int64_t offset, int64_t size, const void* data) {
  glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
}
void OpenGLDispatch::BufferStorage(uint32_t target, int64_t size, const void* data, uint32_t flags) {
  glBufferStorage(target, static_cast<GLsizeiptr>(size), data, flags);
}
// Null when the mapping fails, so check before writing. offset counts from the start of the
// buffer.
void* OpenGLDispatch::MapBufferRange(uint32_t target, int64_t offset, int64_t length, uint32_t access) {
  return glMapBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length), access);
}
// offset counts from the start of the mapped range, not of the buffer: with a mapping that begins
// at byte 256, data written at buffer byte 320 is flushed with offset 64.
void OpenGLDispatch::FlushMappedBufferRange(uint32_t target, int64_t offset, int64_t length) {
  glFlushMappedBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(length));
}
// offset must be a multiple of the driver's alignment for an indexed target such as uniform
// buffers: where that is 256, 512 is accepted and 300 is an error.
void OpenGLDispatch::BindBufferRange(uint32_t target, uint32_t index, uint32_t buffer, int64_t offset,
                                     int64_t size) {
  glBindBufferRange(target, index, buffer, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
}
void OpenGLDispatch::MemoryBarrier(uint32_t barriers) { glMemoryBarrier(barriers); }
void OpenGLDispatch::DrawArrays(uint32_t mode, int32_t first, int32_t count) { glDrawArrays(mode, first, count); }
void OpenGLDispatch::DispatchCompute(uint32_t groups_x, uint32_t groups_y, uint32_t groups_z) {
  glDispatchCompute(groups_x, groups_y, groups_z);
}
void OpenGLDispatch::DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) {
  glDrawArraysInstanced(mode, first, count, instances);
}
// Sets the uniform of the program current at the call, so UseProgram comes first. OpenGL ignores
// location -1.
void OpenGLDispatch::Uniform1i(int32_t location, int32_t value) { glUniform1i(location, value); }
// Gives GL_INVALID_INDEX when the linked program has no active block of that name, which includes
// a block the compiler dropped as unused; test for it before UniformBlockBinding.
uint32_t OpenGLDispatch::GetUniformBlockIndex(uint32_t program, const char* name) {
  return glGetUniformBlockIndex(program, name);
}
// binding is the index that BindBufferRange takes for the buffer. The setting belongs to the
// program and is lost when it is linked again.
void OpenGLDispatch::UniformBlockBinding(uint32_t program, uint32_t index, uint32_t binding) {
  glUniformBlockBinding(program, index, binding);
}

// The acquire load pairs with the exchange in SetOpenGLDispatchForTesting, so a thread that sees a
// new object also sees it fully built. A reference kept across a swap goes on using the old
// object.
OpenGLDispatch& GetOpenGLDispatch() {
  OpenGLDispatch* dispatch = g_dispatch.load(std::memory_order_acquire);
  return dispatch ? *dispatch : DriverDispatch();
}

// Null puts the driver's dispatch back. The result is never null: with no object installed it is
// the driver's own, so passing it back later restores the earlier behaviour.
OpenGLDispatch* SetOpenGLDispatchForTesting(OpenGLDispatch* dispatch) {
  OpenGLDispatch* previous = g_dispatch.exchange(dispatch, std::memory_order_acq_rel);
  return previous ? previous : &DriverDispatch();
}

bool InitializeOpenGLEntryPoints() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // Tested under the lock, so of two threads starting together one runs glewInit, which writes
  // process-wide pointers, and the other finds it done. Later calls, also from another context,
  // return true without loading again.
  if (g_entry_points_loaded.load(std::memory_order_acquire)) return true;
  // With the experimental switch GLEW would call every extension present whose entry points load, and
  // Mesa hands out entry points for everything; the flags must say what the context lists.
  glewExperimental = GL_FALSE;
  const GLenum result = glewInit();
  if (result != GLEW_OK) {
    LogPrintf(0, "[InitializeOpenGLEntryPoints] %s", reinterpret_cast<const char*>(glewGetErrorString(result)));
    // The flag stays false, so a later call, say once a context is current, tries again.
    return false;
  }
  // An error GLEW's own queries may have left is not the caller's.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Set last: a thread that reads true, even without taking the lock, also sees the pointers GLEW
  // stored.
  g_entry_points_loaded.store(true, std::memory_order_release);
  return true;
}

// Takes no lock, and stays false while another thread is still loading.
bool AreOpenGLEntryPointsLoaded() { return g_entry_points_loaded.load(std::memory_order_acquire); }

}  // namespace qel
