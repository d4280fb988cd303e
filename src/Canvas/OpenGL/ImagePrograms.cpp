/*
 * Draws meshes textured with a picture, using OpenGL programs that can be specialised to the
 * constants of a draw. A Create function links one of the fragment sources with its options read
 * from uniforms, and enters the program in a table keyed by its pointer. DrawImageMesh turns the
 * pixel constants into a set of flags, finds or links the variant with those flags compiled in,
 * gives it the sampler units of the caller's program, uploads both constant blocks and draws. If
 * the variant fails to link, the caller's program draws with the same constants. The table is
 * shared under one lock, and an entry goes when its program is destroyed.
 */
#include "Canvas/OpenGL/ImagePrograms.h"

#include <GL/glew.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/ChannelMatrices.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace dravolith {
namespace {

// The block must match PixelConstants byte for byte, as DrawImageMesh uploads that struct whole.
// Under std140 the seven vec4 fill bytes 0 to 111, bkg_texture_scale sits at 112, lod_bias at 120,
// array_slice at 124, and the six scalars from split_view on follow at 128 to 148. The test on
// SPLIT stands for all the macros below it: a variant that defines SPLIT must define every other
// one too, or the program does not compile.
#define DRAV_PIXEL_BLOCK                                                                           \
  "layout(std140, binding = 1) uniform pixel_ubo {\n"                                              \
  "  vec4 chan_r;\n"                                                                               \
  "  vec4 chan_g;\n"                                                                               \
  "  vec4 chan_b;\n"                                                                               \
  "  vec4 chan_a;\n"                                                                               \
  "  vec4 chan_offset;\n"                                                                          \
  "  vec4 rect_position;\n"                                                                        \
  "  vec4 rect_dimension;\n"                                                                       \
  "  vec2 bkg_texture_scale;\n"                                                                    \
  "  float lod_bias;\n"                                                                            \
  "  float array_slice;\n"                                                                         \
  "  int split_view;\n"                                                                            \
  "  float split_view_distance;\n"                                                                 \
  "  int output_srgb;\n"                                                                           \
  "  int show_background;\n"                                                                       \
  "  int flip_upside_down;\n"                                                                      \
  "  int use_mask_texture;\n"                                                                      \
  "};\n"                                                                                           \
  "layout(location = 0) in vec4 tex_coord;\n"                                                      \
  "layout(location = 0) out vec4 out_frag_color;\n"                                               \
  "#ifndef SPLIT\n"                                                                                \
  "#define SPLIT (split_view != 0)\n"                                                              \
  "#define MASK (use_mask_texture == 1)\n"                                                         \
  "#define BACKGROUND (show_background != 0)\n"                                                    \
  "#define ENCODE (output_srgb == 1)\n"                                                            \
  "#define FLIP (flip_upside_down != 0)\n"                                                         \
  "#define MIX_CHANNELS true\n"                                                                    \
  "#define LOD lod_bias\n"                                                                         \
  "#define CLAMP (rect_position.z != 0.0)\n"                                                        \
  "#define SCREEN (rect_position.w != 0.0)\n"                                                       \
  "#define PICK (rect_dimension.z != 0.0)\n"                                                        \
  "#endif\n"

// Channel mixing, the checkerboard behind by alpha and the optional sRGB encoding, shared by every kind.
#define DRAV_FINISH_COLOUR                                                                         \
  "vec4 MixChannels(vec4 colour) {\n"                                                              \
  "  if (!MIX_CHANNELS) return colour;\n"                                                          \
  "  return vec4(dot(colour, chan_r), dot(colour, chan_g), dot(colour, chan_b), dot(colour, chan_a))" \
  " + chan_offset;\n"                                                                              \
  "}\n"                                                                                            \
  "vec3 EncodeSRGB(vec3 c) {\n"                                                                    \
  "  vec3 high = 1.055 * pow(max(c, vec3(0.0031308)), vec3(1.0 / 2.4)) - 0.055;\n"                 \
  "  return mix(high, 12.92 * c, lessThan(c, vec3(0.0031308)));\n"                                 \
  "}\n"                                                                                            \
  "vec4 FinishColour(vec4 mixed, vec4 background) {\n"                                            \
  "  vec3 rgb = mixed.rgb;\n"                                                                      \
  "  if (BACKGROUND) rgb = mixed.a * mixed.rgb + (1.0 - mixed.a) * background.rgb;\n"              \
  "  if (ENCODE) rgb = EncodeSRGB(rgb);\n"                                                         \
  "  if (CLAMP) rgb = mix(vec3(0.0), min(rgb, vec3(1.0)), greaterThan(rgb, vec3(0.0)));\n"       \
  "  return vec4(rgb, mixed.a);\n"                                                                 \
  "}\n"

// The face-local (s, t) of a cube direction, 0..1 from the face's top-left corner, as cube maps lay
// their faces out; the checkerboard behind a face is the 2D one at these coordinates.
#define DRAV_FACE_COORDINATES                                                                      \
  "vec2 FaceCoordinates(vec3 d) {\n"                                                               \
  "  vec3 a = abs(d);\n"                                                                           \
  "  vec3 f;\n"                                                                                    \
  "  if (a.x >= a.y && a.x >= a.z) f = vec3(d.x > 0.0 ? -d.z : d.z, -d.y, a.x);\n"                 \
  "  else if (a.y >= a.z) f = vec3(d.x, d.y > 0.0 ? d.z : -d.z, a.y);\n"                           \
  "  else f = vec3(d.z > 0.0 ? d.x : -d.x, -d.y, a.z);\n"                                          \
  "  return f.z > 0.0 ? 0.5 * (f.xy / f.z + 1.0) : vec2(0.0);\n"                                  \
  "}\n"

// The 2D-array and volume stages: the layer or depth at array_slice of the flat coordinate.
#define DRAV_LAYERED_MAIN                                                                          \
  "void main() {\n"                                                                                \
  "  vec2 st = tex_coord.xy;\n"                                                                    \
  "  vec2 uv = st;\n"                                                                              \
  "  if (FLIP) uv.y = 1.0 - uv.y;\n"                                                                \
  "  vec4 colour = textureLod(s_texture, vec3(uv, array_slice), LOD);\n"                           \
  "  vec4 background = vec4(0.0);\n"                                                               \
  "  if (BACKGROUND) background = textureLod(checker_texture, st * bkg_texture_scale, 0.0);\n"     \
  "  out_frag_color = FinishColour(MixChannels(colour), background);\n"                            \
  "}\n"

}  // namespace

// Shared by every image program. The attribute locations 0, 1 and 2 have to agree with the mesh's
// vertex declaration. tex_coord is passed on with all its components because the flat stages read
// xy while the cube stages read xyz as a direction.
const char* const kImageVertexSource =
    "#version 450\n"
    "layout(location = 0) in vec4 in_vertex;\n"
    "layout(location = 1) in vec3 in_normal;\n"
    "layout(location = 2) in vec4 in_tex_coord;\n"
    "layout(std140, binding = 0) uniform vertex_ubo {\n"
    "  mat4 view_projection_matrix;\n"
    "};\n"
    "layout(location = 0) out vec4 tex_coord;\n"
    "layout(location = 1) out vec3 normal;\n"
    "void main() {\n"
    "  gl_Position = view_projection_matrix * in_vertex;\n"
    "  tex_coord = in_tex_coord;\n"
    "  normal = in_normal;\n"
    "}\n";

const char* const kTexture2DFragmentSource =
    "#version 450\n"
    "// Decode and encode 2D texture maps\n" DRAV_PIXEL_BLOCK
    "layout(binding = 0) uniform sampler2D s_texture;\n"
    "layout(binding = 1) uniform sampler2D split_texture;\n"
    "layout(binding = 2) uniform sampler2D checker_texture;\n"
    "layout(binding = 3) uniform usampler2D mask_texture;\n" DRAV_FINISH_COLOUR
    "void main() {\n"
    "  vec2 st = tex_coord.xy;\n"
    "  vec2 uv = st;\n"
    "  if (FLIP) uv.y = 1.0 - uv.y;\n"
    "  vec4 colour;\n"
    "  bool second = SPLIT && (gl_FragCoord.x - rect_position.x) / rect_dimension.x > split_view_distance;\n"
    "  if (SCREEN) {\n"
    "    // A picture computed at the window's pixels: each pixel's own texel.\n"
    "    ivec2 texel = ivec2(gl_FragCoord.xy);\n"
    "    colour = second ? texelFetch(split_texture, texel, 0) : texelFetch(s_texture, texel, 0);\n"
    "  } else if (PICK) {\n"
    "    // Nearest, with a coordinate on a texel edge always taken by the texel after it: the rasteriser's\n"
    "    // rounding differs between surfaces (the window, a texture), the choice must not. Past 16 pixels\n"
    "    // a texel the bias is a quarter pixel, or a pixel centre by a texel's far edge would take the next.\n"
    "    ivec2 size = second ? textureSize(split_texture, 0) : textureSize(s_texture, 0);\n"
    "    vec2 bias = min(vec2(1.0 / 64.0), 0.25 * fwidth(uv) * vec2(size));\n"
    "    ivec2 texel = clamp(ivec2(floor(uv * vec2(size) + bias)), ivec2(0), size - 1);\n"
    "    colour = second ? texelFetch(split_texture, texel, 0) : texelFetch(s_texture, texel, 0);\n"
    "  } else if (second) {\n"
    "    colour = textureLod(split_texture, uv, LOD);\n"
    "  } else {\n"
    "    colour = textureLod(s_texture, uv, LOD);\n"
    "  }\n"
    "  if (MASK) {\n"
    "    uvec4 mask = textureLod(mask_texture, uv, 0.0);\n"
    "    if (mask.r != 255u || mask.g != 255u || mask.b != 255u) discard;\n"
    "  }\n"
    "  vec4 background = vec4(0.0);\n"
    "  if (BACKGROUND) background = textureLod(checker_texture, st * bkg_texture_scale, 0.0);\n"
    "  out_frag_color = FinishColour(MixChannels(colour), background);\n"
    "}\n";

const char* const kTexture2DArrayFragmentSource =
    "#version 450\n"
    "// Decode and encode 2D array maps\n" DRAV_PIXEL_BLOCK
    "layout(binding = 0) uniform sampler2DArray s_texture;\n"
    "layout(binding = 1) uniform sampler2D checker_texture;\n" DRAV_FINISH_COLOUR DRAV_LAYERED_MAIN;

// The same main as the array stage, but a sampler3D takes array_slice as a normalised depth from 0
// to 1. The centre of slice 3 of 8 is (3 + 0.5) / 8 = 0.4375; passing the slice number itself
// would go past the last slice.
const char* const kVolumeFragmentSource =
    "#version 450\n" DRAV_PIXEL_BLOCK
    "layout(binding = 0) uniform sampler3D s_texture;\n"
    "layout(binding = 1) uniform sampler2D split_texture;\n"
    "layout(binding = 2) uniform sampler2D checker_texture;\n" DRAV_FINISH_COLOUR DRAV_LAYERED_MAIN;

// The second output writes 255 to every channel of each pixel the mesh covers, the one value the
// 2D stage's mask test lets through; an attachment at location 1 must have an unsigned integer
// format. The checkerboard is placed by the unflipped direction: (1, 0, 0) has x as its largest
// axis and gives (0.5, 0.5), the middle of that face.
const char* const kCubeFragmentSource =
    "#version 450\n"
    "// Decode and encode cubemap texture\n" DRAV_PIXEL_BLOCK
    "layout(location = 1) out uvec4 out_mask;\n"
    "layout(binding = 0) uniform samplerCube s_texture;\n"
    "layout(binding = 1) uniform sampler2D checker_texture;\n" DRAV_FINISH_COLOUR DRAV_FACE_COORDINATES
    "void main() {\n"
    "  vec3 stp = tex_coord.xyz;\n"
    "  vec3 uvw = stp;\n"
    "  if (FLIP) uvw.y = 1.0 - uvw.y;\n"
    "  vec4 colour = textureLod(s_texture, uvw, LOD);\n"
    "  vec4 background = vec4(0.0);\n"
    "  if (BACKGROUND) background = textureLod(checker_texture, FaceCoordinates(stp) * bkg_texture_scale, 0.0);\n"
    "  out_frag_color = FinishColour(MixChannels(colour), background);\n"
    "  out_mask = uvec4(255u);\n"
    "}\n";

// Differs from the single cube in the fourth texture coordinate, which counts whole cubes and not
// faces: array_slice 2 selects the third cube, held in layers 12 to 17 of the texture.
const char* const kCubeArrayFragmentSource =
    "#version 450\n"
    "// Decode and encode cubemap texture array\n" DRAV_PIXEL_BLOCK
    "layout(location = 1) out uvec4 out_mask;\n"
    "layout(binding = 0) uniform samplerCubeArray s_texture;\n"
    "layout(binding = 1) uniform sampler2D checker_texture;\n" DRAV_FINISH_COLOUR DRAV_FACE_COORDINATES
    "void main() {\n"
    "  vec3 stp = tex_coord.xyz;\n"
    "  vec3 uvw = stp;\n"
    "  if (FLIP) uvw.y = 1.0 - uvw.y;\n"
    "  vec4 colour = textureLod(s_texture, vec4(uvw, array_slice), LOD);\n"
    "  vec4 background = vec4(0.0);\n"
    "  if (BACKGROUND) background = textureLod(checker_texture, FaceCoordinates(stp) * bkg_texture_scale, 0.0);\n"
    "  out_frag_color = FinishColour(MixChannels(colour), background);\n"
    "  out_mask = uvec4(255u);\n"
    "}\n";

#undef DRAV_PIXEL_BLOCK
#undef DRAV_FINISH_COLOUR
#undef DRAV_FACE_COORDINATES
#undef DRAV_LAYERED_MAIN

namespace {

// Program variants: the flags of PixelConstants written into the program, so that a step a draw does
// not take costs nothing per pixel (llvmpipe, for one, pays for every uniform read and for both sides of
// a branch). The programs the Create functions return decide every flag per pixel; a draw through one of
// them uses the variant of its constants, built on first use and kept with that program.
enum : uint32_t {
  // The bits are joined into the key a variant is stored under, so each needs a value of its own.
  // A 2D draw with a background, sRGB encoding, identity channels and lod_bias 0 gives 0x4 + 0x8 +
  // 0x40 = 0x4C, which the log would print as 76.
  kVariantSplit = 0x1,
  kVariantMask = 0x2,
  kVariantBackground = 0x4,
  kVariantEncode = 0x8,
  kVariantFlip = 0x10,
  // Set when the channel matrix is not the identity; without it the four dot products and the
  // offset are left out of the program.
  kVariantMixChannels = 0x20,
  // Set means the level is the constant 0.0 in the program; clear means it is still read from
  // lod_bias, so draws at different non-zero levels share one variant.
  kVariantLevelZero = 0x40,
  // [0, 1], NaN as 0, as the SDR tone map leaves a picture: asked for by a rect_position.z other than 0.
  kVariantClamp = 0x80,
  // Reads each pixel's own texel (a picture computed at the window's pixels): asked for by rect_position.w.
  kVariantScreen = 0x100,
  // Picks the nearest texel by its own rule, not the sampler's: asked for by a rect_dimension.z other than 0.
  kVariantPick = 0x200,
};

// The samplers of the image programs; a caller may point one at another unit than its binding in the
// program it was given, and the variant drawn in its place follows.
constexpr const char* kImageSamplers[] = {"s_texture", "split_texture", "checker_texture", "mask_texture"};
// Must equal the number of names in kImageSamplers, as it sizes both location arrays and bounds
// the loops over the names. A larger count would read past the names; a smaller one would leave
// the last samplers at the bindings written in the source.
constexpr int kImageSamplerCount = 4;

// One specialised program together with what is needed to keep its samplers in step with the
// program it stands in for.
struct ImageProgramVariant {
  uint32_t key;
  // Null or unlinked after a failed build. Such an entry still counts as built, and marks the
  // flags for which the given program draws.
  qel::ObjectRef<qel::IOpenGLShaderProgram> program;
  // Where each sampler sits in the program given and in the variant; -1 where it has none.
  int32_t given_locations[kImageSamplerCount];
  int32_t locations[kImageSamplerCount];
};

// What the table holds for one program from a Create function.
struct ImageProgramVariants {
  // Not owned, and compared by address in ChooseImageVariant, so it has to be one of the source
  // constants above and not a copy of its text.
  const char* fragment_source;
  // Searched from the front by key, and grows by one entry for each new combination of flags
  // drawn. Nothing is removed before the program itself is destroyed.
  std::vector<ImageProgramVariant> programs;
};

// Gives the variant's samplers the units the program given has now.
void CopySamplerUnits(const qel::IOpenGLShaderProgram& given, const ImageProgramVariant& variant) {
  for (int i = 0; i < kImageSamplerCount; ++i) {
    // A sampler may be missing on either side: the array program has no mask_texture, and a
    // variant with BACKGROUND false no longer needs checker_texture, so the linker may drop it.
    // Location -1 cannot be queried for its unit.
    if (variant.given_locations[i] < 0 || variant.locations[i] < 0) continue;
    GLint unit = 0;
    glGetUniformiv(given.GetOpenGLID(), variant.given_locations[i], &unit);
    // Sets the uniform by program name, so the variant need not be in use and the program
    // currently bound stays bound.
    glProgramUniform1i(variant.program->GetOpenGLID(), variant.locations[i], unit);
  }
}

// The variants of each program the Create functions made, dropped with the program. Programs live on the
// thread of their context; the lock covers a program released elsewhere.
std::mutex& VariantsLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const qel::IOpenGLShaderProgram*, ImageProgramVariants>& VariantsByProgram() {
  // Allocated once and never deleted, so the table still exists for a program that is released
  // while the process's static objects are being destroyed.
  static auto* table = new std::unordered_map<const qel::IOpenGLShaderProgram*, ImageProgramVariants>;
  return *table;
}

// Links the shared vertex source with a fragment source and its definitions. The result is null
// when the thread has no OpenGL display with a device or when an object could not be created. A
// program that failed to link is still returned, so callers have to ask IsLinked before drawing
// with it.
qel::ObjectRef<qel::IOpenGLShaderProgram> LinkImageProgram(const char* fragment_source,
                                                           const std::string& definitions) {
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  if (!display || !display->IsOpenGL() || !display->GetGpuDevice()) return {};
  qel::GpuDevice* device = display->GetGpuDevice();
  qel::ObjectRef<qel::IOpenGLVertexShader> vertex = device->CreateVertexShader("");
  qel::ObjectRef<qel::IOpenGLPixelShader> pixel = device->CreatePixelShader("");
  qel::ObjectRef<qel::IOpenGLShaderProgram> program = device->CreateShaderProgram("canvas image");
  if (!vertex || !pixel || !program) return {};
  vertex->SetShaderCode(kImageVertexSource, "");
  pixel->SetShaderCode(fragment_source, definitions);
  program->ClearShaderObjects();
  program->AddShaderObject(vertex);
  program->AddShaderObject(pixel);
  program->Link();
  program->End(true);
  return program;
}

qel::ObjectRef<qel::IOpenGLShaderProgram> BuildImageProgram(const char* fragment_source) {
  qel::ObjectRef<qel::IOpenGLShaderProgram> program = LinkImageProgram(fragment_source, "");
  if (!program) return program;
  {
    std::lock_guard<std::mutex> hold(VariantsLock());
    // Assigning replaces whatever is stored under this address, so a new program starts with no
    // variants.
    VariantsByProgram()[program.Get()] = {fragment_source, {}};
  }
  // Without this the entry would outlive its program, and a later program allocated at the same
  // address could be taken for it. The object serves only as a key here, since it is already being
  // destroyed.
  program->destroyed.connect([](qel::Object* object) {
    // The variants go outside the lock: releasing a program may run other code.
    ImageProgramVariants gone;
    {
      std::lock_guard<std::mutex> hold(VariantsLock());
      auto found = VariantsByProgram().find(static_cast<const qel::IOpenGLShaderProgram*>(object));
      if (found == VariantsByProgram().end()) return;
      gone = std::move(found->second);
      VariantsByProgram().erase(found);
    }
  });
  return program;
}

// Each test must agree with the macro of the same flag in the pixel block, or a variant would draw
// differently from the program it replaces. That is why use_mask_texture and output_srgb are
// compared with 1 and the others with 0: an output_srgb of 2 encodes in neither.
uint32_t ChooseImageVariant(const char* fragment_source, const PixelConstants& p) {
  uint32_t variant = 0;
  // Only the 2D stage has the split and the mask.
  if (fragment_source == kTexture2DFragmentSource) {
    // Leaving these four flags clear for the other stages also avoids linking variants there that
    // would differ only in options their sources do not read.
    if (p.split_view != 0) variant |= kVariantSplit;
    if (p.use_mask_texture == 1) variant |= kVariantMask;
    if (p.rect_position[3] != 0.0f) variant |= kVariantScreen;
    if (p.rect_dimension[2] != 0.0f) variant |= kVariantPick;
  }
  if (p.show_background != 0) variant |= kVariantBackground;
  if (p.output_srgb == 1) variant |= kVariantEncode;
  if (p.flip_upside_down != 0) variant |= kVariantFlip;
  if (!HasIdentityChannels(p)) variant |= kVariantMixChannels;
  if (p.lod_bias == 0.0f) variant |= kVariantLevelZero;
  if (p.rect_position[2] != 0.0f) variant |= kVariantClamp;
  return variant;
}

// Writes all ten names of the pixel block, true or false, because defining SPLIT switches off
// every default there. For 0x4C, BACKGROUND and ENCODE become true, the other flags false and LOD
// 0.0.
std::string ImageVariantDefinitions(uint32_t variant) {
  const auto flag = [variant](const char* name, uint32_t bit) {
    return std::string("#define ") + name + ((variant & bit) != 0 ? " true\n" : " false\n");
  };
  return flag("SPLIT", kVariantSplit) + flag("MASK", kVariantMask) + flag("BACKGROUND", kVariantBackground) +
         flag("ENCODE", kVariantEncode) + flag("FLIP", kVariantFlip) + flag("MIX_CHANNELS", kVariantMixChannels) + flag("CLAMP", kVariantClamp) +
         flag("SCREEN", kVariantScreen) + flag("PICK", kVariantPick) +
         ((variant & kVariantLevelZero) != 0 ? "#define LOD 0.0\n" : "#define LOD lod_bias\n");
}

// The variant of the program for the constants; the program itself when it is not one the Create
// functions made (ours false) or its variant does not link.
qel::IOpenGLShaderProgram* FindImageVariant(qel::IOpenGLShaderProgram* program, const PixelConstants& p,
                                            bool* ours) {
  const char* source = nullptr;
  uint32_t variant = 0;
  {
    // Held for the lookup only. The source pointer and the flags are copied out, as the entry may
    // be gone once the lock is released.
    std::lock_guard<std::mutex> hold(VariantsLock());
    auto found = VariantsByProgram().find(program);
    *ours = found != VariantsByProgram().end();
    if (!*ours) return program;
    source = found->second.fragment_source;
    variant = ChooseImageVariant(source, p);
    for (const ImageProgramVariant& built : found->second.programs) {
      if (built.key != variant) continue;
      // An earlier build with these flags failed, so the given program draws without another
      // attempt or another log line.
      if (!built.program || !built.program->IsLinked()) return program;
      // Repeated on every draw, since the caller may have moved a sampler to another unit since
      // the last one.
      CopySamplerUnits(*program, built);
      // A bare pointer: the table's entry holds the reference, so it is good for as long as the
      // given program lives.
      return built.program.Get();
    }
  }
  // Linked without the lock, so that a slow compile does not hold up other threads and so that
  // code run by creating or releasing programs may take the lock itself; std::mutex must not be
  // locked twice by one thread.
  qel::ObjectRef<qel::IOpenGLShaderProgram> built = LinkImageProgram(source, ImageVariantDefinitions(variant));
  if (!built || !built->IsLinked()) {
    qel::LogPrintf(1, "[DrawImageMesh] The variant %u of an image program does not link; the program draws.", variant);
  }
  ImageProgramVariant entry{variant, built, {}, {}};
  for (int i = 0; i < kImageSamplerCount; ++i) {
    const bool linked = built && built->IsLinked();
    entry.given_locations[i] = glGetUniformLocation(program->GetOpenGLID(), kImageSamplers[i]);
    // A program that is not linked cannot be asked for locations without raising a GL error, so
    // its entries are set to -1 directly.
    entry.locations[i] = linked ? glGetUniformLocation(built->GetOpenGLID(), kImageSamplers[i]) : -1;
  }
  if (built && built->IsLinked()) CopySamplerUnits(*program, entry);
  std::lock_guard<std::mutex> hold(VariantsLock());
  // Looked up again because the table may have changed while the variant was linking, which makes
  // the earlier iterator unusable. If the entry has gone, the new variant is dropped with its
  // local reference.
  auto found = VariantsByProgram().find(program);
  if (found == VariantsByProgram().end()) return program;
  // Kept when it does not link, so that it is not built again every frame.
  found->second.programs.push_back(entry);
  // The reference stored just above keeps the variant alive after the local one ends with this
  // function.
  return built && built->IsLinked() ? built.Get() : program;
}

}  // namespace

// Each Create function returns null where no OpenGL display is current on the thread. The caller
// owns the program, and sets sampler units on it alone; variants copy them at each draw.
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateTexture2DProgram() { return BuildImageProgram(kTexture2DFragmentSource); }
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateTexture2DArrayProgram() {
  return BuildImageProgram(kTexture2DArrayFragmentSource);
}
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateCubeProgram() { return BuildImageProgram(kCubeFragmentSource); }
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateCubeArrayProgram() {
  return BuildImageProgram(kCubeArrayFragmentSource);
}
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateVolumeProgram() { return BuildImageProgram(kVolumeFragmentSource); }

// Counts failed builds too, as they are stored like the others. It is 0 for a program not made
// here, for null, and for one not yet drawn with.
int32_t GetImageProgramVariantCount(const qel::IOpenGLShaderProgram* program) {
  std::lock_guard<std::mutex> hold(VariantsLock());
  auto found = VariantsByProgram().find(program);
  return found == VariantsByProgram().end() ? 0 : static_cast<int32_t>(found->second.programs.size());
}

// Draws index_count indices of the mesh as triangles, starting first_index into its own indices.
// Returns false, with nothing drawn, when the program is unlinked, the mesh has no device buffers,
// the range does not fit or the constants cannot be uploaded.
bool DrawImageMesh(qel::GraphicsEngineOpenGL& engine, qel::IOpenGLShaderProgram* program,
                   const qel::CachedMeshBuffer* mesh, const VertexConstants& vertex_constants,
                   const PixelConstants& pixel_constants, int32_t first_index, int32_t index_count) {
  if (!program || !program->IsLinked() || !mesh) return false;
  bool ours = false;
  // From here on the program may be the variant, so every later call, End included, goes to the
  // one that was begun.
  program = FindImageVariant(program, pixel_constants, &ours);
  const qel::ObjectRef<qel::CachedIndexBuffer>& indices = mesh->GetCachedIndexBuffer();
  const qel::ObjectRef<qel::CachedVertexDeclaration>& declaration = mesh->GetCachedVertexDeclaration();
  if (!indices || !indices->GetDeviceBuffer() || !declaration || !declaration->GetDeviceDeclaration()) return false;
  // The sum is taken in 64 bits: a first_index of 2147483647 plus 3 would overflow an int32_t and
  // could slip past the comparison.
  if (first_index < 0 || index_count <= 0 ||
      static_cast<int64_t>(first_index) + index_count > indices->GetIndexCount()) {
    return false;
  }
  program->Begin();
  // A negative result means the block was not bound. The program has already begun, so this path
  // has to end it before returning.
  if (engine.GetVertexUniformRing().BindData(kVertexBlockBinding, sizeof(VertexConstants), &vertex_constants) < 0 ||
      engine.GetPixelUniformRing().BindData(kPixelBlockBinding, sizeof(PixelConstants), &pixel_constants) < 0) {
    program->End();
    return false;
  }
  const uint32_t id = program->GetOpenGLID();
  // The sources here bind their blocks themselves; a program from elsewhere is tied at every draw.
  static_assert(kVertexBlockBinding == 0 && kPixelBlockBinding == 1, "the image sources' block bindings");
  // Blocks that the foreign program does not have give GL_INVALID_INDEX and are skipped, so it may
  // use only one of the two.
  if (!ours) {
    const GLuint pixel_block = glGetUniformBlockIndex(id, "pixel_ubo");
    const GLuint vertex_block = glGetUniformBlockIndex(id, "vertex_ubo");
    if (pixel_block != GL_INVALID_INDEX) glUniformBlockBinding(id, pixel_block, kPixelBlockBinding);
    if (vertex_block != GL_INVALID_INDEX) glUniformBlockBinding(id, vertex_block, kVertexBlockBinding);
  }
  // The mesh's indices sit at the start of the ring's current buffer plus the first index drawn.
  const int64_t first = static_cast<int64_t>(indices->GetFirstIndex()) + first_index;
  // OpenGL wants a byte offset into the bound index buffer, passed as a pointer. With the mesh's
  // indices starting at 300, first_index 6 and 2-byte indices, it is 306 * 2 = 612.
  const auto offset = static_cast<intptr_t>(first * indices->GetIndexSize());
  const int drawn = engine.GetGpuDeviceOpenGL()->DrawIndexedPrimitive(
      indices->GetDeviceBuffer(), declaration->GetDeviceDeclaration(), GL_TRIANGLES, index_count,
      reinterpret_cast<const void*>(offset));
  // The result is kept in drawn first, so the program is ended whether or not the draw succeeded.
  program->End();
  return drawn == 0;
}

}  // namespace dravolith
