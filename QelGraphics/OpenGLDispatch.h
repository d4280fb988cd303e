#pragma once
// The OpenGL calls that the device and its render-state cache make, behind one replaceable table, so a
// test can count or record them while they still reach the driver. Every OpenGL entry point beyond 1.1
// is loaded once per process into the one shared table (GLX hands out the same entry points for every
// context), after the first context is current.
#include <cstdint>

namespace qel {

class OpenGLDispatch {
 public:
  virtual ~OpenGLDispatch() = default;

  virtual void Enable(uint32_t capability);
  virtual void Disable(uint32_t capability);
  virtual void FrontFace(uint32_t mode);
  virtual void CullFace(uint32_t mode);
  virtual void BlendEquation(uint32_t mode);
  virtual void BlendEquationSeparate(uint32_t colour_mode, uint32_t alpha_mode);
  virtual void BlendEquationSeparateEXT(uint32_t colour_mode, uint32_t alpha_mode);
  virtual void BlendFuncSeparate(uint32_t colour_source, uint32_t colour_destination, uint32_t alpha_source,
                                 uint32_t alpha_destination);
  virtual void ColorMask(bool red, bool green, bool blue, bool alpha);
  virtual void Viewport(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void Scissor(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void BindBuffer(uint32_t target, uint32_t buffer);
  virtual void DeleteBuffers(int32_t count, const uint32_t* buffers);
  virtual void ClearColor(float red, float green, float blue, float alpha);
  virtual void ClearDepth(double depth);
  virtual void ClearStencil(int32_t stencil);
  virtual void Clear(uint32_t mask);
  virtual void ActiveTexture(uint32_t unit);
  virtual void BindTexture(uint32_t target, uint32_t texture);
  virtual void BindFramebuffer(uint32_t target, uint32_t framebuffer);
  virtual void BindRenderbuffer(uint32_t target, uint32_t renderbuffer);
  virtual void DrawBuffer(uint32_t buffer);
  virtual void ReadBuffer(uint32_t buffer);
  virtual void BindVertexArray(uint32_t array);
  virtual void EnableVertexAttribArray(uint32_t index);
  virtual void DisableVertexAttribArray(uint32_t index);
  virtual void VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride,
                                   const void* pointer);
  virtual void DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                                      int32_t base_vertex);
  virtual void PixelStorei(uint32_t name, int32_t value);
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
