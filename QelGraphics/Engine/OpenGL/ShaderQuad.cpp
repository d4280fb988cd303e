/*
 * Draws screen rectangles with OpenGL, as solid or gradient colours, tinted textures or a ramp. A
 * draw reserves four vertices in a mapped ring, writes them as the model-view places them, points
 * the vertex array at the ring's current buffer, begins the program, binds the uniform blocks and
 * issues a fan. That order matters: reserving binds the vertex array that the pointer setup
 * changes, and may move the ring on to another buffer. ShaderQuad holds these steps and the
 * derived classes choose the program, vertex layout and pixel record. A step that cannot go on
 * drops the draw.
 */
#include "QelGraphics/Engine/OpenGL/ShaderQuad.h"

#include <GL/glew.h>

#include <cstring>
#include <utility>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/ShaderSources.h"

namespace qel {
namespace {

// Counted in primitives of whatever type the ring is made for; at four vertices a quad, one buffer
// of a quad ring takes 4000 vertices.
constexpr int32_t kQuadsPerBuffer = 1000;
// Sixteen floats of four bytes, the whole vertex block that DrawVertices and DrawQuad hand to
// BindBlocks.
constexpr int32_t kMatrixBytes = 64;

// Cube kinds show the +Y face whatever the transform says: the directions of its corners.
constexpr float kCubeTopFace[4][4] = {{-1, 1, -1, 0}, {-1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, -1, 0}};

}  // namespace

// ---- ShaderQuad ----

ShaderQuad::ShaderQuad(GraphicsEngineOpenGL& engine, std::string name) : engine_(engine), name_(std::move(name)) {}

ShaderQuad::~ShaderQuad() = default;

// Fills the result step by step and returns it early on failure, so callers have to ask IsDrawable
// before they use it. Without a device the program stays null, which lets ShaderQuadTex try again
// on a later draw.
QuadProgram ShaderQuad::BuildQuadProgram(const char* vertex_source, const char* pixel_source,
                                         const std::string& definitions, std::initializer_list<const char*> inputs) {
  QuadProgram result;
  GpuDevice* device = engine_.GetGpuDevice();
  if (!device) return result;
  ObjectRef<IOpenGLVertexShader> vertex = device->CreateVertexShader(name_);
  ObjectRef<IOpenGLPixelShader> pixel = device->CreatePixelShader(name_);
  result.program = device->CreateShaderProgram(name_);
  if (!vertex || !pixel || !result.program) return result;
  vertex->SetShaderCode(std::string(FindShaderSource(vertex_source)), std::string());
  // The definitions go to the pixel shader alone; the vertex shader gets an empty string and stays
  // the same for every texture kind.
  pixel->SetShaderCode(std::string(FindShaderSource(pixel_source)), definitions);
  IOpenGLShaderProgram& program = *result.program;
  program.ClearShaderObjects();
  program.AddShaderObject(vertex);
  program.AddShaderObject(pixel);
  if (!program.Link()) {
    LogPrintf(1, "[ShaderQuad::BuildQuadProgram] The %s (%s, %s) does not link. %s%s%s", name_.c_str(), vertex_source,
              pixel_source, vertex->GetCompileLog().c_str(), pixel->GetCompileLog().c_str(),
              program.GetLinkLog().c_str());
    // The program is returned non-null but unlinked, with both blocks still -1 and no inputs.
    // ShaderQuadTex relies on the non-null pointer to avoid building and logging again at each
    // draw.
    return result;
  }
  OpenGLDispatch& gl = GetOpenGLDispatch();
  program.Begin();
  const uint32_t name = program.GetOpenGLID();
  const uint32_t vertex_block = gl.GetUniformBlockIndex(name, "vertex_ubo");
  const uint32_t pixel_block = gl.GetUniformBlockIndex(name, "pixel_ubo");
  // A block the program does not use has no index to tie.
  if (vertex_block != GL_INVALID_INDEX) {
    // The numbers 0 and 1 have to match the bindings BindBlocks passes to the uniform rings;
    // otherwise the shaders would read the wrong block.
    gl.UniformBlockBinding(name, vertex_block, 0);
    result.vertex_block = static_cast<int32_t>(vertex_block);
  }
  if (pixel_block != GL_INVALID_INDEX) {
    gl.UniformBlockBinding(name, pixel_block, 1);
    result.pixel_block = static_cast<int32_t>(pixel_block);
  }
  program.End();
  for (const char* input : inputs) {
    // Keeps the writes inside the fixed locations array; a name after the third would be dropped.
    if (result.input_count == QuadProgram::kMaxInputs) break;
    // A location of -1 is stored too, not skipped, because the index of an input also gives its
    // byte offset in PointInputs.
    result.locations[result.input_count++] = program.GetAttributeLocation(input);
  }
  return result;
}

// Without a device the array stays null, and ReservePrimitives then refuses each draw made with
// it.
QuadVertexArray ShaderQuad::CreateVertexArray() {
  QuadVertexArray result;
  if (GpuDevice* device = engine_.GetGpuDevice()) result.array = device->CreateVertexArray();
  return result;
}

// The vertex size given here must be the one later given to PointInputs as the stride. A null
// ring, returned when there is no device, is turned away by ReservePrimitives.
ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ShaderQuad::CreateRing(int32_t vertex_size,
                                                                       int32_t primitive_type) {
  GpuDevice* device = engine_.GetGpuDevice();
  return device ? device->CreatePersistentlyMappedPrimitiveBuffer(vertex_size, kQuadsPerBuffer, primitive_type)
                : nullptr;
}

void* ShaderQuad::ReserveQuad(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer* ring,
                              int32_t* first) {
  return ReservePrimitives(vertex_array, ring, 1, first);
}

// On success the vertex array is left bound, and the caller unbinds it after the draw. On null
// there is nothing to undo: either nothing was bound or the array has been unbound again.
void* ShaderQuad::ReservePrimitives(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer* ring,
                                    int32_t count, int32_t* first) {
  if (!vertex_array.array || !ring) return nullptr;
  vertex_array.array->Bind();
  void* destination = ring->Allocate(first, count);
  if (!destination) {
    LogPrintf(1, "[ShaderQuad::ReservePrimitives] The vertex ring of the %s has no free buffer; the draw is skipped.",
              name_.c_str());
    vertex_array.array->Unbind();
  }
  return destination;
}

// Needs the vertex array bound, since OpenGL keeps attribute pointers in the bound array, and must
// run after the reservation, which decides the current buffer. The pointers start at the beginning
// of the buffer; the position of a quad goes in as the first vertex of the draw call, so quads in
// the same buffer share one setup.
void ShaderQuad::PointInputs(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer& ring,
                             const QuadProgram& program, int32_t vertex_size) {
  const MappedBufferRing& buffers = ring.GetRing();
  const uint32_t buffer = buffers.GetBufferName(buffers.GetCurrentBuffer());
  // A new vertex array holds 0 here, a name OpenGL does not give to a buffer object, so its first
  // draw sets the pointers.
  if (vertex_array.pointed_buffer == buffer) return;
  // glVertexAttribPointer records the buffer bound at the time of the call, so this has to come
  // before the loop.
  ring.Bind();
  OpenGLDispatch& gl = GetOpenGLDispatch();
  for (int32_t i = 0; i < program.input_count; ++i) {
    const int32_t location = program.locations[i];
    // The compiler may drop an input the shader does not use. Its slot is passed over while the
    // later ones keep their offsets.
    if (location < 0) continue;
    gl.EnableVertexAttribArray(static_cast<uint32_t>(location));
    // Input i starts at byte 16 * i: in a TexturedVertex the position is at 0, the texture
    // coordinate at 16 and the colour at 32. The names given to BuildQuadProgram must therefore
    // follow the order of the vertex fields.
    gl.VertexAttribPointer(static_cast<uint32_t>(location), 4, GL_FLOAT, false, vertex_size,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(16 * i)));
  }
  vertex_array.pointed_buffer = buffer;
}

// Uses the full model-view-projection, so the vertices must be written without the offset of a
// QuadPlacement; a move would otherwise count twice. The program and vertex array have to be bound
// already.
void ShaderQuad::DrawVertices(uint32_t mode, int32_t first, int32_t count, const void* pixel_data,
                              int32_t pixel_size) {
  const Matrix4 view_projection = engine_.GetTransposedModelViewProjection();
  if (!BindBlocks(view_projection.Data(), kMatrixBytes, pixel_data, pixel_size)) return;
  GetOpenGLDispatch().DrawArrays(mode, first, count);
}

// Compares exactly: the bottom row must be 0 0 0 1 and the upper 3x3 the identity. A model-view
// that moves by (30, 20, 0) gives dx = 30 and dy = 20, so a quad at x = 5 is written at 35. The
// smallest scale or rotation takes the other branch.
ShaderQuad::QuadPlacement ShaderQuad::PlaceQuad() const {
  QuadPlacement placement;
  const Matrix4& m = engine_.GetModelViewMatrix();
  bool moves_only = m(3, 0) == 0.0f && m(3, 1) == 0.0f && m(3, 2) == 0.0f && m(3, 3) == 1.0f;
  for (int row = 0; row < 3 && moves_only; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (m(row, column) != (row == column ? 1.0f : 0.0f)) moves_only = false;
    }
  }
  if (moves_only) {
    placement.dx = m(0, 3);
    placement.dy = m(1, 3);
    placement.dz = m(2, 3);
    placement.view_projection = engine_.GetProjectionMatrix();
  } else {
    // The offsets stay 0 here because the matrix already contains the move.
    placement.view_projection = engine_.GetModelViewProjectionMatrix();
  }
  // Works in place on the copy in the placement, so the engine's own matrix is untouched.
  TransposeMatrix4(placement.view_projection.Data());
  return placement;
}

// The placement must be the one the corners were written with, as it holds the matrix that matches
// their offsets. A refused block skips the draw call, and the caller still ends the program and
// unbinds the array.
void ShaderQuad::DrawQuad(const QuadPlacement& placement, const void* pixel_data, int32_t pixel_size,
                          int32_t first) {
  if (!BindBlocks(placement.view_projection.Data(), kMatrixBytes, pixel_data, pixel_size)) return;
  GetOpenGLDispatch().DrawArrays(GL_TRIANGLE_FAN, first, 4);
}

// A negative result from a ring means it refused the block. The vertex block goes first, and if it
// is refused the pixel block is not tried.
bool ShaderQuad::BindBlocks(const void* vertex_data, int32_t vertex_size, const void* pixel_data,
                            int32_t pixel_size) {
  return engine_.GetVertexUniformRing().BindData(0, vertex_size, vertex_data) >= 0 &&
         engine_.GetPixelUniformRing().BindData(1, pixel_size, pixel_data) >= 0;
}

// The whole && expression is the condition of the ?:, so a count of 2 with the ignore flag off
// still gives 1.
uint32_t ShaderQuad::IsUIDisabled() const {
  return !engine_.IsUIDisabledIgnored() && engine_.GetUIDisabledCount() > 0 ? 1 : 0;
}

// The order runs round the rectangle, so a fan from the first corner covers it with triangles
// 0-1-2 and 0-2-3. Colours and texture coordinates are matched to corners by the same index.
void ShaderQuad::QuadCorners(const QuadPlacement& placement, int32_t x, int32_t y, int32_t width, int32_t height,
                             float (&corners)[4][4]) {
  const float x0 = static_cast<float>(x) + placement.dx, y0 = static_cast<float>(y) + placement.dy;
  // Added in 64 bits because x + width can exceed int32_t: 2147483647 + 1 would overflow, which is
  // undefined for signed integers.
  const float x1 = static_cast<float>(int64_t{x} + width) + placement.dx;
  const float y1 = static_cast<float>(int64_t{y} + height) + placement.dy;
  const float z = placement.dz;
  const float positions[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  for (int i = 0; i < 4; ++i) {
    corners[i][0] = positions[i][0];
    corners[i][1] = positions[i][1];
    corners[i][2] = z;
    corners[i][3] = 1.0f;
  }
}

// The destination must have room for four vertices, 128 bytes. They are put together on the stack
// and copied at once, so the mapped memory is written and not read back.
void ShaderQuad::WriteColourQuad(void* destination, const QuadPlacement& placement, int32_t x, int32_t y,
                                 int32_t width, int32_t height, const Color& c0, const Color& c1, const Color& c2,
                                 const Color& c3) {
  float corners[4][4];
  QuadCorners(placement, x, y, width, height, corners);
  const Color* colours[4] = {&c0, &c1, &c2, &c3};
  ColourVertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    const Color& c = *colours[i];
    vertices[i] = {corners[i][0], corners[i][1], corners[i][2], corners[i][3], c.red, c.green, c.blue, c.alpha};
  }
  std::memcpy(destination, vertices, sizeof(vertices));
}

// Like WriteColourQuad, but for the wider vertex; the one colour is repeated at all four corners,
// so the tint is even across the quad.
void ShaderQuad::WriteTexturedQuad(void* destination, const QuadPlacement& placement, int32_t x, int32_t y,
                                   int32_t width, int32_t height, const float (&texcoords)[4][4],
                                   const Color& colour) {
  float corners[4][4];
  QuadCorners(placement, x, y, width, height, corners);
  TexturedVertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    vertices[i] = {corners[i][0],   corners[i][1],   corners[i][2],   corners[i][3],
                   texcoords[i][0], texcoords[i][1], texcoords[i][2], texcoords[i][3],
                   colour.red,      colour.green,    colour.blue,     colour.alpha};
  }
  std::memcpy(destination, vertices, sizeof(vertices));
}

// With u0 = 0, v0 = 0, u1 = 0.5 and v1 = 1 the corners get (0, 0), (0, 1), (0.5, 1) and (0.5, 0),
// in the order of QuadCorners. The last two components are zeroed, since the attribute is read as
// four floats.
void ShaderQuad::CornerTexCoords(const TexCoordTransform& t, float (&texcoords)[4][4]) {
  const float corners[4][2] = {{t.u0, t.v0}, {t.u0, t.v1}, {t.u1, t.v1}, {t.u1, t.v0}};
  for (int i = 0; i < 4; ++i) {
    texcoords[i][0] = corners[i][0];
    texcoords[i][1] = corners[i][1];
    texcoords[i][2] = 0.0f;
    texcoords[i][3] = 0.0f;
  }
}

// ---- ShaderQuadColor and ShaderQuadColorSRGB ----

ShaderQuadColor::ShaderQuadColor(GraphicsEngineOpenGL& engine)
    : ShaderQuadColor(engine, "color shader", "QuadColor.frag") {}

// Shared with the sRGB variant, which differs in its name and pixel source but keeps the vertex
// layout and ring.
ShaderQuadColor::ShaderQuadColor(GraphicsEngineOpenGL& engine, std::string name, const char* pixel_source)
    : ShaderQuad(engine, std::move(name)) {
  BuildProgram(pixel_source);
  vertex_array_ = CreateVertexArray();
  ring_ = CreateRing(sizeof(ColourVertex));
}

ShaderQuadColor::~ShaderQuadColor() = default;

void ShaderQuadColor::BuildProgram(const char* pixel_source) {
  // The two names follow the two halves of ColourVertex, position at byte 0 and colour at byte 16.
  program_ = BuildQuadProgram("QuadColor.vert", pixel_source, std::string(), {"vertex", "vertex_color"});
}

void ShaderQuadColor::Render(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0, const Color& c1,
                             const Color& c2, const Color& c3, int32_t premultiply) {
  // Any non-zero premultiply becomes 1, so the shader sees just 0 or 1.
  RenderWith(x, y, width, height, c0, c1, c2, c3, premultiply != 0 ? 1 : 0, IsUIDisabled());
}

// The drawable check comes before the reservation, so a program that failed to link takes no room
// in the ring.
void ShaderQuadColor::RenderWith(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0,
                                 const Color& c1, const Color& c2, const Color& c3, uint32_t premultiply,
                                 uint32_t disabled) {
  if (!program_.IsDrawable()) return;
  int32_t first = 0;
  void* destination = ReserveQuad(vertex_array_, ring_.Get(), &first);
  if (!destination) return;
  const QuadPlacement placement = PlaceQuad();
  WriteColourQuad(destination, placement, x, y, width, height, c0, c1, c2, c3);
  // Has to follow ReserveQuad, which may have moved the ring to another buffer; pointers set
  // earlier would read vertices from the old one.
  PointInputs(vertex_array_, *ring_, program_, sizeof(ColourVertex));
  program_.program->Begin();
  const ColourPixelData pixel{premultiply, disabled};
  DrawQuad(placement, &pixel, sizeof(pixel), first);
  program_.program->End();
  vertex_array_.array->Unbind();
}

ShaderQuadColorSRGB::ShaderQuadColorSRGB(GraphicsEngineOpenGL& engine)
    : ShaderQuadColor(engine, "color srgb shader", "QuadColorSRGB.frag") {}

// Hides the base Render and does not override it, as that one is not virtual. A call through a
// ShaderQuadColor reference reaches the base version, which still draws with this object's sRGB
// program.
void ShaderQuadColorSRGB::Render(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0,
                                 const Color& c1, const Color& c2, const Color& c3) {
  RenderWith(x, y, width, height, c0, c1, c2, c3, 0, 0);
}

// ---- Single-program textured renderers ----

ShaderQuadTextured::ShaderQuadTextured(GraphicsEngineOpenGL& engine, std::string name, const char* pixel_source,
                                       std::initializer_list<const char*> inputs)
    : ShaderQuad(engine, std::move(name)) {
  // The inputs may stop short of the full TexturedVertex but not skip a field in the middle, since
  // their position in the list sets the offset.
  program_ = BuildQuadProgram("QuadTextured.vert", pixel_source, std::string(), inputs);
  vertex_array_ = CreateVertexArray();
  ring_ = CreateRing(sizeof(TexturedVertex));
}

ShaderQuadTextured::~ShaderQuadTextured() = default;

// Takes a finished transform, so the derived classes run ComputeTexCoords first. Apart from the
// texture it follows the same steps as RenderWith.
void ShaderQuadTextured::RenderTextured(int32_t x, int32_t y, int32_t width, int32_t height,
                                        IOpenGLBaseTexture* texture, const TexCoordTransform& transform,
                                        const Color& colour) {
  if (!program_.IsDrawable()) return;
  int32_t first = 0;
  void* destination = ReserveQuad(vertex_array_, ring_.Get(), &first);
  if (!destination) return;
  float texcoords[4][4];
  CornerTexCoords(transform, texcoords);
  const QuadPlacement placement = PlaceQuad();
  WriteTexturedQuad(destination, placement, x, y, width, height, texcoords, colour);
  PointInputs(vertex_array_, *ring_, program_, sizeof(TexturedVertex));
  program_.program->Begin();
  // With a null texture unit 0 keeps whatever was bound there, and the quad is still drawn.
  if (texture) texture->BindToTextureUnit(GL_TEXTURE0);
  const ColourPixelData pixel{0, 0};
  DrawQuad(placement, &pixel, sizeof(pixel), first);
  program_.program->End();
  vertex_array_.array->Unbind();
}

ShaderQuadColorHeatmap::ShaderQuadColorHeatmap(GraphicsEngineOpenGL& engine)
    : ShaderQuadTextured(engine, "heat map shader", "QuadColorHeatmap.frag", {"vertex", "texcoord0"}) {}

void ShaderQuadColorHeatmap::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                                    ObjectRef<IOpenGLBaseTexture> texture) {
  TexCoordTransform transform;
  ComputeTexCoords(width, height, texture.Get(), transform);
  // White is just a filler for the vertex field: the heat map lists no vertex_color input, so no
  // attribute points at it.
  RenderTextured(x, y, width, height, texture.Get(), transform, Color(1.0f, 1.0f, 1.0f, 1.0f));
}

ShaderQuadColorModTexAlpha::ShaderQuadColorModTexAlpha(GraphicsEngineOpenGL& engine)
    : ShaderQuadTextured(engine, "color modulate texture alpha shader", "QuadColorModTexAlpha.frag",
                         {"vertex", "texcoord0", "vertex_color"}) {}

void ShaderQuadColorModTexAlpha::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                                        ObjectRef<IOpenGLBaseTexture> texture, TexCoordTransform transform,
                                        const Color& colour) {
  // The transform came by value, so the caller's copy does not change.
  ComputeTexCoords(width, height, texture.Get(), transform);
  RenderTextured(x, y, width, height, texture.Get(), transform, colour);
}

// ---- ShaderQuadTex ----

ShaderQuadTex::ShaderQuadTex(GraphicsEngineOpenGL& engine) : ShaderQuad(engine, "texture shader") {}

ShaderQuadTex::~ShaderQuadTex() = default;

ShaderQuadTex::Kind ShaderQuadTex::FindKind(const IOpenGLBaseTexture& texture) {
  // The exact class: a subclass may store its texels otherwise.
  const ObjectTypeInfo* type = &texture.GetTypeInfo();
  if (type == &IOpenGLTexture2D::kTypeInfo) return kKind2D;
  if (type == &IOpenGLVolumeTexture::kTypeInfo) return kKindVolume;
  if (type == &IOpenGLCubeTexture::kTypeInfo) return kKindCube;
  if (type == &IOpenGLTexture2DArray::kTypeInfo) return kKindArray;
  if (type == &IOpenGLTextureCubeArray::kTypeInfo) return kKindCubeArray;
  // Also the size of the arrays indexed by kind, so a caller must test for it before using the
  // result as an index.
  return kKindCount;
}

// The enum's number becomes part of the shader text: a volume gives "#define TEXTURE_KIND 1".
// Renumbering Kind would change what the pixel source is compiled with.
void ShaderQuadTex::BuildProgram(Kind kind) {
  const std::string definitions = "#define TEXTURE_KIND " + std::to_string(static_cast<int>(kind));
  programs_[kind] = BuildQuadProgram("QuadTextured.vert", "QuadTex.frag", definitions,
                                     {"vertex", "texcoord0", "vertex_color"});
  // Each kind has its own vertex array because attribute locations belong to a linked program and
  // may differ between kinds.
  vertex_arrays_[kind] = CreateVertexArray();
  // One ring for every kind: a ring replaced under another kind's vertex array would leave it pointing
  // at deleted buffers.
  if (!ring_) ring_ = CreateRing(sizeof(TexturedVertex));
}

// The reference points into this object's array and lives as long as the renderer. The program may
// have failed to link, so the caller has to check IsDrawable.
const QuadProgram& ShaderQuadTex::GetProgram(Kind kind) {
  if (!programs_[kind].program) BuildProgram(kind);
  return programs_[kind];
}

void ShaderQuadTex::Render(int32_t x, int32_t y, int32_t width, int32_t height, ObjectRef<IOpenGLBaseTexture> texture,
                           TexCoordTransform transform, const Color& colour, int32_t premultiply) {
  if (!texture) return;
  const Kind kind = FindKind(*texture);
  if (kind == kKindCount) return;
  ComputeTexCoords(width, height, texture.Get(), transform);
  // Tests for a missing program, not an undrawable one: a failed link is then built and logged
  // once, and the check below turns away the later draws.
  if (!programs_[kind].program) BuildProgram(kind);
  const QuadProgram& program = programs_[kind];
  if (!program.IsDrawable()) return;

  float texcoords[4][4];
  if (kind == kKindCube || kind == kKindCubeArray) {
    // Cubes are sampled by direction, so the computed transform is not used. From left to right x
    // goes from -1 to 1, from top to bottom z does the same, and y stays at 1.
    std::memcpy(texcoords, kCubeTopFace, sizeof(texcoords));
  } else {
    CornerTexCoords(transform, texcoords);
  }
  QuadVertexArray& vertex_array = vertex_arrays_[kind];
  int32_t first = 0;
  void* destination = ReserveQuad(vertex_array, ring_.Get(), &first);
  if (!destination) return;
  const QuadPlacement placement = PlaceQuad();
  WriteTexturedQuad(destination, placement, x, y, width, height, texcoords, colour);
  // The ring may have moved on while other kinds were drawn; this kind's own pointed_buffer shows
  // whether its pointers are out of date.
  PointInputs(vertex_array, *ring_, program, sizeof(TexturedVertex));
  program.program->Begin();
  engine_.SetTexture(GL_TEXTURE0, texture);
  // The slice stays as SetArraySlice last left it, so it carries over from one draw to the next.
  const TexturePixelData pixel{premultiply != 0 ? 1u : 0u, IsUIDisabled(), array_slice_};
  DrawQuad(placement, &pixel, sizeof(pixel), first);
  program.program->End();
  vertex_array.array->Unbind();
}

}  // namespace qel
