/*
 * Copies lines, outlines, triangles and grid markers into mapped rings and draws them from there.
 * Single lines and outlines are turned into vertex lists for DrawLineList, which shares
 * DrawBatches with the textured triangles; the grid writes its own four vertices and repeats them
 * by instancing. A draw reserves ring space, writes it, points the inputs, begins the program,
 * draws, then ends the program and unbinds the array. ShaderTriangleTex keeps a reference to the
 * ShaderQuadTex whose programs it uses, so that object must outlive it.
 */
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "QelCore/Matrix4.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

namespace qel {
namespace {

// The grid's "vertex_ubo", std140.
struct GridVertexBlock {
  float view_projection_matrix[16];
  int32_t grid_width;
  int32_t grid_height;
  int32_t grid_x;
  int32_t grid_y;
  int32_t grid_texel_size;
  float texel_scale;
};
// The block is copied to the GPU as it lies in memory. In std140 a 64-byte matrix and six 4-byte
// scalars pack without gaps, giving 64 + 24 = 88.
static_assert(sizeof(GridVertexBlock) == 88);

}  // namespace

// ---- ShaderPrimitiveList ----

void ShaderPrimitiveList::DrawBatches(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer& ring,
                                      const QuadProgram& program, int32_t vertex_size, const uint8_t* vertices,
                                      int32_t primitive_count, uint32_t mode, const void* pixel_data,
                                      int32_t pixel_size, const DeviceTextureRef& texture) {
  const int32_t vertices_per_primitive = ring.GetRing().GetElementsPerPrimitive();
  // The capacity counts primitives, not vertices, as do done and batch below.
  const int32_t capacity = ring.GetCapacity();
  if (!program.IsDrawable() || vertices_per_primitive <= 0 || capacity <= 0) return;
  // Kept in 64 bits so that the byte offset of a late batch in a long list does not overflow. A
  // line of two 48-byte vertices takes 96 bytes.
  const int64_t primitive_bytes = int64_t{vertex_size} * vertices_per_primitive;
  for (int32_t done = 0; done < primitive_count;) {
    // With a capacity of 1000, a list of 2500 primitives goes out as 1000, 1000 and 500.
    const int32_t batch = std::min(primitive_count - done, capacity);
    int32_t first = 0;
    void* destination = ReservePrimitives(vertex_array, &ring, batch, &first);
    if (!destination) return;
    std::memcpy(destination, vertices + done * primitive_bytes, static_cast<size_t>(batch * primitive_bytes));
    PointInputs(vertex_array, ring, program, vertex_size);
    program.program->Begin();
    if (texture) engine_.SetTexture(GL_TEXTURE0, texture);
    DrawVertices(mode, first, batch * vertices_per_primitive, pixel_data, pixel_size);
    program.program->End();
    vertex_array.array->Unbind();
    done += batch;
  }
}

// ---- ShaderLineColor ----

ShaderLineColor::ShaderLineColor(GraphicsEngineOpenGL& engine) : ShaderPrimitiveList(engine, "line shader") {
  BuildProgram();
  vertex_array_ = CreateVertexArray();
  ring_ = CreateRing(sizeof(TexturedVertex), kPrimitiveLineList);
}

ShaderLineColor::~ShaderLineColor() = default;

void ShaderLineColor::BuildProgram() {
  // The colour programs' stages: the line program has no "texcoord0", so only two pointers are set.
  program_ = BuildQuadProgram("QuadColor.vert", "QuadColor.frag", std::string(),
                              {"vertex", "texcoord0", "vertex_color"});
}

void ShaderLineColor::DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1,
                               int32_t premultiply) {
  const TexturedVertex vertices[2] = {LineVertex(x0, y0, c0), LineVertex(x1, y1, c1)};
  // DrawBatches copies the vertices into the ring before it returns, so a local array is enough
  // here and in DrawQuadOutline.
  DrawLineList(reinterpret_cast<const uint8_t*>(vertices), 2, premultiply);
}

void ShaderLineColor::DrawLineList(const uint8_t* vertices, int32_t count, int32_t premultiply) {
  if (!vertices || count < 2 || !ring_) return;
  const ColourPixelData pixel{premultiply != 0 ? 1u : 0u, IsUIDisabled()};
  // The integer division turns vertices into segments: 7 vertices give 3 lines.
  DrawBatches(vertex_array_, *ring_, program_, sizeof(TexturedVertex), vertices, count / 2, GL_LINES, &pixel,
              sizeof(pixel), nullptr);
}

void ShaderLineColor::DrawQuadOutline(float x, float y, float width, float height, const Color& c0,
                                      const Color& c1, const Color& c2, const Color& c3, int32_t premultiply) {
  TexturedVertex vertices[8];
  if (!BuildQuadOutlineVertices(x, y, width, height, c0, c1, c2, c3, vertices)) return;
  DrawLineList(reinterpret_cast<const uint8_t*>(vertices), 8, premultiply);
}

// ---- ShaderTriangleTex ----

ShaderTriangleTex::ShaderTriangleTex(GraphicsEngineOpenGL& engine, ShaderQuadTex& quads)
    : ShaderPrimitiveList(engine, "texture shader"), quads_(quads) {}

ShaderTriangleTex::~ShaderTriangleTex() = default;

void ShaderTriangleTex::Render(const uint8_t* vertices, int32_t count, DeviceTextureRef texture,
                               int32_t premultiply) {
  if (!vertices || count < 1 || !texture) return;
  const ShaderQuadTex::Kind kind = ShaderQuadTex::FindKind(*texture);
  // kKindCount stands for a texture of no known kind. It is one past the end of vertex_arrays_, so
  // it must be turned away before it is used as an index.
  if (kind == ShaderQuadTex::kKindCount) return;
  const QuadProgram& program = quads_.GetProgram(kind);
  if (!vertex_arrays_[kind].array) vertex_arrays_[kind] = CreateVertexArray();
  if (!ring_) ring_ = CreateRing(sizeof(TexturedVertex), kPrimitiveTriangleList);
  if (!ring_) return;
  const TexturePixelData pixel{premultiply != 0 ? 1u : 0u, IsUIDisabled(), quads_.GetArraySlice()};
  // The count is in triangles, so the caller's data must hold count * 3 vertices, 144 bytes for
  // each triangle. DrawBatches also checks that the borrowed program can be drawn with.
  DrawBatches(vertex_arrays_[kind], *ring_, program, sizeof(TexturedVertex), vertices, count, GL_TRIANGLES, &pixel,
              sizeof(pixel), texture);
}

// ---- ShaderRenderGrid ----

ShaderRenderGrid::ShaderRenderGrid(GraphicsEngineOpenGL& engine) : ShaderQuad(engine, "line shader") {
  program_ = BuildQuadProgram("Grid.vert", "QuadColor.frag", std::string(), {"vtx_position", "vtx_color"});
  vertex_array_ = CreateVertexArray();
  ring_ = CreateRing(sizeof(ColourVertex), kPrimitiveLineList);
}

ShaderRenderGrid::~ShaderRenderGrid() = default;

void ShaderRenderGrid::Render(int32_t grid_width, int32_t grid_height, int32_t grid_x, int32_t grid_y,
                              int32_t grid_texel_size, float texel_scale, float alpha, int32_t instance_count,
                              const Color& a, const Color& b, int32_t premultiply) {
  // The vertex stage divides by the grid width.
  if (grid_width <= 0 || grid_height <= 0 || instance_count <= 0) return;
  if (!program_.IsDrawable()) return;
  int32_t first = 0;
  // Two line primitives are reserved, which is room for the four vertices written below.
  auto* vertices = static_cast<ColourVertex*>(ReservePrimitives(vertex_array_, ring_.Get(), 2, &first));
  if (!vertices) return;
  // The first pair is the upright line and the second the level one. Both run through 0.5, the
  // middle of the marked pixel, from -2 to 3, so they reach two pixels beyond it on either side.
  vertices[0] = {0.5f, -2.0f, 0.0f, 1.0f, a.red, a.green, a.blue, alpha};
  vertices[1] = {0.5f, 3.0f, 0.0f, 1.0f, b.red, b.green, b.blue, alpha};
  vertices[2] = {-2.0f, 0.5f, 0.0f, 1.0f, a.red, a.green, a.blue, alpha};
  vertices[3] = {3.0f, 0.5f, 0.0f, 1.0f, b.red, b.green, b.blue, alpha};
  PointInputs(vertex_array_, *ring_, program_, sizeof(ColourVertex));
  program_.program->Begin();
  // Without a device or its render states the markers are still drawn, with whatever blending is
  // already set.
  GpuRS* states = engine_.GetGpuDevice() ? engine_.GetGpuDevice()->GetRenderStates() : nullptr;
  if (states) states->SetAlphaBlend(true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  GridVertexBlock block;
  std::memcpy(block.view_projection_matrix, engine_.GetTransposedModelViewProjection().Data(),
              sizeof(block.view_projection_matrix));
  block.grid_width = grid_width;
  block.grid_height = grid_height;
  block.grid_x = grid_x;
  block.grid_y = grid_y;
  block.grid_texel_size = grid_texel_size;
  block.texel_scale = texel_scale;
  // The second field is a fixed 0 where the other renderers pass IsUIDisabled(), so the markers do
  // not take on the disabled look.
  const ColourPixelData pixel{premultiply != 0 ? 1u : 0u, 0};
  // If the blocks cannot be bound only the draw is skipped; blending, program and vertex array are
  // still put back below.
  if (BindBlocks(&block, sizeof(block), &pixel, sizeof(pixel))) {
    // The four vertices are stored once whatever the count: 100 instances draw 200 lines from
    // them. Here first is the place of the reservation within the ring.
    GetOpenGLDispatch().DrawArraysInstanced(GL_LINES, first, 4, instance_count);
  }
  if (states) states->SetBlendEnable(false, 0);
  program_.program->End();
  vertex_array_.array->Unbind();
}

}  // namespace qel
