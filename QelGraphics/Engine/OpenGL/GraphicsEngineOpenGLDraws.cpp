// The OpenGL engine's line, outline, triangle and layer-blend draws: what the front end hands on to the
// line and textured-triangle renderers, and the engine's own vertex-colour outlines and triangles and
// layer-blend quads, whose few vertices stream through ranges of the stream buffer.
#include <GL/glew.h>

#include <string>
#include <string_view>

#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/LayerBlend.h"
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"
#include "QelGraphics/Engine/OpenGL/ShaderSources.h"

namespace qel {
namespace {

// Bytes each stream user reserves: eight 48-byte outline vertices, three 32-byte triangle vertices,
// four 32-byte layer-blend vertices, four 16-byte graph vertices.
constexpr int32_t kStreamRangeSizes[] = {384, 96, 128, 64};
// DrawStreamVertices picks a size by the enum's value, so the entries must stay in StreamUser's
// order. The assertion catches a user added without a size, but not two sizes swapped.
static_assert(std::size(kStreamRangeSizes) == static_cast<size_t>(GraphicsEngineOpenGL::StreamUser::kCount));

// The vertex-colour program's names.
enum { kVertexInput = 0, kColourInput = 1 };
enum { kMatrixUniform = 0 };
// The layer-blend programs'.
enum { kBlendVertexInput = 0, kBlendTexCoordInput = 1 };
// The values index the program's uniforms, so they must follow the order of the uniform names
// given to LinkEngineProgram in GetLayerBlendProgram. The input enums above depend on their name
// lists in the same way.
enum { kBlendBackgroundUniform = 0, kBlendForegroundUniform, kBlendMatrixUniform };
// GetLayerBlendProgram puts the mode's GLSL in place of this text, which has to match the shader
// source character for character.
constexpr std::string_view kBlendFunctionMarker = "//@ blend function";

// Two groups of four floats, 32 bytes in all, because DrawStreamVertices points its inputs at four
// floats apiece. Texture coordinates therefore start at byte 16, and s and t are filled with 0.
struct LayerBlendVertex {
  float x, y, z, w;
  float u, v, s, t;
};

}  // namespace

// ---- The line renderer ----

void GraphicsEngineOpenGL::DrawLine(float x0, float y0, float x1, float y1, const Color& start, const Color& end,
                                    bool premultiply) {
  GetShaderLineColor().DrawLine(x0, y0, x1, y1, start, end, premultiply ? 1 : 0);
}

// The count is of vertices, two to a segment, whereas RenderTexturedTriangles below counts whole
// triangles.
void GraphicsEngineOpenGL::DrawLineList(const uint8_t* vertices, int32_t vertex_count, bool premultiply) {
  GetShaderLineColor().DrawLineList(vertices, vertex_count, premultiply ? 1 : 0);
}

void GraphicsEngineOpenGL::DrawQuadOutline(float x, float y, float width, float height, const Color& top_left,
                                           const Color& bottom_left, const Color& bottom_right,
                                           const Color& top_right, bool premultiply) {
  GetShaderLineColor().DrawQuadOutline(x, y, width, height, top_left, bottom_left, bottom_right, top_right,
                               premultiply ? 1 : 0);
}

// Goes through the stream buffer instead of the line renderer, so there is no premultiply choice:
// the colours reach the vertices as they are given.
void GraphicsEngineOpenGL::DrawVertexColorQuadOutline(float x, float y, float width, float height,
                                                      const Color& top_left, const Color& bottom_left,
                                                      const Color& bottom_right, const Color& top_right) {
  DrawQuadOutlineVertexColor(x, y, width, height, top_left, bottom_left, bottom_right, top_right);
}

void GraphicsEngineOpenGL::DrawVertexColorTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                                   int32_t y2, const Color& c0, const Color& c1, const Color& c2) {
  DrawTriangleVertexColor(x0, y0, x1, y1, x2, y2, c0, c1, c2);
}

void GraphicsEngineOpenGL::RenderTexturedTriangles(const uint8_t* vertices, int32_t triangle_count,
                                                   DeviceTextureRef texture, bool premultiply) {
  GetShaderTriangleTex().Render(vertices, triangle_count, std::move(texture), premultiply ? 1 : 0);
}

// ---- The stream buffer's users ----

bool GraphicsEngineOpenGL::DrawStreamVertices(StreamUser user, const void* data, int32_t size,
                                              std::initializer_list<StreamInput> inputs, int32_t stride, uint32_t mode,
                                              int32_t count) {
  // The size is checked against the user's own reservation before anything is written, since a
  // larger upload would run into bytes beyond it. An outline fills its range exactly: 8 vertices
  // of 48 bytes are 384.
  const auto index = static_cast<size_t>(user);
  if (index >= std::size(kStreamRangeSizes) || size < 1 || size > kStreamRangeSizes[index]) return false;
  int32_t& range = stream_ranges_[index];
  // A range is reserved on the user's first draw and its offset kept, so later draws overwrite the
  // same bytes. A negative offset means none is held yet; after a failed reservation the next draw
  // tries again.
  if (range < 0) range = ReserveStreamRange(kStreamRangeSizes[index]);
  GpuRSOpenGL* states = device_opengl_->GetRenderStatesOpenGL();
  if (range < 0 || !states) return false;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // Input pointers and enables are recorded in the bound vertex array, so it has to be bound
  // before the loop below.
  device_opengl_->BindDefaultVertexArray();
  // VertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at the time of the call, so
  // the stream buffer must stay bound through the upload and the whole loop.
  states->BindArrayBuffer(stream_buffer_->GetOpenGLID());
  gl.BufferSubData(GL_ARRAY_BUFFER, range, size, data);
  for (const StreamInput& input : inputs) {
    // A negative location marks an input the program does not use. Cast to unsigned it would
    // become a huge, invalid index, so it is skipped here and again when the inputs are disabled.
    if (input.location < 0) continue;
    gl.EnableVertexAttribArray(static_cast<uint32_t>(input.location));
    // With a buffer bound, the last argument is a byte offset and not an address. For a range at
    // 384 and a colour offset of 32, the colours are read from byte 416 onwards, one stride apart.
    gl.VertexAttribPointer(static_cast<uint32_t>(input.location), 4, GL_FLOAT, false, stride,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(range + input.offset)));
  }
  // The first vertex is 0 because the pointers already include the start of the range.
  gl.DrawArrays(mode, 0, count);
  // The default vertex array is shared: it is left with no input enabled.
  for (const StreamInput& input : inputs) {
    if (input.location >= 0) gl.DisableVertexAttribArray(static_cast<uint32_t>(input.location));
  }
  gl.BindVertexArray(0);
  // The element array binding belongs to the vertex array, so unbinding the array changed it
  // without going through the render states. Their remembered value has to be dropped, or a later
  // bind could be wrongly taken as redundant.
  states->ForgetElementArrayBuffer();
  states->BindArrayBuffer(0);
  return true;
}

// ---- Vertex-colour outlines and triangles ----

void GraphicsEngineOpenGL::BuildVertexColorProgram() {
  // The order of the names fixes the indices: "vertex" is kVertexInput, "vertex_color" is
  // kColourInput and the matrix is kMatrixUniform.
  vertex_color_program_ =
      LinkEngineProgram(device_opengl_, "vertex color program", FindShaderSource("VertexColor.vert"),
                        FindShaderSource("VertexColor.frag"), std::string(), {"vertex", "vertex_color"},
                        {"view_projection_matrix"});
}

void GraphicsEngineOpenGL::DrawQuadOutlineVertexColor(float x, float y, float width, float height, const Color& c0,
                                                      const Color& c1, const Color& c2, const Color& c3) {
  TexturedVertex vertices[8];
  // When no outline can be built for the rectangle, the array is not drawn from.
  if (!BuildQuadOutlineVertices(x, y, width, height, c0, c1, c2, c3, vertices)) return;
  // Eight vertices make four separate segments under GL_LINES. The colour sits at byte 32 of the
  // 48-byte TexturedVertex, and the texture coordinates before it are left unread.
  DrawVertexColorStream(StreamUser::kOutline, vertices, sizeof(vertices), sizeof(TexturedVertex), 32, GL_LINES, 8);
}

void GraphicsEngineOpenGL::DrawTriangleVertexColor(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                                   int32_t y2, const Color& c0, const Color& c1, const Color& c2) {
  using ColourVertex = ShaderQuad::ColourVertex;
  // The integer corners become positions with z 0 and w 1, followed by the colour at byte 16.
  // Three vertices of 32 bytes fill the 96 bytes reserved for triangles.
  const ColourVertex vertices[3] = {
      {static_cast<float>(x0), static_cast<float>(y0), 0.0f, 1.0f, c0.red, c0.green, c0.blue, c0.alpha},
      {static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f, c1.red, c1.green, c1.blue, c1.alpha},
      {static_cast<float>(x2), static_cast<float>(y2), 0.0f, 1.0f, c2.red, c2.green, c2.blue, c2.alpha},
  };
  DrawVertexColorStream(StreamUser::kTriangle, vertices, sizeof(vertices), sizeof(ColourVertex), 16, GL_TRIANGLES, 3);
}

void GraphicsEngineOpenGL::DrawVertexColorStream(StreamUser user, const void* vertices, int32_t size, int32_t stride,
                                                 int32_t colour_offset, uint32_t mode, int32_t count) {
  // The program is linked on the first draw. If there is still no program object afterwards,
  // IsDrawable stops this draw and the next one links again.
  if (!vertex_color_program_.program) BuildVertexColorProgram();
  const EngineProgram& program = vertex_color_program_;
  if (!program.IsDrawable()) return;
  program.program->Begin();
  const Matrix4 view_projection = GetTransposedModelViewProjection();
  // The matrix arrives already transposed, so the transpose argument is false. It is set between
  // Begin and End, while the program is in use.
  program.program->SetUniformMatrix4fv(program.uniforms[kMatrixUniform], 1, false, view_projection.Data());
  DrawStreamVertices(user, vertices, size,
                     {{program.inputs[kVertexInput], 0}, {program.inputs[kColourInput], colour_offset}}, stride, mode,
                     count);
  program.program->End();
}

// ---- Layer blending ----

const EngineProgram* GraphicsEngineOpenGL::GetLayerBlendProgram(int32_t mode) {
  if (mode < 0 || mode >= kLayerBlendModeCount) return nullptr;
  // The slot is a reference into the engine's cache, so the link result stored below is found
  // again by the next draw in this mode. The range check has to come before the indexing.
  EngineProgram& program = layer_blend_programs_[mode];
  if (program.program) return &program;
  std::string pixel(FindShaderSource("LayerBlend.frag"));
  const size_t marker = pixel.find(kBlendFunctionMarker);
  if (marker != std::string::npos) pixel.replace(marker, kBlendFunctionMarker.size(), GetLayerBlendSource(mode));
  // The macro lets one fragment source call whichever function was inserted: mode 24 gets "#define
  // BLEND_FUNCTION BlendPhoenix" along with that function's text.
  program = LinkEngineProgram(device_opengl_, "layer blend program", FindShaderSource("LayerBlend.vert"), pixel,
                              "#define BLEND_FUNCTION " + std::string(GetLayerBlendFunctionName(mode)),
                              {"in_vertex", "in_bkg_tex_coord"},
                              {"bkg_color", "frg_color", "view_projection_matrix"});
  // A program that failed to link is returned too, so callers must test IsDrawable as well as
  // null.
  return &program;
}

void GraphicsEngineOpenGL::RenderLayerBlendQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                                DeviceTextureRef texture, TexCoordTransform transform,
                                                const Color& background, const Color& foreground,
                                                LayerBlendMode mode) {
  // The program samples a 2D texture: any other would leave it reading whatever unit 0 holds.
  if (!texture || !texture->IsA(IOpenGLTexture2D::kTypeInfo)) return;
  const EngineProgram* program = GetLayerBlendProgram(mode);
  if (!program || !program->IsDrawable()) return;
  // This sets the u and v values read into the vertices below, so it has to run first.
  ComputeTexCoords(width, height, texture.Get(), transform);
  const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  // The sum is made in 64 bits because x + width can exceed int32_t: 2147483000 + 1000 gives
  // 2147484000 here instead of overflowing.
  const float x1 = static_cast<float>(int64_t{x} + width), y1 = static_cast<float>(int64_t{y} + height);
  // The corners run round the edge, as the triangle fan needs: it draws 0, 1, 2 and then 0, 2, 3.
  // For x 10, y 20, width 100 and height 50 they are (10, 20), (10, 70), (110, 70) and (110, 20).
  const LayerBlendVertex vertices[4] = {
      {x0, y0, 0.0f, 1.0f, transform.u0, transform.v0, 0.0f, 0.0f},
      {x0, y1, 0.0f, 1.0f, transform.u0, transform.v1, 0.0f, 0.0f},
      {x1, y1, 0.0f, 1.0f, transform.u1, transform.v1, 0.0f, 0.0f},
      {x1, y0, 0.0f, 1.0f, transform.u1, transform.v0, 0.0f, 0.0f},
  };
  IOpenGLShaderProgram& shader = *program->program;
  shader.Begin();
  SetTexture(GL_TEXTURE0, texture);
  shader.SetUniform4f(program->uniforms[kBlendBackgroundUniform], background.red, background.green, background.blue,
                      background.alpha);
  shader.SetUniform4f(program->uniforms[kBlendForegroundUniform], foreground.red, foreground.green, foreground.blue,
                      foreground.alpha);
  const Matrix4 view_projection = GetTransposedModelViewProjection();
  shader.SetUniformMatrix4fv(program->uniforms[kBlendMatrixUniform], 1, false, view_projection.Data());
  // Four vertices of 32 bytes are exactly the 128 bytes reserved for this user, so a larger vertex
  // would make DrawStreamVertices refuse the draw.
  DrawStreamVertices(StreamUser::kLayerBlend, vertices, sizeof(vertices),
                     {{program->inputs[kBlendVertexInput], 0}, {program->inputs[kBlendTexCoordInput], 16}},
                     sizeof(LayerBlendVertex), GL_TRIANGLE_FAN, 4);
  shader.End();
}

}  // namespace qel
