/*
 * Checks the size arithmetic for image levels, the surfaces that own pixel memory, and the bitmap
 * classes that arrange surfaces by level and by layer, slice, face or frame. Expected sizes are
 * written out or recomputed in the test, while pixel contents are set through GetData or the
 * WritePixel calls and read back as raw bytes or through ReadPixel. Lookups outside a bitmap's
 * range are compared by address with the shared NullImageSurface. Flips work in place, so the flip
 * tests save the earlier bytes or use patterns whose new position can be worked out.
 */
#include "QelGraphics/Bitmap/ImageInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

namespace qel {
namespace {

// There is no bounds check: count must not exceed the surface's buffer. The result is a separate
// copy, so it stays valid for comparison after the surface is flipped.
std::vector<uint8_t> Bytes(const ImageSurface& s, int64_t count) {
  return std::vector<uint8_t>(s.GetData(), s.GetData() + count);
}

// Values wrap from 255 to 0. Starting at 1 keeps the first bytes different from the zeros of a new
// surface, so a copy that moved nothing would be noticed.
void FillSequence(ImageSurface& s, uint8_t start = 1) {
  for (int64_t i = 0; i < s.GetDataSize(); ++i) s.GetData()[i] = static_cast<uint8_t>(start + i);
}

TEST(ImageInterface, LevelFunctionsForPlainPackedAndBlockFormats) {
  // The pitch includes row padding and row_bytes leaves it out. Three RGB32_FLOAT texels take 36
  // bytes, padded to a multiple of 8 as 40, and two such rows make 80.
  struct Case { PixelFormatId f; int32_t w, h, level, pitch, row_bytes, block_rows; int64_t size; };
  // Block formats round up to whole blocks: BC1 at 10 x 6 is 3 x 2 blocks of 8 bytes, so 24 per
  // row and 48 in total. Level 1 is 5 x 3 texels, or 2 x 1 blocks, and level 3 still takes one
  // whole block. ETC1_RGB8_OES is measured as 3-byte texels instead, giving 75 bytes for 5 x 5.
  const Case cases[] = {
      {RGBA8_UNORM, 5, 3, 0, 20, 20, 3, 60},
      {RGBA8_UNORM, 5, 3, 1, 8, 8, 1, 8},
      {RGBA8_UNORM, 5, 3, 7, 4, 4, 1, 4},
      {RGB32_FLOAT, 3, 2, 0, 40, 36, 2, 80},
      {RGB8_UNORM, 5, 2, 0, 15, 15, 2, 30},
      {RGB16_FLOAT, 3, 1, 0, 18, 18, 1, 18},
      {R11G11B10_FLOAT, 3, 2, 0, 12, 12, 2, 24},
      {RGB9E5, 7, 1, 0, 28, 28, 1, 28},
      {RGB_5_6_5, 3, 1, 0, 6, 6, 1, 6},
      {Q16W16V16U16, 3, 1, 0, 24, 24, 1, 24},
      {BC1_UNORM, 10, 6, 0, 24, 24, 2, 48},
      {BC1_UNORM, 10, 6, 1, 16, 16, 1, 16},
      {BC1_UNORM, 10, 6, 3, 8, 8, 1, 8},
      {BC3_UNORM, 6, 6, 0, 32, 32, 2, 64},
      {BC3_UNORM, 6, 6, 3, 16, 16, 1, 16},
      {BC7_UNORM, 4096, 4096, 0, 16384, 16384, 1024, 16 << 20},
      {ETC1_RGB8_OES, 5, 5, 0, 15, 15, 5, 75},
      {RGBA8_UNORM, 0, 5, 0, 0, 0, 5, 0},
      {27, 16, 16, 0, 0, 0, 0, 0},  // a gap id: no row, no size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.w << "x" << c.h << " level " << c.level);
    EXPECT_EQ(GetLevelPitch(c.f, c.w, c.h, c.level), c.pitch);
    EXPECT_EQ(GetLevelRowBytes(c.f, c.w, c.h, c.level), c.row_bytes);
    EXPECT_EQ(GetLevelBlockRows(c.f, c.h, c.level), c.block_rows);
    EXPECT_EQ(GetLevelSize(c.f, c.w, c.h, c.level), c.size);
  }
  // The last argument is the level. Layers do not shrink with it: level 1 is 2 x 2 texels, 16
  // bytes, times 3 layers.
  EXPECT_EQ(GetLevelArraySize(RGBA8_UNORM, 4, 4, 3, 1), 48);
  EXPECT_EQ(GetLevelArraySize(RGBA8_UNORM, 4, 4, 0, 1), 0);
  // A volume loses slices as well: depth 8 becomes 4 at level 1, and 4 slices of 16 bytes make 64.
  EXPECT_EQ(GetLevelVolumeSize(RGBA8_UNORM, 4, 4, 8, 1), 64);
  EXPECT_EQ(GetLevelVolumeSize(RGBA8_UNORM, 4, 4, 0, 1), 0);
  EXPECT_EQ(GetMipLevelDimension(0, 3), 0);
  // Shifting a 32-bit value by 40 is undefined in C++, so large levels need handling of their own.
  // A nonzero dimension stops at 1, while zero stays zero.
  EXPECT_EQ(GetMipLevelDimension(5, 40), 1);
  // The largest of the three dimensions decides: 64 halves down to 1 in 7 levels.
  EXPECT_EQ(GetMipChainLength(4, 4, 64), 7);
  EXPECT_EQ(GetMipChainLength(0, 4, 4), 0);
  EXPECT_EQ(GetFormatRowAlignment(RGB32_FLOAT), 8);
}

TEST(ImageInterface, EverySurfaceBufferHoldsItsDataSize) {
  // Allocation, clearing and copies of every described format stay inside their buffers.
  for (int id = 0; id < kPixelFormatRowCount; ++id) {
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {8, 8}, {13, 7}}) {
      ImageSurface s;
      const bool ok = s.Allocate(id, w, h);
      // Rows that describe no format, and the end marker, must leave the surface without data.
      if (!g_pixel_formats[id].valid || id == BITFMT_END_GFX_FORMATS) {
        EXPECT_EQ(s.GetDataSize(), 0) << id;
        continue;
      }
      ASSERT_TRUE(ok) << id;
      ASSERT_GT(s.GetDataSize(), 0) << id;
      EXPECT_GE(s.GetBufferSize(), s.GetDataSize()) << id;
      // Dirties the whole surface, so the zero last byte after the second Allocate shows that
      // clearing reached the end.
      std::memset(s.GetData(), 0xAB, s.GetDataSize());
      EXPECT_TRUE(s.Allocate(id, w, h));  // same size: reused and cleared
      EXPECT_EQ(s.GetData()[s.GetDataSize() - 1], 0) << id;
      ImageSurface copy(s);
      // The flips have no expectation here; they are run for their memory accesses. Sizes such as
      // 5 x 3 and 13 x 7 do not fill whole 4 x 4 blocks, where a loop could easily run past the
      // end.
      copy.FlipVertical();
      copy.FlipHorizontal();
    }
  }
}

TEST(ImageInterface, MipChainsOfImage2D) {
  // A request for 100 levels is cut to the 9 that lead from 256 down to 1.
  Image2D image(RGBA8_UNORM, 256, 128, 100);
  ASSERT_EQ(image.GetNumMipmap(), 9);
  EXPECT_EQ(image.GetSurface(8).GetWidth(), 1);
  EXPECT_EQ(image.GetSurface(8).GetHeight(), 1);
  int64_t expected = 0;
  // The height reaches 1 before the width does: 128 >> 8 is 0, and max keeps the last level one
  // row high.
  for (int l = 0; l < 9; ++l) expected += int64_t{std::max(256 >> l, 1)} * std::max(128 >> l, 1) * 4;
  EXPECT_EQ(image.GetDataSize(), expected);
  EXPECT_EQ(image.GetKind(), kBitmapImage2D);
  EXPECT_EQ(image.GetDepth(), 0);
  EXPECT_EQ(&image.GetSurface(3, 2), &image.GetSurface(2));  // the element index is ignored
  EXPECT_EQ(&image.GetSurface(9), &NullImageSurface);

  Image2D bc1(BC1_UNORM, 10, 6, 1);
  EXPECT_EQ(bc1.GetSurface(0).GetPitch(), 24);
  EXPECT_EQ(bc1.GetSurface(0).GetDataRowCount(), 2);
  EXPECT_EQ(bc1.GetSurface(0).GetDataSize(), 48);
  // The buffer is larger than the image here, 96 bytes against 48, so GetBufferSize cannot stand
  // in for GetDataSize.
  EXPECT_EQ(bc1.GetSurface(0).GetBufferSize(), 96);
  EXPECT_EQ(Image2D(RGB32_FLOAT, 3, 2, 1).GetSurface(0).GetPitch(), 40);
  EXPECT_EQ(Image2D(RGBA8_UNORM, 16, 16, 0).GetNumMipmap(), 0);
}

TEST(ImageInterface, RefusedAllocationsLeaveAnEmptyBitmap) {
  struct Case { const char* what; PixelFormatId f; int32_t w, h; };
  // In the last case a row would need 16 x (2^31 - 1) bytes, which does not fit a 32-bit pitch.
  const Case cases[] = {
      {"gap id", 27, 16, 16},           {"format 0", 0, 16, 16},
      {"zero width", RGBA8_UNORM, 0, 16}, {"negative height", RGBA8_UNORM, 16, -4},
      {"huge", RGBA8_UNORM, 1 << 30, 1 << 30}, {"pitch overflow", RGBA32_FLOAT, INT32_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A constructor returns no status, so refusal has to show in the object's state: the requested
    // format and width must not remain.
    Image2D image(c.f, c.w, c.h, 1);
    EXPECT_TRUE(image.IsNull());
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetFormat(), 0);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetNumMipmap(), 0);
    EXPECT_EQ(&image.GetSurface(0), &NullImageSurface);
  }
  // Counts of tiny surfaces that no memory could hold are refused before anything is allocated.
  EXPECT_TRUE(Image2DArray(R8_UNORM, 1, 1, INT32_MAX, 1).IsNull());
  EXPECT_TRUE(Image3D(R8_UNORM, 1, 1, INT32_MAX, 1).IsNull());
  EXPECT_TRUE(ImageCubemapArray(R8_UNORM, 1, 1, INT32_MAX, 1).IsNull());
  // Zero layers are refused for an array, unlike the zero depth of the volume below.
  EXPECT_TRUE(Image2DArray(R8_UNORM, 4, 4, 0, 1).IsNull());
  // A volume of depth 0 still holds one slice per level.
  Image3D flat(R8_UNORM, 4, 4, 0, 2);
  // The depth is reported as requested, so a loop over slices must use GetElementCount; one
  // bounded by GetDepth would visit none.
  EXPECT_EQ(flat.GetDepth(), 0);
  EXPECT_EQ(flat.GetElementCount(0), 1);
  EXPECT_EQ(flat.GetElementCount(1), 1);
}

TEST(ImageInterface, ArrayVolumeAndCubeLayouts) {
  Image3D volume(RGBA8_UNORM, 8, 8, 8, 4);
  ASSERT_EQ(volume.GetNumMipmap(), 4);
  EXPECT_EQ(volume.GetDepth(), 8);
  // The valid slice indexes shrink with the level: slice 4 exists at level 0 but is already out of
  // range at level 1.
  const int slices[] = {8, 4, 2, 1};
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(volume.GetElementCount(l), slices[l]);
    EXPECT_EQ(volume.GetSurface(slices[l] - 1, l).GetWidth(), 8 >> l);
    EXPECT_EQ(&volume.GetSurface(slices[l], l), &NullImageSurface);
  }
  // Depth does not lengthen the chain: 4 x 4 gives 3 levels, although GetMipChainLength counts 7
  // for the same dimensions.
  EXPECT_EQ(Image3D(RGBA8_UNORM, 4, 4, 64, 10).GetNumMipmap(), 3);

  Image2DArray array(RGBA8_UNORM, 8, 8, 5, 4);
  ASSERT_EQ(array.GetNumMipmap(), 4);
  EXPECT_EQ(array.GetDepth(), 5);
  for (int l = 0; l < 4; ++l) EXPECT_EQ(array.GetElementCount(l), 5);
  // For an array a single index is the layer at level 0, whereas for Image2D it is the level.
  EXPECT_EQ(&array.GetSurface(3), &array.GetSurface(3, 0));
  // One layer holds 64, 16, 4 and 1 texels of 4 bytes, 340 in all, so five layers take 1700.
  EXPECT_EQ(array.GetDataSize(), 5 * (256 + 64 + 16 + 4));

  ImageCubemapArray cubes(BC1_UNORM, 16, 16, 4, 2);
  EXPECT_EQ(cubes.GetKind(), kBitmapImageCubemapArray);
  // Depth and element count are in faces, not cubes: 4 cubes x 6 faces.
  EXPECT_EQ(cubes.GetDepth(), 24);
  EXPECT_EQ(cubes.GetElementCount(1), 24);
  EXPECT_EQ(cubes.GetFormat(), BC1_UNORM);

  ImageCubemap cube(RGBA8_UNORM, 4, 4, 3);
  EXPECT_EQ(cube.GetNumMipmap(), 3);
  EXPECT_EQ(cube.GetDepth(), 0);
  EXPECT_EQ(cube.GetDataSize(), 6 * (64 + 16 + 4));
  // A single index on a cube map is the level of face 0, not a face as an array's layer index
  // might suggest.
  EXPECT_EQ(&cube.GetSurface(2), &cube.GetSurface(0, 2));
  EXPECT_NE(&cube.GetSurface(5, 2), &NullImageSurface);
  EXPECT_EQ(&cube.GetSurface(6, 0), &NullImageSurface);

  ImageAnimation frames(RGBA8_UNORM, 4, 4, 3);
  EXPECT_EQ(frames.GetNumMipmap(), 1);
  EXPECT_EQ(frames.GetDepth(), 3);
  EXPECT_EQ(&frames.GetSurface(2, 5), &frames.GetSurface(0));  // two indices: always frame 0
  EXPECT_NE(&frames.GetSurface(2), &frames.GetSurface(0));
  frames.SetFrameDuration(1, 40);
  EXPECT_EQ(frames.GetFrameDuration(1), 40);
  EXPECT_EQ(frames.GetFrameDuration(7), 0);

  // This kind has dimensions and levels but no pixel memory. IsNull is false for it, so code that
  // touches pixels must check IsNoStorage or the data pointer.
  ImageNonResident described(RGBA8_UNORM, 64, 64, 20);
  EXPECT_EQ(described.GetNumMipmap(), 7);
  EXPECT_EQ(described.GetKind(), kBitmapImageNonResident);
  EXPECT_EQ(described.GetSurface(0).GetData(), nullptr);
  EXPECT_TRUE(described.GetSurface(0).IsNoStorage());
  EXPECT_FALSE(described.IsNull());
}

TEST(ImageInterface, CopiesAreDeepAndLeaveLayerTextsBehind) {
  Image2DArray array(RGBA8_UNORM, 4, 4, 2, 2);
  // Fills the last layer of the last level, so a copy that handled just the first layer or level
  // would fail. Level 1 is 2 x 2 texels, hence the 16 bytes compared below.
  FillSequence(array.GetSurface(1, 1));
  array.SetSourceFormat(BGRA8_UNORM);
  array.SetLoadOption(1);
  array.SetSRGBDeclared();
  array.SetFirstText("layer");
  Image2DArray copy(array);
  EXPECT_EQ(copy.GetDataSize(), array.GetDataSize());
  EXPECT_EQ(copy.GetSourceFormat(), BGRA8_UNORM);
  EXPECT_EQ(copy.GetLoadOption(), 1);
  EXPECT_TRUE(copy.IsSRGBDeclared());
  EXPECT_EQ(copy.GetFirstText(), "");
  EXPECT_NE(copy.GetSurface(1, 1).GetData(), array.GetSurface(1, 1).GetData());
  EXPECT_EQ(Bytes(copy.GetSurface(1, 1), 16), Bytes(array.GetSurface(1, 1), 16));

  // The target starts with other dimensions, layers and levels, so assignment must replace its
  // shape as well as its bytes.
  Image2DArray assigned(RGBA8_UNORM, 64, 64, 3, 1);
  assigned = array;
  EXPECT_EQ(assigned.GetNumMipmap(), 2);
  EXPECT_EQ(assigned.GetDepth(), 2);
  EXPECT_EQ(Bytes(assigned.GetSurface(1, 1), 16), Bytes(array.GetSurface(1, 1), 16));

  ImageAnimation frames(RGBA8_UNORM, 2, 2, 2);
  frames.SetFrameDuration(1, 25);
  ImageAnimation frames_copy(frames);
  EXPECT_EQ(frames_copy.GetFrameDuration(1), 25);
}

// Surfaces of a large page or more take their memory on large pages; every way a surface gets new memory
// (allocation, copy, flips) still gives the whole surface.
TEST(ImageInterface, LargeSurfacesStartOnALargePageAndAreWholeAfterCopiesAndFlips) {
  constexpr int32_t kSide = 1024;  // 4 MiB of RGBA8
  // Widening to 64 bits comes before the multiplication by the pitch. The returned row is a copy,
  // so rows saved before a flip keep their old contents.
  const auto row_of = [](const ImageSurface& s, int32_t y) {
    return std::vector<uint8_t>(s.GetData() + int64_t{y} * s.GetPitch(), s.GetData() + int64_t{y + 1} * s.GetPitch());
  };
  {
    // This surface is freed full of nonzero bytes just before s is allocated. If the allocator
    // hands the same memory back, a missing clear shows up in the all-zero check.
    ImageSurface dirty;
    ASSERT_TRUE(dirty.Allocate(RGBA8_UNORM, kSide, kSide));
    std::memset(dirty.GetData(), 0xab, static_cast<size_t>(dirty.GetDataSize()));
  }
  ImageSurface s;
  ASSERT_TRUE(s.Allocate(RGBA8_UNORM, kSide, kSide));
  // The large page is 2 MiB, and the 4 MiB surface is big enough to start on one.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.GetData()) % (uintptr_t{2} << 20), 0u);
  const uint8_t* bytes = s.GetData();
  EXPECT_TRUE(std::all_of(bytes, bytes + s.GetDataSize(), [](uint8_t b) { return b == 0; }));

  // The last texel of each row carries its row number, which makes every row distinct; the marker
  // at (0, 0) tracks the opposite corner.
  for (int32_t y = 0; y < kSide; ++y) s.WritePixel32(kSide - 1, y, 0x01000000u + static_cast<uint32_t>(y));
  s.WritePixel32(0, 0, 0xfeedf00du);
  const ImageSurface copy(s);
  ASSERT_NE(copy.GetData(), s.GetData());
  EXPECT_EQ(row_of(copy, 0), row_of(s, 0));
  EXPECT_EQ(row_of(copy, kSide - 1), row_of(s, kSide - 1));

  const std::vector<uint8_t> first = row_of(s, 0), last = row_of(s, kSide - 1);
  s.FlipVertical();
  EXPECT_EQ(row_of(s, 0), last);
  EXPECT_EQ(row_of(s, kSide - 1), first);
  // The marker went from (0, 0) to (0, 1023) in the vertical flip and now reaches (1023, 1023).
  // The old last row's final texel ends at (0, 0).
  s.FlipHorizontal();
  int32_t r, g, b, a;
  s.ReadPixel(kSide - 1, kSide - 1, &r, &g, &b, &a);
  EXPECT_EQ(static_cast<uint32_t>(r | g << 8 | b << 16 | a << 24), 0xfeedf00du);
  s.ReadPixel(0, 0, &r, &g, &b, &a);
  EXPECT_EQ(static_cast<uint32_t>(r | g << 8 | b << 16 | a << 24), 0x01000000u + static_cast<uint32_t>(kSide - 1));
}

TEST(ImageInterface, PlaceholdersAreNullWithTheirKind) {
  UndefinedBitmapData undefined("Unknown file format.");
  ImageFileError file_error("File read error.");
  ImageNotEnoughMemory memory("Not enough memory.");
  // Base pointers let one loop check the three classes; the kind is what tells these null bitmaps
  // apart.
  const struct { const UndefinedBitmapData* b; int32_t kind; } cases[] = {
      {&undefined, kBitmapUndefined}, {&file_error, kBitmapFileError}, {&memory, kBitmapNotEnoughMemory}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.b->GetKind(), c.kind);
    EXPECT_TRUE(c.b->IsNull());
    EXPECT_TRUE(c.b->IsEmpty());
    EXPECT_EQ(c.b->GetFormat(), 0);
    EXPECT_EQ(c.b->GetNumMipmap(), 0);
    EXPECT_EQ(c.b->GetSurface(3, 4).GetData(), nullptr);
  }
  EXPECT_EQ(file_error.GetText(), "File read error.");
}

TEST(ImageInterface, PlainFlipsMoveRowsAndTexels) {
  ImageSurface s;
  ASSERT_TRUE(s.Allocate(RGBA8_UNORM, 2, 3));
  // Texels are numbered 1 to 6 in row order, with the number in all four bytes. The vertical flip
  // puts 5, 6 in row 0, and the horizontal flip then brings 6 to (0, 0).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) s.WritePixel32(x, y, 0x01010101u * (y * 2 + x + 1));
  s.FlipVertical();
  int32_t r, g, b, a;
  s.ReadPixel(0, 0, &r, &g, &b, &a);
  EXPECT_EQ(r, 5);
  s.ReadPixel(1, 2, &r, &g, &b, &a);
  EXPECT_EQ(r, 2);
  s.FlipHorizontal();
  s.ReadPixel(0, 0, &r, &g, &b, &a);
  EXPECT_EQ(r, 6);
}

// The bytes are one texel or block as stored in memory; c holds the expected red, green, blue and
// alpha.
struct PixelCase {
  PixelFormatId format;
  std::vector<uint8_t> bytes;
  int32_t c[4];
};

TEST(ImageInterface, ReadPixelByFormat) {
  // Components come back unscaled, and absent ones read as 0. For RGB_5_6_5, bytes 3F F8 form
  // 0xF83F: the top five bits are 0x1F, the middle six 0x01 and the low five 0x1F. The half-float
  // and BC1 cases read as zeros.
  const PixelCase cases[] = {
      {RGBA8_UNORM, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {BGRA8_UNORM, {10, 20, 30, 40}, {30, 20, 10, 40}},
      {RGB8_UNORM, {10, 20, 30}, {10, 20, 30, 0}},
      {BGR8_UNORM, {10, 20, 30}, {30, 20, 10, 0}},
      {RGB_5_6_5, {0x3F, 0xF8}, {0x1F, 0x01, 0x1F, 0}},
      {RGB_5_6_5, {0x01, 0xF0}, {0x1E, 0x00, 0x01, 0}},  // red in the high bits
      {A8_UNORM, {99}, {0, 0, 0, 99}},
      {RGBA16_FLOAT, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0}},
      {BC1_UNORM, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0}},
  };
  for (const PixelCase& c : cases) {
    ImageSurface s;
    ASSERT_TRUE(s.Allocate(c.format, 4, 4));
    const int64_t offset = 1 * s.GetPitch() + (IsCompressedFormat(c.format) ? 0 : 2 * s.GetBlockBytes());
    std::memcpy(s.GetData() + offset, c.bytes.data(), c.bytes.size());
    int32_t out[4];
    s.ReadPixel(2, 1, &out[0], &out[1], &out[2], &out[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.c[i]) << c.format << " component " << i;
  }
  ImageSurface s;
  s.Allocate(RGB8_UNORM, 2, 2);
  // The low byte is stored first. With a pitch of 6, texel (1, 1) starts at byte 9.
  s.WritePixel24(1, 1, 0x00332211);
  s.WritePixel32(5, 5, 0xFFFFFFFF);  // outside: ignored
  EXPECT_EQ(Bytes(s, s.GetDataSize()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33}));
}

// One BC1 block per row of blocks: end points a, b and four index bytes.
std::vector<uint8_t> Bc1Block(uint8_t tag) { return {tag, tag, tag, tag, 0x10, 0x20, 0x30, 0x40}; }

TEST(ImageInterface, BC1VerticalFlipReversesBlockRowsAndTexelRows) {
  // The heights give one, three and two block rows. With three, the middle row stays in place but
  // its index bytes must still be reversed.
  for (int height : {4, 12, 8}) {
    SCOPED_TRACE(height);
    ImageSurface s;
    ASSERT_TRUE(s.Allocate(BC1_UNORM, 4, height));
    const int rows = height / 4;
    for (int r = 0; r < rows; ++r) {
      auto block = Bc1Block(static_cast<uint8_t>(r + 1));
      std::memcpy(s.GetData() + r * s.GetPitch(), block.data(), 8);
    }
    s.FlipVertical();
    for (int r = 0; r < rows; ++r) {
      const uint8_t tag = static_cast<uint8_t>(rows - r);
      std::vector<uint8_t> got(s.GetData() + r * 8, s.GetData() + r * 8 + 8);
      EXPECT_EQ(got, (std::vector<uint8_t>{tag, tag, tag, tag, 0x40, 0x30, 0x20, 0x10})) << r;
    }
  }
}

TEST(ImageInterface, BC2AndBC3BlocksFlipTheirAlphaRows) {
  // BC2: four 16-bit alpha rows then colour; BC3: two alpha end points, 4 × 12-bit index rows.
  ImageSurface bc2;
  ASSERT_TRUE(bc2.Allocate(BC2_UNORM, 4, 4));
  const uint8_t bc2_block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::memcpy(bc2.GetData(), bc2_block, 16);
  // The 16-bit alpha rows swap as pairs of bytes, the colour end points 9 to 12 stay, and the four
  // colour index bytes reverse.
  bc2.FlipDXTVertical();
  EXPECT_EQ(Bytes(bc2, 16), (std::vector<uint8_t>{7, 8, 5, 6, 3, 4, 1, 2, 9, 10, 11, 12, 16, 15, 14, 13}));

  ImageSurface bc3;
  ASSERT_TRUE(bc3.Allocate(BC3_UNORM_SRGB, 4, 4));
  // Rows of 12 bits straddle bytes: 0x123 and 0x456 are stored as 23 61 45. Swapping whole bytes
  // would mix rows, so the test packs and unpacks them through a 64-bit value.
  const uint64_t rows[4] = {0x123, 0x456, 0x789, 0xABC};
  uint64_t bits = 0;
  for (int r = 0; r < 4; ++r) bits |= rows[r] << (12 * r);
  uint8_t block[16] = {200, 100};
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
  for (int i = 8; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
  std::memcpy(bc3.GetData(), block, 16);
  bc3.FlipVertical();
  const uint8_t* out = bc3.GetData();
  uint64_t flipped = 0;
  for (int i = 0; i < 6; ++i) flipped |= uint64_t{out[2 + i]} << (8 * i);
  for (int r = 0; r < 4; ++r) EXPECT_EQ((flipped >> (12 * r)) & 0xFFF, rows[3 - r]) << r;
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], 100);
  // The colour index bytes 12 to 15 are reversed, so the first one now holds 15.
  EXPECT_EQ(Bytes(bc3, 16)[12], 15);

  // BC7 blocks are opaque: only the rows of blocks change places.
  ImageSurface bc7;
  ASSERT_TRUE(bc7.Allocate(BC7_UNORM, 4, 8));
  // The two blocks hold 1 to 16 and 17 to 32, so any change inside a block would be visible.
  FillSequence(bc7);
  std::vector<uint8_t> before = Bytes(bc7, 32);
  bc7.FlipVertical();
  std::vector<uint8_t> expected(before.begin() + 16, before.end());
  expected.insert(expected.end(), before.begin(), before.begin() + 16);
  EXPECT_EQ(Bytes(bc7, 32), expected);
}

TEST(ImageInterface, CheckerboardIsStoredBottomRowFirst) {
  const Color a(0xFFFF0000);
  Color b(0xFF0000FF);
  b.alpha = 0.5f;
  Image2D board(4, 4, a, b, 1, 1);
  ASSERT_EQ(board.GetFormat(), RGBA8_UNORM);
  auto texel = [&](int x, int y) {
    int32_t c[4];
    board.GetSurface(0).ReadPixel(x, y, &c[0], &c[1], &c[2], &c[3]);
    return std::vector<int32_t>(c, c + 4);
  };
  // Half alpha is 0.5 x 255 = 127.5, which is cut to 127 rather than rounded up.
  const std::vector<int32_t> ta = {255, 0, 0, 255}, tb = {0, 0, 255, 127};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(texel(x, 0), x % 2 == 0 ? ta : tb) << x;  // pattern row 3
    EXPECT_EQ(texel(x, 3), x % 2 == 0 ? tb : ta) << x;  // pattern row 0
  }
  ImageCubemap cube;
  ASSERT_TRUE(cube.FillCheckerboard(8, 8, 2, a, b, 0, 0));
  int32_t c[4];
  // The surface is 8 rows high, so stored row 7 is pattern row 0. Blue is 255 in colour b and 0 in
  // a, which tells the two apart.
  cube.GetSurface(5, 0).ReadPixel(0, 7, &c[0], &c[1], &c[2], &c[3]);  // cells of 4: pattern (0, 0)
  EXPECT_EQ(c[2], 255);
}

}  // namespace
}  // namespace qel
