// Device surfaces on OpenGL: levels read back into images (layout and flip) and into buffers (one face,
// slice or layer), copies from the read frame buffer into every kind of level.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "support/DeviceTextureFixture.h"
#include "support/RecordingGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Writes a known pattern into texture levels through LockRect and UnlockRect, fetches it again by
// the path under test and compares texel by texel. Since a texel encodes its column, row and
// image, a mismatch tells which of them went wrong. The frame buffer test also records the GL
// calls and reads the result through the fixture. The last test uses no device and depends on its
// order of Acquire and Release, because a released block may be lent to the next caller.
DRAV_USE_PRIVATE_X_SERVER();

using DeviceSurface = test::DeviceTextureFixture;

// RGBA8 texel (x, y) of an image: its position and a tag, so misplaced rows and columns show.
uint32_t Texel(int32_t x, int32_t y, uint8_t tag) {
  // Bytes from low to high are x, y, tag and 255, so Texel(1, 2, 9) is 0xFF090201. Both
  // coordinates must stay below 256 or they spill into the next byte; the largest image here is 64
  // wide.
  return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(tag) << 16 | 0xFFu << 24;
}

// Rows are placed by the pitch, which may be larger than width * 4. The row offset is computed in
// 64 bits, so a large image cannot overflow it.
void FillRGBA8(void* bits, int32_t pitch, int32_t width, int32_t height, uint8_t tag) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t texel = Texel(x, y, tag);
      std::memcpy(static_cast<uint8_t*>(bits) + int64_t{y} * pitch + x * 4, &texel, 4);
    }
  }
}

// Copies the bytes instead of casting the pointer, so the data needs no particular alignment.
uint32_t TexelAt(const uint8_t* data, int32_t pitch, int32_t x, int32_t y) {
  uint32_t texel;
  std::memcpy(&texel, data + int64_t{y} * pitch + x * 4, 4);
  return texel;
}

TEST_F(DeviceSurface, ReadLevelToImagePlacesRowsTopLeftAndFlips) {
  auto texture = device_->CreateTexture2D(64, 32, 0, RGBA8_UNORM, 0, "", 0);
  for (int32_t level = 0; level < 2; ++level) {
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr), kLockOk);
    // The tag is level + 1 and so never 0, which keeps the level's texels apart from the zeroed
    // area around a smaller level.
    FillRGBA8(locked.bits, locked.pitch, 64 >> level, 32 >> level, static_cast<uint8_t>(level + 1));
    ASSERT_EQ(texture->UnlockRect(level), kLockOk);
  }
  struct Case {
    int32_t level;
    bool flip;
  };
  for (const Case c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.flip ? " flipped" : ""));
    std::unique_ptr<Image2D> image = texture->ReadLevelToImage(c.level, RGBA8_UNORM, c.flip);
    ASSERT_TRUE(image);
    const ImageSurface& surface = image->GetSurface(0);
    // The image has the size of level 0 whichever level is read: level 1 fills the top left 32x16
    // and the rest is zero.
    ASSERT_EQ(surface.GetWidth(), 64);
    ASSERT_EQ(surface.GetHeight(), 32);
    EXPECT_EQ(image->GetFormat(), RGBA8_UNORM);
    const int32_t w = 64 >> c.level, h = 32 >> c.level;
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        // The flip mirrors within the level's own height, not the image's: for level 1 h is 16, so
        // row 0 must show row 15 of the level.
        const uint32_t expected =
            x < w && y < h ? Texel(x, c.flip ? h - 1 - y : y, static_cast<uint8_t>(c.level + 1)) : 0u;
        ASSERT_EQ(TexelAt(surface.GetData(), surface.GetPitch(), x, y), expected) << x << "," << y;
      }
    }
  }
  // The read must put the pack alignment back to GL's default of 4, as later reads in the same
  // context depend on it.
  EXPECT_EQ(GetInteger(GL_PACK_ALIGNMENT), 4);
  // A full chain for 64x32 has widths 64, 32, 16, 8, 4, 2 and 1, levels 0 to 6, so 7 is the first
  // one past the end.
  EXPECT_FALSE(texture->ReadLevelToImage(7, RGBA8_UNORM, false));
  EXPECT_FALSE(texture->ReadLevelToImage(-1, RGBA8_UNORM, false));
  EXPECT_FALSE(texture->ReadLevelToImage(0, BC1_UNORM, false));
}

TEST_F(DeviceSurface, SurfaceDataReadsOneImageOfTheLevel) {
  auto cube = device_->CreateCubeTexture(4, 1, RGBA8_UNORM, 0);
  auto array = device_->CreateTexture2DArray(4, 2, 3, 1, RGBA8_UNORM, 0, "", 0);
  auto volume = device_->CreateVolumeTexture(4, 2, 3, 1, RGBA8_UNORM, 0);
  auto line = device_->CreateTexture1D(6, 1, RGBA8_UNORM, 0, "", 0);
  auto flat = device_->CreateTexture2D(4, 2, 1, RGBA8_UNORM, 0, "", 0);
  auto rectangle = device_->CreateRectangleTexture(4, 2, 1, RGBA8_UNORM, 0, "", 0);
  // Every image is filled through its own surface, each with its own tag.
  std::vector<ObjectRef<IOpenGLSurface>> surfaces;
  for (uint32_t face = 0; face < 6; ++face) surfaces.push_back(cube->GetCubeSurface(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0));
  for (int32_t layer = 0; layer < 3; ++layer) surfaces.push_back(array->GetLayerSurface(0, layer));
  for (int32_t slice = 0; slice < 3; ++slice) surfaces.push_back(volume->GetSliceSurface(0, slice));
  surfaces.push_back(line->GetSurfaceLevel(0));
  surfaces.push_back(flat->GetSurfaceLevel(0));
  surfaces.push_back(rectangle->GetSurfaceLevel(0));
  for (size_t i = 0; i < surfaces.size(); ++i) {
    ASSERT_TRUE(surfaces[i]) << i;
    LockedRect locked;
    ASSERT_EQ(surfaces[i]->LockRect(&locked, nullptr), kLockOk) << i;
    FillRGBA8(locked.bits, locked.pitch, surfaces[i]->GetWidth(), surfaces[i]->GetHeight(), static_cast<uint8_t>(i));
    ASSERT_EQ(surfaces[i]->UnlockRect(), kLockOk) << i;
  }
  // Reading starts only after all the images are filled, so a write that landed in a neighbouring
  // face, layer or slice shows up here.
  for (size_t i = 0; i < surfaces.size(); ++i) {
    int32_t w = 0, h = 0, stride = 0;
    std::unique_ptr<uint8_t[]> data = surfaces[i]->GetSurfaceData(&w, &h, &stride, RGBA8_UNORM);
    ASSERT_TRUE(data) << i;
    EXPECT_EQ(w, surfaces[i]->GetWidth()) << i;
    EXPECT_EQ(h, surfaces[i]->GetHeight()) << i;
    // Rows come back tightly packed, whatever pitch the lock used.
    EXPECT_EQ(stride, w * 4) << i;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(TexelAt(data.get(), stride, x, y), Texel(x, y, static_cast<uint8_t>(i))) << i << ": " << x << "," << y;
      }
    }
  }
  // In another format through the texture; a rectangle answers in its own whatever is asked.
  int32_t w = 0, h = 0, stride = 0;
  std::unique_ptr<uint8_t[]> bgra = flat->GetSurfaceData(0, &w, &h, &stride, BGRA8_UNORM);
  ASSERT_TRUE(bgra);
  const uint32_t texel = Texel(1, 1, static_cast<uint8_t>(surfaces.size() - 2));
  // Swaps the lowest and third bytes and keeps green and alpha: with tag 13, 0xFF0D0101 becomes
  // 0xFF01010D.
  EXPECT_EQ(TexelAt(bgra.get(), stride, 1, 1), (texel & 0xFF00FF00u) | (texel & 0xFFu) << 16 | (texel >> 16 & 0xFFu));
  std::unique_ptr<uint8_t[]> own = rectangle->GetSurfaceData(0, &w, &h, &stride, BGRA8_UNORM);
  ASSERT_TRUE(own);
  EXPECT_EQ(TexelAt(own.get(), stride, 1, 1), Texel(1, 1, static_cast<uint8_t>(surfaces.size() - 1)));
  // Levels outside the texture and block formats give nothing.
  EXPECT_FALSE(flat->GetSurfaceData(1, &w, &h, &stride, RGBA8_UNORM));
  // A refused read resets the width to 0 rather than leaving the 4 from the call before.
  EXPECT_EQ(w, 0);
  EXPECT_FALSE(flat->GetSurfaceData(0, &w, &h, &stride, BC3_UNORM));
  EXPECT_EQ(GetInteger(GL_PACK_ALIGNMENT), 4);
}

TEST_F(DeviceSurface, CopyFromFrameBufferCopiesIntoEveryKindOfLevel) {
  auto source = device_->CreateTexture2D(16, 16, 1, RGBA8_UNORM, 0, "", 0);
  LockedRect locked;
  ASSERT_EQ(source->LockRect(0, &locked, nullptr), kLockOk);
  FillRGBA8(locked.bits, locked.pitch, 16, 16, 9);
  ASSERT_EQ(source->UnlockRect(0), kLockOk);
  GLuint frame_buffer = 0;
  glCreateFramebuffers(1, &frame_buffer);
  glNamedFramebufferTexture(frame_buffer, GL_COLOR_ATTACHMENT0, source->GetOpenGLID(), 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_buffer);
  // Copying from an incomplete frame buffer is a GL error, so the cases below would fail for a
  // reason of their own.
  ASSERT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  auto flat = device_->CreateTexture2D(8, 8, 1, RGBA8_UNORM, 0, "", 0);
  auto cube = device_->CreateCubeTexture(8, 1, RGBA8_UNORM, 0);
  auto array = device_->CreateTexture2DArray(8, 8, 3, 1, RGBA8_UNORM, 0, "", 0);
  auto volume = device_->CreateVolumeTexture(8, 8, 4, 1, RGBA8_UNORM, 0);
  auto cube_array = device_->CreateTextureCubeArray(8, 1, 1, RGBA8_UNORM, 0, "", 0);
  struct Case {
    const char* name;
    IOpenGLBaseTexture* texture;
    ObjectRef<IOpenGLSurface> surface;
    // Index of the image within the level, as ReadImage takes it. Cube faces count from positive
    // X, which makes negative Y number 3.
    int32_t z;
  };
  const Case cases[] = {
      {"2D", flat.Get(), flat->GetSurfaceLevel(0), 0},
      {"cube face", cube.Get(), cube->GetCubeSurface(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0), 3},
      {"array layer", array.Get(), array->GetLayerSurface(0, 2), 2},
      {"volume slice", volume.Get(), volume->GetSliceSurface(0, 1), 1},
      {"cube array face", cube_array.Get(), cube_array->GetLayerSurface(0, 4), 4},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.surface) << c.name;
    test::RecordingGlDispatch gl;
    // Takes columns 2 to 9 and rows 3 to 6 of the source, inside its 16x16, and puts them at the
    // destination's origin; hence x + 2 and y + 3 below.
    c.surface->CopyFromFrameBuffer(2, 3, 8, 4);
    const std::vector<std::string> calls = gl.Take();
    // One call before the copy and none after it; only the copy is checked by name.
    ASSERT_EQ(calls.size(), 2u) << c.name;
    EXPECT_EQ(calls[1].rfind("CopyTexSub", 0), 0u) << c.name << ": " << calls[1];
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    const std::vector<uint8_t> read = ReadImage(*c.texture, 0, c.z, RGBA8_UNORM);
    // Only the four copied rows are compared, since rows 4 to 7 of the level were never written.
    // The 32 below is a row of 8 texels at 4 bytes.
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        ASSERT_EQ(TexelAt(read.data(), 32, x, y), Texel(x + 2, y + 3, 9)) << c.name << ": " << x << "," << y;
      }
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &frame_buffer);
}

TEST(DeviceSurfaceLockBuffer, BuffersAreLentAgainOnlyWhereTheyFit) {
  LockBuffer first;
  ASSERT_TRUE(first.Acquire(1000, false));
  uint8_t* const data = first.data();
  // Leaves a nonzero pattern behind, so that the zeros found later prove the clearing and not
  // merely fresh memory.
  std::memset(data, 0xAB, 1000);
  first.Release();
  LockBuffer second;
  ASSERT_TRUE(second.Acquire(800, true));  // fits: the same memory, cleared as asked
  EXPECT_EQ(second.data(), data);
  // The size is what was asked for, not the 1000 bytes the block can hold.
  EXPECT_EQ(second.size(), 800);
  EXPECT_EQ(std::vector<uint8_t>(second.data(), second.data() + 800), std::vector<uint8_t>(800, 0));
  LockBuffer larger, much_smaller;
  ASSERT_TRUE(larger.Acquire(2000, false));  // too small to lend
  EXPECT_NE(larger.data(), data);
  // Gives the 1000-byte block back, so the request for 100 bytes could have it but must get
  // another.
  second.Release();
  ASSERT_TRUE(much_smaller.Acquire(100, false));  // would hold far more than it needs
  EXPECT_NE(much_smaller.data(), data);
  LockBuffer refused;
  EXPECT_FALSE(refused.Acquire(0, false));
  // One byte over the limit is refused just like an empty request, and the buffer stays empty
  // after both.
  EXPECT_FALSE(refused.Acquire(kMaxSurfaceBytes + 1, false));
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace qel
