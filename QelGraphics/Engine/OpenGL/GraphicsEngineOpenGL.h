#pragma once
// The graphics engine of an OpenGL window: the quad, line, blur, triangle and grid renderers behind the
// drawing front end and the canvas, the two uniform rings every such program streams its blocks through,
// a small stream vertex buffer for the engine's own outline, triangle and layer-blend draws and the
// function graphs, and the texture-unit and back-buffer operations on OpenGL.
//
// The renderers need OpenGL 4.5 (GLSL 4.50 bindings, buffer storage, persistent mapping, storage
// buffers): Create refuses an older context, so that the display, and the window thread with it, does
// not start.
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"
#include "QelGraphics/Engine/OpenGL/EngineProgram.h"
#include "QelGraphics/Engine/OpenGL/LayerBlend.h"

namespace qel {

class GpuDeviceOpenGL;
class IOpenGLVertexBuffer;
class ShaderQuadColor;
class ShaderQuadColorHeatmap;
class ShaderQuadColorModTexAlpha;
class ShaderQuadColorSRGB;
class ShaderQuadTex;
class ShaderLineColor;
class ShaderQuadGaussianBlurHorizontal;
class ShaderQuadGaussianBlurVertical;
class ShaderRenderGrid;
class ShaderTriangleTex;

class GraphicsEngineOpenGL : public GraphicsEngine, private OpenGLRenderers {
 public:
  static constexpr int32_t kRequiredMajor = 4;
  static constexpr int32_t kRequiredMinor = 5;
  static constexpr int32_t kStreamBufferSize = 2048;
  // The largest single reservation of the stream buffer.
  static constexpr int32_t kMaxStreamRange = 2048;
  static constexpr uint32_t kNoStreamBuffer = 0xFFFFFFFFu;

  // The engine of a display (null in tools and tests) on the device, whose context is current. Null,
  // with one log line naming the version, for a context older than 4.5 or none at all.
  static std::unique_ptr<GraphicsEngineOpenGL> Create(GraphicsDisplay* display, GpuDeviceOpenGL* device);
  static bool IsContextSupported(const GpuDeviceOpenGL& device);
  // The version of the last context this process refused for being older than 4.5 (so that start-up can
  // tell the user why no window came); false when none was refused.
  static bool GetLastRefusedVersion(int32_t* major, int32_t* minor);

  GraphicsEngineOpenGL(GraphicsDisplay* display, GpuDeviceOpenGL* device);
  // The front end's operations of these names, which the renderer hand-offs below would hide.
  using GraphicsEngine::DrawLine;
  using GraphicsEngine::DrawLineList;
  using GraphicsEngine::DrawQuadOutline;
  // The renderers and rings go first, then the cached device copies; the context must be current.
  ~GraphicsEngineOpenGL() override;

  // unit: GL_TEXTURE0 + n, n below 32; other units are ignored, as is a null texture.
  void SetTexture(uint32_t unit, DeviceTextureRef texture) override;
  // A core context has no fixed-function texturing: these only select the unit (and unbind the target).
  void EnableTextureMode(uint32_t unit, uint32_t target) override;
  void DisableTextureMode(uint32_t unit, uint32_t target) override;
  void DisableAllTextureModes(uint32_t unit) override;
  // A new RGBA8 texture holding the rectangle (top-left origin) of the bound frame buffer, or of the
  // window when none is bound, clipped to it; null when nothing of it lies inside.
  DeviceTextureRef CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The byte offset of a new range of size bytes in the stream buffer, 16-byte aligned; -1 for a size
  // outside 1..2048. The buffer grows to hold the range; ranges handed out earlier keep their offsets.
  int32_t ReserveStreamRange(int32_t size);
  uint32_t GetStreamBufferId() const;
  int64_t GetStreamBufferSize() const { return stream_size_; }

  GpuDeviceOpenGL* GetGpuDeviceOpenGL() const { return device_opengl_; }
  UniformBufferRing& GetVertexUniformRing() { return *vertex_uniforms_; }
  UniformBufferRing& GetPixelUniformRing() { return *pixel_uniforms_; }
  // Each renderer (its program, vertex array and vertex ring) is made on its first use, so a window pays
  // only for what its frames draw with.
  ShaderQuadColor& GetShaderQuadColor();
  ShaderQuadColorSRGB& GetShaderQuadColorSRGB();
  ShaderQuadColorHeatmap& GetShaderQuadColorHeatmap();
  ShaderQuadTex& GetShaderQuadTex();
  ShaderQuadColorModTexAlpha& GetShaderQuadColorModTexAlpha();
  ShaderLineColor& GetShaderLineColor();
  ShaderQuadGaussianBlurHorizontal& GetShaderQuadGaussianBlurHorizontal();
  ShaderQuadGaussianBlurVertical& GetShaderQuadGaussianBlurVertical();
  ShaderTriangleTex& GetShaderTriangleTex();
  ShaderRenderGrid& GetShaderRenderGrid();
  // How many renderers have been made so far.
  int32_t GetRendererCount() const;

  // The engine's own draws that stream their few vertices through a range of the stream buffer, each
  // user's range reserved on its first draw for good.
  enum class StreamUser { kOutline, kTriangle, kLayerBlend, kFunctionGraph, kCount };
  struct StreamInput {
    int32_t location;  // -1: not drawn from
    int32_t offset;    // in the vertex
  };
  // Writes size bytes (at most the user's range) into the user's range and draws count vertices as mode
  // from it with the device's default vertex array and the current program, each located input reading
  // four floats at its offset, vertices stride bytes apart. False, with nothing drawn, without a range.
  bool DrawStreamVertices(StreamUser user, const void* data, int32_t size, std::initializer_list<StreamInput> inputs,
                          int32_t stride, uint32_t mode, int32_t count);
  // The user's offset in the stream buffer; -1 before its first draw.
  int32_t GetStreamRange(StreamUser user) const { return stream_ranges_[static_cast<int>(user)]; }

  // The pass-through program of the engine's outlines and triangles, built on first use.
  void BuildVertexColorProgram();
  // Corner colours top-left, bottom-left, bottom-right, top-right; nothing for a width or height below 1.
  void DrawQuadOutlineVertexColor(float x, float y, float width, float height, const Color& c0, const Color& c1,
                                  const Color& c2, const Color& c3);
  void DrawTriangleVertexColor(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const Color& c0, const Color& c1, const Color& c2);
  // The program of a blend mode, built on its first use and kept even when it does not link (it then
  // never draws); null for a mode outside 0..24.
  const EngineProgram* GetLayerBlendProgram(int32_t mode);

 private:
  // OpenGLRenderers: what the front end hands on.
  void RenderColorQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& top_left,
                       const Color& bottom_left, const Color& bottom_right, const Color& top_right,
                       bool premultiply) override;
  void RenderTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                          TexCoordTransform transform, const Color& colour, bool premultiply) override;
  void RenderTexturedTriangles(const uint8_t* vertices, int32_t triangle_count, DeviceTextureRef texture,
                               bool premultiply) override;
  void RenderColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                  TexCoordTransform transform, const Color& colour) override;
  void RenderHeatmapQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture) override;
  // The foreground colour blended over the background texture (2D only) tinted by the background colour;
  // opaque. A mode outside 0..24 draws nothing.
  void RenderLayerBlendQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                            TexCoordTransform transform, const Color& background, const Color& foreground,
                            LayerBlendMode mode) override;
  void DrawLine(float x0, float y0, float x1, float y1, const Color& start, const Color& end,
                bool premultiply) override;
  void DrawLineList(const uint8_t* vertices, int32_t vertex_count, bool premultiply) override;
  void DrawQuadOutline(float x, float y, float width, float height, const Color& top_left, const Color& bottom_left,
                       const Color& bottom_right, const Color& top_right, bool premultiply) override;
  void DrawVertexColorQuadOutline(float x, float y, float width, float height, const Color& top_left,
                                  const Color& bottom_left, const Color& bottom_right,
                                  const Color& top_right) override;
  void DrawVertexColorTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const Color& c0, const Color& c1, const Color& c2) override;

  // Vertices with a position at 0 and a colour at colour_offset, drawn with the vertex-colour program.
  void DrawVertexColorStream(StreamUser user, const void* vertices, int32_t size, int32_t stride,
                             int32_t colour_offset, uint32_t mode, int32_t count);

  GpuDeviceOpenGL* device_opengl_;
  std::unique_ptr<ShaderQuadColor> quad_color_;
  std::unique_ptr<ShaderQuadColorSRGB> quad_color_srgb_;
  std::unique_ptr<ShaderQuadTex> quad_tex_;
  std::unique_ptr<ShaderQuadColorModTexAlpha> quad_mod_tex_alpha_;
  std::unique_ptr<ShaderQuadColorHeatmap> quad_heatmap_;
  std::unique_ptr<ShaderLineColor> line_color_;
  std::unique_ptr<ShaderQuadGaussianBlurHorizontal> blur_horizontal_;
  std::unique_ptr<ShaderQuadGaussianBlurVertical> blur_vertical_;
  std::unique_ptr<ShaderTriangleTex> triangle_tex_;
  std::unique_ptr<ShaderRenderGrid> grid_;
  std::unique_ptr<UniformBufferRing> vertex_uniforms_;
  std::unique_ptr<UniformBufferRing> pixel_uniforms_;
  ObjectRef<IOpenGLVertexBuffer> stream_buffer_;
  int64_t stream_size_ = 0;
  int32_t stream_offset_ = 0;
  int32_t stream_ranges_[static_cast<int>(StreamUser::kCount)] = {-1, -1, -1, -1};
  EngineProgram vertex_color_program_;
  EngineProgram layer_blend_programs_[kLayerBlendModeCount];
};

}  // namespace qel
