// Device textures on OpenGL: every kind filled through its level objects and read back from the driver,
// block formats against the TextureKit decoders; lock results; sparse textures without driver support;
// animated frames; refused sizes.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "TextureKit/BlockDecode.h"
#include "support/DeviceTextureFixture.h"
#include "support/LogRecorder.h"
#include "support/RecordingGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// These tests write generated bytes into a texture through its lock and unlock calls, then read
// the result back from the driver and compare it with what was written. Fill makes the bytes and
// ExpectImage does the comparing, so a typical test is create, lock, copy, unlock, ExpectImage.
// Where the exact OpenGL calls matter, a RecordingGlDispatch is set up after the textures are
// created and its list is checked. The fixture's tests share one static device, so a test that
// changes device or context state puts it back. The last tests do without the fixture and use the
// base class directly or a back end that only records.
DRAV_USE_PRIVATE_X_SERVER();

using DeviceTexture = test::DeviceTextureFixture;

// Texel bytes that every format keeps as they are: floats and halves finite, BC7 blocks with a mode.
void Fill(PixelFormatId format, uint8_t* data, size_t size, uint32_t seed) {
  // The same seed yields the same bytes on each run, so a failure repeats. The unsigned arithmetic
  // wraps by design, and the byte is taken from the top of the state because the low bits of such
  // a generator repeat after short periods.
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    data[i] = static_cast<uint8_t>(state >> 24);
  }
  if (format == RGB32_FLOAT || format == RGBA32_FLOAT) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
      // The value goes through memcpy because the byte buffer may not be read as a uint32_t
      // directly.
      uint32_t bits;
      std::memcpy(&bits, data + i, 4);
      // Sign and mantissa are kept and the exponent field is forced to 126, so each float has a
      // magnitude from 0.5 up to just under 1. Random exponents could give a NaN, which a driver
      // need not return bit for bit.
      bits = (bits & 0x807FFFFFu) | 0x3F000000u;
      std::memcpy(data + i, &bits, 4);
    }
  } else if (format == RGBA16_FLOAT) {
    // This edits the high byte of each half. The mask clears the sign and two exponent bits and
    // the OR sets two others, leaving an exponent field of 12 or 14. The value is then positive,
    // below 1, and never the infinity or NaN exponent 31.
    for (size_t i = 0; i + 2 <= size; i += 2) data[i + 1] = static_cast<uint8_t>((data[i + 1] & 0x3B) | 0x30);
  } else if (format == BC7_UNORM || format == BC7_UNORM_SRGB) {
    for (size_t i = 0; i + 16 <= size; i += 16) data[i] |= 0x40;  // mode 6 or lower: never the invalid mode
  }
}

// What the texture should hold in one image: the rows written, compared with what OpenGL reads back.
void ExpectImage(const IOpenGLBaseTexture& texture, int32_t level, int32_t z, const uint8_t* written, int32_t pitch,
                 const std::string& what) {
  // The size is worked out here for the level being checked. The layout helpers below therefore
  // get level 0 together with w and h; passing the real level as well would shrink the image
  // twice.
  const PixelFormatId format = texture.GetPixelFormat();
  const int32_t w = GetMipLevelDimension(texture.GetWidth(), level);
  const int32_t h = GetMipLevelDimension(texture.GetHeight(), level);
  // Compressed images are compared as decoded RGBA8 pixels: TextureKit decodes the blocks that
  // were written, and the fixture reads the driver's image as RGBA8. The two must agree exactly.
  if (IsCompressedFormat(format)) {
    texkit::Format decoder;
    ASSERT_TRUE(texkit::FormatFromGL(GetPixelFormatInfo(format).native_format, &decoder)) << what;
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4);
    // The byte count goes by rows of blocks, not rows of texels. A 10x10 BC1 image has 3 block
    // rows at pitch 24, so 72 bytes.
    const size_t size = static_cast<size_t>(pitch) * GetLevelBlockRows(format, h, 0);
    ASSERT_TRUE(texkit::DecodeSurface(decoder, written, size, w, h, expected.data(), w * 4, texkit::Layout::RGBA8,
                                      pitch))
        << what;
    EXPECT_EQ(test::DeviceTextureFixture::ReadImageRGBA8(texture, level, z), expected) << what;
    return;
  }
  // Uncompressed images are read in their own format, so the bytes can be compared without any
  // conversion.
  const std::vector<uint8_t> read = test::DeviceTextureFixture::ReadImage(texture, level, z, format);
  const int32_t row_bytes = GetLevelRowBytes(format, w, h, 0);
  const int32_t read_pitch = GetLevelPitch(format, w, h, 0);
  // Only the texel bytes of each row are compared, since padding at the end of a row carries no
  // image data. An RGB32F row of width 3 has 36 bytes of texels in a pitch of 40. The two sides
  // step by their own pitch. A mismatch ends this helper at the first bad row, but the calling
  // test goes on.
  for (int32_t row = 0; row < h; ++row) {
    ASSERT_EQ(0, std::memcmp(read.data() + static_cast<size_t>(row) * read_pitch, written + int64_t{row} * pitch,
                             static_cast<size_t>(row_bytes)))
        << what << ", row " << row;
  }
}

// One mip level to fill and check. A levels value of 0 asks for the full chain, which is what lets
// a case pick a level above 0.
struct FlatCase {
  const char* name;
  PixelFormatId format;
  int32_t width;
  int32_t height;
  int32_t levels;
  int32_t level;  // the level filled and read
  int32_t pitch;  // the lock's pitch
};

TEST_F(DeviceTexture, LevelsOfEveryFormatUploadWhatWasWritten) {
  // The expected pitches are written out by hand so that they check the layout code independently.
  // Level 2 of a 16 wide RGBA8 texture is 4 texels wide, hence 16. BC1 at width 10 takes 3 blocks
  // of 8 bytes, hence 24. Level 1 of the 10x10 BC7 texture is 5x5, which takes 2 blocks of 16
  // bytes across, hence 32.
  const FlatCase cases[] = {
      {"RGBA8", RGBA8_UNORM, 16, 8, 0, 0, 64},
      {"RGBA8 level 2", RGBA8_UNORM, 16, 8, 0, 2, 16},
      {"BGRA8", BGRA8_UNORM, 7, 5, 1, 0, 28},
      {"RGB8 odd width", RGB8_UNORM, 5, 3, 1, 0, 15},
      {"RGB32F width 3", RGB32_FLOAT, 3, 4, 1, 0, 40},
      {"R16 odd width", R16_UNORM, 3, 3, 1, 0, 6},
      {"RGBA16F", RGBA16_FLOAT, 9, 2, 1, 0, 72},
      {"BC1 10x10", BC1_UNORM, 10, 10, 1, 0, 24},
      {"BC3 10x10", BC3_UNORM, 10, 10, 1, 0, 48},
      {"BC7 10x10", BC7_UNORM, 10, 10, 1, 0, 48},
      {"BC7 10x10 level 1", BC7_UNORM, 10, 10, 0, 1, 32},
  };
  uint32_t seed = 1;
  for (const FlatCase& c : cases) {
    auto texture = device_->CreateTexture2D(c.width, c.height, c.levels, c.format, 0, "test", 1);
    ASSERT_TRUE(texture && texture->GetOpenGLID()) << c.name;
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(c.level, &locked, nullptr), kLockOk) << c.name;
    // The pitch has to be right before anything is copied, as the size of the copy into the locked
    // buffer is computed from it.
    ASSERT_EQ(locked.pitch, c.pitch) << c.name;
    const int32_t h = GetMipLevelDimension(c.height, c.level);
    const size_t size = static_cast<size_t>(locked.pitch) * GetLevelBlockRows(c.format, h, 0);
    std::vector<uint8_t> written(size);
    // The seed goes up with each case, so texels left over from an earlier texture would not pass
    // for this one's.
    Fill(c.format, written.data(), size, seed++);
    std::memcpy(locked.bits, written.data(), size);
    ASSERT_EQ(texture->UnlockRect(c.level), kLockOk) << c.name;
    // RGB8 at width 5 has 15 byte rows, which cannot be uploaded at the usual alignment of 4. The
    // check makes sure that whatever alignment an upload chose, 4 is in force again afterwards.
    EXPECT_EQ(GetInteger(GL_UNPACK_ALIGNMENT), 4) << c.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    ExpectImage(*texture, c.level, 0, written.data(), locked.pitch, c.name);
  }
}

TEST_F(DeviceTexture, UploadsUseTheRowAlignmentAndRestoreTheDevicesOwn) {
  auto rgb = device_->CreateTexture2D(5, 3, 1, RGB8_UNORM, 0, "test", 1);
  auto bc1 = device_->CreateTexture2D(10, 10, 1, BC1_UNORM, 0, "test", 1);
  // The recorder comes after both textures, so the calls that create their storage are not in its
  // list.
  test::RecordingGlDispatch gl;
  LockedRect locked;
  ASSERT_EQ(rgb->LockRect(0, &locked, nullptr), kLockOk);
  // 45 bytes are 3 rows of 15, the whole level.
  std::memset(locked.bits, 0x5A, 45);
  ASSERT_EQ(rgb->UnlockRect(0), kLockOk);
  const int64_t name = rgb->GetOpenGLID();
  using R = test::RecordingGlDispatch;
  // With an alignment of 4 the driver would step 16 bytes per row and skew the image, so it goes
  // down to 1 first. Binding buffer 0 to the unpack target makes OpenGL take the data pointer as
  // client memory instead of an offset into a buffer. The alignment returns to 4 once the upload
  // is done.
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{
                           R::Call("PixelStorei", {GL_UNPACK_ALIGNMENT, 1}),
                           R::Call("BindBuffer", {GL_PIXEL_UNPACK_BUFFER, 0}),
                           R::Call("TextureSubImage2D", {name, 0, 0, 0, 5, 3, GL_RGB, GL_UNSIGNED_BYTE}),
                           R::Call("PixelStorei", {GL_UNPACK_ALIGNMENT, 4}),
                       }));

  ASSERT_EQ(bc1->LockRect(0, &locked, nullptr), kLockOk);
  EXPECT_EQ(locked.pitch, 24);
  std::memset(locked.bits, 0, 72);
  ASSERT_EQ(bc1->UnlockRect(0), kLockOk);
  // Take also empties the list, so these four calls belong to the BC1 upload alone, in the same
  // order as before with the upload third.
  const std::vector<std::string> calls = gl.Take();
  ASSERT_EQ(calls.size(), 4u);
  // The extent stays at 10x10 texels and is not rounded up to whole blocks, which OpenGL accepts
  // because the region reaches the level's edge. The 72 bytes are 3 block rows of 24.
  EXPECT_EQ(calls[2], R::Call("CompressedTextureSubImage2D", {bc1->GetOpenGLID(), 0, 0, 0, 10, 10,
                                                              GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 72}));
}

TEST_F(DeviceTexture, CubeFacesAreFilledOneByOne) {
  auto cube = device_->CreateCubeTexture(8, 2, RGBA8_UNORM, 0);
  ASSERT_TRUE(cube && cube->GetOpenGLID());
  // Every face of both levels is written before any is read, so an upload that landed on the wrong
  // face would overwrite another image and show up. The images are stored level by level and,
  // within a level, face by face.
  std::vector<std::vector<uint8_t>> written;
  for (int32_t level = 0; level < 2; ++level) {
    // The six face targets are consecutive enum values from positive X to negative Z, so the loop
    // can count through them. Reading back uses the matching index from 0 to 5.
    for (uint32_t face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face) {
      LockedRect locked;
      ASSERT_EQ(cube->LockRect(face, level, &locked, nullptr), kLockOk);
      const size_t size = static_cast<size_t>(locked.pitch) * GetMipLevelDimension(8, level);
      written.emplace_back(size);
      // Face and level both enter the seed, so all twelve images differ.
      Fill(RGBA8_UNORM, written.back().data(), size, face * 10 + level);
      std::memcpy(locked.bits, written.back().data(), size);
      ASSERT_EQ(cube->UnlockRect(face, level), kLockOk);
    }
  }
  size_t image = 0;
  for (int32_t level = 0; level < 2; ++level) {
    // This loop must visit the images in the order they were stored, because the running index is
    // the only link between an image and its bytes.
    for (int32_t face = 0; face < 6; ++face) {
      ExpectImage(*cube, level, face, written[image++].data(), GetLevelPitch(RGBA8_UNORM, 8, 8, level),
                  "face " + std::to_string(face) + " level " + std::to_string(level));
    }
  }
}

// A layered texture as its box locks reach it.
struct LayeredCase {
  const char* name;
  // The three functions of a case belong together: lock and unlock cast the base reference to the
  // class that make is expected to return.
  std::function<ObjectRef<IOpenGLBaseTexture>(GpuDevice&)> make;
  std::function<int32_t(IOpenGLBaseTexture&, int32_t, LockedBox*)> lock;
  std::function<int32_t(IOpenGLBaseTexture&, int32_t)> unlock;
  // Array layers do not shrink with the level, while a volume's depth halves. The 2D array keeps 3
  // images, the cube array keeps 2 cubes of 6 faces, 12 in all, and the volume goes from 4 slices
  // to 2.
  int32_t images_at_level_1;
};

// Both array kinds share one pair of lambdas, because cube arrays are locked through
// IOpenGLTextureArray too. The casts are static and unchecked, so a new case has to pair its lock
// and unlock with the class it creates.
std::vector<LayeredCase> LayeredCases(PixelFormatId format, int32_t flags) {
  auto array_lock = [](IOpenGLBaseTexture& t, int32_t level, LockedBox* out) {
    return static_cast<IOpenGLTextureArray&>(t).LockBox(level, out, nullptr);
  };
  auto array_unlock = [](IOpenGLBaseTexture& t, int32_t level) {
    return static_cast<IOpenGLTextureArray&>(t).UnlockBox(level);
  };
  // The make functions capture format and flags by value because they run after this function has
  // returned; captured references would dangle by then.
  return {
      {"2D array", [=](GpuDevice& d) { return ObjectRef<IOpenGLBaseTexture>(d.CreateTexture2DArray(12, 8, 3, 2, format, flags, "", 0)); },
       array_lock, array_unlock, 3},
      {"cube array", [=](GpuDevice& d) { return ObjectRef<IOpenGLBaseTexture>(d.CreateTextureCubeArray(8, 2, 2, format, flags, "", 0)); },
       array_lock, array_unlock, 12},
      {"volume", [=](GpuDevice& d) { return ObjectRef<IOpenGLBaseTexture>(d.CreateVolumeTexture(12, 8, 4, 2, format, flags)); },
       [](IOpenGLBaseTexture& t, int32_t level, LockedBox* out) {
         return static_cast<IOpenGLVolumeTexture&>(t).LockBox(level, out, nullptr);
       },
       [](IOpenGLBaseTexture& t, int32_t level) { return static_cast<IOpenGLVolumeTexture&>(t).UnlockBox(level); }, 2},
  };
}

// Each level is locked as one box holding all its images, filled in a single copy, and checked
// image by image. A wrong slice pitch or a layer out of place then fails on the image it affects.
void FillLayeredAndCompare(GpuDevice& device, PixelFormatId format, int32_t flags) {
  for (const LayeredCase& c : LayeredCases(format, flags)) {
    if (format != RGBA16_FLOAT && std::string(c.name) == "volume") continue;  // no block-compressed volumes
    ObjectRef<IOpenGLBaseTexture> texture = c.make(device);
    ASSERT_TRUE(texture && texture->GetOpenGLID()) << c.name;
    for (int32_t level = 0; level < 2; ++level) {
      LockedBox locked;
      ASSERT_EQ(c.lock(*texture, level, &locked), kLockOk) << c.name;
      const int32_t images = level == 0 ? texture->GetDepth() : c.images_at_level_1;
      // Images lie one whole level size apart with no gap. For RGBA16F at 12x8 that is 96 bytes a
      // row and 768 a slice, so the three layers of the 2D array take 2304 bytes at level 0.
      EXPECT_EQ(locked.slice_pitch, GetLevelSize(format, texture->GetWidth(), texture->GetHeight(), level)) << c.name;
      const size_t size = static_cast<size_t>(locked.slice_pitch) * images;
      std::vector<uint8_t> written(size);
      Fill(format, written.data(), size, static_cast<uint32_t>(level + 7));
      std::memcpy(locked.bits, written.data(), size);
      ASSERT_EQ(c.unlock(*texture, level), kLockOk) << c.name;
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
      EXPECT_EQ(test::DeviceTextureFixture::GetInteger(GL_UNPACK_ALIGNMENT), 4) << c.name;
      for (int32_t z = 0; z < images; ++z) {
        // Image z starts z slice pitches into the bytes that were written.
        ExpectImage(*texture, level, z, written.data() + static_cast<size_t>(z) * locked.slice_pitch,
                    locked.row_pitch, std::string(c.name) + " level " + std::to_string(level) + " image " +
                                          std::to_string(z));
      }
    }
  }
}

TEST_F(DeviceTexture, ArrayLayersAndVolumeSlicesUploadAsOneBox) { FillLayeredAndCompare(*device_, RGBA16_FLOAT, 0); }

TEST_F(DeviceTexture, CompressedSRGBArraysUpload) {
  // The storage is made in the sRGB variant; an upload naming the linear format would be refused.
  for (PixelFormatId format : {BC1_UNORM, BC3_UNORM, BC7_UNORM}) {
    // The trace adds the format's name to any failure inside the helper, which itself reports only
    // the texture kind and level.
    SCOPED_TRACE(GetPixelFormatInfo(format).name);
    FillLayeredAndCompare(*device_, format, kTextureSampleSRGB);
  }
  auto array = device_->CreateTexture2DArray(8, 8, 2, 1, BC1_UNORM, kTextureSampleSRGB, "", 0);
  test::RecordingGlDispatch gl;
  LockedBox locked;
  ASSERT_EQ(array->LockBox(0, &locked, nullptr), kLockOk);
  // An 8x8 BC1 layer is 2x2 blocks of 8 bytes, 32 in all, so two layers make 64.
  std::memset(locked.bits, 0, 64);
  ASSERT_EQ(array->UnlockBox(0), kLockOk);
  // Entry 2 is the upload itself, after the alignment and buffer calls. It has to name the sRGB
  // variant although the texture was asked for as BC1_UNORM with the sampling flag.
  EXPECT_EQ(gl.Take()[2], test::RecordingGlDispatch::Call("CompressedTextureSubImage3D",
                                                           {array->GetOpenGLID(), 0, 0, 0, 0, 8, 8, 2,
                                                            GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 64}));
}

TEST_F(DeviceTexture, SRGBStorageIsThatOfTheFormatOrOfTheFlagWhereTheFormatHasAnSRGBForm) {
  // RGBA8 appears three times: plain, with the flag, and as an sRGB format without it. This shows
  // that either the flag or the format alone is enough to get sRGB storage.
  const struct {
    PixelFormatId format;
    int32_t flags;
    bool srgb;
  } cases[] = {
      {RGBA8_UNORM, 0, false},           {RGBA8_UNORM, kTextureSampleSRGB, true},
      {RGBA8_UNORM_SRGB, 0, true},       {BC7_UNORM, kTextureSampleSRGB, true},
      {RGBA16_FLOAT, kTextureSampleSRGB, false},  // no sRGB form: stored and sampled as it is
      {R8_UNORM, kTextureSampleSRGB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GetPixelFormatInfo(c.format).name) + (c.flags ? " sampled as sRGB" : ""));
    auto texture = device_->CreateTexture2D(8, 8, 1, c.format, c.flags, "", 0);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->HasSRGBStorage(), c.srgb);
  }
}

TEST_F(DeviceTexture, ArrayLevelsStartAsZeros) {
  auto array = device_->CreateTexture2DArray(8, 8, 3, 1, RGBA8_UNORM, 0, "", 0);
  // The layers are read before any lock, so the zeros come from creation and not from an upload.
  for (int32_t layer = 0; layer < 3; ++layer) {
    EXPECT_EQ(ReadImage(*array, 0, layer, RGBA8_UNORM), std::vector<uint8_t>(8 * 8 * 4, 0)) << layer;
  }
  LockedBox locked;
  ASSERT_EQ(array->LockBox(0, &locked, nullptr), kLockOk);
  // 8 texels of 4 bytes give a row of 32, and 8 such rows give a slice of 256.
  EXPECT_EQ(locked.row_pitch, 32);
  EXPECT_EQ(locked.slice_pitch, 256);
  EXPECT_EQ(array->UnlockBox(0), kLockOk);
}

TEST_F(DeviceTexture, LockResults) {
  auto flat = device_->CreateTexture2D(8, 8, 2, RGBA8_UNORM, 0, "", 0);
  auto cube = device_->CreateCubeTexture(8, 2, RGBA8_UNORM, 0);
  auto volume = device_->CreateVolumeTexture(8, 8, 4, 2, RGBA8_UNORM, 0);
  auto array = device_->CreateTexture2DArray(8, 8, 2, 2, RGBA8_UNORM, 0, "", 0);
  struct RectCase {
    const char* name;
    std::function<int32_t(LockedRect*)> lock;
    std::function<int32_t()> unlock;
  };
  const uint32_t face = GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
  const RectCase rect_cases[] = {
      {"2D", [&](LockedRect* out) { return flat->LockRect(1, out, nullptr); }, [&] { return flat->UnlockRect(1); }},
      {"cube", [&](LockedRect* out) { return cube->LockRect(face, 1, out, nullptr); },
       [&] { return cube->UnlockRect(face, 1); }},
  };
  for (const RectCase& c : rect_cases) {
    // The second result starts with values that are neither null nor zero, so the checks below
    // prove that a refused lock clears it. A caller that ignores the return code then finds a null
    // pointer, not a stale one.
    LockedRect first, second{99, &second};
    ASSERT_EQ(c.lock(&first), kLockOk) << c.name;
    // Level 1 of an 8x8 texture is 4x4 texels of 4 bytes, 64 bytes in all.
    std::memset(first.bits, 0xC3, 4 * 4 * 4);
    EXPECT_EQ(c.lock(&second), kLockAlreadyLocked) << c.name;
    EXPECT_EQ(second.bits, nullptr) << c.name;
    EXPECT_EQ(second.pitch, 0) << c.name;
    EXPECT_EQ(c.unlock(), kLockOk) << c.name;  // uploads the first buffer
    EXPECT_EQ(c.unlock(), kLockNotLocked) << c.name;
  }
  // The refused second lock must not have replaced or cleared the buffer of the first one: the
  // unlock still uploaded all 64 bytes of 0xC3.
  EXPECT_EQ(ReadImage(*flat, 1, 0, RGBA8_UNORM), std::vector<uint8_t>(64, 0xC3));

  struct BoxCase {
    const char* name;
    std::function<int32_t(int32_t, LockedBox*)> lock;
    std::function<int32_t(int32_t)> unlock;
  };
  const BoxCase box_cases[] = {
      {"volume", [&](int32_t l, LockedBox* out) { return volume->LockBox(l, out, nullptr); },
       [&](int32_t l) { return volume->UnlockBox(l); }},
      {"array", [&](int32_t l, LockedBox* out) { return array->LockBox(l, out, nullptr); },
       [&](int32_t l) { return array->UnlockBox(l); }},
  };
  for (const BoxCase& c : box_cases) {
    LockedBox first, second{1, 2, &second};
    ASSERT_EQ(c.lock(0, &first), kLockOk) << c.name;
    EXPECT_EQ(c.lock(0, &second), kLockAlreadyLocked) << c.name;
    EXPECT_EQ(second.bits, nullptr) << c.name;
    EXPECT_EQ(c.unlock(0), kLockOk) << c.name;
    EXPECT_EQ(c.unlock(0), kLockNotLocked) << c.name;
    LockedBox past{1, 2, &past};
    // Both textures have levels 0 and 1, so 2 is the first level past the end. Unlocking it
    // answers kLockNoSuchLevel and not kLockNotLocked, so the range of the level counts before its
    // lock state.
    EXPECT_EQ(c.lock(2, &past), kLockNoSuchLevel) << c.name;
    EXPECT_EQ(past.bits, nullptr) << c.name;
    EXPECT_EQ(c.unlock(2), kLockNoSuchLevel) << c.name;
    EXPECT_EQ(c.lock(-1, &past), kLockNoSuchLevel) << c.name;
  }

  // Levels, faces and boxes outside the texture.
  LockedRect past{5, &past};
  EXPECT_EQ(flat->LockRect(2, &past, nullptr), kLockNoSuchLevel);
  EXPECT_EQ(past.bits, nullptr);
  EXPECT_EQ(past.pitch, 0);
  EXPECT_EQ(flat->UnlockRect(2), kLockNoSuchLevel);
  EXPECT_EQ(flat->LockRect(-1, &past, nullptr), kLockNoSuchLevel);
  EXPECT_EQ(cube->LockRect(face, 2, &past, nullptr), kLockNoSuchLevel);
  // A target that is not one of the six faces gets the same answer as a level out of range.
  EXPECT_EQ(cube->LockRect(GL_TEXTURE_2D, 0, &past, nullptr), kLockNoSuchLevel);
  EXPECT_EQ(cube->UnlockRect(face, 2), kLockNoSuchLevel);
  // Rectangles hold left, top, right and bottom, with right and bottom exclusive, so 9 is one
  // texel past the width of 8. Level 0 is not locked at this point: kLockAlreadyLocked is also the
  // answer to a region that does not fit.
  const TextureRect outside{4, 4, 9, 8};
  EXPECT_EQ(flat->LockRect(0, &past, &outside), kLockAlreadyLocked);
  // The last two values are front and back. A back of 5 exceeds the depth of 4.
  const TextureBox too_deep{0, 0, 8, 8, 0, 5};
  LockedBox box;
  EXPECT_EQ(volume->LockBox(0, &box, &too_deep), kLockAlreadyLocked);
}

TEST_F(DeviceTexture, RectanglesLockPartOfALevel) {
  auto texture = device_->CreateTexture2D(8, 4, 1, RGBA8_UNORM, 0, "", 0);
  LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr), kLockOk);
  // The whole level gets a background value first, so the partial upload below can be checked for
  // texels it should leave alone as well as for those it should change.
  std::memset(locked.bits, 0x11, 8 * 4 * 4);
  ASSERT_EQ(texture->UnlockRect(0), kLockOk);
  const TextureRect part{2, 1, 5, 3};
  ASSERT_EQ(texture->LockRect(0, &locked, &part), kLockOk);
  // The buffer covers only the rectangle and is tightly packed: 3 texels of 4 bytes make a pitch
  // of 12, against 32 for the full level. Its first byte belongs to texel 2,1.
  EXPECT_EQ(locked.pitch, 12);
  std::memset(locked.bits, 0x77, 12 * 2);
  ASSERT_EQ(texture->UnlockRect(0), kLockOk);
  const std::vector<uint8_t> read = ReadImage(*texture, 0, 0, RGBA8_UNORM);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      // One byte per texel is enough, since all four bytes of a texel were set to the same value.
      EXPECT_EQ(read[(y * 8 + x) * 4], inside ? 0x77 : 0x11) << x << "," << y;
    }
  }
  // Block formats lock on block edges or the level's edge.
  auto bc1 = device_->CreateTexture2D(10, 10, 1, BC1_UNORM, 0, "", 0);
  // The left edge lies on a block edge and the right edge is the level's own, though 10 is not a
  // multiple of 4. The 6 texels across take 2 blocks of 8 bytes, hence the pitch of 16.
  const TextureRect blocks{4, 0, 10, 8};
  ASSERT_EQ(bc1->LockRect(0, &locked, &blocks), kLockOk);
  EXPECT_EQ(locked.pitch, 16);
  ASSERT_EQ(bc1->UnlockRect(0), kLockOk);
  // A left edge of 2 would cut through a block, so the lock is refused.
  const TextureRect off_block{2, 0, 10, 8};
  EXPECT_EQ(bc1->LockRect(0, &locked, &off_block), kLockAlreadyLocked);
}

TEST_F(DeviceTexture, SparseTexturesWithoutDriverSupportAreOrdinary) {
  // llvmpipe has no sparse textures; the texture must not divide by the missing sparse size.
  ASSERT_FALSE(device_->GetGpuInfo()->arb_sparse_texture);
  // The device's capabilities are edited in place to imitate other drivers. The device is shared
  // between tests, so the real values are put back at the end.
  auto& info = const_cast<GpuInfo&>(*device_->GetGpuInfo());
  struct Case {
    const char* name;
    bool extension;
    int32_t sparse_size;
  };
  // A driver that claims the extension but gives no size or no page sizes is treated the same.
  const Case cases[] = {{"no extension", false, 0}, {"no sparse size", true, 0}, {"no page sizes", true, 2048}};
  for (const Case& c : cases) {
    info.arb_sparse_texture = c.extension;
    info.max_sparse_texture_size = c.sparse_size;
    auto texture = device_->CreateTexture2DSparse(300, 20, 0, RGBA8_UNORM, 0, "", 0);
    // Trying the claimed extension may leave errors behind. glGetError hands out one error per
    // call, so it is repeated until the queue is empty and later checks start from a clean state.
    while (glGetError() != GL_NO_ERROR) {
    }
    ASSERT_TRUE(texture && texture->GetOpenGLID()) << c.name;
    EXPECT_FALSE(texture->HasSparseStorage()) << c.name;
    EXPECT_EQ(texture->GetTilesAcross(), 0) << c.name;
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr), kLockOk) << c.name;
    ASSERT_NE(locked.bits, nullptr) << c.name;
    // Level 1 of the 300x20 texture is 150x10, hence the 10 rows.
    std::vector<uint8_t> written(static_cast<size_t>(locked.pitch) * 10);
    Fill(RGBA8_UNORM, written.data(), written.size(), 3);
    std::memcpy(locked.bits, written.data(), written.size());
    ASSERT_EQ(texture->UnlockRect(1), kLockOk) << c.name;
    ExpectImage(*texture, 1, 0, written.data(), locked.pitch, c.name);
  }
  info.arb_sparse_texture = false;
  info.max_sparse_texture_size = 0;
}

TEST_F(DeviceTexture, AnimatedFramesAreTexturesOfTheirOwn) {
  auto animation = device_->CreateAnimatedTexture(4, 2, 3, RGBA8_UNORM, 0);
  ASSERT_EQ(animation->GetFrameCount(), 3);
  for (int32_t frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(animation->GetFrameDuration(frame), 41);
    EXPECT_NE(animation->GetFrame(frame)->GetOpenGLID(), 0u);
  }
  // The animation has no texture name of its own here; it answers with that of frame 0.
  EXPECT_EQ(animation->GetOpenGLID(), animation->GetFrame(0)->GetOpenGLID());
  animation->SetFrameDuration(2, 100);
  EXPECT_EQ(animation->GetFrameDuration(2), 100);

  for (int32_t frame = 0; frame < 3; ++frame) {
    LockedRect locked;
    // The first argument selects a frame, not a mip level. All frames are written before any is
    // read, so frames sharing storage would show the last value.
    ASSERT_EQ(animation->LockRect(frame, &locked, nullptr), kLockOk);
    std::memset(locked.bits, 0x10 * (frame + 1), 4 * 2 * 4);
    ASSERT_EQ(animation->UnlockRect(frame), kLockOk);
  }
  for (int32_t frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(ReadImage(*animation->GetFrame(frame), 0, 0, RGBA8_UNORM),
              std::vector<uint8_t>(32, static_cast<uint8_t>(0x10 * (frame + 1))))
        << frame;
  }
  LockedRect locked;
  // Frames run from 0 to 2, and a frame past the end is reported with the code for a missing
  // level.
  EXPECT_EQ(animation->LockRect(3, &locked, nullptr), kLockNoSuchLevel);
  // Bound as the 2D texture its name is.
  animation->BindToTextureUnit(GL_TEXTURE3);
  // The query answers for the active unit, so it holds only if the bind left unit 3 active. Unit 0
  // is made active again afterwards for the tests that follow on the same context.
  EXPECT_EQ(static_cast<GLuint>(GetInteger(GL_TEXTURE_BINDING_2D)), animation->GetOpenGLID());
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(DeviceTexture, KindsBuildTheirStorageAndLevels) {
  // One kind of texture with what the driver should report for it; surfaces says whether its
  // levels can be had as surface objects.
  struct Case {
    const char* name;
    std::function<ObjectRef<IOpenGLBaseTexture>()> make;
    GLenum target;
    int32_t levels;
    bool surfaces;
  };
  // A full chain has one level more than the number of times the largest side can be halved. 100
  // gives 7 and 16 gives 5. For the volume it is the depth of 16 that decides, while the 12 images
  // of the cube array do not count: its size of 4 gives 3 levels.
  const Case cases[] = {
      {"2D", [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateTexture2D(300, 100, 9, RGBA8_UNORM, 0, "", 0)); },
       GL_TEXTURE_2D, 9, true},
      {"1D", [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateTexture1D(100, 0, RGBA8_UNORM, 0, "", 0)); },
       GL_TEXTURE_1D, 7, true},
      {"rectangle",
       [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateRectangleTexture(30, 10, 1, RGBA8_UNORM, 0, "", 0)); },
       GL_TEXTURE_RECTANGLE, 1, true},
      {"multisample",
       [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateTexture2DMS(30, 10, 4, RGBA8_UNORM, 0, "", 0)); },
       GL_TEXTURE_2D_MULTISAMPLE, 1, false},
      {"cube", [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateCubeTexture(16, 0, RGBA8_UNORM, 0)); },
       GL_TEXTURE_CUBE_MAP, 5, false},
      {"volume", [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateVolumeTexture(4, 4, 16, 0, RGBA8_UNORM, 0)); },
       GL_TEXTURE_3D, 5, false},
      {"cube array",
       [] { return ObjectRef<IOpenGLBaseTexture>(device_->CreateTextureCubeArray(4, 2, 0, RGBA8_UNORM, 0, "", 0)); },
       GL_TEXTURE_CUBE_MAP_ARRAY, 3, false},
  };
  for (const Case& c : cases) {
    ObjectRef<IOpenGLBaseTexture> texture = c.make();
    ASSERT_TRUE(texture) << c.name;
    // The name is copied because it is still needed after the texture has been released.
    const GLuint name = texture->GetOpenGLID();
    ASSERT_NE(name, 0u) << c.name;
    GLint target = 0, immutable = 0, levels = 0;
    glGetTextureParameteriv(name, GL_TEXTURE_TARGET, &target);
    glGetTextureParameteriv(name, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    glGetTextureParameteriv(name, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    EXPECT_EQ(static_cast<GLenum>(target), c.target) << c.name;
    // Immutable storage fixes size, format and level count at creation, and the level count can
    // then be asked of the driver directly.
    EXPECT_EQ(immutable, GL_TRUE) << c.name;
    EXPECT_EQ(levels, c.levels) << c.name;
    EXPECT_EQ(texture->GetBindTarget(), c.target) << c.name;
    EXPECT_EQ(static_cast<bool>(texture->GetSurfaceLevel(c.levels - 1)), c.surfaces) << c.name;
    EXPECT_FALSE(texture->GetSurfaceLevel(c.levels)) << c.name;
    texture.Release();
    // Releasing the only reference must delete the OpenGL object at once.
    EXPECT_FALSE(glIsTexture(name)) << c.name;
  }
  // A chain past the size builds nothing.
  auto refused = ObjectRef<IOpenGLTexture2D>::Adopt(
      new IOpenGLTexture2D(300, 100, 10, RGBA8_UNORM, 0, GRAPHICS_API_OPENGL, "", 0));
  // 300x100 allows at most 9 levels, so asking for 10 leaves an object with no OpenGL name, no
  // surfaces and no level to lock.
  EXPECT_EQ(refused->GetOpenGLID(), 0u);
  EXPECT_FALSE(refused->GetSurfaceLevel(0));
  LockedRect locked;
  EXPECT_EQ(refused->LockRect(0, &locked, nullptr), kLockNoSuchLevel);
}

TEST_F(DeviceTexture, ASurfaceHeldPastItsTextureAnswersEmpty) {
  auto texture = device_->CreateTexture2D(8, 8, 1, RGBA8_UNORM, 0, "", 0);
  ObjectRef<IOpenGLSurface> surface;
  // A surface does not keep its texture alive. The texture is released here while the surface
  // holds a lock, and every later call on the surface has to cope with that.
  texture->AssignSurfaceLevel(0, &surface);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->GetWidth(), 8);
  LockedRect locked;
  ASSERT_EQ(surface->LockRect(&locked, nullptr), kLockOk);
  texture.Release();
  EXPECT_EQ(surface->GetWidth(), 0);
  EXPECT_EQ(surface->UnlockRect(), kLockNotLocked);
  EXPECT_EQ(surface->LockRect(&locked, nullptr), kLockAlreadyLocked);
  // The starting values of -1 show that the call writes a size of 0 even though it returns no
  // data.
  int32_t w = -1, h = -1, stride = -1;
  EXPECT_EQ(surface->GetSurfaceData(&w, &h, &stride, RGBA8_UNORM), nullptr);
  EXPECT_EQ(w, 0);
}

TEST(DeviceTextureBase, LevelCountsOfZeroTakeTheFullChain) {
  struct Case {
    int32_t width, height, depth, levels, expected;
  };
  // The largest side decides: 256 gives 9 levels and a depth of 64 gives 7. A width of 0 gives no
  // levels at all, and a count that is not 0 is kept as given.
  const Case cases[] = {{256, 64, 1, 0, 9}, {0, 64, 1, 0, 0}, {4, 4, 64, 0, 7}, {300, 100, 1, 3, 3}};
  for (const Case& c : cases) {
    IOpenGLBaseTexture texture(GPU_RESOURCE_TEXTURE_VOLUME, c.width, c.height, c.depth, c.levels, RGBA8_UNORM, 0,
                               GRAPHICS_API_OPENGL, "", 0);
    EXPECT_EQ(texture.GetNumMipLevel(), c.expected) << c.width << "x" << c.height << "x" << c.depth;
  }
  test::LogRecorder log;
  IOpenGLBaseTexture negative(GPU_RESOURCE_TEXTURE_2D, 8, 8, 1, -2, RGBA8_UNORM, 0, GRAPHICS_API_OPENGL, "", 0);
  // A negative count is reported once in the log but stored unchanged.
  EXPECT_EQ(negative.GetNumMipLevel(), -2);
  EXPECT_EQ(log.Count("[IOpenGLBaseTexture::IOpenGLBaseTexture] Invalid number of mipmaps."), 1);
  EXPECT_TRUE(IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_2D, 64, 16, 1, 1, RGBA8_UNORM, 0, 1, "", 0).IsPowerOfTwo());
  EXPECT_FALSE(IOpenGLBaseTexture(GPU_RESOURCE_TEXTURE_2D, 64, 12, 1, 1, RGBA8_UNORM, 0, 1, "", 0).IsPowerOfTwo());
}

// A back end that records what the textures ask of it.
class RecordingBackend : public DeviceTextureBackend {
 public:
  bool CreateTexture(IOpenGLBaseTexture& texture) override {
    calls.push_back("create " + std::to_string(texture.GetWidth()));
    // The first index is the view GetSRVIndex returns while sRGB decoding is off, and the second
    // the one it returns while decoding is on.
    texture.SetDescriptorIndices(4, 5, 4, -1, -1, -1);
    return true;
  }
  void DestroyTexture(IOpenGLBaseTexture&) override { calls.push_back("destroy"); }
  int32_t UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) override {
    // The first data byte is recorded to show that the upload got the buffer the caller wrote to.
    calls.push_back("upload level " + std::to_string(surface.GetMipLevel()) + " pitch " + std::to_string(pitch) +
                    " rows " + std::to_string(rows) + " first " + std::to_string(data[0]));
    return kLockOk;
  }
  void RecordResourceBarrier(IOpenGLBaseTexture&, int32_t from, int32_t to) override {
    calls.push_back("barrier " + std::to_string(from) + " " + std::to_string(to));
  }
  void RecordImageLayoutBarrier(IOpenGLBaseTexture&, int32_t from, int32_t to, uint64_t) override {
    calls.push_back("layout " + std::to_string(from) + " " + std::to_string(to));
  }
  bool CreateSampler(IOpenGLSampler&) override { return true; }
  void DestroySampler(IOpenGLSampler&) override {}
  std::vector<std::string> calls;
};

TEST(DeviceTextureBase, OtherInterfacesReachTheirBackEnd) {
  RecordingBackend backend;
  // The back end has to be registered before the texture is built, because the constructor already
  // calls CreateTexture. The inner scope ends the texture's life while the back end is still
  // registered, so its destruction is recorded too.
  SetDeviceTextureBackend(GRAPHICS_API_D3D12, &backend);
  {
    auto texture = ObjectRef<IOpenGLTexture2D>::Adopt(
        new IOpenGLTexture2D(16, 8, 2, RGBA8_UNORM, 0, GRAPHICS_API_D3D12, "", 0));
    EXPECT_EQ(texture->GetResourceState(), kD3D12StateCopyDest);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr), kLockOk);
    static_cast<uint8_t*>(locked.bits)[0] = 42;
    EXPECT_EQ(texture->UnlockRect(1), kLockOk);
    // The second unlock finds nothing locked, which is why the list below holds a single upload.
    EXPECT_EQ(texture->UnlockRect(1), kLockNotLocked);
    texture->TransitionResourceState(kD3D12StateCopyDest);  // already there
    texture->TransitionResourceState(kD3D12StatePixelShaderResource);
    // Sampling parameters are OpenGL's; sRGB decoding picks the view.
    texture->SetFiltering(FILTER_LINEAR, FILTER_LINEAR);
    // SetFiltering has no effect here: the filter is still GL_NEAREST.
    EXPECT_EQ(texture->GetSamplerState().Get(TextureSamplerState::kMagFilter).int_value, GL_NEAREST);
    EXPECT_EQ(texture->GetSRVIndex(), 4);
    texture->EnableSRGBDecode();
    EXPECT_EQ(texture->GetSRVIndex(), 5);
    texture->DisableSRGBDecode();
    EXPECT_EQ(texture->GetSRVIndex(), 4);
    texture->SetDescriptorIndices(4, -1, 4, -1, -1, -1);
    texture->EnableSRGBDecode();  // no sRGB view: the linear one stays
    EXPECT_EQ(texture->GetSRVIndex(), 4);
  }
  SetDeviceTextureBackend(GRAPHICS_API_D3D12, nullptr);
  // Level 1 of the 16x8 texture is 8x4, hence pitch 32 and 4 rows. The list has one barrier, from
  // copy destination (1024) to pixel shader resource (128), as the transition to the current state
  // records none.
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"create 16", "upload level 1 pitch 32 rows 4 first 42",
                                                     "barrier 1024 128", "destroy"}));
  // Without a back end the levels still lock and unlock, and nothing is made.
  auto bare = ObjectRef<IOpenGLTexture2D>::Adopt(new IOpenGLTexture2D(4, 4, 1, RGBA8_UNORM, 0, GRAPHICS_API_VULKAN, "", 0));
  LockedRect locked;
  EXPECT_EQ(bare->LockRect(0, &locked, nullptr), kLockOk);
  EXPECT_EQ(bare->UnlockRect(0), kLockOk);
}

}  // namespace
}  // namespace qel
