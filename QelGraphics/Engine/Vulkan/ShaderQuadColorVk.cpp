/*
 * Draws untextured quads, triangles, lines and outlines with a colour at each corner. Every shape
 * method turns its arguments into ColourVertex records in pixel coordinates and passes them to
 * Render, the one path to the device. Render sets the pipeline, uploads the vertices and then the
 * uniform blocks, binds the blocks and draws; a failed step drops the whole shape. As no texture
 * is involved, the constructor sets up the pass step by step with descriptor sets that hold only
 * the two blocks.
 */
#include "QelGraphics/Engine/Vulkan/ShaderQuadColorVk.h"

#include <algorithm>

#include "QelGraphics/Engine/QuadGeometry.h"

namespace qel {
namespace {

ShaderQuadColorVk::ColourVertex At(float x, float y, const Color& c) {
  return {x, y, 0.0f, 1.0f, c.red, c.green, c.blue, c.alpha};
}

// A horizontal line at y 20 lies midway between the pixel centres 19.5 and 20.5; at 20.0625 the
// nearer one is 20.5, so the row below is chosen.
constexpr float kLineNudge = 1.0f / 16.0f;

}  // namespace

// Stops at the first failed step. Virtual calls made here reach this class's own versions, even if
// the object belongs to a derived class.
ShaderQuadColorVk::ShaderQuadColorVk(GraphicsEngine* engine) : ShaderQuadVk(engine) {
  if (!IsReady()) return;
  ComputeUniformBufferSizes();
  if (!CreateDescriptorSets() || !LoadShaders()) return;
  CreateRings();
}

ShaderQuadColorVk::~ShaderQuadColorVk() = default;

void ShaderQuadColorVk::ComputeUniformBufferSizes() { SetUniformSizes(64, sizeof(PixelBlock)); }

bool ShaderQuadColorVk::CreateDescriptorSets() {
  // Dynamic buffers take their offsets when the set is bound, so draws can share a set while each
  // reads its own blocks. The pool count of 2 covers the two bindings.
  return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
                              {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}},
                             {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2}});
}

bool ShaderQuadColorVk::LoadShaders() {
  return LoadModule(vertex_modules_, kSpirvVsQuadVtx4Color4) && LoadModule(pixel_modules_, kSpirvPsQuadColor);
}

void ShaderQuadColorVk::SetupVertexInput() {
  // Position fills bytes 0 to 15 and colour starts at 16, so the field order of ColourVertex has
  // to match these offsets.
  SetVertexInput(sizeof(ColourVertex), {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
                                        {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}});
}

void ShaderQuadColorVk::Render(int32_t primitive_type, const ColourVertex* vertices, uint32_t count,
                               bool premultiply) {
  if (!SetPipeline(primitive_type, "main", "main")) return;
  // The byte count is computed in 64 bits, as a large vertex count could overflow 32.
  if (!UploadVertices(vertices, uint64_t{count} * sizeof(ColourVertex), count)) return;
  pixel_ = {premultiply ? 1u : 0u, GetUIDisabledFlag()};
  VkBuffer blocks = VK_NULL_HANDLE;
  uint32_t matrix_offset = 0, pixel_offset = 0;
  if (!UploadBlocks(&pixel_, sizeof(pixel_), &blocks, &matrix_offset, &pixel_offset)) return;
  BindBlocks(blocks, matrix_offset, pixel_offset);
  Draw();
}

void ShaderQuadColorVk::DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0,
                                 const Color& c1, const Color& c2, const Color& c3, bool premultiply) {
  // The colours go round from the top left: c0 top left, c1 bottom left, c2 bottom right, c3 top
  // right. A negative size counts as 0: x 10 and width -5 give a right edge of 10, a quad without
  // area.
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(int64_t{x} + std::max(width, 0));
  const float bottom = static_cast<float>(int64_t{y} + std::max(height, 0));
  // Two triangles of a list rather than a strip: quads that follow one another join into one draw.
  const ColourVertex left_bottom = At(left, bottom, c1), right_bottom = At(right, bottom, c2);
  const ColourVertex left_top = At(left, top, c0), right_top = At(right, top, c3);
  // The triangles share the diagonal from bottom right to top left and have the same winding.
  const ColourVertex vertices[6] = {left_bottom, right_bottom, left_top, left_top, right_bottom, right_top};
  Render(0, vertices, 6, premultiply);
}

void ShaderQuadColorVk::DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     const Color& c0, const Color& c1, const Color& c2, bool premultiply) {
  const ColourVertex vertices[3] = {At(static_cast<float>(x0), static_cast<float>(y0), c0),
                                    At(static_cast<float>(x1), static_cast<float>(y1), c1),
                                    At(static_cast<float>(x2), static_cast<float>(y2), c2)};
  Render(0, vertices, 3, premultiply);
}

void ShaderQuadColorVk::DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1,
                                 bool premultiply) {
  // A line along a pixel edge has pixel centres on both of its sides. OpenGL, whose y axis runs up, takes
  // the row below the edge; the top-left rule here takes the row above. A shift down by a sixteenth of a
  // pixel makes the choice the same and moves no other line off the pixels it covers.
  const ColourVertex vertices[2] = {At(x0, y0 + kLineNudge, c0), At(x1, y1 + kLineNudge, c1)};
  Render(3, vertices, 2, premultiply);
}

void ShaderQuadColorVk::DrawQuadOutline(float x, float y, float width, float height, const Color& c0,
                                        const Color& c1, const Color& c2, const Color& c3, bool premultiply) {
  // Eight vertices make four separate lines of two each. If no outline can be built, nothing is
  // drawn. Only position and colour are taken over, and kLineNudge is not added here.
  TexturedVertex lines[8];
  if (!BuildQuadOutlineVertices(x, y, width, height, c0, c1, c2, c3, lines)) return;
  ColourVertex vertices[8];
  for (int i = 0; i < 8; ++i) {
    vertices[i] = {lines[i].x, lines[i].y, 0.0f, 1.0f, lines[i].red, lines[i].green, lines[i].blue, lines[i].alpha};
  }
  Render(3, vertices, 8, premultiply);
}

}  // namespace qel
