// The OpenGL quad renderers on a real display, pixels read back from an RGBA16F target: colours with
// and without premultiplied alpha and in the disabled look, the heat-map ramp and the sRGB encoding,
// the alpha mask, every texture kind, and thousands of quads crossing the vertex and uniform rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"
#include "support/LogRecorder.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

// Half floats hold about three decimal digits.
using test::kTolerance;
using test::kWhite;

class ShaderQuadTest : public test::GlEngineTest {
 protected:
  // A 2D RGBA8 texture of one texel per colour, in a row.
  ObjectRef<IOpenGLBaseTexture> Texture2D(const std::vector<uint8_t>& texels, int32_t width, int32_t height) {
    auto texture = device_->CreateTexture2D(width, height, 1, RGBA8_UNORM, 0, "", 0);
    Upload(*texture, width, height, 0, texels);
    return texture;
  }
};

TEST_F(ShaderQuadTest, ColourQuadPremultipliesAndShowsTheDisabledLook) {
  UseTarget(8, 8);
  struct Case {
    Color colour;
    int32_t premultiply;
    bool disabled;
    bool override_disabled;
    Rgba expected;
  };
  const Case cases[] = {
      {Color(1, 0.5f, 0, 0.5f), 1, false, false, {0.5f, 0.25f, 0, 0.5f}},
      {Color(1, 0.5f, 0, 0.5f), 0, false, false, {1, 0.5f, 0, 0.5f}},
      {kWhite, 0, true, false, {0.7f, 0.7f, 0.7f, 1}},
      {kWhite, 0, true, true, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    UIDisabledScope disabled(*engine_, c.disabled);
    UIDisabledOverrideScope override_disabled(*engine_);
    if (c.override_disabled) override_disabled.Begin();
    engine_->GetShaderQuadColor().Render(0, 0, 8, 8, c.colour, c.colour, c.colour, c.colour, c.premultiply);
    EXPECT_TRUE(Near(Pixel(4, 4), c.expected, kTolerance)) << "premultiply " << c.premultiply << " disabled "
                                                           << c.disabled << " override " << c.override_disabled;
  }
  // Corner colours run top-left, bottom-left, bottom-right, top-right.
  engine_->DrawQuadCornerColors(0, 0, 8, 8, Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1), kWhite);
  EXPECT_GT(Pixel(0, 0)[0], 0.8f);
  EXPECT_GT(Pixel(0, 7)[1], 0.8f);
  EXPECT_GT(Pixel(7, 7)[2], 0.8f);
  EXPECT_TRUE(Near(Pixel(7, 0), {1, 1, 1, 1}, 0.2f));
}

// A window's engine makes a renderer (program, vertex array, vertex ring) on its first draw only, and
// that first draw lands; its uniform rings start with one buffer each.
TEST_F(ShaderQuadTest, RenderersAreMadeOnTheirFirstDrawAndDrawAtOnce) {
  UseTarget(8, 2);
  EXPECT_EQ(engine_->GetRendererCount(), 0);
  for (UniformBufferRing* ring : {&engine_->GetVertexUniformRing(), &engine_->GetPixelUniformRing()}) {
    EXPECT_NE(ring->GetBufferName(0), 0u);
    EXPECT_EQ(ring->GetBufferName(1), 0u);
    EXPECT_EQ(ring->GetBufferName(2), 0u);
  }
  const auto green = Texture2D({0, 255, 0, 255}, 1, 1);
  struct Step {
    const char* what;
    std::function<void()> draw;
    int32_t renderers;
    int32_t x;
    Rgba expected;
  };
  const Step steps[] = {
      {"colour quad", [&] { engine_->DrawColorQuad(0, 0, 2, 2, Color(1, 0, 0, 1)); }, 1, 0, {1, 0, 0, 1}},
      {"colour quad again", [&] { engine_->DrawColorQuad(2, 0, 2, 2, Color(0, 0, 1, 1)); }, 1, 2, {0, 0, 1, 1}},
      {"textured quad", [&] { engine_->DrawTexturedQuad(4, 0, 2, 2, green, TexCoordTransform(), kWhite); }, 2, 4,
       {0, 1, 0, 1}},
      {"alpha mask",
       [&] { engine_->DrawColorModTexAlphaQuad(6, 0, 2, 2, green, TexCoordTransform(), Color(1, 1, 0, 1)); }, 3, 6,
       {1, 1, 0, 1}},
  };
  for (const Step& step : steps) {
    step.draw();
    EXPECT_EQ(engine_->GetRendererCount(), step.renderers) << step.what;
    EXPECT_TRUE(Near(Pixel(step.x, 1), step.expected, 0)) << step.what;
  }
}

TEST_F(ShaderQuadTest, TexturedQuadTintsItsTexelAndShowsTheDisabledLook) {
  UseTarget(8, 8);
  const auto texture = Texture2D({255, 255, 255, 255}, 1, 1);
  const auto half = Texture2D({255, 128, 0, 128}, 1, 1);
  struct Case {
    const ObjectRef<IOpenGLBaseTexture>* texture;
    Color colour;
    bool premultiply;
    bool disabled;
    bool override_disabled;
    Rgba expected;
  };
  const float a = 128.0f / 255.0f;
  const Case cases[] = {
      {&texture, kWhite, false, true, false, {0.8f, 0.8f, 0.8f, 1}},
      {&texture, kWhite, false, true, true, {1, 1, 1, 1}},
      {&texture, Color(0.5f, 1, 0.25f, 1), false, false, false, {0.5f, 1, 0.25f, 1}},
      {&half, kWhite, true, false, false, {a, a * a, 0, a}},
      {&half, Color(1, 1, 1, 0.5f), false, false, false, {1, a, 0, a * 0.5f}},
  };
  for (const Case& c : cases) {
    UIDisabledScope disabled(*engine_, c.disabled);
    UIDisabledOverrideScope override_disabled(*engine_);
    if (c.override_disabled) override_disabled.Begin();
    const int32_t before = (*c.texture)->GetReferenceCount();
    if (c.premultiply) {
      engine_->DrawTexturedQuadPremultiplied(0, 0, 8, 8, *c.texture, TexCoordTransform(), c.colour);
    } else {
      engine_->DrawTexturedQuad(0, 0, 8, 8, *c.texture, TexCoordTransform(), c.colour);
    }
    EXPECT_EQ((*c.texture)->GetReferenceCount(), before);
    EXPECT_TRUE(Near(Pixel(3, 5), c.expected, kTolerance)) << "case " << (&c - cases);
  }
}

TEST_F(ShaderQuadTest, HeatMapRampsAcrossTheQuad) {
  UseTarget(8, 1);
  // Pixel centres of an 8-wide quad sit at u = 1/16, 3/16, ...: halfway between the ramp's colours.
  engine_->DrawHeatmapQuad(0, 0, 8, 1, Texture2D({0, 0, 0, 0}, 1, 1));
  const Rgba expected[8] = {{0, 0, 0.5f, 1},   {0, 0.5f, 1, 1}, {0, 1, 0.5f, 1}, {0.5f, 1, 0, 1},
                            {1, 0.5f, 0, 1},   {1, 0, 0.5f, 1}, {1, 0.5f, 1, 1}, {1, 1, 1, 1}};
  for (int32_t x = 0; x < 8; ++x) EXPECT_TRUE(Near(Pixel(x, 0), expected[x], kTolerance)) << "u " << (2 * x + 1) << "/16";
  // The texture's texels play no part; the ramp is black at u = 0.
  UseTarget(1024, 1);
  engine_->DrawHeatmapQuad(0, 0, 1024, 1, Texture2D({255, 255, 255, 255}, 1, 1));
  EXPECT_TRUE(Near(Pixel(0, 0), {0, 0, 0.004f, 1}, kTolerance));
  EXPECT_TRUE(Near(Pixel(1023, 0), {1, 1, 1, 1}, kTolerance));
}

TEST_F(ShaderQuadTest, SRGBQuadEncodesItsColours) {
  UseTarget(4, 1);
  const float linear[4] = {0.0f, 0.001f, 0.5f, 1.0f};
  const float encoded[4] = {0.0f, 0.01292f, 0.7354f, 1.0f};
  for (int32_t i = 0; i < 4; ++i) {
    const Color c(linear[i], linear[i], linear[i], 0.25f);
    engine_->GetShaderQuadColorSRGB().Render(i, 0, 1, 1, c, c, c, c);
  }
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(Near(Pixel(i, 0), {encoded[i], encoded[i], encoded[i], 0.25f}, 5e-4f)) << linear[i];
  }
}

TEST_F(ShaderQuadTest, ColourModulatedByTextureAlpha) {
  UseTarget(2, 1);
  // Two texels: half and no alpha; their colours do not show.
  const auto mask = Texture2D({0, 255, 0, 128, 255, 255, 255, 0}, 2, 1);
  engine_->DrawColorModTexAlphaQuad(0, 0, 2, 1, mask, TexCoordTransform(), Color(1, 0, 0.5f, 0.8f));
  EXPECT_TRUE(Near(Pixel(0, 0), {1, 0, 0.5f, 0.8f * 128 / 255}, kTolerance));
  EXPECT_TRUE(Near(Pixel(1, 0), {1, 0, 0.5f, 0}, kTolerance));
}

// One colour per slice, layer or face, so that a quad shows which one it sampled.
std::vector<uint8_t> Layers(int32_t count, int32_t texels_per_layer) {
  std::vector<uint8_t> texels;
  for (int32_t layer = 0; layer < count; ++layer) {
    for (int32_t i = 0; i < texels_per_layer; ++i) {
      texels.insert(texels.end(), {static_cast<uint8_t>(10 * layer + 5), static_cast<uint8_t>(200 - 10 * layer), 77, 255});
    }
  }
  return texels;
}

Rgba LayerColour(int32_t layer) { return {(10 * layer + 5) / 255.0f, (200 - 10 * layer) / 255.0f, 77 / 255.0f, 1}; }

TEST_F(ShaderQuadTest, EveryTextureKindDrawsTheTexelItShould) {
  UseTarget(4, 4);
  ShaderQuadTex& renderer = engine_->GetShaderQuadTex();
  // A 2D texture's first row shows at the top.
  const auto flat = device_->CreateTexture2D(2, 2, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*flat, 2, 2, 0, Layers(4, 1));
  engine_->DrawTexturedQuad(0, 0, 4, 4, flat, TexCoordTransform(), kWhite);
  EXPECT_TRUE(Near(Pixel(0, 0), LayerColour(0), kTolerance));
  EXPECT_TRUE(Near(Pixel(3, 0), LayerColour(1), kTolerance));
  EXPECT_TRUE(Near(Pixel(0, 3), LayerColour(2), kTolerance));
  EXPECT_TRUE(Near(Pixel(3, 3), LayerColour(3), kTolerance));

  const auto volume = device_->CreateVolumeTexture(2, 2, 4, 1, RGBA8_UNORM, 0);
  Upload(*volume, 2, 2, 4, Layers(4, 4));
  const auto array = device_->CreateTexture2DArray(2, 2, 3, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*array, 2, 2, 3, Layers(3, 4));
  // Faces +X, -X, +Y, -Y, +Z, -Z: the quad shows +Y, face 2 (of the cube picked by the slice).
  const auto cube = device_->CreateCubeTexture(2, 1, RGBA8_UNORM, 0);
  Upload(*cube, 2, 2, 6, Layers(6, 4));
  const auto cubes = device_->CreateTextureCubeArray(2, 2, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*cubes, 2, 2, 12, Layers(12, 4));
  struct Case {
    DeviceTextureRef texture;
    float slice;
    int32_t layer;
  };
  const Case cases[] = {
      {volume, 0, 0}, {volume, 2, 2}, {volume, 3, 3}, {array, 1, 1}, {array, 2, 2},
      {cube, 0, 2},   {cube, 1, 2},   {cubes, 0, 2},   {cubes, 1, 8},
  };
  for (const Case& c : cases) {
    device_->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
    renderer.SetArraySlice(c.slice);
    // Cubes ignore the transform's coordinates.
    TexCoordTransform transform;
    transform.SetMode(TexCoordMode::Fixed);
    transform.SetTexCoords(5, 5, 7, 7);
    if (c.texture.Get() != cube.Get() && c.texture.Get() != cubes.Get()) transform = TexCoordTransform();
    engine_->DrawTexturedQuad(0, 0, 4, 4, c.texture, transform, kWhite);
    EXPECT_TRUE(Near(Pixel(1, 2), LayerColour(c.layer), kTolerance))
        << c.texture->GetTypeInfo().GetName() << " slice " << c.slice;
  }
  renderer.SetArraySlice(0);
}

// Stands for a subclass of a drawable kind: its texels may be stored otherwise.
class DerivedTexture2D : public IOpenGLTexture2D {
  QEL_OBJECT_TYPE(DerivedTexture2D, IOpenGLTexture2D)

 public:
  DerivedTexture2D() : IOpenGLTexture2D(1, 1, 1, RGBA8_UNORM, 0, GRAPHICS_API_OPENGL, "", 0) {}
};

TEST_F(ShaderQuadTest, TexturesOfNoKindDrawNothingAndKeepTheirCount) {
  UseTarget(4, 4);
  test::EngineGlCalls gl;
  const DeviceTextureRef textures[] = {
      nullptr,
      device_->CreateTexture1D(4, 1, RGBA8_UNORM, 0, "", 0),
      device_->CreateRectangleTexture(4, 4, 1, RGBA8_UNORM, 0, "", 0),
      DeviceTextureRef::Adopt(new DerivedTexture2D),
  };
  for (const DeviceTextureRef& texture : textures) {
    const int32_t before = texture ? texture->GetReferenceCount() : 0;
    engine_->DrawTexturedQuad(0, 0, 4, 4, texture, TexCoordTransform(), kWhite);
    if (texture) {
      EXPECT_EQ(texture->GetReferenceCount(), before) << texture->GetTypeInfo().GetName();
    }
  }
  EXPECT_TRUE(gl.firsts.empty());
  EXPECT_TRUE(Near(Pixel(2, 2), {0, 0, 0, 0}, 0));
  EXPECT_FALSE(engine_->GetShaderQuadTex().HasProgram(ShaderQuadTex::kKindRectangle));
}

// How many times binding 0, the matrix block, was bound among the calls.
int32_t MatrixBlockBinds(const std::vector<std::string>& calls) {
  const std::string start = test::EngineGlCalls::Call("BindBufferRange", {GL_UNIFORM_BUFFER, 0}) + " ";
  return static_cast<int32_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.compare(0, start.size(), start) == 0;
  }));
}

// Views and layouts only move what they draw: their quads land where the moves put them while the
// matrix block stays the one bound first; a model-view that scales keeps drawing through the matrix.
TEST_F(ShaderQuadTest, MovedQuadsLandInPlaceAndShareOneMatrixBlock) {
  UseTarget(32, 32);
  const auto texel = Texture2D({0, 255, 0, 255}, 1, 1);
  const Color red(1, 0, 0, 1), blue(0, 0, 1, 1);
  struct Move {
    float x, y;
  };
  const Move moves[] = {{3, 4}, {10, 2}, {20, 20}, {0, 28}};
  test::EngineGlCalls gl;
  for (const Move& move : moves) {
    engine_->PushModelViewTranslation(move.x, move.y, 0);
    engine_->PushModelViewTranslation(1, 1, 0);  // nested, as a view inside a layout
    engine_->DrawColorQuad(0, 0, 2, 2, red);
    engine_->DrawTexturedQuad(2, 0, 1, 1, texel, TexCoordTransform(), kWhite);
    engine_->PopModelViewMatrix();
    engine_->PopModelViewMatrix();
  }
  EXPECT_EQ(MatrixBlockBinds(gl.Take()), 1);
  for (const Move& move : moves) {
    const int32_t x = static_cast<int32_t>(move.x) + 1, y = static_cast<int32_t>(move.y) + 1;
    EXPECT_TRUE(Near(Pixel(x, y), {1, 0, 0, 1}, 0)) << move.x << " " << move.y;
    EXPECT_TRUE(Near(Pixel(x + 1, y + 1), {1, 0, 0, 1}, 0)) << move.x << " " << move.y;
    EXPECT_TRUE(Near(Pixel(x + 2, y), {0, 1, 0, 1}, 0)) << move.x << " " << move.y;
    EXPECT_TRUE(Near(Pixel(x - 1, y), {0, 0, 0, 0}, 0)) << move.x << " " << move.y;
    EXPECT_TRUE(Near(Pixel(x + 3, y), {0, 0, 0, 0}, 0)) << move.x << " " << move.y;
    EXPECT_TRUE(Near(Pixel(x, y + 2), {0, 0, 0, 0}, 0)) << move.x << " " << move.y;
  }

  // Scaled by 2 and then moved by (8, 4): the unit quad at (1, 1) covers 10..11 x 6..7.
  Matrix4 scale;
  scale(0, 0) = 2;
  scale(1, 1) = 2;
  engine_->PushModelViewMatrix(scale);
  engine_->PushModelViewTranslation(8, 4, 0);  // a later push applies after the ones before it
  engine_->DrawColorQuad(1, 1, 1, 1, blue);
  engine_->PopModelViewMatrix();
  engine_->PopModelViewMatrix();
  EXPECT_EQ(MatrixBlockBinds(gl.Take()), 1);
  for (const auto& [x, y] : {std::pair{10, 6}, {11, 7}}) EXPECT_TRUE(Near(Pixel(x, y), {0, 0, 1, 1}, 0)) << x;
  for (const auto& [x, y] : {std::pair{9, 6}, {12, 7}, {10, 8}}) EXPECT_FALSE(Near(Pixel(x, y), {0, 0, 1, 1}, 0)) << x;
}

// The colour that marks quad i, exact in half floats.
Color MarkColour(int32_t i) { return Color((i % 64) / 64.0f, (i / 64) / 64.0f, (i % 7) / 8.0f, 1.0f); }

TEST_F(ShaderQuadTest, ThousandsOfQuadsCrossTheRingsAndAllLand) {
  constexpr int32_t kSide = 64;
  constexpr int32_t kQuads = 3500;
  UseTarget(kSide, kSide);
  test::EngineGlCalls gl;
  for (int32_t i = 0; i < kQuads; ++i) {
    const Color c = MarkColour(i);
    engine_->DrawColorQuad(i % kSide, i / kSide, 1, 1, c);
  }
  const std::vector<Rgba> pixels = Pixels();
  int32_t wrong = 0;
  for (int32_t i = 0; i < kQuads; ++i) {
    const Color c = MarkColour(i);
    if (!Near(pixels[i], {c.red, c.green, c.blue, 1}, 0)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(Near(pixels[kQuads], {0, 0, 0, 0}, 0));
  // The vertex ring holds 1000 quads a buffer: the pointers are set at quads 1, 1001, 2001 and 3001, the
  // last of which goes back to the first buffer after waiting for it.
  EXPECT_EQ(gl.attribute_pointers, 4 * 2);
  EXPECT_EQ(gl.firsts[1000], 0);
  EXPECT_EQ(gl.firsts[999], 999 * 4);
  ASSERT_FALSE(gl.waits.empty());
  for (const test::EngineGlCalls::Wait& wait : gl.waits) {
    EXPECT_TRUE(wait.result == GL_ALREADY_SIGNALED || wait.result == GL_CONDITION_SATISFIED) << wait.result;
    EXPECT_TRUE(wait.flags & GL_SYNC_FLUSH_COMMANDS_BIT);
  }
}

TEST_F(ShaderQuadTest, TextureKindsSharingTheRingPointAgainWhenItsBufferChanged) {
  constexpr int32_t kSide = 48;
  constexpr int32_t kQuads = 2200;
  UseTarget(kSide, kSide);
  const auto flat = device_->CreateTexture2D(1, 1, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*flat, 1, 1, 0, Layers(1, 1));
  const auto array = device_->CreateTexture2DArray(1, 1, 2, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*array, 1, 1, 2, Layers(2, 1));
  engine_->GetShaderQuadTex().SetArraySlice(1);
  // Mostly 2D quads, so that buffers fill while the array's vertex array waits.
  for (int32_t i = 0; i < kQuads; ++i) {
    const bool layered = i % 10 == 0;
    engine_->DrawTexturedQuad(i % kSide, i / kSide, 1, 1, layered ? DeviceTextureRef(array) : DeviceTextureRef(flat),
                              TexCoordTransform(), kWhite);
  }
  const std::vector<Rgba> pixels = Pixels();
  int32_t wrong = 0;
  for (int32_t i = 0; i < kQuads; ++i) {
    if (!Near(pixels[i], LayerColour(i % 10 == 0 ? 1 : 0), kTolerance)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ShaderQuadTest, ARingStillInUseSkipsTheDrawWithOneLine) {
  UseTarget(4, 4);
  test::EngineGlCalls gl;
  test::LogRecorder log;
  // Fill the uniform rings until a buffer change needs a wait, and let that wait fail.
  // An opaque colour looks the same premultiplied or not, while the pixel block changes at every quad.
  gl.ForceWaitResult(GL_TIMEOUT_EXPIRED);
  int32_t attempts = 0;
  const Color blue(0, 0, 1, 1);
  // Three buffers of at least 256 slots and 64 KiB each; a quad takes a slot or two.
  const int32_t most = 3 * std::max(UniformBufferRing::kSlotsPerBuffer, UniformBufferRing::kMinBufferBytes);
  while (gl.waits.empty() && attempts < most) {
    engine_->GetShaderQuadColor().Render(0, 0, 4, 4, blue, blue, blue, blue, attempts % 2);
    ++attempts;
  }
  ASSERT_FALSE(gl.waits.empty());
  // Every quad but the last was drawn.
  EXPECT_EQ(static_cast<int32_t>(gl.firsts.size()), attempts - 1);
  const size_t lines = log.lines().size();
  EXPECT_EQ(lines, 1u);
  // The skipped quad left the target as the last one drawn; once the buffer is free drawing goes on.
  engine_->DrawColorQuad(0, 0, 4, 4, Color(1, 0, 0, 1));
  EXPECT_EQ(log.lines().size(), lines + 1);
  EXPECT_TRUE(Near(Pixel(1, 1), {0, 0, 1, 1}, 0));
  gl.ForceWaitResult(std::nullopt);
  engine_->DrawColorQuad(0, 0, 4, 4, Color(1, 0, 0, 1));
  EXPECT_TRUE(Near(Pixel(1, 1), {1, 0, 0, 1}, 0));
}

}  // namespace
}  // namespace qel
