// The HDR transform on the GPU, read back from RGBA16F targets and compared with its CPU twin: neutral
// grading gives the colour back (dark greys too), to_AP0 applies as rows, bit 3 grades the right half,
// exposure, expansion and automatic exposure, the target gets the nearest half float of each result, and
// bad texels end finite with highlights kept.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/ShaderMath.h"
#include "QelCore/ColorSpaceInfo.h"
#include "QuadPassFixture.h"
#include "src/Canvas/ColorGradeCases.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Rgba;

const qel::Color kTransformWhite(1.0f, 1.0f, 1.0f, 1.0f);

void SetToAP0(HDRTransformParams& record, const Matrix3& m) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) record.to_AP0[row][column] = m[row * 3 + column];
  }
}

Matrix3 SRGBIntoAP0() {
  return qel::GetColorSpaceConversionMatrix(*qel::FindColorSpace("ACES AP0"), *qel::FindColorSpace("sRGB"));
}

class HDRTransformPassTest : public test::QuadPassTest {
 protected:
  // Transforms a width x 1 row of colours (alpha 1) into a target of the same size; the pixels.
  std::vector<Rgba> Transform(HDRTransformPass& pass, const std::vector<Float3>& colours) {
    const int32_t width = static_cast<int32_t>(colours.size());
    std::vector<float> texels;
    for (const Float3& c : colours) texels.insert(texels.end(), {c[0], c[1], c[2], 1.0f});
    const auto input = FloatTexture(width, 1, texels);
    UseTarget(width, 1);
    qel::TexCoordTransform transform;
    EXPECT_TRUE(pass.Render(0, 0, width, 1, input, transform, kTransformWhite));
    return Pixels();
  }

  // Each pixel against the twin, within tolerance plus relative of the expected value.
  void ExpectTwin(HDRTransformPass& pass, const std::vector<Float3>& colours, float tolerance, float relative,
                  float e_log, const std::string& what) {
    const std::vector<Rgba> pixels = Transform(pass, colours);
    const uint32_t flags = MakeGradingFlags(pass.grading_flag_bytes_);
    for (size_t i = 0; i < colours.size(); ++i) {
      const float tex_x = (static_cast<float>(i) + 0.5f) / static_cast<float>(colours.size());
      const Float3 expected = HDRTransformColor(pass.parameters_, flags, colours[i], tex_x, e_log);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixels[i][c], expected[c], tolerance + relative * std::fabs(expected[c]))
            << what << ": texel " << i << " channel " << c;
      }
      EXPECT_EQ(pixels[i][3], 1.0f) << what;
    }
  }
};

TEST_F(HDRTransformPassTest, NeutralGradingGivesTheColourBackDarkGreysToo) {
  HDRTransformPass pass(engine_);
  SetToAP0(pass.parameters_, SRGBIntoAP0());
  ASSERT_EQ(MakeGradingFlags(pass.grading_flag_bytes_), HDRTransformPass::kGradingRGB);
  const std::vector<Rgba> pixels =
      Transform(pass, {{0.5f, 0.25f, 0.125f}, {1e-5f, 1e-5f, 1e-5f}, {0.18f, 0.18f, 0.18f}});
  const float expected[3] = {0.5f, 0.25f, 0.125f};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[0][c], expected[c], 2e-3f * expected[c]) << c;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[1][c], 1e-5f, 2e-6f) << c;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixels[2][c], 0.18f, 2e-3f * 0.18f) << c;
}

TEST_F(HDRTransformPassTest, ToAP0AppliesAsRowsAndGradingFollowsTheTwin) {
  HDRTransformPass pass(engine_);
  // Not symmetric: its transpose would give other colours.
  const Matrix3 skewed = {0.7f, 0.2f, 0.1f, 0.05f, 0.9f, 0.05f, 0.3f, 0.0f, 0.7f};
  SetToAP0(pass.parameters_, skewed);
  const std::vector<Float3> colours = {{0.5f, 0.25f, 0.125f}, {0.02f, 0.4f, 0.9f}, {3.0f, 1.0f, 0.2f}, {0, 0, 0}};
  ExpectTwin(pass, colours, 2e-4f, 2e-3f, 0.0f, "skewed to_AP0");
  const std::vector<Rgba> pixels = Transform(pass, colours);
  HDRTransformParams transposed = pass.parameters_;
  SetToAP0(transposed, {0.7f, 0.05f, 0.3f, 0.2f, 0.9f, 0.0f, 0.1f, 0.05f, 0.7f});
  EXPECT_GT(std::fabs(pixels[1][2] - HDRTransformColor(transposed, 0x2, colours[1], 0.25f, 0.0f)[2]), 0.01f);

  // Lift, gamma, gain, offset, saturation and contrast, per channel.
  SetToAP0(pass.parameters_, SRGBIntoAP0());
  HDRTransformParams& p = pass.parameters_;
  const float lift[3] = {0.05f, 0.0f, -0.02f}, gamma[3] = {1.2f, 0.9f, 1.0f}, gain[3] = {1.1f, 1.0f, 0.8f};
  for (int c = 0; c < 3; ++c) {
    p.rgbLift[c] = lift[c];
    p.rgbGamma[c] = gamma[c];
    p.rgbGain[c] = gain[c];
    p.rgbBias[c] = 0.01f;
    p.rgbSaturation[c] = 1.3f;
    p.rgbContrast[c] = 0.8f;
  }
  ExpectTwin(pass, colours, 2e-4f, 2e-3f, 0.0f, "graded");
}

TEST_F(HDRTransformPassTest, Bit3GradesTheRightHalfOnly) {
  HDRTransformPass pass(engine_);
  SetToAP0(pass.parameters_, SRGBIntoAP0());
  for (float& gain : pass.parameters_.rgbGain) gain = 1.5f;
  pass.grading_flag_bytes_[3] = 1;
  const std::vector<Float3> colours(8, Float3{0.5f, 0.25f, 0.125f});
  const std::vector<Rgba> pixels = Transform(pass, colours);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(test::Near(pixels[i], {0.5f, 0.25f, 0.125f, 1.0f}, 1e-3f)) << i;
  for (int i = 4; i < 8; ++i) EXPECT_GT(pixels[i][0], 0.6f) << i;
  ExpectTwin(pass, colours, 2e-4f, 2e-3f, 0.0f, "right half");
}

TEST_F(HDRTransformPassTest, ExposureExpansionAndAutomaticExposure) {
  HDRTransformPass pass(engine_);
  pass.grading_flag_bytes_[1] = 0;
  struct Case {
    std::string what;
    float exposure, expansion;
    uint32_t automatic;
  };
  const Case cases[] = {
      {"exposure +1", 1.0f, 1.0f, 0},   {"exposure -2", -2.0f, 1.0f, 0}, {"expansion 2", 0.0f, 2.0f, 0},
      {"expansion 0.5", 0.0f, 0.5f, 0}, {"automatic", 0.0f, 1.0f, 1},
  };
  // The exposure pass's result: ln 0.09 in a one-texel R32F buffer texture, so key / mean = 2.
  const float e_log = std::log(0.09f);
  GLuint buffer = 0, texture = 0;
  glCreateBuffers(1, &buffer);
  glNamedBufferData(buffer, sizeof(e_log), &e_log, GL_STATIC_DRAW);
  glCreateTextures(GL_TEXTURE_BUFFER, 1, &texture);
  glTextureBuffer(texture, GL_R32F, buffer);
  pass.SetAutoExposureTexture(texture);
  const std::vector<Float3> colours = {{0.18f, 0.36f, 0.09f}, {0.5f, 2.0f, 100.0f}, {0.0f, 1e-3f, 7.0f}};
  for (const Case& c : cases) {
    pass.parameters_.exposureScale = c.exposure;
    pass.parameters_.expansion = c.expansion;
    pass.parameters_.applyAutoExposure = c.automatic;
    ExpectTwin(pass, colours, 1e-5f, 1e-3f, e_log, c.what);
  }
  pass.parameters_.exposureScale = 1.0f;
  pass.parameters_.expansion = 1.0f;
  pass.parameters_.applyAutoExposure = 0;
  EXPECT_NEAR(Transform(pass, {{0.18f, 0.18f, 0.18f}})[0][1], 0.36f, 1e-3f);
  pass.parameters_.exposureScale = 0.0f;
  pass.parameters_.applyAutoExposure = 1;
  EXPECT_NEAR(Transform(pass, {{0.1f, 0.1f, 0.1f}})[0][1], 0.2f, 1e-3f);

  // A negative channel keeps its sign through the expansion, which the grading then mixes in.
  pass.parameters_.applyAutoExposure = 0;
  pass.parameters_.expansion = 2.0f;
  pass.grading_flag_bytes_[1] = 1;
  SetToAP0(pass.parameters_, SRGBIntoAP0());
  const std::vector<Float3> negative = {{-0.3f, 0.4f, 0.4f}};
  ExpectTwin(pass, negative, 2e-4f, 2e-3f, e_log, "negative through expansion");
  EXPECT_GT(std::fabs(Transform(pass, negative)[0][0] -
                      HDRTransformColor(pass.parameters_, 0x2, {0.3f, 0.4f, 0.4f}, 0.5f, e_log)[0]),
            0.1f);
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
}

// The target holds the half float nearest each result, whatever the driver does with the bits it cannot
// keep: a result a hair below a half float (as a neutral grade's can be) keeps that half, not the one below.
TEST_F(HDRTransformPassTest, TheTargetGetsTheNearestHalfOfEachResult) {
  HDRTransformPass pass(engine_);
  pass.grading_flag_bytes_[1] = 0;
  // Half floats, a binade's first and last among them.
  const std::vector<Float3> colours = {{0.537109375f, 0.13720703125f, 0.505859375f},
                                       {0.5f, 0.99951171875f, 0.25f},
                                       {1.0009765625f, 3.0f, 1000.5f}};
  const struct {
    const char* what;
    float exposure_scale;  // log2 of the factor
  } cases[] = {
      {"a millionth below", -1.5e-6f},
      {"a millionth above", 1.5e-6f},
      {"six tenths of a step above at most", 0.6f * 1.4427f / 2048.0f},
      {"four tenths of a step below at most", -0.4f * 1.4427f / 2048.0f},
  };
  for (const auto& c : cases) {
    pass.parameters_.exposureScale = c.exposure_scale;
    const float factor = MakeHDRTransformBlock(pass.parameters_, 3, 1).exposure;
    const std::vector<Rgba> pixels = Transform(pass, colours);
    ASSERT_EQ(pixels.size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        const float exact = colours[i][k] * factor;
        EXPECT_EQ(pixels[i][k], test::NearestHalfOf(exact)) << c.what << ": " << colours[i][k] << " x " << factor;
      }
    }
  }
}

TEST_F(HDRTransformPassTest, BadTexelsEndFiniteAndHighlightsSurvive) {
  HDRTransformPass pass(engine_);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string what;
    uint8_t grading;
    float exposure;
  };
  for (const Case& c : {Case{"plain", 0, 0.0f}, Case{"exposed", 0, 1.0f}, Case{"graded", 1, 0.0f}}) {
    pass.grading_flag_bytes_[1] = c.grading;
    pass.parameters_.exposureScale = c.exposure;
    SetToAP0(pass.parameters_, SRGBIntoAP0());
    const std::vector<Float3> colours = {{nan, 0.5f, 0.25f}, {inf, -inf, -70000.0f}, {300.0f, 40000.0f, -65504.0f}};
    const std::vector<Rgba> pixels = Transform(pass, colours);
    ExpectTwin(pass, colours, 1e-3f, 2e-3f, 0.0f, c.what);
    for (const Rgba& pixel : pixels) {
      for (float v : pixel) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f) << c.what << " " << v;
    }
    if (c.grading == 0) {
      const float scale = std::exp2(c.exposure);
      // NaN stays in its channel: the others go through.
      EXPECT_TRUE(test::Near(pixels[0], {0.0f, 0.5f * scale, 0.25f * scale, 1.0f}, 1e-3f)) << c.what;
      EXPECT_TRUE(test::Near(pixels[1], {65504.0f, 0.0f, 0.0f, 1.0f}, 0.0f)) << c.what;
      EXPECT_NEAR(pixels[2][0], 300.0f * scale, 0.5f) << c.what;
    } else {
      EXPECT_GT(pixels[2][1], 1000.0f) << c.what;
    }
  }
}

TEST_F(HDRTransformPassTest, FilteredPathZoomsAboutTheCentre) {
  HDRTransformPass pass(engine_);
  pass.grading_flag_bytes_[1] = 0;
  std::vector<Float3> colours;
  for (int i = 0; i < 8; ++i) colours.push_back({0.1f * i, 0.05f, 0.5f});
  struct Case {
    int32_t zoom, tile;
    int texels[4];  // the texel shown at pixels 0, 2, 4 and 7; -1 black
  };
  const Case cases[] = {
      {0, 0, {0, 2, 4, 7}},
      {-1, 0, {-1, 1, 5, -1}},  // half size: outside the image is black
      {-1, 1, {5, 1, 5, 3}},    // ... or the image again
      {1, 0, {2, 3, 4, 5}},     // twice the size, about the centre
  };
  for (const Case& c : cases) {
    pass.parameters_.zoom = c.zoom;
    pass.parameters_.tile = c.tile;
    const std::vector<Rgba> pixels = Transform(pass, colours);
    const int shown[4] = {0, 2, 4, 7};
    for (int k = 0; k < 4; ++k) {
      const Rgba expected = c.texels[k] < 0 ? Rgba{0, 0, 0, 1} : Rgba{0.1f * c.texels[k], 0.05f, 0.5f, 1};
      EXPECT_TRUE(test::Near(pixels[shown[k]], expected, 1e-3f)) << "zoom " << c.zoom << " tile " << c.tile << " pixel "
                                                                 << shown[k];
    }
  }
}

TEST_F(HDRTransformPassTest, TexelExactPathShowsTheTexels) {
  HDRTransformPass pass(engine_);
  pass.grading_flag_bytes_[1] = 0;
  pass.parameters_.filterr = 0;
  std::vector<Float3> colours;
  for (int i = 0; i < 7; ++i) colours.push_back({0.1f * i, 1.0f - 0.1f * i, 0.5f});
  ExpectTwin(pass, colours, 1e-3f, 0.0f, 0.0f, "texel exact");
  // A zoom in on that path steps one texel a pixel rather than dividing by zero.
  pass.parameters_.zoom = 2;
  const std::vector<Rgba> pixels = Transform(pass, colours);
  for (const Rgba& pixel : pixels) {
    for (float v : pixel) EXPECT_TRUE(std::isfinite(v));
  }
}

// Each draw runs the program of the steps its record asks for: what is off, and a grade that leaves
// ACEScc as it is, cost nothing per pixel. The pixels still follow the twin in every case.
TEST_F(HDRTransformPassTest, TheProgramHoldsOnlyTheStepsTheRecordAsksFor) {
  using Pass = HDRTransformPass;
  struct Case {
    std::string what;
    void (*setup)(Pass& pass);
    uint32_t variant;  // without the written-matrix bits
  };
  const Case cases[] = {
      {"nothing", [](Pass& p) { p.grading_flag_bytes_[1] = 0; }, 0u},
      {"exposure", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.exposureScale = 1.0f;
       },
       Pass::kVariantExposure},
      {"neutral grade", [](Pass&) {}, Pass::kVariantGradeNeutral},
      {"lift", [](Pass& p) { p.parameters_.rgbLift[1] = 0.01f; }, Pass::kVariantGradeFull},
      {"lift undone by the offset", [](Pass& p) {
         p.parameters_.rgbLift[1] = 0.5f;
         p.parameters_.rgbGain[1] = 2.0f;
         p.parameters_.rgbBias[1] = -0.5f;
       },
       Pass::kVariantGradeNeutral},
      {"contrast", [](Pass& p) { p.parameters_.rgbContrast[2] = 1.1f; }, Pass::kVariantGradeFull},
      {"right half", [](Pass& p) { p.grading_flag_bytes_[3] = 1; },
       Pass::kVariantGradeNeutral | Pass::kVariantRightHalf},
      {"expansion and automatic exposure", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.expansion = 2.0f;
         p.parameters_.applyAutoExposure = 1;
       },
       Pass::kVariantExpansion | Pass::kVariantAutoExposure},
      {"texel exact", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.filterr = 0;
       },
       Pass::kVariantTexelExact},
      {"zoomed in", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.zoom = 1;
       },
       Pass::kVariantUVTransform},
      {"zoomed out", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.zoom = -1;
       },
       Pass::kVariantUVTransform | Pass::kVariantOutsideBlack},
      {"zoomed out, tiled", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.zoom = -1;
         p.parameters_.tile = 1;
       },
       Pass::kVariantUVTransform},
      // Zooms whose scale a float cannot hold still give finite pixels.
      {"zoom past any scale, texel exact", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.filterr = 0;
         p.parameters_.zoom = std::numeric_limits<int32_t>::min();
       },
       Pass::kVariantTexelExact},
      {"zoom past any scale", [](Pass& p) {
         p.grading_flag_bytes_[1] = 0;
         p.parameters_.zoom = std::numeric_limits<int32_t>::max();
       },
       Pass::kVariantUVTransform},
  };
  const std::vector<Float3> colours = {{0.5f, 0.25f, 0.125f}, {0.02f, 0.4f, 0.9f}, {3.0f, 1.0f, 0.2f}, {0, 0, 0}};
  const float e_log = std::log(0.09f);
  GLuint buffer = 0, texture = 0;
  glCreateBuffers(1, &buffer);
  glNamedBufferData(buffer, sizeof(e_log), &e_log, GL_STATIC_DRAW);
  glCreateTextures(GL_TEXTURE_BUFFER, 1, &texture);
  glTextureBuffer(texture, GL_R32F, buffer);
  for (const Case& c : cases) {
    HDRTransformPass pass(engine_);
    SetToAP0(pass.parameters_, SRGBIntoAP0());
    pass.SetAutoExposureTexture(texture);
    c.setup(pass);
    if (pass.parameters_.zoom == 0) {
      ExpectTwin(pass, colours, 2e-4f, 2e-3f, e_log, c.what);
    } else {
      for (const Rgba& pixel : Transform(pass, colours)) {
        for (float v : pixel) EXPECT_TRUE(std::isfinite(v)) << c.what;
      }
    }
    EXPECT_EQ(pass.GetCurrentVariant() & 0xFFFFu, c.variant) << c.what;
  }
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
}

// A few input matrices are written into programs; past them the block's matrix serves, and every one
// still applies as rows.
TEST_F(HDRTransformPassTest, ManyInputMatricesAllApply) {
  HDRTransformPass pass(engine_);
  const std::vector<Float3> colours = {{0.5f, 0.25f, 0.125f}, {0.02f, 0.4f, 0.9f}};
  const int32_t count = static_cast<int32_t>(HDRTransformPass::kMaxWrittenMatrices) + 3;
  const auto matrix = [](int32_t i) {
    const float k = 0.05f * static_cast<float>(i);
    return Matrix3{0.7f - k, 0.2f + k, 0.1f, 0.05f, 0.9f, 0.05f + k, 0.3f, k, 0.7f};
  };
  for (int32_t i = 0; i < count; ++i) {
    SetToAP0(pass.parameters_, matrix(i));
    ExpectTwin(pass, colours, 2e-4f, 2e-3f, 0.0f, "matrix " + std::to_string(i));
    const uint32_t written = pass.GetCurrentVariant() >> HDRTransformPass::kVariantMatrixShift;
    EXPECT_EQ(written, i < static_cast<int32_t>(HDRTransformPass::kMaxWrittenMatrices) ? i + 1u : 0u) << i;
  }
  // A matrix met before reuses its own program.
  const int32_t programs = pass.GetProgramCount();
  SetToAP0(pass.parameters_, matrix(2));
  ExpectTwin(pass, colours, 2e-4f, 2e-3f, 0.0f, "matrix 2 again");
  EXPECT_EQ(pass.GetCurrentVariant() >> HDRTransformPass::kVariantMatrixShift, 3u);
  EXPECT_EQ(pass.GetProgramCount(), programs);
  // One that does not read back as written stays in the block.
  pass.parameters_.to_AP0[0][0] = std::numeric_limits<float>::infinity();
  Transform(pass, colours);
  EXPECT_EQ(pass.GetCurrentVariant() >> HDRTransformPass::kVariantMatrixShift, 0u);
}

}  // namespace
}  // namespace dravolith
