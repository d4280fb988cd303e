/*
 * Routes OpenGL calls through a replaceable object: each method forwards its arguments to the GL
 * function of the same name, and a test can install another OpenGLDispatch in its place.
 * GetOpenGLDispatch returns the installed object, or the driver's when none is set. Functions
 * newer than OpenGL 1.1 are reached through pointers that GLEW fills in, so
 * InitializeOpenGLEntryPoints must succeed before the driver's methods call them. The installed
 * object and the loaded flag are atomics shared by all threads.
 */
#include "QelGraphics/OpenGLDispatch.h"

#include <GL/glew.h>

#include <atomic>
#include <mutex>

#include "QelCore/OutputDevice.h"

namespace qel {
namespace {

// Built on first use, which the language makes thread-safe, so it does not depend on the
// initialisation order of other globals.
OpenGLDispatch& DriverDispatch() {
  static OpenGLDispatch dispatch;
  return dispatch;
}

// Null stands for the driver's dispatch. The object is not owned here: whoever installs one must
// keep it alive until it is replaced and no thread still uses it.
std::atomic<OpenGLDispatch*> g_dispatch{nullptr};
std::atomic<bool> g_entry_points_loaded{false};

}  // namespace

void OpenGLDispatch::Enable(uint32_t capability) { glEnable(capability); }
void OpenGLDispatch::Disable(uint32_t capability) { glDisable(capability); }
void OpenGLDispatch::FrontFace(uint32_t mode) { glFrontFace(mode); }
void OpenGLDispatch::CullFace(uint32_t mode) { glCullFace(mode); }
void OpenGLDispatch::BlendEquation(uint32_t mode) { glBlendEquation(mode); }
void OpenGLDispatch::BlendEquationSeparate(uint32_t colour_mode, uint32_t alpha_mode) {
  glBlendEquationSeparate(colour_mode, alpha_mode);
}
// GLEW loads this pointer separately from the core function's, so one may be present without the
// other; the caller has to pick the one its context offers.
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
void OpenGLDispatch::VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, bool normalized, int32_t stride,
                                         const void* pointer) {
  // While a buffer is bound to GL_ARRAY_BUFFER, the pointer is a byte offset into that buffer, not
  // an address.
  glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}
void OpenGLDispatch::DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                                            int32_t base_vertex) {
  // Some GLEW headers declare the index pointer without const, and the cast compiles with either
  // form. With an element buffer bound it is a byte offset.
  glDrawElementsBaseVertex(mode, count, type, const_cast<void*>(indices), base_vertex);
}
void OpenGLDispatch::PixelStorei(uint32_t name, int32_t value) { glPixelStorei(name, value); }

OpenGLDispatch& GetOpenGLDispatch() {
  OpenGLDispatch* dispatch = g_dispatch.load(std::memory_order_acquire);
  return dispatch ? *dispatch : DriverDispatch();
}

// Never returns null: if nothing was installed, the caller gets the driver's dispatch, so passing
// the result back restores the earlier behaviour. Passing null also selects the driver.
OpenGLDispatch* SetOpenGLDispatchForTesting(OpenGLDispatch* dispatch) {
  OpenGLDispatch* previous = g_dispatch.exchange(dispatch, std::memory_order_acq_rel);
  return previous ? previous : &DriverDispatch();
}

bool InitializeOpenGLEntryPoints() {
  // Callers racing on the first call wait here; those that follow a success find the flag set and
  // do not run glewInit again.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (g_entry_points_loaded.load(std::memory_order_acquire)) return true;
  // With the experimental switch GLEW would call every extension present whose entry points load, and
  // Mesa hands out entry points for everything; the flags must say what the context lists.
  glewExperimental = GL_FALSE;
  // Needs a GL context current on the calling thread. On failure the flag stays false, so a later
  // call tries again.
  const GLenum result = glewInit();
  if (result != GLEW_OK) {
    LogPrintf(0, "[InitializeOpenGLEntryPoints] %s", reinterpret_cast<const char*>(glewGetErrorString(result)));
    return false;
  }
  // An error GLEW's own queries may have left is not the caller's.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Set only after the pointers are filled in; the release pairs with the acquire in
  // AreOpenGLEntryPointsLoaded, so a thread that reads true also sees them.
  g_entry_points_loaded.store(true, std::memory_order_release);
  return true;
}

// Takes no lock, so it can be asked often; it reports a past success and does not check that a
// context is current.
bool AreOpenGLEntryPointsLoaded() { return g_entry_points_loaded.load(std::memory_order_acquire); }

}  // namespace qel
