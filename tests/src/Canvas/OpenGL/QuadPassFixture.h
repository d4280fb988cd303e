#pragma once
// The canvas's quad passes on a real OpenGL display: an engine drawing into an RGBA16F target whose
// pixels are read back, under a debug callback that fails the test on any OpenGL error, and input
// textures of every kind made from bytes or floats.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Engine/GlEngineFixture.h"

namespace dravolith::test {

using qel::test::Near;
using qel::test::Rgba;

class QuadPassTest : public qel::test::GlEngineTest {
 protected:
  // RGBA8 bytes into level 0: a 2D texture, or slices, layers or faces one after another.
  template <class Texture>
  qel::ObjectRef<qel::IOpenGLBaseTexture> Filled(qel::ObjectRef<Texture> texture, int32_t width, int32_t height,
                                                 int32_t depth, const std::vector<uint8_t>& texels) {
    EXPECT_TRUE(texture);
    if (!texture) return nullptr;
    Upload(*texture, width, height, depth, texels);
    return texture;
  }

  // An RGBA16F 2D texture of float texels (rows from the top, four floats a texel).
  qel::ObjectRef<qel::IOpenGLBaseTexture> HalfTexture(int32_t width, int32_t height, const std::vector<float>& rgba) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texture =
        device_->CreateTexture2D(width, height, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
    EXPECT_TRUE(texture);
    if (!texture) return nullptr;
    std::vector<uint16_t> halves(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) halves[i] = qel::FloatToHalf(rgba[i]);
    glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, width, height, GL_RGBA, GL_HALF_FLOAT, halves.data());
    return texture;
  }

  // An RGBA32F 2D texture, for values a half float cannot hold (infinities past its range, NaN kept as is).
  qel::ObjectRef<qel::IOpenGLBaseTexture> FloatTexture(int32_t width, int32_t height, const std::vector<float>& rgba) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texture =
        device_->CreateTexture2D(width, height, 1, qel::RGBA32_FLOAT, qel::kTextureRenderTarget, "", 0);
    EXPECT_TRUE(texture);
    if (!texture) return nullptr;
    glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, rgba.data());
    return texture;
  }
};

}  // namespace dravolith::test
