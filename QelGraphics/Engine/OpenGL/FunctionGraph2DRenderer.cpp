/*
 * Draws a function graph as one rectangle whose pixels the program colours. The constructor links
 * the program on the device of its thread's engine, and the setters only store the texture and
 * offset that the next Render reads. Render looks the engine up again on its own thread, fills the
 * uniforms and streams four corners through that engine's buffer.
 */
#include "QelGraphics/Engine/OpenGL/FunctionGraph2DRenderer.h"

#include <GL/glew.h>

#include <cmath>
#include <utility>

#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/ShaderSources.h"

namespace qel {
namespace {

// Indices into program_.uniforms. They must keep the order of the uniform names passed in the
// constructor, or values land in the wrong uniforms.
enum {
  kMatrix = 0,
  kRectPosition,
  kRectDimension,
  kAbove,
  kBelow,
  kChannelMask,
};

// The OpenGL engine of the calling thread's display, or null.
GraphicsEngineOpenGL* ThreadEngine() {
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  return display ? dynamic_cast<GraphicsEngineOpenGL*>(display->GetGraphicsEngine()) : nullptr;
}

}  // namespace

FunctionGraph2DRenderer::FunctionGraph2DRenderer() {
  GraphicsEngineOpenGL* engine = ThreadEngine();
  // Without an engine program_ stays empty, which Render and HasProgram see through IsDrawable.
  if (!engine) return;
  program_ = LinkEngineProgram(engine->GetGpuDevice(), "function graph program",
                               FindShaderSource("FunctionGraph.vert"), FindShaderSource("FunctionGraph.frag"),
                               std::string(), {"in_vertex"},
                               {"ViewProjectionMatrix", "RectPosition", "RectDimension",
                                "color_above_curve", "color_below_curve", "channel_mask"});
}

FunctionGraph2DRenderer::~FunctionGraph2DRenderer() = default;

void FunctionGraph2DRenderer::SetRectOffset(float offset_x, float offset_y) {
  offset_x_ = offset_x;
  offset_y_ = offset_y;
}

void FunctionGraph2DRenderer::SetFunctionTexture(DeviceTextureRef texture) { function_texture_ = std::move(texture); }

void FunctionGraph2DRenderer::Render(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                     int32_t target_width, int32_t target_height, const Color& below,
                                     const Color& above) {
  // The program samples a 2D texture; any other would leave it reading whatever unit 0 holds.
  if (!function_texture_ || !function_texture_->IsA(IOpenGLTexture2D::kTypeInfo)) return;
  GraphicsEngineOpenGL* engine = ThreadEngine();
  if (!engine || !program_.IsDrawable()) return;
  const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  // The far edges are summed in 64 bits, since x + width can exceed the int32_t range.
  const float x1 = static_cast<float>(int64_t{x} + width), y1 = static_cast<float>(int64_t{y} + height);
  const float vertices[4][4] = {{x0, y0, 0, 1}, {x0, y1, 0, 1}, {x1, y1, 0, 1}, {x1, y0, 0, 1}};

  IOpenGLShaderProgram& program = *program_.program;
  // DrawStreamVertices draws with the current program, so the draw has to stay between Begin and
  // End.
  program.Begin();
  // The matrix comes already transposed, so the upload passes false; true would transpose it a
  // second time.
  const Matrix4 view_projection = engine->GetTransposedModelViewProjection();
  program.SetUniformMatrix4fv(program_.uniforms[kMatrix], 1, false, view_projection.Data());
  engine->SetTexture(GL_TEXTURE0, function_texture_);
  program.SetUniform4f(program_.uniforms[kBelow], below.red, below.green, below.blue, below.alpha);
  program.SetUniform4f(program_.uniforms[kAbove], above.red, above.green, above.blue, above.alpha);
  program.SetUniform4f(program_.uniforms[kChannelMask], 1, 1, 1, 1);
  // The rectangle's bottom-left corner in window coordinates, in whole pixels.
  const double left = std::trunc(static_cast<double>(x) + offset_x_);
  // Subtracting y and the height turns the top-left origin into a bottom-left one, and a positive
  // offset_y_ lowers the plot. With a target height of 600, y 100, height 200 and offset 10.5 this
  // is 289.5, cut to 289.
  const double bottom = std::trunc(static_cast<double>(target_height) - y - height - offset_y_);
  program.SetUniform4f(program_.uniforms[kRectPosition], static_cast<float>(left), static_cast<float>(bottom),
                       static_cast<float>(z), 0);
  program.SetUniform4f(program_.uniforms[kRectDimension], static_cast<float>(width), static_cast<float>(height), 0, 0);
  // Each vertex is four floats, hence the stride of 16 and the position at offset 0. The corners
  // run round the rectangle, so a fan of four vertices covers it with two triangles.
  engine->DrawStreamVertices(GraphicsEngineOpenGL::StreamUser::kFunctionGraph, vertices, sizeof(vertices),
                             {{program_.inputs[0], 0}}, 16, GL_TRIANGLE_FAN, 4);
  program.End();
}

}  // namespace qel
