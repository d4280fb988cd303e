// The OpenGL columns of the pixel-format table: what the device writes, the look-up by value, and
// texels uploaded with each row's values reading back as the colour the readers stored, and devices made
// while other threads read the columns.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/OpenGLFormatColumns.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class OpenGLFormatColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_ = std::make_unique<test::GlTestDevice>(8, 8, "OpenGLFormatColumnsTest");
    ASSERT_TRUE(gl_->ok());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }

  // Uploads one texel with the row's columns; the texture name, or 0 on an OpenGL error.
  static GLuint Upload(PixelFormatId id, const void* texel) {
    const PixelFormatInfo& row = GetPixelFormatInfo(id);
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, row.native_format, 1, 1, 0, row.gl_format, row.gl_type, texel);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &texture);
      return 0;
    }
    return texture;
  }

  std::unique_ptr<test::GlTestDevice> gl_;
};

TEST_F(OpenGLFormatColumnsTest, TheDeviceWritesEveryRowsColumns) {
  for (PixelFormatId id = 0; id < BITFMT_END_GFX_FORMATS; ++id) {
    const PixelFormatInfo& row = GetPixelFormatInfo(id);
    const OpenGLFormatColumns columns = GetOpenGLFormatColumns(id);
    EXPECT_EQ((OpenGLFormatColumns{row.native_format, row.gl_format, row.gl_type}), columns) << id;
    // Every row the table describes has an OpenGL format, except the PVRTC names.
    const bool pvrtc = id >= RGB_PVRTC_4BPPV1_IMG && id <= RGBA_PVRTC_2BPPV1_IMG;
    EXPECT_EQ(columns.internal_format != 0, row.valid && !pvrtc) << id;
    if (columns.internal_format != 0) {
      // The search by value finds this row or an earlier one with the same values.
      const PixelFormatId found = FindPixelFormatByOpenGLColumns(columns.internal_format, columns.format, columns.type);
      EXPECT_LE(found, id);
      EXPECT_EQ(GetOpenGLFormatColumns(found), columns) << id;
    }
  }
  EXPECT_EQ(GetOpenGLFormatColumns(27), (OpenGLFormatColumns{0, 0, 0}));
  EXPECT_EQ(GetOpenGLFormatColumns(R10G10B10A2_UNORM),
            (OpenGLFormatColumns{GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}));
  EXPECT_EQ(FindPixelFormatByOpenGLColumns(GL_RGBA32F, GL_RGBA, GL_FLOAT), RGBA32_TYPELESS);
  EXPECT_EQ(FindPixelFormatByOpenGLColumns(GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0), BC7_UNORM);
  EXPECT_EQ(FindPixelFormatByOpenGLColumns(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5), RGB_5_6_5);
  EXPECT_EQ(FindPixelFormatByOpenGLColumns(GL_RGBA8, GL_RGBA, GL_FLOAT), UNKNOWN);
  EXPECT_EQ(FindPixelFormatByOpenGLColumns(0, 0, 0), UNKNOWN);
}

// Every window thread makes its own device, which writes the columns, while the other window threads
// read them unlocked to make textures: a reader never meets a write (ThreadSanitizer reports one
// otherwise) nor a column without its value once its own device is made.
TEST(OpenGLFormatColumns, DevicesMadeWhileOtherWindowsReadTheColumns) {
  const auto saved = g_pixel_formats;
  for (PixelFormatInfo& row : g_pixel_formats) row.native_format = row.gl_format = row.gl_type = 0;
  auto pass_sum = [] {
    int64_t sum = 0;
    for (PixelFormatId id = 0; id < BITFMT_END_GFX_FORMATS; ++id) {
      sum += GetGLInternalFormat(id, 0) + GetPixelFormatInfo(id).gl_format + GetPixelFormatInfo(id).gl_type;
    }
    return sum;
  };
  int64_t expected = 0;
  for (PixelFormatId id = 0; id < BITFMT_END_GFX_FORMATS; ++id) {
    const OpenGLFormatColumns columns = GetOpenGLFormatColumns(id);
    expected += columns.internal_format + columns.format + columns.type;
  }
  std::atomic<bool> done{false};
  std::atomic<int> wrong_passes{0};
  std::vector<std::thread> windows;
  for (int i = 0; i < 3; ++i) {
    windows.emplace_back([&] {
      WriteOpenGLFormatColumns();
      do {
        if (pass_sum() != expected) ++wrong_passes;
      } while (!done);
    });
  }
  for (int round = 0; round < 20; ++round) WriteOpenGLFormatColumns();
  done = true;
  for (std::thread& window : windows) window.join();
  EXPECT_EQ(wrong_passes.load(), 0);
  g_pixel_formats = saved;
}

TEST_F(OpenGLFormatColumnsTest, EveryUncompressedRowUploads) {
  const std::vector<uint8_t> zeros(16, 0);
  for (PixelFormatId id = 1; id < BITFMT_END_GFX_FORMATS; ++id) {
    const PixelFormatInfo& row = GetPixelFormatInfo(id);
    // Luminance formats do not exist in a core context; the DDS reader widens A4L4 to A8L8.
    if (row.gl_format == 0 || id == A4L4) continue;
    const GLuint texture = Upload(id, zeros.data());
    EXPECT_NE(texture, 0u) << row.name;
    glDeleteTextures(1, &texture);
  }
}

// One texel laid out as the readers store it, and the colour it must read back as.
struct TexelCase {
  PixelFormatId id;
  std::vector<uint8_t> bytes;
  float rgba[4];
  bool srgb;  // the internal format decodes sRGB when sampled
};

TEST_F(OpenGLFormatColumnsTest, NormalizedTexelsReadBackAsStored) {
  const TexelCase cases[] = {
      // Red in the high five bits (0xF800), as the DDS and TGA readers store it.
      {RGB_5_6_5, {0x00, 0xF8}, {1, 0, 0, 1}, false},
      {RGB_5_6_5, {0x1F, 0x04}, {0, 32.0f / 63, 1, 1}, false},
      {BGR_5_6_5, {0x00, 0xF8}, {1, 0, 0, 1}, false},
      // Blue in bits 0-4, green 5-9, red 10-14, the top bit unused.
      {BGR_5_5_5, {0x00, 0x7C}, {1, 0, 0, 1}, false},
      {BGR_5_5_5, {0xE0, 0x83}, {0, 1, 0, 1}, false},
      {BGRA8_UNORM, {0x10, 0x20, 0xF0, 0x80}, {0xF0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f}, false},
      {BGRA_UNORM, {0x10, 0x20, 0xF0, 0x80}, {0xF0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f}, false},
      {BGRA8_UNORM_SRGB, {0x10, 0x20, 0xF0, 0x80}, {0xF0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f}, true},
      {BGR8X8_UNORM, {0x10, 0x20, 0xF0, 0x00}, {0xF0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1}, false},
      {BGR8X8_UNORM_SRGB, {0x10, 0x20, 0xF0, 0x00}, {0xF0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 1}, true},
      // Red in the low ten bits: 1023 | 0 << 10 | 512 << 20 | 3 << 30.
      {R10G10B10A2_TYPELESS, {0xFF, 0x03, 0x00, 0xE0}, {1, 0, 512.0f / 1023, 1}, false},
      {R10G10B10A2_UNORM, {0xFF, 0x03, 0x00, 0xE0}, {1, 0, 512.0f / 1023, 1}, false},
      {R10G10B10A2_UINT, {0xFF, 0x03, 0x00, 0xE0}, {1, 0, 512.0f / 1023, 1}, false},
      // Red in the high ten bits, blue in the low ones.
      {A2R10G10B10, {0xFF, 0x03, 0x00, 0xE0}, {512.0f / 1023, 0, 1, 1}, false},
      {RGB16_UNORM, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00}, {1, 32768.0f / 65535, 0, 1}, false},
      {RGBA8_SNORM, {0x7F, 0x81, 0x00, 0x40}, {1, -1, 0, 64.0f / 127}, false},
      {Q8W8V8U8, {0x7F, 0x81, 0x00, 0x40}, {1, -1, 0, 64.0f / 127}, false},
  };
  for (const TexelCase& c : cases) {
    const std::string name = GetPixelFormatInfo(c.id).name;
    const GLuint texture = Upload(c.id, c.bytes.data());
    ASSERT_NE(texture, 0u) << name;
    float rgba[4] = {-9, -9, -9, -9};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, rgba);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i], c.rgba[i], 1e-3) << name << " component " << i;
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal == GL_SRGB8 || internal == GL_SRGB8_ALPHA8, c.srgb) << name;
    glDeleteTextures(1, &texture);
  }
}

TEST_F(OpenGLFormatColumnsTest, IntegerTexelsReadBackAsStored) {
  struct Case {
    PixelFormatId id;
    std::vector<uint8_t> bytes;
    int32_t red;
  };
  const Case cases[] = {{R8_UINT, {200}, 200}, {R8_SINT, {0x9C}, -100}, {R32_UINT, {1, 0, 1, 0}, 65537}};
  for (const Case& c : cases) {
    const std::string name = GetPixelFormatInfo(c.id).name;
    const GLuint texture = Upload(c.id, c.bytes.data());
    ASSERT_NE(texture, 0u) << name;
    int32_t rgba[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_INT, rgba);
    EXPECT_EQ(rgba[0], c.red) << name;
    EXPECT_EQ(rgba[3], 1) << name;
    glDeleteTextures(1, &texture);
  }
}

}  // namespace
}  // namespace qel
