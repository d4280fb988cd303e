#pragma once
// An OpenGL device on a shown window of the private X server, made once per suite, for the device texture
// tests; and what a texture holds, read straight from OpenGL.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/OpenGLFormatColumns.h"
#include "support/KeepDriverLoaded.h"
#include "support/TestWindow.h"

namespace qel::test {

class DeviceTextureFixture : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const std::string title = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
    window_ = new TestWindow(32, 32, title);
    device_ = new GpuDeviceOpenGL(window_->hwnd(), 32, 32, RGBA8_UNORM, -1, -1, false);
    KeepOpenGLDriverLoaded();
  }
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(device_->HasContext());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

  static GLint GetInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
  }

  // One image (face, slice or layer z) of a level as OpenGL gives it in the format's transfer values, rows
  // padded to the format's row alignment, like a locked buffer.
  static std::vector<uint8_t> ReadImage(const IOpenGLBaseTexture& texture, int32_t level, int32_t z,
                                        PixelFormatId format) {
    const PixelFormatInfo& info = GetPixelFormatInfo(format);
    const int32_t w = GetMipLevelDimension(texture.GetWidth(), level);
    const int32_t h = GetMipLevelDimension(texture.GetHeight(), level);
    std::vector<uint8_t> pixels(static_cast<size_t>(GetLevelPitch(format, w, h, 0)) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, info.row_alignment);
    glGetTextureSubImage(texture.GetOpenGLID(), level, 0, 0, z, w, h, 1, info.gl_format, info.gl_type,
                         static_cast<GLsizei>(pixels.size()), pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
  }

  // The image decompressed to RGBA8 by OpenGL.
  static std::vector<uint8_t> ReadImageRGBA8(const IOpenGLBaseTexture& texture, int32_t level, int32_t z) {
    const int32_t w = GetMipLevelDimension(texture.GetWidth(), level);
    const int32_t h = GetMipLevelDimension(texture.GetHeight(), level);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureSubImage(texture.GetOpenGLID(), level, 0, 0, z, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(pixels.size()), pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
  }

  static TestWindow* window_;
  static GpuDeviceOpenGL* device_;
};

inline TestWindow* DeviceTextureFixture::window_ = nullptr;
inline GpuDeviceOpenGL* DeviceTextureFixture::device_ = nullptr;

}  // namespace qel::test
