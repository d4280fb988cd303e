/*
 * Mirrors OpenGL calls as virtual methods that take fixed-width integers, bool and untyped
 * pointers instead of GL types, so an including file needs no OpenGL header. Callers fetch the
 * table with GetOpenGLDispatch and call through the reference; code that fetches it again for each
 * use picks up a table swapped in by SetOpenGLDispatchForTesting. InitializeOpenGLEntryPoints has
 * to succeed before calls beyond 1.1 go out. No method takes a context, so each acts on the one
 * current on the calling thread.
 */
#pragma once
// The OpenGL calls that the device and its render-state cache make, behind one replaceable table, so a
// test can count or record them while they still reach the driver. Every OpenGL entry point beyond 1.1
// is loaded once per process into the one shared table (GLX hands out the same entry points for every
// context), after the first context is current.
#include <cstdint>

namespace qel {

// The methods are virtual but not pure: a recording table overrides just the calls it watches,
// forwards them to the base method and inherits the rest. A method added here needs a base body
// too, or the program fails to link.
class OpenGLDispatch {
 public:
  // Tables are handed round as base pointers, so deleting a derived one through such a pointer
  // needs this to be virtual.
  virtual ~OpenGLDispatch() = default;

  virtual void Enable(uint32_t capability);
  virtual void Disable(uint32_t capability);
  virtual void FrontFace(uint32_t mode);
  virtual void CullFace(uint32_t mode);
  virtual void BlendEquation(uint32_t mode);
  virtual void BlendEquationSeparate(uint32_t colour_mode, uint32_t alpha_mode);
  // Sets the same state as the core call above under its extension name, so anything that tracks
  // the blend equation has to watch both.
  virtual void BlendEquationSeparateEXT(uint32_t colour_mode, uint32_t alpha_mode);
  virtual void BlendFuncSeparate(uint32_t colour_source, uint32_t colour_destination, uint32_t alpha_source,
                                 uint32_t alpha_destination);
  virtual void ColorMask(bool red, bool green, bool blue, bool alpha);
  // OpenGL counts rows upwards from the lower left corner. In a target 600 high, a box 100 high
  // whose top lies 50 below the upper edge has y = 600 - 50 - 100 = 450; the scissor box counts
  // the same way.
  virtual void Viewport(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void Scissor(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void BindBuffer(uint32_t target, uint32_t buffer);
  // Deleting a bound buffer resets that binding to 0 in the current context. A cache that kept the
  // old name would skip a needed bind once the driver hands the same name out again.
  virtual void DeleteBuffers(int32_t count, const uint32_t* buffers);
  virtual void ClearColor(float red, float green, float blue, float alpha);
  virtual void ClearDepth(double depth);
  virtual void ClearStencil(int32_t stencil);
  // The colour mask and, when enabled, the scissor test limit a clear too, so both must be set as
  // wanted beforehand.
  virtual void Clear(uint32_t mask);
  // Takes GL_TEXTURE0 + n, not the bare n. Later BindTexture calls act on this unit.
  virtual void ActiveTexture(uint32_t unit);
  virtual void BindTexture(uint32_t target, uint32_t texture);
  virtual void BindFramebuffer(uint32_t target, uint32_t framebuffer);
  virtual void BindRenderbuffer(uint32_t target, uint32_t renderbuffer);
  virtual void DrawBuffer(uint32_t buffer);
  virtual void ReadBuffer(uint32_t buffer);
  // The element buffer binding belongs to the vertex array, so switching arrays also changes which
  // index buffer is bound.
  virtual void BindVertexArray(uint32_t array);
  virtual void EnableVertexAttribArray(uint32_t index);
  virtual void DisableVertexAttribArray(uint32_t index);
  // With a buffer bound to GL_ARRAY_BUFFER, the pointer is a byte offset into it, and that buffer
  // is captured at this call, not at the draw. A stride of 0 means tightly packed.
  virtual void VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride,
                                   const void* pointer);
  // The base is added to each index after it is read: index 3 with a base of 100 fetches vertex
  // 103.
  virtual void DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                                      int32_t base_vertex);
  virtual void PixelStorei(uint32_t name, int32_t value);

  // Textures.
  virtual void CreateTextures(uint32_t target, int32_t count, uint32_t* textures);
  virtual void DeleteTextures(int32_t count, const uint32_t* textures);
  virtual void TextureStorage1D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width);
  // Storage made this way is immutable, so a new size or format needs a new texture. The level
  // count is bounded by the larger side: 256 by 64 allows at most 9.
  virtual void TextureStorage2D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width,
                                int32_t height);
  virtual void TextureStorage3D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width,
                                int32_t height, int32_t depth);
  virtual void TextureStorage2DMultisample(uint32_t texture, int32_t samples, uint32_t internal_format, int32_t width,
                                           int32_t height, bool fixed_sample_locations);
  virtual void TextureParameteri(uint32_t texture, uint32_t name, int32_t value);
  virtual void TextureParameterf(uint32_t texture, uint32_t name, float value);
  virtual void TextureParameterfv(uint32_t texture, uint32_t name, const float* values);
  virtual void TextureSubImage1D(uint32_t texture, int32_t level, int32_t x, int32_t width, uint32_t format,
                                 uint32_t type, const void* pixels);
  virtual void TextureSubImage2D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t format, uint32_t type, const void* pixels);
  virtual void TextureSubImage3D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                                 int32_t height, int32_t depth, uint32_t format, uint32_t type, const void* pixels);
  // The size must match the blocks covered exactly: 16 by 16 pixels in a format with 8 bytes per 4
  // by 4 block is 16 blocks, 128 bytes.
  virtual void CompressedTextureSubImage2D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t width,
                                           int32_t height, uint32_t format, int32_t size, const void* data);
  virtual void CompressedTextureSubImage3D(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z,
                                           int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t size,
                                           const void* data);
  // The size is the capacity of the destination in bytes; the driver raises an error instead of
  // writing past it.
  virtual void GetTextureSubImage(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                                  int32_t height, int32_t depth, uint32_t format, uint32_t type, int32_t size,
                                  void* pixels);
  virtual void GetCompressedTextureSubImage(uint32_t texture, int32_t level, int32_t x, int32_t y, int32_t z,
                                            int32_t width, int32_t height, int32_t depth, int32_t size, void* data);
  // Reads from the current read frame buffer and writes to the texture bound on the active unit,
  // so both bindings must be right first, unlike the calls above that name their texture.
  virtual void CopyTexSubImage2D(uint32_t target, int32_t level, int32_t x_offset, int32_t y_offset, int32_t x,
                                 int32_t y, int32_t width, int32_t height);
  virtual void CopyTexSubImage3D(uint32_t target, int32_t level, int32_t x_offset, int32_t y_offset, int32_t z_offset,
                                 int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void CreateSamplers(int32_t count, uint32_t* samplers);
  virtual void DeleteSamplers(int32_t count, const uint32_t* samplers);
  virtual void GetInternalformativ(uint32_t target, uint32_t internal_format, uint32_t name, int32_t count,
                                   int32_t* values);

  // Buffers, programs and frame buffers. A sync object travels as an untyped pointer.
  virtual void* FenceSync(uint32_t condition, uint32_t flags);
  virtual uint32_t ClientWaitSync(void* sync, uint32_t flags, uint64_t timeout_ns);
  virtual void DeleteSync(void* sync);
  virtual void UseProgram(uint32_t program);
  virtual void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture,
                                    int32_t level);
  virtual void DrawBuffers(int32_t count, const uint32_t* buffers);

  // The graphics engine's buffer rings and quad renderers.
  virtual void GetIntegerv(uint32_t name, int32_t* values);
  virtual void GetIntegeri_v(uint32_t name, uint32_t index, int32_t* values);
  virtual void GenBuffers(int32_t count, uint32_t* buffers);
  virtual void BufferData(uint32_t target, int64_t size, const void* data, uint32_t usage);
  virtual void BufferSubData(uint32_t target, int64_t offset, int64_t size, const void* data);
  // Unlike BufferData, this fixes the store for good: it can't be given a new size later, and
  // mapping is allowed only as the flags permit.
  virtual void BufferStorage(uint32_t target, int64_t size, const void* data, uint32_t flags);
  virtual void* MapBufferRange(uint32_t target, int64_t offset, int64_t length, uint32_t access);
  // The offset counts from the start of the mapped range, not of the buffer. With a map starting
  // at 256, flushing buffer bytes 300 to 363 takes offset 44 and length 64.
  virtual void FlushMappedBufferRange(uint32_t target, int64_t offset, int64_t length);
  // Uniform buffer offsets must be multiples of the driver's alignment. If that is 256, a block
  // after one of 300 bytes starts at 512.
  virtual void BindBufferRange(uint32_t target, uint32_t index, uint32_t buffer, int64_t offset, int64_t size);
  virtual void MemoryBarrier(uint32_t barriers);
  virtual void DrawArrays(uint32_t mode, int32_t first, int32_t count);
  virtual void DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances);
  // The canvas's compute passes.
  virtual void DispatchCompute(uint32_t groups_x, uint32_t groups_y, uint32_t groups_z);
  // Acts on the program in use. For a sampler the value is the bare unit number n, not GL_TEXTURE0
  // + n.
  virtual void Uniform1i(int32_t location, int32_t value);
  virtual uint32_t GetUniformBlockIndex(uint32_t program, const char* name);
  // Ties a block of the program to a binding point, the same number that BindBufferRange takes as
  // its index.
  virtual void UniformBlockBinding(uint32_t program, uint32_t index, uint32_t binding);
};

// The table in use: the driver's, unless a test has put its own in place.
OpenGLDispatch& GetOpenGLDispatch();
// Puts a table in place (null restores the driver's); answers the one it replaces. Not for use while
// other threads draw.
OpenGLDispatch* SetOpenGLDispatchForTesting(OpenGLDispatch* dispatch);

// Loads the process's OpenGL entry points; needs a current context the first time. Answers whether
// they are loaded.
bool InitializeOpenGLEntryPoints();
bool AreOpenGLEntryPointsLoaded();

}  // namespace qel
