// The 25 layer-blend modes on a real display against a CPU reference of their formulas, over every
// background and foreground in steps of a quarter and three opacities: within 1/255, finite, opaque;
// Overlay as HardLight and Substract as LinearBurn; the background texel tinted; refused draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Engine/OpenGL/LayerBlend.h"
#include "support/GlProgram.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Draws quads through the engine's layer-blend path and compares the pixels read back with the
// same formulas worked out on the CPU. The main test gives each mode a row of the target and each
// opacity and colour triple a column, then uses one pair function both to draw and to compute what
// to expect. The other tests wrap one mode's shader source in a program of their own, check tint
// and alpha with a two-texel texture, and watch the GL calls for draws that must not happen. Each
// test calls UseTarget before it draws.
DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

// The test for l == 0 comes first, so b = 1 with l = 0 gives 0 and not 0 / 0. With b = 0.5 and l =
// 0.75 the result is 1 - 0.5 / 0.75, about 0.333.
float ColorBurn(float b, float l) { return l == 0 ? 0 : std::max(1 - (1 - b) / l, 0.0f); }
// A foreground of 1 gives 1 even over b = 0, where the division would be 0 / 0.
float ColorDodge(float b, float l) { return l == 1 ? 1 : std::min(b / (1 - l), 1.0f); }
float LinearBurn(float b, float l) { return std::max(b + l - 1, 0.0f); }
float LinearDodge(float b, float l) { return std::min(b + l, 1.0f); }
// Both branches give b at l = 0.5, so the switch between them makes no step.
float HardLight(float b, float l) { return l < 0.5f ? 2 * b * l : 1 - 2 * (1 - b) * (1 - l); }
// Each half of the foreground range is stretched to 0..1 before use: l = 0.25 burns with 0.5, and
// l = 0.75 dodges with 0.5, which takes b = 0.25 to 0.5.
float VividLight(float b, float l) { return l < 0.5f ? ColorBurn(b, 2 * l) : ColorDodge(b, 2 * (l - 0.5f)); }

// The blend of one channel, as the formulas of the modes say.
float Reference(int32_t mode, float b, float l) {
  // The case numbers are the values the test casts to LayerBlendMode, so they must stay in the
  // order of that enum.
  switch (mode) {
    case 0: return l;
    case 1: return std::min(l, b);
    case 2: return b * l;
    case 3: return ColorBurn(b, l);
    case 4: return LinearBurn(b, l);
    case 5: return std::max(l, b);
    case 6: return 1 - (1 - b) * (1 - l);
    case 7: return ColorDodge(b, l);
    case 8: return LinearDodge(b, l);
    case 9: return HardLight(b, l);
    // At l = 0.5 both branches reduce to b, as in HardLight.
    case 10: return l < 0.5f ? 2 * b * l + b * b * (1 - 2 * l) : std::sqrt(b) * (2 * l - 1) + 2 * b * (1 - l);
    case 11: return HardLight(b, l);
    case 12: return VividLight(b, l);
    case 13: return l < 0.5f ? LinearBurn(b, 2 * l) : LinearDodge(b, 2 * (l - 0.5f));
    case 14: return l < 0.5f ? std::min(b, 2 * l) : std::max(b, 2 * (l - 0.5f));
    // Thresholds the VividLight result, so each channel ends as exactly 0 or 1.
    case 15: return VividLight(b, l) < 0.5f ? 0 : 1;
    case 16: return std::fabs(b - l);
    case 17: return b + l - 2 * b * l;
    case 18: return std::max(b + l - 1, 0.0f);
    case 19: return (b + l) / 2;
    case 20: return std::min(b + l, 1.0f);
    case 21: return 1 - std::fabs(1 - b - l);
    case 22: return l == 1 ? 1 : std::min(b * b / (1 - l), 1.0f);
    // The guard is on the background here, while the case before guards the foreground. Without it
    // b = 1 with l = 0 would be 0 / 0.
    case 23: return b == 1 ? 1 : std::min(l * l / (1 - b), 1.0f);
    // Equals 1 - |b - l|: b = 0.25 and l = 0.75 give 0.5. The last mode of the table lands here.
    default: return std::min(b, l) - std::max(b, l) + 1;
  }
}

class LayerBlendTest : public test::GlEngineTest {
 protected:
  // Makes a texture one texel high; texels needs four bytes for each texel of width.
  DeviceTextureRef Texture(const std::vector<uint8_t>& texels, int32_t width) {
    auto texture = device_->CreateTexture2D(width, 1, 1, RGBA8_UNORM, 0, "", 0);
    Upload(*texture, width, 1, 0, texels);
    return texture;
  }
};

TEST_F(LayerBlendTest, EveryModeMatchesItsFormula) {
  const float steps[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  const float opacities[3] = {0, 0.6f, 1};
  // Pair p of (background, foreground) goes to channel p % 3 of pixel p / 3: 9 pixels per opacity.
  constexpr int32_t kPixels = 9;
  // 27 columns, nine for each of the three opacities, and one row per mode, so no draw covers
  // another and one readback serves them all.
  UseTarget(3 * kPixels, kLayerBlendModeCount);
  const DeviceTextureRef white = Texture({255, 255, 255, 255}, 1);
  auto pair = [&](int32_t p, int32_t channel) {
    // The 25 pairs fill 27 channels, so the clamp repeats the last pair, (1, 1), in the two left
    // over. Pixel 4, channel 1 is q = 13: background steps[2] = 0.5, foreground steps[3] = 0.75.
    const int32_t q = std::min(3 * p + channel, 24);
    return std::pair{steps[q / 5], steps[q % 5]};
  };
  for (int32_t mode = 0; mode < kLayerBlendModeCount; ++mode) {
    for (int32_t o = 0; o < 3; ++o) {
      for (int32_t p = 0; p < kPixels; ++p) {
        // The background alpha of 0.3 must leave no trace: the expected alpha below is 1.
        const Color background(pair(p, 0).first, pair(p, 1).first, pair(p, 2).first, 0.3f);
        const Color foreground(pair(p, 0).second, pair(p, 1).second, pair(p, 2).second, opacities[o]);
        engine_->DrawLayerBlendQuad(o * kPixels + p, mode, 1, 1, white, TexCoordTransform(), background, foreground,
                                    static_cast<LayerBlendMode>(mode));
      }
    }
  }
  const std::vector<Rgba> pixels = Pixels();
  for (int32_t mode = 0; mode < kLayerBlendModeCount; ++mode) {
    for (int32_t o = 0; o < 3; ++o) {
      for (int32_t p = 0; p < kPixels; ++p) {
        // Uses the layout of the draws: mode 2, opacity index 1 and pixel 4 give 2 * 27 + 9 + 4 =
        // 67.
        const Rgba& got = pixels[mode * 3 * kPixels + o * kPixels + p];
        Rgba expected;
        for (int32_t c = 0; c < 3; ++c) {
          const auto [b, l] = pair(p, c);
          // The foreground alpha only mixes between the background and the full blend: 0 leaves b,
          // 1 gives the formula's value.
          expected[c] = b + (Reference(mode, b, l) - b) * opacities[o];
        }
        expected[3] = 1;
        EXPECT_TRUE(Near(got, expected, 1.0f / 255)) << GetLayerBlendFunctionName(mode) << " opacity "
                                                      << opacities[o] << " pixel " << p;
        for (float v : got) EXPECT_TRUE(std::isfinite(v)) << GetLayerBlendFunctionName(mode);
      }
    }
  }
  // Overlay decides by the foreground as HardLight does; Substract is LinearBurn on the vector.
  const auto row = [&](int32_t mode) {
    return std::vector<Rgba>(pixels.begin() + mode * 3 * kPixels, pixels.begin() + (mode + 1) * 3 * kPixels);
  };
  // Whole rows are compared exactly, with no tolerance, so each pair of modes must produce
  // identical pixels.
  EXPECT_EQ(row(LAYER_BLEND_OVERLAY), row(LAYER_BLEND_HARD_LIGHT));
  EXPECT_EQ(row(LAYER_BLEND_SUBSTRACT), row(LAYER_BLEND_LINEAR_BURN));
}

// Drivers may answer min(NaN, 1) with either: this min keeps a NaN, so that a division by zero shows.
GLuint LinkStrictGlowProgram() {
  // The macro has to stand before the blend source, so that the min calls in it become StrictMin.
  // The sum a + b is NaN as soon as either operand is. StrictMin takes single floats, so a min of
  // vectors in the source would not compile.
  const std::string pixel = "#version 450\n"
                            "float StrictMin(float a, float b) {\n"
                            "  return isnan(a) || isnan(b) ? a + b : (b < a ? b : a);\n"
                            "}\n"
                            "#define min(a, b) StrictMin(a, b)\n" +
                            GetLayerBlendSource(LAYER_BLEND_GLOW) +
                            "uniform vec2 background_foreground;\nlayout(location = 0) out vec4 frag_color;\n"
                            "void main() { frag_color = vec4(BlendGlow(vec3(background_foreground.x), "
                            "vec3(background_foreground.y)), 1.0); }\n";
  return test::LinkGlProgram(test::kFullViewportVertexShader, pixel);
}

TEST_F(LayerBlendTest, GlowOfAWhiteBackgroundIsWhiteWithoutDividingByZero) {
  UseTarget(1, 1);
  const GLuint program = LinkStrictGlowProgram();
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  // A core profile context needs a vertex array bound to draw, even when the vertex shader reads
  // no attributes.
  device_->BindDefaultVertexArray();
  // Foreground 0 is the telling case: an unguarded 0 / 0 is NaN, whereas the other two would
  // divide to infinity, which min turns into the expected 1.
  for (float foreground : {0.0f, 0.25f, 1.0f}) {
    glUniform2f(glGetUniformLocation(program, "background_foreground"), 1.0f, foreground);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_TRUE(Near(Pixel(0, 0), {1, 1, 1, 1}, 0)) << foreground;
  }
  // Unbinding first lets the delete take effect at once; a program still in use is only marked for
  // deletion.
  glUseProgram(0);
  glDeleteProgram(program);
}

TEST_F(LayerBlendTest, TheBackgroundTexelIsTintedAndTheResultOpaque) {
  UseTarget(2, 1);
  const DeviceTextureRef texture = Texture({255, 128, 0, 10, 0, 255, 255, 255}, 2);
  // With a foreground alpha of 0 only the tinted background shows: red is 1 * 0.5 in the first
  // texel. Neither the texel alpha of 10 nor the tint alpha of 0.2 may reach the result.
  engine_->DrawLayerBlendQuad(0, 0, 2, 1, texture, TexCoordTransform(), Color(0.5f, 1, 1, 0.2f),
                              Color(1, 1, 1, 0), LAYER_BLEND_NORMAL);
  EXPECT_TRUE(Near(Pixel(0, 0), {0.5f, 128 / 255.0f, 0, 1}, 2e-3f));
  EXPECT_TRUE(Near(Pixel(1, 0), {0, 1, 1, 1}, 2e-3f));
  engine_->DrawLayerBlendQuad(0, 0, 2, 1, texture, TexCoordTransform(), Color(0.5f, 1, 1, 0.2f),
                              Color(0.25f, 0.5f, 0.75f, 1), LAYER_BLEND_NORMAL);
  EXPECT_TRUE(Near(Pixel(1, 0), {0.25f, 0.5f, 0.75f, 1}, 2e-3f));
}

TEST_F(LayerBlendTest, ModesOutsideTheTableAndTexturesNotTwoDDrawNothing) {
  UseTarget(2, 2);
  test::EngineGlCalls gl;
  const DeviceTextureRef white = Texture({255, 255, 255, 255}, 1);
  const DeviceTextureRef cube = device_->CreateCubeTexture(2, 1, RGBA8_UNORM, 0);
  struct Case {
    DeviceTextureRef texture;
    int32_t mode;
  };
  // The first three cases vary the mode over a good texture; the last two pair a valid mode with a
  // cube texture and with none.
  const Case cases[] = {{white, kLayerBlendNone}, {white, -1}, {white, 1000}, {cube, 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    // Read after the cases hold their own references, so any difference later comes from the draw
    // alone.
    const int32_t before = c.texture ? c.texture->GetReferenceCount() : 0;
    engine_->DrawLayerBlendQuad(0, 0, 2, 2, c.texture, TexCoordTransform(), Color(1, 1, 1, 1), Color(1, 0, 0, 1),
                                static_cast<LayerBlendMode>(c.mode));
    if (c.texture) {
      EXPECT_EQ(c.texture->GetReferenceCount(), before) << c.mode;
    }
  }
  EXPECT_TRUE(gl.firsts.empty());
  EXPECT_EQ(engine_->GetLayerBlendProgram(kLayerBlendNone), nullptr);
  // Unlike the draw, the name and source lookups answer an index outside the table with the entry
  // of mode 0.
  EXPECT_EQ(GetLayerBlendFunctionName(-3), "BlendNormal");
  EXPECT_EQ(GetLayerBlendSource(99), GetLayerBlendSource(0));
}

}  // namespace
}  // namespace qel
