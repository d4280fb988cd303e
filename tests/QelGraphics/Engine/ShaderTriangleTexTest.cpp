// Prepared textured triangles on a real display: thousands in one call land in batches the ring holds,
// they draw every texture kind the textured quads draw (with the same array slice), and textures of no
// kind draw nothing and keep their count.
#include <gtest/gtest.h>

#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

// The colour of quad i, exact in half floats.
Color QuadColour(int32_t i) { return Color((i % 50) / 64.0f, (i / 50) / 32.0f, (i % 3) / 2.0f, 1.0f); }

class ShaderTriangleTexTest : public test::GlEngineTest {
 protected:
  DeviceTextureRef White2D() {
    auto texture = device_->CreateTexture2D(1, 1, 1, RGBA8_UNORM, 0, "", 0);
    Upload(*texture, 1, 1, 0, {255, 255, 255, 255});
    return texture;
  }
  // One-pixel quads, two triangles each, quad i at (i % side, i / side).
  std::vector<uint8_t> Quads(int32_t count, int32_t side, const DeviceTextureRef& texture) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kTexturedQuadBytes);
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
      offset = engine_->AppendTexturedQuadVertices(bytes, offset, static_cast<float>(i % side),
                                                   static_cast<float>(i / side), 1, 1, texture, TexCoordTransform(),
                                                   QuadColour(i));
    }
    return bytes;
  }
};

TEST_F(ShaderTriangleTexTest, ThousandsOfTrianglesInOneCallAllLand) {
  constexpr int32_t kSide = 50, kQuads = 1500;
  UseTarget(kSide, 31);
  test::EngineGlCalls gl;
  const DeviceTextureRef texture = White2D();
  const std::vector<uint8_t> bytes = Quads(kQuads, kSide, texture);
  const int32_t before = texture->GetReferenceCount();
  engine_->DrawTexturedTriangles(bytes, 2 * kQuads, texture);
  EXPECT_EQ(texture->GetReferenceCount(), before);
  const std::vector<Rgba> pixels = Pixels();
  int32_t wrong = 0;
  for (int32_t i = 0; i < kSide * 31; ++i) {
    const Color c = QuadColour(i);
    if (!Near(pixels[i], i < kQuads ? Rgba{c.red, c.green, c.blue, 1} : Rgba{0, 0, 0, 0}, 0)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  // 3000 triangles, 1000 a ring buffer.
  EXPECT_EQ(gl.firsts.size(), 3u);
}

TEST_F(ShaderTriangleTexTest, DrawsTheTextureKindsOfTheTexturedQuads) {
  UseTarget(2, 1);
  const auto array = device_->CreateTexture2DArray(1, 1, 2, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*array, 1, 1, 2, {10, 20, 30, 255, 200, 100, 50, 255});
  std::vector<uint8_t> bytes(2 * kTexturedQuadBytes);
  engine_->AppendTexturedQuadVertices(bytes, 0, 0, 0, 1, 1, array, TexCoordTransform(), Color(1, 1, 1, 1));
  engine_->AppendTexturedQuadVertices(bytes, kTexturedQuadBytes, 1, 0, 1, 1, array, TexCoordTransform(),
                                      Color(1, 1, 1, 1));
  // The slice of the textured quads picks the layer.
  engine_->GetShaderQuadTex().SetArraySlice(1);
  engine_->DrawTexturedTriangles(bytes, 4, array);
  EXPECT_TRUE(Near(Pixel(0, 0), {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1}, 2e-3f));
  EXPECT_TRUE(engine_->GetShaderQuadTex().HasProgram(ShaderQuadTex::kKindArray));
  engine_->GetShaderQuadTex().SetArraySlice(0);
  // Premultiplied on request, the texel's alpha scaling its colour.
  const auto half = device_->CreateTexture2D(1, 1, 1, RGBA8_UNORM, 0, "", 0);
  Upload(*half, 1, 1, 0, {255, 255, 255, 128});
  engine_->GetShaderTriangleTex().Render(bytes.data() + kTexturedQuadBytes, 2, half, 1);
  const float a = 128 / 255.0f;
  EXPECT_TRUE(Near(Pixel(1, 0), {a, a, a, a}, 2e-3f));
}

TEST_F(ShaderTriangleTexTest, TexturesOfNoKindDrawNothingAndKeepTheirCount) {
  UseTarget(2, 2);
  test::EngineGlCalls gl;
  const DeviceTextureRef white = White2D();
  const std::vector<uint8_t> bytes = Quads(1, 2, white);
  const DeviceTextureRef textures[] = {
      nullptr,
      device_->CreateTexture1D(4, 1, RGBA8_UNORM, 0, "", 0),
      device_->CreateRectangleTexture(4, 4, 1, RGBA8_UNORM, 0, "", 0),
  };
  for (const DeviceTextureRef& texture : textures) {
    const int32_t before = texture ? texture->GetReferenceCount() : 0;
    engine_->DrawTexturedTriangles(bytes, 2, texture);
    if (texture) {
      EXPECT_EQ(texture->GetReferenceCount(), before) << texture->GetTypeInfo().GetName();
    }
  }
  EXPECT_TRUE(gl.firsts.empty());
}

}  // namespace
}  // namespace qel
