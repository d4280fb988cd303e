// Texture coordinates of a quad: every mode on normalised and texel-addressed textures, flips (mirrored
// within the texel extent on rectangle textures), the kinds that keep the record's coordinates, and the
// wrap and filter modes handed to the texture.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {
namespace {

// Checks ComputeTexCoords by filling a TexCoordTransform record, running the call on a texture and
// reading the results back from the same record. One parameterised test walks a table of cases
// that pair a texture kind, a quad size and a mode with the corners to expect. Three plain tests
// cover what the table does not hold: sampling modes stored on the texture, the clamp on rectangle
// textures, and a null texture. No window or GL context is set up, so sampling is judged by the
// state the texture object records and not by drawing.
enum class Kind { k2D, kRectangle, kVolume, kCube, k2DArray, kCubeArray, k1D, kSparse };

// Textures without device objects: only their class and size matter here. OpenGL ones store sampling.
ObjectRef<IOpenGLBaseTexture> MakeTexture(Kind kind, int32_t width, int32_t height,
                                          int32_t api = GRAPHICS_API_D3D12) {
  const PixelFormatId f = RGBA8_UNORM;
  IOpenGLBaseTexture* texture = nullptr;
  // There is no default branch, so an enumerator added to Kind without a case here would leave the
  // pointer null, and the null would travel into the tests as if it were a texture.
  switch (kind) {
    case Kind::k2D: texture = new IOpenGLTexture2D(width, height, 1, f, 0, api, __FILE__, __LINE__); break;
    case Kind::kRectangle: texture = new IOpenGLRectangleTexture(width, height, 1, f, 0, api, __FILE__, __LINE__); break;
    case Kind::kVolume: texture = new IOpenGLVolumeTexture(width, height, 4, 1, f, 0, api, __FILE__, __LINE__); break;
    // Cubes take the width alone, so a table row's height has no effect on them, and this
    // constructor takes no api: asking for OpenGL makes no difference for this kind.
    case Kind::kCube: texture = new IOpenGLCubeTexture(width, 1, f, 0); break;
    case Kind::k2DArray: texture = new IOpenGLTexture2DArray(width, height, 2, 1, f, 0, api, __FILE__, __LINE__); break;
    case Kind::kCubeArray: texture = new IOpenGLTextureCubeArray(width, 2, 1, f, 0, api, __FILE__, __LINE__); break;
    case Kind::k1D: texture = new IOpenGLTexture1D(width, 1, f, 0, api, __FILE__, __LINE__); break;
    case Kind::kSparse: texture = new IOpenGLTexture2DSparse(width, height, 1, f, 0, api, __FILE__, __LINE__); break;
  }
  // The raw pointer goes straight into a reference, so the tests hold the texture through
  // ObjectRef and delete nothing by hand.
  return ObjectRef<IOpenGLBaseTexture>::Adopt(texture);
}

// Two opposite corners of the quad in texture space. They are not sorted: a flip can leave u0
// above u1 or v0 above v1.
struct Coords {
  float u0, v0, u1, v1;
};

// Rows of the table fill these fields by position, so a field that is added, removed or moved here
// must change in each row too.
struct Case {
  const char* name;
  Kind kind;
  int32_t texture_width, texture_height;
  int32_t quad_width, quad_height;
  TexCoordMode mode;
  Coords given;       // the record's u0..v1 before the call
  float offset[2];    // u and v offset
  float scale[2];     // u and v scale
  bool flip_u, flip_v;
  Coords expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using M = TexCoordMode;
constexpr Coords kNone{0, 0, 0, 0};
// Four different values, none of them 0 or 1, so that a coordinate that was overwritten, swapped
// or mirrored cannot pass for one that was kept.
constexpr Coords kGiven{0.1f, 0.2f, 0.7f, 0.9f};

// Normalised rows divide by the texture size, rectangle rows stay in texels. "2d offset" starts at
// u 0.25 and adds 32 / 64, giving 0.75; "rect offset" starts at 3 and adds the 16 of the quad,
// giving 19. Flips come after the mode: "2d flip u" first gets 0 to 0.5 and then takes each from
// 1, giving 1 to 0.5, while "rect flips" takes 0 and 16 from the width of 64, giving 64 and 48.
const Case kCases[] = {
    // Normalised coordinates.
    {"2d offset scale", Kind::k2D, 64, 32, 10, 10, M::OffsetScale, kNone, {0.1f, 0.2f}, {0.5f, 2.0f}, false, false,
     {0.1f, 0.2f, 0.6f, 2.2f}},
    {"2d offset scale in a quad without width", Kind::k2D, 64, 32, 0, 0, M::OffsetScale, kNone, {0.1f, 0.2f},
     {0.5f, 2.0f}, false, false, {0.1f, 0.2f, 0.6f, 2.2f}},
    {"2d offset", Kind::k2D, 64, 64, 32, 32, M::Offset, kNone, {0.25f, 0}, {1, 1}, false, false, {0.25f, 0, 0.75f, 0.5f}},
    {"2d normalized keeps", Kind::k2D, 64, 64, 32, 32, M::Normalized, kGiven, {0, 0}, {1, 1}, false, false, kGiven},
    {"2d texels", Kind::k2D, 64, 32, 32, 32, M::Texels, {16, 8, 48, 32}, {0, 0}, {1, 1}, false, false,
     {0.25f, 0.25f, 0.75f, 1.0f}},
    {"2d fixed keeps", Kind::k2D, 64, 64, 32, 32, M::Fixed, kGiven, {0, 0}, {1, 1}, false, false, kGiven},
    {"2d centred", Kind::k2D, 256, 128, 100, 50, M::Centered, kNone, {0, 0}, {1, 1}, false, false,
     {78 / 256.0f, 39 / 128.0f, 78 / 256.0f + 100 / 256.0f, 39 / 128.0f + 50 / 128.0f}},
    // The window starts on a whole texel.
    {"2d centred odd margins", Kind::k2D, 64, 32, 15, 9, M::Centered, kNone, {0, 0}, {1, 1}, false, false,
     {24 / 64.0f, 11 / 32.0f, 39 / 64.0f, 20 / 32.0f}},
    {"2d align u0 v0", Kind::k2D, 256, 128, 100, 50, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, false,
     {0, 0, 100 / 256.0f, 50 / 128.0f}},
    {"2d align u1 v0", Kind::k2D, 256, 128, 100, 50, M::AlignU1V0, kNone, {0, 0}, {1, 1}, false, false,
     {156 / 256.0f, 0, 1, 50 / 128.0f}},
    {"2d align u0 v1", Kind::k2D, 256, 128, 100, 50, M::AlignU0V1, kNone, {0, 0}, {1, 1}, false, false,
     {0, 78 / 128.0f, 100 / 256.0f, 1}},
    {"2d align u1 v1", Kind::k2D, 256, 128, 100, 50, M::AlignU1V1, kNone, {0, 0}, {1, 1}, false, false,
     {156 / 256.0f, 78 / 128.0f, 1, 1}},
    {"2d unknown mode keeps", Kind::k2D, 64, 64, 32, 32, static_cast<M>(12), kGiven, {0, 0}, {1, 1}, false, false,
     kGiven},
    {"2d flip v", Kind::k2D, 64, 64, 64, 64, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, true, {0, 1, 1, 0}},
    {"2d flip u", Kind::k2D, 64, 64, 32, 64, M::AlignU0V0, kNone, {0, 0}, {1, 1}, true, false, {1, 0, 0.5f, 1}},
    {"volume", Kind::kVolume, 64, 32, 16, 16, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, false, {0, 0, 0.25f, 0.5f}},
    {"cube", Kind::kCube, 64, 64, 16, 16, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, false, {0, 0, 0.25f, 0.25f}},
    {"2d array", Kind::k2DArray, 64, 32, 16, 16, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, false,
     {0, 0, 0.25f, 0.5f}},
    {"cube array", Kind::kCubeArray, 64, 64, 16, 16, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, false,
     {0, 0, 0.25f, 0.25f}},
    // Texel coordinates.
    {"rect offset scale", Kind::kRectangle, 64, 32, 10, 10, M::OffsetScale, kNone, {0.5f, 0.25f}, {1, 0.5f}, false,
     false, {32, 8, 96, 24}},
    {"rect offset", Kind::kRectangle, 64, 64, 16, 8, M::Offset, kNone, {3, 4}, {1, 1}, false, false, {3, 4, 19, 12}},
    {"rect normalized", Kind::kRectangle, 64, 32, 16, 8, M::Normalized, {0.25f, 0.5f, 0.75f, 1}, {0, 0}, {1, 1}, false,
     false, {16, 16, 48, 32}},
    {"rect texels keeps", Kind::kRectangle, 64, 64, 16, 8, M::Texels, {1, 2, 3, 4}, {0, 0}, {1, 1}, false, false,
     {1, 2, 3, 4}},
    {"rect fixed keeps", Kind::kRectangle, 64, 64, 16, 8, M::Fixed, {1, 2, 3, 4}, {0, 0}, {1, 1}, false, false,
     {1, 2, 3, 4}},
    {"rect centred", Kind::kRectangle, 64, 64, 16, 8, M::Centered, kNone, {0, 0}, {1, 1}, false, false,
     {24, 28, 40, 36}},
    {"rect align u0 v0", Kind::kRectangle, 64, 64, 16, 8, M::AlignU0V0, kNone, {0, 0}, {1, 1}, false, false,
     {0, 0, 16, 8}},
    {"rect align u1 v0", Kind::kRectangle, 64, 64, 16, 8, M::AlignU1V0, kNone, {0, 0}, {1, 1}, false, false,
     {48, 0, 64, 8}},
    {"rect align u0 v1", Kind::kRectangle, 64, 64, 16, 8, M::AlignU0V1, kNone, {0, 0}, {1, 1}, false, false,
     {0, 56, 16, 64}},
    {"rect align u1 v1", Kind::kRectangle, 64, 64, 16, 8, M::AlignU1V1, kNone, {0, 0}, {1, 1}, false, false,
     {48, 56, 64, 64}},
    // Mirrored within the texels, never to negative ones.
    {"rect flips", Kind::kRectangle, 64, 32, 16, 8, M::AlignU0V0, kNone, {0, 0}, {1, 1}, true, true,
     {64, 32, 48, 24}},
    {"rect flip v aligned at the far corner", Kind::kRectangle, 64, 64, 16, 8, M::AlignU1V1, kNone, {0, 0}, {1, 1},
     false, true, {48, 8, 64, 0}},
    // Kinds without a rule keep the coordinates; flips still mirror them.
    {"1d keeps", Kind::k1D, 64, 1, 16, 8, M::AlignU0V0, kGiven, {0, 0}, {1, 1}, false, false, kGiven},
    {"sparse flips only", Kind::kSparse, 64, 64, 16, 8, M::AlignU0V0, kGiven, {0, 0}, {1, 1}, true, false,
     {0.9f, 0.2f, 0.3f, 0.9f}},
    // An empty texture has no extent to divide by.
    {"empty 2d keeps", Kind::k2D, 0, 0, 16, 8, M::Centered, kGiven, {0, 0}, {1, 1}, true, true, kGiven},
};

class TexCoordTransformCases : public ::testing::TestWithParam<Case> {};

TEST_P(TexCoordTransformCases, ComputesTheCorners) {
  const Case& c = GetParam();
  // The default api stands here, as these cases look only at coordinates and never at stored
  // sampling.
  ObjectRef<IOpenGLBaseTexture> texture = MakeTexture(c.kind, c.texture_width, c.texture_height);
  TexCoordTransform t;
  t.SetMode(c.mode);
  t.SetTexCoords(c.given.u0, c.given.v0, c.given.u1, c.given.v1);
  t.SetOffset(c.offset[0], c.offset[1]);
  t.SetScale(c.scale[0], c.scale[1]);
  // The flags are set directly, so rows with and without flips run through the same lines.
  t.flip_u = c.flip_u;
  t.flip_v = c.flip_v;
  // The record is both input and output: the given corners are replaced in place, or left as they
  // were in the rows that keep them.
  ComputeTexCoords(c.quad_width, c.quad_height, texture.Get(), t);
  // Compares within a few units in the last place, since sums such as 0.1f + 0.5f and differences
  // such as 1 - 0.7f need not round to the literal in the table.
  EXPECT_FLOAT_EQ(t.u0, c.expected.u0);
  EXPECT_FLOAT_EQ(t.v0, c.expected.v0);
  EXPECT_FLOAT_EQ(t.u1, c.expected.u1);
  EXPECT_FLOAT_EQ(t.v1, c.expected.v1);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// "2d flip v" becomes "2d_flip_v". A row name with other punctuation, or one used twice, would
// break the suite.
INSTANTIATE_TEST_SUITE_P(TexCoordTransform, TexCoordTransformCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// Reads the integer kept in the texture's own sampler record, which the tests below compare with
// GL constants.
int32_t Sampling(const IOpenGLBaseTexture& texture, TextureSamplerState::Record record) {
  return texture.GetSamplerState().Get(record).int_value;
}

TEST(TexCoordTransform, HandsWrapAndFilterToTheTextureWithTheThirdWrapClamped) {
  // The OpenGL api is needed here, because the sampler records are read back below.
  ObjectRef<IOpenGLBaseTexture> texture = MakeTexture(Kind::k2D, 64, 64, GRAPHICS_API_OPENGL);
  TexCoordTransform t;
  // The three wraps differ from each other, so a mix-up of axes would show, and the third is not a
  // clamp, so finding it clamped proves that the call replaced it.
  t.SetWrap(WRAP_MIRRORED_REPEAT, WRAP_CLAMP_TO_BORDER, WRAP_REPEAT);
  t.SetFiltering(FILTER_LINEAR_MIPMAP_LINEAR, FILTER_LINEAR);
  ComputeTexCoords(16, 16, texture.Get(), t);
  EXPECT_EQ(t.wrap_u, WRAP_MIRRORED_REPEAT);
  EXPECT_EQ(t.wrap_v, WRAP_CLAMP_TO_BORDER);
  EXPECT_EQ(Sampling(*texture, TextureSamplerState::kWrapS), GL_MIRRORED_REPEAT);
  EXPECT_EQ(Sampling(*texture, TextureSamplerState::kWrapT), GL_CLAMP_TO_BORDER);
  EXPECT_EQ(Sampling(*texture, TextureSamplerState::kWrapR), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Sampling(*texture, TextureSamplerState::kMinFilter), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(Sampling(*texture, TextureSamplerState::kMagFilter), GL_LINEAR);
}

TEST(TexCoordTransform, RectangleTexturesAlwaysEndClamped) {
  for (const WrapMode asked : {WRAP_REPEAT, WRAP_MIRRORED_REPEAT, WRAP_CLAMP_TO_EDGE}) {
    // A new texture for each mode, so that a clamp stored in one pass cannot satisfy the next.
    ObjectRef<IOpenGLBaseTexture> texture = MakeTexture(Kind::kRectangle, 64, 64, GRAPHICS_API_OPENGL);
    TexCoordTransform t;
    t.SetWrap(asked, WRAP_REPEAT, WRAP_REPEAT);
    ComputeTexCoords(16, 16, texture.Get(), t);
    // The clamp must reach the record as well as the texture: code that reads the wraps from the
    // record afterwards has to see what was applied.
    EXPECT_EQ(t.wrap_u, WRAP_CLAMP_TO_EDGE) << asked;
    EXPECT_EQ(t.wrap_v, WRAP_CLAMP_TO_EDGE) << asked;
    EXPECT_EQ(Sampling(*texture, TextureSamplerState::kWrapS), GL_CLAMP_TO_EDGE) << asked;
    EXPECT_EQ(Sampling(*texture, TextureSamplerState::kWrapT), GL_CLAMP_TO_EDGE) << asked;
  }
}

TEST(TexCoordTransform, NullTextureChangesNothing) {
  TexCoordTransform t;
  // The mode and the flip would both change the corners if they were applied; a flip alone would
  // turn v0 from 0.2 into 0.8.
  t.SetMode(TexCoordMode::Centered);
  t.SetTexCoords(0.1f, 0.2f, 0.3f, 0.4f);
  t.FlipV();
  ComputeTexCoords(16, 16, nullptr, t);
  EXPECT_FLOAT_EQ(t.v0, 0.2f);
  EXPECT_FLOAT_EQ(t.v1, 0.4f);
  // No wrap was set in this test, so this is the value a new record starts with.
  EXPECT_EQ(t.wrap_u, WRAP_REPEAT);
}

}  // namespace
}  // namespace qel
