/*
 * Sets up and tears down the OpenGL engine and carries out the quads the drawing front end hands
 * it. Create checks the context version before the constructor makes the stream buffer and uniform
 * rings and registers the engine with the front end. From then on a quad call goes to the matching
 * getter, which makes its renderer if needed, and on to that renderer's Render. The stream buffer
 * is shared by handing out consecutive ranges, and the last refused version is kept for the whole
 * process.
 */
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>

#include "QelCore/OutputDevice.h"
#include "QelCore/SourceSites.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/OpenGL/ShaderGaussianBlur.h"
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"
#include "QelGraphics/Engine/OpenGL/ShaderQuad.h"

namespace qel {
namespace {

// Units are numbered from GL_TEXTURE0, so GL_TEXTURE0 to GL_TEXTURE0 + 31 pass IsTextureUnit.
constexpr uint32_t kTextureUnitCount = 32;
// Growth stops here: the users reserve a few hundred bytes each, once.
constexpr int64_t kMaxStreamBufferSize = int64_t{1} << 20;

bool IsTextureUnit(uint32_t unit) { return unit >= GL_TEXTURE0 && unit < GL_TEXTURE0 + kTextureUnitCount; }

// The targets glBindTexture takes; any other value would raise an OpenGL error instead of
// unbinding something.
bool IsTextureTarget(uint32_t target) {
  switch (target) {
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_RECTANGLE:
    case GL_TEXTURE_1D_ARRAY:
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
    case GL_TEXTURE_2D_MULTISAMPLE:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    case GL_TEXTURE_BUFFER: return true;
    default: return false;
  }
}

}  // namespace

namespace {

// Major and minor version in one value, -1 while no context was refused.
std::atomic<int64_t> last_refused_version{-1};

}  // namespace

bool GraphicsEngineOpenGL::GetLastRefusedVersion(int32_t* major, int32_t* minor) {
  // One atomic load brings both numbers, so a reader cannot pair the major version of one refusal
  // with the minor version of another.
  const int64_t version = last_refused_version.load();
  // On false the two outputs are left untouched.
  if (version < 0) return false;
  *major = static_cast<int32_t>(version >> 32);
  *minor = static_cast<int32_t>(version & 0xffffffff);
  return true;
}

bool GraphicsEngineOpenGL::IsContextSupported(const GpuDeviceOpenGL& device) {
  const int32_t major = device.GetOpenGLMajorVersion();
  const int32_t minor = device.GetOpenGLMinorVersion();
  // The minor version counts only when the major one is equal: 4.4 fails, 4.5 passes, and 5.0
  // passes by the first comparison.
  return device.HasContext() && (major > kRequiredMajor || (major == kRequiredMajor && minor >= kRequiredMinor));
}

std::unique_ptr<GraphicsEngineOpenGL> GraphicsEngineOpenGL::Create(GraphicsDisplay* display, GpuDeviceOpenGL* device) {
  // The constructor dereferences the device and does not look at the version, so both checks have
  // to come before it.
  if (!device) return nullptr;
  if (!IsContextSupported(*device)) {
    LogPrintf(0, "[GraphicsEngineOpenGL::Create] OpenGL %d.%d is needed; the context gives %d.%d.", kRequiredMajor,
              kRequiredMinor, device->GetOpenGLMajorVersion(), device->GetOpenGLMinorVersion());
    // The major version goes in the upper 32 bits and the minor in the lower: 3.3 is stored as (3
    // << 32) | 3. The cast to uint32_t keeps the minor number's sign from spreading into the upper
    // half.
    last_refused_version.store((int64_t(device->GetOpenGLMajorVersion()) << 32) |
                               uint32_t(device->GetOpenGLMinorVersion()));
    return nullptr;
  }
  return std::make_unique<GraphicsEngineOpenGL>(display, device);
}

GraphicsEngineOpenGL::GraphicsEngineOpenGL(GraphicsDisplay* display, GpuDeviceOpenGL* device)
    : GraphicsEngine(display, device, GRAPHICS_API_OPENGL), device_opengl_(device) {
  EnableScissoring(true);
  const int32_t width = GetWindowWidth();
  const int32_t height = GetWindowHeight();
  SetViewport(0, 0, width, height);
  if (width >= 0 && height >= 0) SetScissor(0, 0, width, height);

  stream_buffer_ = device_opengl_->CreateVertexBuffer(kStreamBufferSize, GL_DYNAMIC_DRAW);
  // Without a usable buffer the size stays 0, and ReserveStreamRange then answers -1 for every
  // request; the engine itself is still built.
  if (stream_buffer_ && stream_buffer_->GetOpenGLID() != 0) stream_size_ = kStreamBufferSize;

  vertex_uniforms_ = std::make_unique<UniformBufferRing>();
  pixel_uniforms_ = std::make_unique<UniformBufferRing>();

  // Registering comes last, when the uniform rings and the stream buffer that the draws rely on
  // have been set up.
  EngineRenderers renderers;
  renderers.opengl = this;
  SetRenderers(renderers);
}

GraphicsEngineOpenGL::~GraphicsEngineOpenGL() {
  // The front end lets go of this engine first, so it holds no pointer to renderers that are being
  // taken down.
  SetRenderers(EngineRenderers());
  // The triangles draw with the textured quads' programs.
  triangle_tex_.reset();
  grid_.reset();
  quad_color_.reset();
  quad_heatmap_.reset();
  quad_color_srgb_.reset();
  quad_tex_.reset();
  quad_mod_tex_alpha_.reset();
  line_color_.reset();
  blur_horizontal_.reset();
  blur_vertical_.reset();
  // Assigning an empty EngineProgram drops the reference to the program and puts its locations
  // back to -1. Doing it here releases the programs ahead of the rings and the stream buffer.
  vertex_color_program_ = EngineProgram();
  for (EngineProgram& program : layer_blend_programs_) program = EngineProgram();
  vertex_uniforms_.reset();
  pixel_uniforms_.reset();
  stream_buffer_.Release();
}

// ---- Renderers ----

namespace {

// The arguments are used only while the slot is empty; later calls ignore them and return the same
// object. The slot keeps ownership, so the reference is good only until the slot is reset.
template <class Renderer, class... Arguments>
Renderer& MadeOnFirstUse(std::unique_ptr<Renderer>& slot, Arguments&... arguments) {
  if (!slot) slot = std::make_unique<Renderer>(arguments...);
  return *slot;
}

}  // namespace

ShaderQuadColor& GraphicsEngineOpenGL::GetShaderQuadColor() { return MadeOnFirstUse(quad_color_, *this); }
ShaderQuadColorSRGB& GraphicsEngineOpenGL::GetShaderQuadColorSRGB() {
  return MadeOnFirstUse(quad_color_srgb_, *this);
}
ShaderQuadColorHeatmap& GraphicsEngineOpenGL::GetShaderQuadColorHeatmap() {
  return MadeOnFirstUse(quad_heatmap_, *this);
}
ShaderQuadTex& GraphicsEngineOpenGL::GetShaderQuadTex() { return MadeOnFirstUse(quad_tex_, *this); }
ShaderQuadColorModTexAlpha& GraphicsEngineOpenGL::GetShaderQuadColorModTexAlpha() {
  return MadeOnFirstUse(quad_mod_tex_alpha_, *this);
}
ShaderLineColor& GraphicsEngineOpenGL::GetShaderLineColor() { return MadeOnFirstUse(line_color_, *this); }
ShaderQuadGaussianBlurHorizontal& GraphicsEngineOpenGL::GetShaderQuadGaussianBlurHorizontal() {
  return MadeOnFirstUse(blur_horizontal_, *this);
}
ShaderQuadGaussianBlurVertical& GraphicsEngineOpenGL::GetShaderQuadGaussianBlurVertical() {
  return MadeOnFirstUse(blur_vertical_, *this);
}
ShaderTriangleTex& GraphicsEngineOpenGL::GetShaderTriangleTex() {
  // The textured quads are made first because the triangle renderer is built on a reference to
  // them. On a fresh engine this one call therefore raises GetRendererCount from 0 to 2.
  ShaderQuadTex& quads = GetShaderQuadTex();
  return MadeOnFirstUse(triangle_tex_, *this, quads);
}
ShaderRenderGrid& GraphicsEngineOpenGL::GetShaderRenderGrid() { return MadeOnFirstUse(grid_, *this); }

// Counts the filled slots. A new renderer needs an entry in this array as well as its own slot and
// getter; the uniform rings and the stream programs are not counted.
int32_t GraphicsEngineOpenGL::GetRendererCount() const {
  const bool made[] = {quad_color_ != nullptr,      quad_color_srgb_ != nullptr,    quad_heatmap_ != nullptr,
                       quad_tex_ != nullptr,        quad_mod_tex_alpha_ != nullptr, line_color_ != nullptr,
                       blur_horizontal_ != nullptr, blur_vertical_ != nullptr,      triangle_tex_ != nullptr,
                       grid_ != nullptr};
  return static_cast<int32_t>(std::count(std::begin(made), std::end(made), true));
}

// ---- Texture units ----

void GraphicsEngineOpenGL::SetTexture(uint32_t unit, DeviceTextureRef texture) {
  // A null texture does not clear the unit: whatever was bound there stays bound.
  if (texture && IsTextureUnit(unit)) texture->BindToTextureUnit(unit);
}

void GraphicsEngineOpenGL::EnableTextureMode(uint32_t unit, uint32_t target) {
  if (IsTextureUnit(unit)) GetOpenGLDispatch().ActiveTexture(unit);
}

void GraphicsEngineOpenGL::DisableTextureMode(uint32_t unit, uint32_t target) {
  if (!IsTextureUnit(unit)) return;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // The bind below acts on the active unit, so the unit is selected first. It remains the active
  // one afterwards, even when the target is not recognised and nothing is unbound.
  gl.ActiveTexture(unit);
  if (IsTextureTarget(target)) gl.BindTexture(target, 0);
}

void GraphicsEngineOpenGL::DisableAllTextureModes(uint32_t unit) {
  if (IsTextureUnit(unit)) device_opengl_->InvalidateTextureUnit(unit);
}

// ---- Back buffer ----

DeviceTextureRef GraphicsEngineOpenGL::CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width,
                                                                   int32_t height) {
  // The sizes are held in 64 bits so that the subtractions below cannot overflow for extreme
  // values of x and y.
  int64_t frame_width = GetWindowWidth();
  int64_t frame_height = GetWindowHeight();
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_opengl_->GetCurrentFrameBufferObject();
  // A bound frame buffer object can differ in size from the window, so its own size sets the
  // limits.
  if (frame_buffer) {
    frame_width = frame_buffer->GetWidth();
    frame_height = frame_buffer->GetHeight();
  }
  const int64_t left = std::clamp<int64_t>(x, 0, frame_width);
  const int64_t top = std::clamp<int64_t>(y, 0, frame_height);
  // A rectangle reaching past the right or bottom edge is cut there, so nothing outside the frame is read.
  const int64_t copy_width = std::min({int64_t{width}, frame_width - x, frame_width - left});
  // In a frame 600 high, y 550 and height 100 leave min(100, 50, 50) = 50 rows, and the copy below
  // starts at OpenGL row 600 - 50 - 550 = 0.
  const int64_t copy_height = std::min({int64_t{height}, frame_height - y, frame_height - top});
  // A rectangle that starts at or beyond the right or bottom edge, or has no area, ends here
  // before a texture is made.
  if (copy_width < 1 || copy_height < 1) return nullptr;
  ObjectRef<IOpenGLTexture2D> texture =
      device_opengl_->CreateTexture2D(static_cast<int32_t>(copy_width), static_cast<int32_t>(copy_height), 1,
                                      RGBA8_UNORM, 0, sites::kUndefined.file, sites::kUndefined.line);
  // Both failure returns come before the read buffer is changed, so they leave no state to put
  // back.
  if (!texture) return nullptr;
  ObjectRef<IOpenGLSurface> surface = texture->GetSurfaceLevel(0);
  if (!surface) return nullptr;
  // A bound frame buffer reads nothing until asked to: its first colour attachment is the picture.
  OpenGLDispatch& gl = GetOpenGLDispatch();
  if (frame_buffer) gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  // OpenGL counts rows from the bottom.
  surface->CopyFromFrameBuffer(static_cast<int32_t>(left), static_cast<int32_t>(frame_height - copy_height - top),
                               static_cast<int32_t>(copy_width), static_cast<int32_t>(copy_height));
  // Puts the frame buffer object back to reading nothing. The window's own read buffer was not
  // changed above, so it is left alone here.
  if (frame_buffer) gl.ReadBuffer(GL_NONE);
  return DeviceTextureRef(texture);
}

// ---- Stream buffer ----

int32_t GraphicsEngineOpenGL::ReserveStreamRange(int32_t size) {
  // Ranges are handed out by moving stream_offset_ forward: the current value is the new range's
  // offset, and the rounded end becomes the next one. There is no way to give a range back, so a
  // caller should reserve once and keep the offset.
  if (size < 1 || size > kMaxStreamRange) return -1;
  if (!stream_buffer_ || stream_size_ == 0) return -1;
  const int64_t offset = stream_offset_;
  // Rounds the end up to a multiple of 16, which keeps the next offset aligned: 100 bytes at
  // offset 0 give 115 & ~15 = 112.
  const int64_t next = (offset + size + 15) & ~int64_t{15};
  // A range that ends exactly at the buffer's end also makes it grow. A first request of 2048
  // bytes gives next = 2048, and one doubling takes the buffer to 4096.
  if (next >= stream_size_) {
    // The buffer itself grows past the new end, keeping its name, so earlier offsets stay inside it.
    int64_t grown = stream_size_;
    while (grown <= next) grown *= 2;
    // Refusing here leaves the offset and size as they were, so earlier ranges remain usable and a
    // smaller request may still fit.
    if (grown > kMaxStreamBufferSize) {
      LogPrintf(1, "[GraphicsEngineOpenGL::ReserveStreamRange] The stream buffer cannot grow to %lld bytes.",
                static_cast<long long>(grown));
      return -1;
    }
    // BufferData acts on whichever buffer is bound to GL_ARRAY_BUFFER, so the stream buffer must
    // be bound first. The bind goes through the device's render states when there are any, so that
    // they know of the change.
    GpuRSOpenGL* states = device_opengl_->GetRenderStatesOpenGL();
    OpenGLDispatch& gl = GetOpenGLDispatch();
    // Re-specified storage drops the old contents; every user writes its range before each draw.
    if (states) {
      states->BindArrayBuffer(stream_buffer_->GetOpenGLID());
    } else {
      gl.BindBuffer(GL_ARRAY_BUFFER, stream_buffer_->GetOpenGLID());
    }
    gl.BufferData(GL_ARRAY_BUFFER, grown, nullptr, GL_DYNAMIC_DRAW);
    stream_size_ = grown;
  }
  // The offset moves only once the range is known to fit, so a failed call uses up no space.
  stream_offset_ = static_cast<int32_t>(next);
  return static_cast<int32_t>(offset);
}

// Callers must compare with kNoStreamBuffer, not 0: a missing buffer and one without an OpenGL
// name both give that value.
uint32_t GraphicsEngineOpenGL::GetStreamBufferId() const {
  return stream_buffer_ && stream_buffer_->GetOpenGLID() != 0 ? stream_buffer_->GetOpenGLID() : kNoStreamBuffer;
}

// ---- What the front end hands on ----

void GraphicsEngineOpenGL::RenderColorQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                           const Color& top_left, const Color& bottom_left,
                                           const Color& bottom_right, const Color& top_right, bool premultiply) {
  // This and the overrides below are private here and are reached through the OpenGLRenderers
  // interface registered in the constructor. The first quad of a kind also pays for making its
  // renderer.
  GetShaderQuadColor().Render(x, y, width, height, top_left, bottom_left, bottom_right, top_right, premultiply ? 1 : 0);
}

void GraphicsEngineOpenGL::RenderTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                              DeviceTextureRef texture, TexCoordTransform transform,
                                              const Color& colour, bool premultiply) {
  // The texture reference arrives by value, so it is moved on to the renderer instead of being
  // counted once more.
  GetShaderQuadTex().Render(x, y, width, height, std::move(texture), transform, colour, premultiply ? 1 : 0);
}

void GraphicsEngineOpenGL::RenderColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                                      DeviceTextureRef texture, TexCoordTransform transform,
                                                      const Color& colour) {
  GetShaderQuadColorModTexAlpha().Render(x, y, width, height, std::move(texture), transform, colour);
}

void GraphicsEngineOpenGL::RenderHeatmapQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                             DeviceTextureRef texture) {
  GetShaderQuadColorHeatmap().Render(x, y, width, height, std::move(texture));
}

}  // namespace qel
