/*
 * Draws one textured quad per call through a program chosen by the texture's kind and by the
 * variant the draw asks for. Render checks the input, builds four vertices, finds the program or
 * has PrepareProgram build it, streams the vertices into the ring of that kind, and calls
 * UpdateUniforms just before drawing. A derived pass supplies the fragment stage, sampler and
 * uniforms through virtual hooks, which read members that Render and PrepareProgram have set
 * beforehand, so the order of those assignments matters. TextureToRGBA16FloatRenderer is such a
 * pass: it copies a texture with optional premultiplication and tint.
 */
#include "Canvas/OpenGL/QuadRenderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/ShaderSources.h"

namespace dravolith {
namespace {

// One 4x4 matrix of floats: 16 values of 4 bytes.
constexpr int32_t kMatrixBytes = 64;
// In the order of Vertex's members: entry i is the input fed from byte 16 * i of a vertex, so the
// two must change together.
constexpr const char* kAttributeNames[3] = {"vertex", "texcoord0", "vertex_color"};

// The direction of a cube face's texel (s, t), s and t in [0, 1]: OpenGL's face selection and (s, t)
// rules run backwards.
void CubeDirection(int32_t face, float s, float t, float (&direction)[4]) {
  // Maps [0, 1] to [-1, 1]. On the +X face, (0.5, 0.5) gives the axis itself, (1, 0, 0), and (0,
  // 0) gives the corner (1, 1, 1). The result is not normalized: each component stays linear in s
  // and t, so interpolating between the quad's corners gives the right direction at every pixel. A
  // coordinate outside [0, 1] makes another axis the largest and so leaves the face.
  const float sc = 2.0f * s - 1.0f;
  const float tc = 2.0f * t - 1.0f;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  switch (face) {
    case kCubeFacePositiveX:
      x = 1.0f, y = -tc, z = -sc;
      break;
    case kCubeFaceNegativeX:
      x = -1.0f, y = -tc, z = sc;
      break;
    case kCubeFacePositiveY:
      x = sc, y = 1.0f, z = tc;
      break;
    case kCubeFaceNegativeY:
      x = sc, y = -1.0f, z = -tc;
      break;
    case kCubeFacePositiveZ:
      x = sc, y = -tc, z = 1.0f;
      break;
    // Negative Z; SetCubeFace lets no other value through to here.
    default:
      x = -sc, y = -tc, z = -1.0f;
      break;
  }
  direction[0] = x;
  direction[1] = y;
  direction[2] = z;
  direction[3] = 0.0f;
}

}  // namespace

// The downcast is made only once the engine reports OpenGL; otherwise engine_opengl_ stays null,
// and Render and PrepareProgram return early on that.
QuadRenderer::QuadRenderer(qel::GraphicsEngine* engine) : engine_(engine) {
  if (engine_ && engine_->GetGraphicsAPI() == qel::kGraphicsApiOpenGL) {
    engine_opengl_ = static_cast<qel::GraphicsEngineOpenGL*>(engine_);
  }
  // The array has no initializer in the class. -1 means that no program of the index has reported
  // the input yet.
  for (auto& locations : attribute_locations_) locations[0] = locations[1] = locations[2] = -1;
}

QuadRenderer::~QuadRenderer() = default;

// A value outside the six faces, such as -1 or 6, selects +Y and not the nearest face.
void QuadRenderer::SetCubeFace(int32_t face) {
  cube_face_ = face >= kCubeFacePositiveX && face <= kCubeFaceNegativeZ ? face : kCubeFacePositiveY;
}

const qel::IOpenGLPersistentlyMappedPrimitiveBuffer* QuadRenderer::GetVertexRing(int32_t index) const {
  return index >= 0 && index < QuadKinds::kKindCount ? vertex_rings_[index].Get() : nullptr;
}

// With 4 layers, slice 3.4 rounds to 3 and passes, 3.5 rounds to 4 and is refused, and -0.5 rounds
// to 0 and passes. Kinds without layers, volumes included, accept any finite slice. The index must
// come from FindKind on this same texture, since the cast to a cube array relies on it.
bool QuadRenderer::HasSlice(int32_t index, const qel::IOpenGLBaseTexture& texture, float slice) {
  if (!std::isfinite(slice)) return false;
  // The sampler rounds an array layer to the nearest integer and clamps it into the array; a layer
  // outside the array would show the last one instead.
  int32_t count = 0;
  if (index == QuadKinds::kKindArray) {
    count = texture.GetDepth();
  } else if (index == QuadKinds::kKindCubeArray) {
    count = static_cast<const qel::IOpenGLTextureCubeArray&>(texture).GetCubeCount();
  } else {
    return true;
  }
  const float layer = std::floor(slice + 0.5f);
  return layer >= 0.0f && layer < static_cast<float>(count);
}

// The corners run (u0, v0), (u0, v1), (u1, v1), (u1, v0), the same order as the positions in
// Render; changing one alone would twist the image. Cube kinds turn each corner into a direction
// on the chosen face.
void QuadRenderer::CornerTexCoords(int32_t index, const qel::TexCoordTransform& t, float (&texcoords)[4][4]) const {
  const float corners[4][2] = {{t.u0, t.v0}, {t.u0, t.v1}, {t.u1, t.v1}, {t.u1, t.v0}};
  for (int i = 0; i < 4; ++i) {
    if (index == QuadKinds::kKindCube || index == QuadKinds::kKindCubeArray) {
      CubeDirection(cube_face_, corners[i][0], corners[i][1], texcoords[i]);
    } else {
      texcoords[i][0] = corners[i][0];
      texcoords[i][1] = corners[i][1];
      // The middle of a volume's depth. The copy's shader ignores it and takes its depth
      // coordinate from the layer uniform.
      texcoords[i][2] = index == QuadKinds::kKindVolume ? 0.5f : 0.0f;
      texcoords[i][3] = 0.0f;
    }
  }
}

// Also true for a program that did not link, since such entries are kept.
bool QuadRenderer::HasProgram(int32_t index) const {
  for (const Program& entry : programs_) {
    if (entry.index == index && entry.program) return true;
  }
  return false;
}

// The pointer leads into programs_, so it holds only until the next program is added, which may
// move the entries.
QuadRenderer::Program* QuadRenderer::FindProgram(int32_t index, uint32_t variant) {
  for (Program& entry : programs_) {
    if (entry.index == index && entry.variant == variant) return &entry;
  }
  return nullptr;
}

// Reads current_variant_, which must be set before the call. When the device makes no program or
// vertex shader, no entry is added and the next draw tries again.
void QuadRenderer::PrepareProgram(int32_t index) {
  qel::GpuDevice* device = engine_opengl_ ? engine_opengl_->GetGpuDevice() : nullptr;
  if (!device) return;
  qel::ObjectRef<qel::IOpenGLShaderProgram> program = device->CreateShaderProgram("canvas pass");
  qel::ObjectRef<qel::IOpenGLVertexShader> vertex = device->CreateVertexShader("");
  if (!program || !vertex) {
    qel::LogPrintf(1, "[QuadRenderer::PrepareProgram] The device made no program for index %d.", index);
    return;
  }
  // The program is kept when it does not link, so that it is not built again every frame; it never draws.
  programs_.push_back({index, current_variant_, program, nullptr, nullptr});
  program->ClearShaderObjects();
  vertex->SetShaderCode(std::string(qel::FindShaderSource("QuadTextured.vert")), std::string());
  // The hook appends its pixel shader to the attach list, so it has to run after the list is
  // cleared and before the link.
  BuildFragmentShader(index, program);
  program->AddShaderObject(vertex);
  if (!program->Link()) {
    qel::LogPrintf(1, "[QuadRenderer::PrepareProgram] The program of index %d (variant %u) does not link. %s%s%s",
                   index, current_variant_, vertex->GetCompileLog().c_str(),
                   pixel_shader_ ? pixel_shader_->GetCompileLog().c_str() : "", program->GetLinkLog().c_str());
    // Leaves before the vertex array and ring are made; Render then finds the entry unlinked and
    // returns false.
    return;
  }
  program->Begin();
  // Cleared first so that a pass whose BindTextures sets nothing gets a null sampler, not the one
  // of another variant. The slot is shared by the variants of an index, so the result is copied
  // into this program's own entry.
  sampler_parameters_[index] = nullptr;
  BindTextures(index, program);
  programs_.back().sampler = sampler_parameters_[index];
  premultiply_by_index_[index] = 0;
  // The vertex stage places its inputs itself, so the variants of an index agree where they have an
  // input; one that a variant's fragment stage does not read is removed from it (-1). The vertex array
  // points at every input some variant has, taking a new one on at the next draw.
  for (int i = 0; i < 3; ++i) {
    const int32_t location = program->GetAttributeLocation(kAttributeNames[i]);
    if (location >= 0 && attribute_locations_[index][i] != location) {
      attribute_locations_[index][i] = location;
      attributes_pointed_[index] = false;
    }
  }
  program->End(true);
  // Made by the first variant of the index that links and reused by the later ones.
  if (!vertex_arrays_[index]) vertex_arrays_[index] = device->CreateVertexArray();
  if (!vertex_rings_[index]) {
    // A ring buffer holds 1000 quads of four 48-byte vertices, 192,000 bytes.
    vertex_rings_[index] =
        device->CreatePersistentlyMappedPrimitiveBuffer(sizeof(Vertex), kQuadsPerRingBuffer, qel::kPrimitiveQuadList);
  }
}

bool QuadRenderer::Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                          qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply,
                          float slice) {
  if (!engine_opengl_ || !texture) return false;
  const int32_t index = QuadKinds::FindKind(*texture);
  // The kKindCount test comes first because that value means no kind was found, and it would index
  // past the end of the per-kind arrays.
  if (index == QuadKinds::kKindCount || !TakesProgramIndex(index)) return false;
  if (!HasSlice(index, *texture, slice)) {
    qel::LogPrintf(1, "[QuadRenderer::Render] The texture has no layer %g; nothing is drawn.", slice);
    return false;
  }
  qel::ComputeTexCoords(w, h, texture.Get(), transform);
  float texcoords[4][4];
  CornerTexCoords(index, transform, texcoords);
  const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  // The sum is made in 64 bits: x and w of 2,000,000,000 each would overflow an int32_t.
  const float x1 = static_cast<float>(int64_t{x} + w), y1 = static_cast<float>(int64_t{y} + h);
  const float positions[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  Vertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    vertices[i] = {{positions[i][0], positions[i][1], 0.0f, 1.0f},
                   {texcoords[i][0], texcoords[i][1], texcoords[i][2], texcoords[i][3]},
                   {color.red, color.green, color.blue, color.alpha}};
  }

  // The transform may run backwards: u0 = 1 and u1 = 0 still give bounds of 0 and 1. They are set
  // before ChooseVariant so that an override can read them, while premultiply_ and slice_ still
  // hold the previous draw's values at that point.
  texcoord_bounds_[0] = std::min(transform.u0, transform.u1);
  texcoord_bounds_[1] = std::min(transform.v0, transform.v1);
  texcoord_bounds_[2] = std::max(transform.u0, transform.u1);
  texcoord_bounds_[3] = std::max(transform.v0, transform.v1);
  current_variant_ = ChooseVariant(index, *texture, color, premultiply);
  Program* entry = FindProgram(index, current_variant_);
  if (!entry) {
    PrepareProgram(index);
    // Looked up again, not carried over, because PrepareProgram may have added an entry and moved
    // the others, or added none.
    entry = FindProgram(index, current_variant_);
  }
  if (!entry || !entry->program || !entry->program->IsLinked() || !vertex_arrays_[index] || !vertex_rings_[index]) {
    return false;
  }
  const qel::ObjectRef<qel::IOpenGLShaderProgram> program = entry->program;
  // BindInputTexture and UploadPixelBlock read these members, so they must describe this draw
  // before UpdateUniforms runs. The sampler is put back because another variant of the index may
  // have used the slot last.
  current_program_ = entry;
  current_index_ = index;
  sampler_parameters_[index] = entry->sampler;

  qel::IOpenGLPersistentlyMappedPrimitiveBuffer& ring = *vertex_rings_[index];
  // Bound before the attribute calls below, which record their pointers in whichever vertex array
  // is current.
  vertex_arrays_[index]->Bind();
  int32_t first = 0;
  // Sets first to the quad's starting vertex within the ring's current buffer, which is what the
  // draw call takes.
  void* destination = ring.Allocate(&first);
  if (!destination) {
    qel::LogPrintf(1, "[QuadRenderer::Render] The vertex ring has no free buffer; the draw is skipped.");
    vertex_arrays_[index]->Unbind();
    return false;
  }
  std::memcpy(destination, vertices, sizeof(vertices));
  // A quad that starts a ring buffer is the first of that buffer: the vertex array, which only this
  // index's ring feeds, points at it from now on. An input a new variant added is pointed at the
  // current buffer at once.
  if (first == 0 || !attributes_pointed_[index]) {
    attributes_pointed_[index] = true;
    ring.Bind();
    for (int i = 0; i < 3; ++i) {
      const int32_t location = attribute_locations_[index][i];
      if (location < 0) continue;
      glEnableVertexAttribArray(static_cast<GLuint>(location));
      // The stride is 48 bytes and the last argument is a byte offset into the bound buffer: 0 for
      // the position, 16 for the texture coordinate, 32 for the colour.
      glVertexAttribPointer(static_cast<GLuint>(location), 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                            reinterpret_cast<const void*>(static_cast<intptr_t>(16 * i)));
    }
  }
  // The index buffer binding belongs to the vertex array's state, so it is cleared while this
  // array is bound. The draw uses no indices.
  if (qel::GpuRSOpenGL* states = engine_opengl_->GetGpuDeviceOpenGL()->GetRenderStatesOpenGL()) {
    states->BindElementArrayBuffer(0);
  }
  // Made current before UpdateUniforms, since glUniform1i writes to the current program.
  program->Begin();
  view_projection_ = engine_->GetTransposedModelViewProjection();
  // A negative result means the matrix was not placed in the ring. The draw is then skipped, but
  // the steps after it still run so that the program and vertex array are released.
  const bool bound = engine_opengl_->GetVertexUniformRing().BindData(0, kMatrixBytes, view_projection_.Data()) >= 0;
  premultiply_by_index_[index] = premultiply;
  premultiply_ = premultiply != 0 ? 1 : 0;
  slice_ = slice;
  UpdateUniforms(program, texture);
  // The fan makes triangles 0-1-2 and 0-2-3 from the corner order above.
  if (bound) qel::GetOpenGLDispatch().DrawArrays(GL_TRIANGLE_FAN, first, 4);
  program->End(true);
  vertex_arrays_[index]->Unbind();
  return bound;
}

// This hook and the two after it do nothing in the base, so a pass overrides those it needs.
void QuadRenderer::UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>&,
                                  const qel::ObjectRef<qel::IOpenGLBaseTexture>&) {}

void QuadRenderer::BuildFragmentShader(int32_t, const qel::ObjectRef<qel::IOpenGLShaderProgram>&) {}

void QuadRenderer::BindTextures(int32_t, const qel::ObjectRef<qel::IOpenGLShaderProgram>&) {}

// Uses the engine's device unchecked, so it belongs in BuildFragmentShader, which PrepareProgram
// calls only once it has a device. The shader is also kept in pixel_shader_ so that its compile
// log can be printed if the link fails.
void QuadRenderer::AddPixelShader(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program, const std::string& source,
                                  const std::string& definitions) {
  qel::ObjectRef<qel::IOpenGLPixelShader> shader = engine_opengl_->GetGpuDevice()->CreatePixelShader("");
  if (!shader) return;
  shader->SetShaderCode(source, definitions);
  program->AddShaderObject(shader);
  pixel_shader_ = shader;
}

// Needs the program current and current_index_ set, as they are inside UpdateUniforms. The sampler
// is skipped when the pass kept none or its location is -1.
void QuadRenderer::BindInputTexture(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
  engine_opengl_->SetTexture(GL_TEXTURE0, texture);
  const qel::GLShaderParameter* sampler =
      current_index_ < QuadKinds::kKindCount ? sampler_parameters_[current_index_] : nullptr;
  if (sampler && sampler->GetLocation() != -1) glUniform1i(sampler->GetLocation(), 0);
}

// A null block_name suits a shader that fixes binding 1 in its own layout, as the copy's does.
bool QuadRenderer::UploadPixelBlock(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program, const char* block_name,
                                    const void* data, int32_t size) {
  // The binding stays with the program: tied once, on its first draw.
  const bool known = current_program_ && current_program_->program == program;
  // Compares the pointers, not the text: a pass should hand over the same string each time, and an
  // equal name at another address only costs a repeated lookup. A program other than the current
  // entry's is looked up on every call.
  if (block_name && !(known && current_program_->bound_block == block_name)) {
    const GLuint block = glGetUniformBlockIndex(program->GetOpenGLID(), block_name);
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program->GetOpenGLID(), block, 1);
    if (known) current_program_->bound_block = block_name;
  }
  return engine_opengl_->GetPixelUniformRing().BindData(1, size, data) >= 0;
}

// ---- TextureToRGBA16FloatRenderer ----

const char kTextureCopyFragmentSource[] = R"(#version 450
// A texel as sampled: rgb times alpha under PREMULTIPLY, times the vertex colour under TINT. layer is the
// layer of a 2D array, the cube of a cube array and the depth coordinate of a volume's slice centre.
layout(location = 0) in vec4 f_texcoord0;
#if TINT
layout(location = 1) in vec4 f_color;
#endif
#if TEXTURE_KIND != 0 && TEXTURE_KIND != 2
layout(std140, binding = 1) uniform pixel_ubo {
  float layer;
};
#endif
layout(location = 0) out vec4 frag_color;

#if TEXTURE_KIND == 0
layout(binding = 0) uniform sampler2D s_texture;
vec4 Fetch() { return texture(s_texture, f_texcoord0.st); }
#elif TEXTURE_KIND == 1
layout(binding = 0) uniform sampler3D s_texture;
vec4 Fetch() { return texture(s_texture, vec3(f_texcoord0.st, layer)); }
#elif TEXTURE_KIND == 2
layout(binding = 0) uniform samplerCube s_texture;
vec4 Fetch() { return texture(s_texture, f_texcoord0.stp); }
#elif TEXTURE_KIND == 3
layout(binding = 0) uniform sampler2DArray s_texture;
vec4 Fetch() { return texture(s_texture, vec3(f_texcoord0.st, layer)); }
#elif TEXTURE_KIND == 5
layout(binding = 0) uniform samplerCubeArray s_texture;
vec4 Fetch() { return texture(s_texture, vec4(f_texcoord0.stp, layer)); }
#else
#error unknown TEXTURE_KIND
#endif

void main() {
  vec4 v = Fetch();
#if PREMULTIPLY
  v.rgb *= v.a;
#endif
#if TINT
  v *= f_color;
#endif
  frag_color = v;
}
)";

bool TextureToRGBA16FloatRenderer::Render(int32_t x, int32_t y, int32_t w, int32_t h,
                                          qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                                          qel::TexCoordTransform& transform, const qel::Color& color,
                                          int32_t premultiply, float slice) {
  return QuadRenderer::Render(x, y, w, h, std::move(texture), transform, color, premultiply, slice);
}

// The comparison is exact, as multiplying by precisely 1 changes nothing and can be left out.
// Premultiply with a red of 0.5 gives both bits, 3; a plain white copy gives 0. An index thus has
// at most four variants.
uint32_t TextureToRGBA16FloatRenderer::ChooseVariant(int32_t, const qel::IOpenGLBaseTexture&, const qel::Color& color,
                                                     int32_t premultiply) const {
  const bool white = color.red == 1.0f && color.green == 1.0f && color.blue == 1.0f && color.alpha == 1.0f;
  return (premultiply != 0 ? kVariantPremultiply : 0u) | (white ? 0u : kVariantTint);
}

void TextureToRGBA16FloatRenderer::BuildFragmentShader(int32_t index,
                                                       const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) {
  const uint32_t variant = GetVariant();
  // Both bits set for kind 3 define TEXTURE_KIND 3, PREMULTIPLY 1 and TINT 1. The kind's number
  // goes in as it is, so the shader's branches must match the values of QuadKinds; one without a
  // branch fails to compile at the #error. The definitions are passed apart from the source
  // because GLSL wants #version ahead of them.
  AddPixelShader(program, kTextureCopyFragmentSource,
                 "#define TEXTURE_KIND " + std::to_string(index) + "\n#define PREMULTIPLY " +
                     std::to_string(variant & kVariantPremultiply ? 1 : 0) + "\n#define TINT " +
                     std::to_string(variant & kVariantTint ? 1 : 0));
}

void TextureToRGBA16FloatRenderer::BindTextures(int32_t index,
                                                const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) {
  // Stored in the shared slot, from which PrepareProgram copies it into the program's entry.
  sampler_parameters_[index] = program->FindOrAddParameter("s_texture");
}

void TextureToRGBA16FloatRenderer::UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                                  const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
  BindInputTexture(texture);
  const int32_t index = GetCurrentIndex();
  // The shader declares no uniform block for these two kinds, so there is nothing to upload.
  if (index == QuadKinds::kKind2D || index == QuadKinds::kKindCube) return;
  // A volume's slice k is sampled at its centre; the other layered kinds take the layer number.
  float layer = slice_;
  // In a volume 4 deep, slice 0 is sampled at 0.125 and slice 3 at 0.875. The lower limit of 1
  // keeps a depth of 0 from dividing by zero.
  if (index == QuadKinds::kKindVolume) layer = (slice_ + 0.5f) / static_cast<float>(std::max(texture->GetDepth(), 1));
  UploadPixelBlock(program, nullptr, &layer, sizeof(layer));
}

}  // namespace dravolith
