// The quad pass framework and its texture copy, pixels read back from an RGBA16F target: every texture
// kind shows the texel, layer, slice or face asked for; kinds outside the table, missing layers and
// programs that do not link draw nothing; premultiplication and the colour; thousands of quads of two
// kinds alternating through their rings.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Canvas/OpenGL/QuadRenderer.h"
#include "QuadPassFixture.h"
#include "support/LogRecorder.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

constexpr float kCopyTolerance = 1.0f / 1024.0f;
const qel::Color kCopyWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A byte as the value an unsigned-normalised texel samples as.
float Unorm(int value) { return static_cast<float>(value) / 255.0f; }

// RGBA8 texels for width x height x depth, texel (x, y) of slice z coloured (x and y telling the
// quadrant, z the slice): red 20 z + 10, green 255 x, blue 255 y, alpha 255.
std::vector<uint8_t> SliceTexels(int32_t width, int32_t height, int32_t depth) {
  std::vector<uint8_t> texels;
  for (int32_t z = 0; z < depth; ++z) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        texels.insert(texels.end(), {static_cast<uint8_t>(20 * z + 10), static_cast<uint8_t>(x * 255 / (width - 1)),
                                     static_cast<uint8_t>(y * 255 / (height - 1)), 255});
      }
    }
  }
  return texels;
}

class QuadRendererTest : public test::QuadPassTest {
 protected:
  // Copies the texture over the whole 8 x 8 target and checks the four quadrants against slice z of
  // SliceTexels (2 x 2 texels).
  void ExpectSliceShown(TextureToRGBA16FloatRenderer& pass, const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture,
                        float slice, int32_t z, const std::string& what) {
    device_->Clear(qel::Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
    qel::TexCoordTransform transform;
    ASSERT_TRUE(pass.Render(0, 0, 8, 8, texture, transform, kCopyWhite, 0, slice)) << what;
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 2; ++x) {
        const Rgba expected = {Unorm(20 * z + 10), static_cast<float>(x), static_cast<float>(y), 1.0f};
        EXPECT_TRUE(Near(Pixel(2 + 4 * x, 2 + 4 * y), expected, kCopyTolerance)) << what << " texel " << x << ", " << y;
      }
    }
  }
};

TEST_F(QuadRendererTest, EachKindShowsItsTexelsLayerSliceAndFace) {
  UseTarget(8, 8);
  TextureToRGBA16FloatRenderer pass(engine_);
  const auto plain =
      Filled(device_->CreateTexture2D(2, 2, 1, qel::RGBA8_UNORM, 0, "", 0), 2, 2, 0, SliceTexels(2, 2, 1));
  ExpectSliceShown(pass, plain, 0.0f, 0, "2D");
  EXPECT_EQ(pass.GetCurrentIndex(), QuadKinds::kKind2D);

  const auto array =
      Filled(device_->CreateTexture2DArray(2, 2, 3, 1, qel::RGBA8_UNORM, 0, "", 0), 2, 2, 3, SliceTexels(2, 2, 3));
  for (int32_t layer = 0; layer < 3; ++layer) ExpectSliceShown(pass, array, static_cast<float>(layer), layer, "array");

  const auto volume =
      Filled(device_->CreateVolumeTexture(2, 2, 4, 1, qel::RGBA8_UNORM, 0), 2, 2, 4, SliceTexels(2, 2, 4));
  for (int32_t slice = 0; slice < 4; ++slice) {
    ExpectSliceShown(pass, volume, static_cast<float>(slice), slice, "volume slice " + std::to_string(slice));
  }

  // Each face as stored: its texel (s, t) at the quad's (s, t), whichever face is chosen.
  const auto cube = Filled(device_->CreateCubeTexture(2, 1, qel::RGBA8_UNORM, 0), 2, 2, 6, SliceTexels(2, 2, 6));
  for (int32_t face = 0; face < 6; ++face) {
    pass.SetCubeFace(face);
    ExpectSliceShown(pass, cube, 0.0f, face, "cube face " + std::to_string(face));
  }
  const auto cubes =
      Filled(device_->CreateTextureCubeArray(2, 2, 1, qel::RGBA8_UNORM, 0, "", 0), 2, 2, 12, SliceTexels(2, 2, 12));
  for (int32_t face = 0; face < 6; ++face) {
    pass.SetCubeFace(face);
    ExpectSliceShown(pass, cubes, 1.0f, 6 + face, "cube 1 face " + std::to_string(face));
  }
  pass.SetCubeFace(kCubeFacePositiveY);
  EXPECT_EQ(pass.GetCurrentIndex(), QuadKinds::kKindCubeArray);
  for (int32_t index : {QuadKinds::kKind2D, QuadKinds::kKindVolume, QuadKinds::kKindCube, QuadKinds::kKindArray,
                        QuadKinds::kKindCubeArray}) {
    EXPECT_TRUE(pass.HasProgram(index)) << index;
  }
  EXPECT_FALSE(pass.HasProgram(QuadKinds::kKindRectangle));
}

TEST_F(QuadRendererTest, SamplesDecodedSRGBAndOddSizes) {
  UseTarget(255, 17);
  TextureToRGBA16FloatRenderer pass(engine_);
  const std::vector<uint8_t> texel = {128, 64, 255, 128};
  const auto srgb = Filled(device_->CreateTexture2D(1, 1, 1, qel::RGBA8_UNORM_SRGB, 0, "", 0), 1, 1, 0, texel);
  qel::TexCoordTransform transform;
  ASSERT_TRUE(pass.Render(0, 0, 255, 17, srgb, transform, kCopyWhite, 0, 0.0f));
  const auto decode = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  const Rgba expected = {decode(Unorm(128)), decode(Unorm(64)), 1.0f, Unorm(128)};
  EXPECT_TRUE(Near(Pixel(0, 0), expected, kCopyTolerance));
  EXPECT_TRUE(Near(Pixel(254, 16), expected, kCopyTolerance));
}

TEST_F(QuadRendererTest, PremultipliesThenMultipliesByTheColour) {
  UseTarget(4, 4);
  TextureToRGBA16FloatRenderer pass(engine_);
  const auto half = HalfTexture(1, 1, {0.5f, 0.5f, 0.5f, 0.5f});
  struct Case {
    int32_t premultiply;
    qel::Color colour;
    Rgba expected;
  };
  const Case cases[] = {
      {1, kCopyWhite, {0.25f, 0.25f, 0.25f, 0.5f}},
      {0, kCopyWhite, {0.5f, 0.5f, 0.5f, 0.5f}},
      {7, qel::Color(1.0f, 0.5f, 0.0f, 0.5f), {0.25f, 0.125f, 0.0f, 0.25f}},
  };
  for (const Case& c : cases) {
    qel::TexCoordTransform transform;
    ASSERT_TRUE(pass.Render(0, 0, 4, 4, half, transform, c.colour, c.premultiply, 0.0f));
    EXPECT_TRUE(Near(Pixel(1, 1), c.expected, kCopyTolerance)) << "premultiply " << c.premultiply;
  }
}

// The plain copy, premultiplication and a colour are programs of their own, each built once: switching
// between them neither rebuilds one nor lets one draw with another's steps.
TEST_F(QuadRendererTest, CopyVariantsAreBuiltOnceAndEachDrawsItsOwnSteps) {
  UseTarget(4, 4);
  TextureToRGBA16FloatRenderer pass(engine_);
  const auto half = HalfTexture(1, 1, {0.5f, 0.5f, 0.5f, 0.5f});
  using Copy = TextureToRGBA16FloatRenderer;
  struct Case {
    int32_t premultiply;
    qel::Color colour;
    uint32_t variant;
    int32_t programs;  // built after the draw
    Rgba expected;
  };
  const Case cases[] = {
      {0, kCopyWhite, 0u, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
      {1, kCopyWhite, Copy::kVariantPremultiply, 2, {0.25f, 0.25f, 0.25f, 0.5f}},
      {0, qel::Color(1.0f, 0.5f, 1.0f, 1.0f), Copy::kVariantTint, 3, {0.5f, 0.25f, 0.5f, 0.5f}},
      {0, kCopyWhite, 0u, 3, {0.5f, 0.5f, 0.5f, 0.5f}},
      {1, qel::Color(0.5f, 1.0f, 1.0f, 1.0f), Copy::kVariantPremultiply | Copy::kVariantTint, 4,
       {0.125f, 0.25f, 0.25f, 0.5f}},
      {1, kCopyWhite, Copy::kVariantPremultiply, 4, {0.25f, 0.25f, 0.25f, 0.5f}},
  };
  for (const Case& c : cases) {
    qel::TexCoordTransform transform;
    ASSERT_TRUE(pass.Render(0, 0, 4, 4, half, transform, c.colour, c.premultiply, 0.0f));
    EXPECT_EQ(pass.GetCurrentVariant(), c.variant);
    EXPECT_EQ(pass.GetProgramCount(), c.programs) << "variant " << c.variant;
    EXPECT_TRUE(Near(Pixel(1, 1), c.expected, kCopyTolerance)) << "variant " << c.variant;
  }
}

TEST_F(QuadRendererTest, DrawsNothingForKindsLayersAndInterfacesItCannotShow) {
  UseTarget(4, 4);
  const Rgba marker = {0.25f, 0.5f, 0.75f, 1.0f};
  device_->Clear(qel::Color(marker[0], marker[1], marker[2], marker[3]), 1.0f, 0, true, false, false);
  TextureToRGBA16FloatRenderer pass(engine_);
  const std::vector<uint8_t> white(4 * 4 * 12, 255);
  struct Case {
    std::string what;
    qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
    float slice;
  };
  const Case cases[] = {
      {"rectangle", device_->CreateRectangleTexture(2, 2, 1, qel::RGBA8_UNORM, 0, "", 0), 0.0f},
      {"1D", device_->CreateTexture1D(2, 1, qel::RGBA8_UNORM, 0, "", 0), 0.0f},
      {"none", nullptr, 0.0f},
      {"array layer past the count",
       Filled(device_->CreateTexture2DArray(2, 2, 3, 1, qel::RGBA8_UNORM, 0, "", 0), 2, 2, 3,
              std::vector<uint8_t>(white.begin(), white.begin() + 48)),
       3.0f},
      {"negative array layer", device_->CreateTexture2DArray(2, 2, 3, 1, qel::RGBA8_UNORM, 0, "", 0), -1.0f},
      {"cube past the count",
       Filled(device_->CreateTextureCubeArray(2, 2, 1, qel::RGBA8_UNORM, 0, "", 0), 2, 2, 12,
              std::vector<uint8_t>(white.begin(), white.begin() + 192)),
       2.0f},
      {"NaN layer", device_->CreateTexture2DArray(2, 2, 3, 1, qel::RGBA8_UNORM, 0, "", 0), std::nanf("")},
  };
  for (const Case& c : cases) {
    qel::TexCoordTransform transform;
    EXPECT_FALSE(pass.Render(0, 0, 4, 4, c.texture, transform, kCopyWhite, 0, c.slice)) << c.what;
    EXPECT_TRUE(Near(Pixel(2, 2), marker, kCopyTolerance)) << c.what;
  }
  EXPECT_FALSE(pass.HasProgram(QuadKinds::kKindRectangle));

  // Off OpenGL the pass exists but draws nothing.
  TextureToRGBA16FloatRenderer without_engine(nullptr);
  qel::TexCoordTransform transform;
  EXPECT_FALSE(without_engine.Render(0, 0, 4, 4, HalfTexture(1, 1, {1, 1, 1, 1}), transform, kCopyWhite, 0, 0.0f));
  EXPECT_TRUE(Near(Pixel(2, 2), marker, kCopyTolerance));
}

// A pass whose fragment source does not compile.
class BrokenQuadPass : public QuadRenderer {
 public:
  using QuadRenderer::QuadRenderer;

 protected:
  void BuildFragmentShader(int32_t, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) override {
    AddPixelShader(program, "#version 450\nvoid main() { this is not GLSL; }\n");
  }
};

TEST_F(QuadRendererTest, AProgramThatDoesNotLinkIsLoggedOnceAndNeverDraws) {
  UseTarget(4, 4);
  qel::test::LogRecorder log;
  BrokenQuadPass pass(engine_);
  const auto texture = HalfTexture(1, 1, {1, 1, 1, 1});
  // The driver reports the compile error on the debug output too, which is what this test makes.
  glDisable(GL_DEBUG_OUTPUT);
  for (int i = 0; i < 3; ++i) {
    qel::TexCoordTransform transform;
    EXPECT_FALSE(pass.Render(0, 0, 4, 4, texture, transform, kCopyWhite, 0, 0.0f));
  }
  glEnable(GL_DEBUG_OUTPUT);
  int logged = 0;
  for (const auto& line : log.lines()) logged += line.text.rfind("[QuadRenderer::PrepareProgram]", 0) == 0 ? 1 : 0;
  EXPECT_EQ(logged, 1);
  EXPECT_TRUE(Near(Pixel(1, 1), {0, 0, 0, 0}, kCopyTolerance));
}

// 2,500 one-pixel quads alternate between a 2D texture and a layer of an array, each showing the texel
// under it: a vertex array left pointing at a buffer its ring has moved past would put quads in the wrong
// place or draw stale ones.
TEST_F(QuadRendererTest, AlternatingKindsStayRightWhileTheirRingsMoveOn) {
  constexpr int32_t kSide = 50;
  UseTarget(kSide, kSide);
  TextureToRGBA16FloatRenderer pass(engine_);
  std::vector<float> plain_texels, layer_texels;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      plain_texels.insert(plain_texels.end(), {x / 64.0f, y / 64.0f, 0.25f, 1.0f});
    }
  }
  const auto plain = HalfTexture(kSide, kSide, plain_texels);
  std::vector<uint8_t> array_texels;
  for (int32_t layer = 0; layer < 2; ++layer) {
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        array_texels.insert(array_texels.end(), {static_cast<uint8_t>(4 * x), static_cast<uint8_t>(4 * y),
                                                 static_cast<uint8_t>(layer == 1 ? 255 : 0), 255});
      }
    }
  }
  const auto array = Filled(device_->CreateTexture2DArray(kSide, kSide, 2, 1, qel::RGBA8_UNORM, 0, "", 0), kSide, kSide,
                            2, array_texels);

  for (int32_t i = 0; i < kSide * kSide; ++i) {
    const int32_t x = i % kSide, y = i / kSide;
    qel::TexCoordTransform transform;
    transform.SetMode(qel::TexCoordMode::Normalized);
    transform.SetTexCoords((x + 0.25f) / kSide, (y + 0.25f) / kSide, (x + 0.75f) / kSide, (y + 0.75f) / kSide);
    const bool from_array = i % 2 == 1;
    ASSERT_TRUE(pass.Render(x, y, 1, 1, from_array ? array : plain, transform, kCopyWhite, 0, 1.0f)) << i;
  }
  EXPECT_EQ(pass.GetVertexRing(QuadKinds::kKind2D)->GetRing().GetCurrentBuffer(), 1);
  EXPECT_EQ(pass.GetVertexRing(QuadKinds::kKindArray)->GetRing().GetCurrentBuffer(), 1);

  const std::vector<Rgba> pixels = Pixels();
  int wrong = 0;
  for (int32_t i = 0; i < kSide * kSide; ++i) {
    const int32_t x = i % kSide, y = i / kSide;
    const Rgba expected =
        i % 2 == 1 ? Rgba{Unorm(4 * x), Unorm(4 * y), 1.0f, 1.0f} : Rgba{x / 64.0f, y / 64.0f, 0.25f, 1.0f};
    if (!Near(pixels[i], expected, kCopyTolerance) && ++wrong <= 5) {
      ADD_FAILURE() << "quad " << i << ": " << Near(pixels[i], expected, kCopyTolerance).message();
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace dravolith
