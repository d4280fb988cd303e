/*
 * Builds DDS files in memory from a description and patterned texels, loads them and compares
 * format, layout and bytes with what the description promises. The layout and mutation tests share
 * one table of layouts, and the same pattern functions write the file data and later check the
 * surfaces. Three outcomes are told apart: a bitmap with pixels, a placeholder whose kind names
 * the failure and whose IsNull is true, and a null pointer.
 */
#include "QelGraphics/ImageIO/DdsReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using test::DdsDescription;
using test::DdsDX10Format;
using test::DdsFourCC;
using test::DdsFourCCFormat;
using test::MakeDds;

// The cube-map bit 0x200 together with the six face bits 0x400 to 0x8000, so the header claims a
// complete cube.
constexpr uint32_t kCubeCaps = 0xFE00;
// Set in the header flags to make a file a volume. FileData tests the same bit to choose the order
// of the surfaces, so a case must set it before its data is built.
constexpr uint32_t kDepthFlag = 0x800000;

// Makes a byte depend on its surface as well as its place, so swapped faces or levels show up.
// Byte 0 of level 0 is 0x5A in element 0 and 53 ^ 0x5A = 0x6F in element 1. The i >> 8 term shifts
// the sequence every 256 bytes, where i * 7 alone would repeat.
uint8_t Pattern(int element, int level, int64_t i) {
  return static_cast<uint8_t>((element * 53 + level * 101 + i * 7 + (i >> 8) * 3) ^ 0x5A);
}

// Rows and row bytes of one level of a format with square blocks of `block` texels.
struct LevelShape {
  int64_t row_bytes, rows;
};

// Halves each side per level down to 1, then rounds up to whole blocks. A 10 by 6 image in 4 by 4
// blocks of 8 bytes has (10 + 3) / 4 = 3 blocks in a row, 24 bytes, and (6 + 3) / 4 = 2 rows. The
// level must stay below 32, since a longer shift of a 32-bit value is undefined.
LevelShape Shape(uint32_t width, uint32_t height, int level, int block, int block_bytes) {
  const int64_t w = std::max<int64_t>(width >> level, 1), h = std::max<int64_t>(height >> level, 1);
  return {(w + block - 1) / block * block_bytes, (h + block - 1) / block};
}

// The byte index starts at 0 for each surface, so the expected content can be recomputed from
// element and level alone, without knowing the offset in the file.
std::vector<uint8_t> SurfaceBytes(int element, int level, LevelShape s) {
  std::vector<uint8_t> bytes(s.row_bytes * s.rows);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = Pattern(element, level, static_cast<int64_t>(i));
  return bytes;
}

using test::Append;

// Surfaces in the order files store them: element by element with every level, or, for a
// volume, level by level with every slice.
std::vector<uint8_t> FileData(const DdsDescription& d, int file_elements, int block, int block_bytes) {
  std::vector<uint8_t> data;
  // A mip count of 0 still means one level in the file.
  const int levels = d.mips == 0 ? 1 : static_cast<int>(d.mips);
  // For a volume the slice number takes the element's place and file_elements is ignored. The
  // depth halves with each level too: depth 4 with 4 levels gives 4, 2, 1 and 1 slices.
  if (d.flags & kDepthFlag) {
    for (int l = 0; l < levels; ++l)
      for (int s = 0; s < std::max<int>(d.depth >> l, 1); ++s)
        Append(data, SurfaceBytes(s, l, Shape(d.width, d.height, l, block, block_bytes)));
  } else {
    // Elements are array layers or single cube faces, so a cube array of 4 needs 24 here.
    for (int e = 0; e < file_elements; ++e)
      for (int l = 0; l < levels; ++l) Append(data, SurfaceBytes(e, l, Shape(d.width, d.height, l, block, block_bytes)));
  }
  return data;
}

// Compares row by row because the surface's pitch may be larger than the file's row, and leaves
// the padding unchecked. The ASSERT macros only leave this helper, so the calling test goes on
// with its next surface.
void ExpectSurfaceHolds(const ImageSurface& surface, int element, int level, LevelShape shape) {
  ASSERT_NE(surface.GetData(), nullptr) << element << "/" << level;
  ASSERT_GE(surface.GetPitch(), shape.row_bytes);
  const std::vector<uint8_t> expected = SurfaceBytes(element, level, shape);
  for (int64_t r = 0; r < shape.rows; ++r) {
    ASSERT_EQ(0, std::memcmp(surface.GetData() + r * surface.GetPitch(), expected.data() + r * shape.row_bytes,
                             shape.row_bytes))
        << "element " << element << " level " << level << " row " << r;
  }
}

// Leaves the pixel format at the description's defaults, which the layout cases expect to load as
// RGBA8 with 4 bytes per texel.
DdsDescription Legacy(uint32_t width, uint32_t height, uint32_t mips) {
  DdsDescription d;
  d.width = width;
  d.height = height;
  d.mips = mips;
  return d;
}

DdsDescription WithSize(DdsDescription d, uint32_t width, uint32_t height, uint32_t mips) {
  d.width = width;
  d.height = height;
  d.mips = mips;
  return d;
}

// Pairs a file description with the bitmap it must become. What the file stores and what the
// bitmap shows are kept apart, because a header may declare more levels than its size allows.
struct LayoutCase {
  const char* name;
  DdsDescription d;
  int file_elements;  // elements the file stores (non-volumes)
  int block, block_bytes;
  int32_t kind;
  PixelFormatId format;
  int levels;
  // For a volume this is the number of slices at level 0, and later levels are derived from it.
  int elements;  // per level 0 in the bitmap
};

std::vector<LayoutCase> LayoutCases() {
  std::vector<LayoutCase> cases;
  cases.push_back({"2D RGBA8 chain", Legacy(16, 8, 5), 1, 1, 4, kBitmapImage2D, RGBA8_UNORM, 5, 1});
  // Sides that are no multiple of 4 need partly used blocks: 3 by 2 blocks, 48 bytes in all.
  cases.push_back({"DXT1 mip count 0", WithSize(DdsFourCCFormat(DdsFourCC('D', 'X', 'T', '1')), 10, 6, 0), 1, 4, 8,
                   kBitmapImage2D, BC1_UNORM, 1, 1});
  cases.push_back({"DXT5 256 without mips", WithSize(DdsFourCCFormat(DdsFourCC('D', 'X', 'T', '5')), 256, 256, 0), 1,
                   4, 16, kBitmapImage2D, BC3_UNORM, 1, 1});
  {
    DdsDescription d = WithSize(DdsDX10Format(98), 8, 8, 4);
    d.array_size = 3;
    cases.push_back({"BC7 array", d, 3, 4, 16, kBitmapImage2DArray, BC7_UNORM, 4, 3});
  }
  {
    DdsDescription d = Legacy(64, 64, 7);
    d.caps2 = kCubeCaps;
    cases.push_back({"legacy cube", d, 6, 1, 4, kBitmapImageCubemap, RGBA8_UNORM, 7, 6});
  }
  {
    // The array size counts cubes, while the file and the bitmap count faces: 4 * 6 = 24.
    DdsDescription d = WithSize(DdsDX10Format(71), 16, 16, 2);
    d.array_size = 4;
    d.misc = 4;
    d.caps2 = kCubeCaps;
    cases.push_back({"BC1 cube array", d, 24, 4, 8, kBitmapImageCubemapArray, BC1_UNORM, 2, 24});
  }
  {
    // The misc flag is set but the cube caps are not, and the result is still a plain array of 3.
    // With the caps set as well, as in the cases before and after, the same flag goes with a cube.
    DdsDescription d = WithSize(DdsDX10Format(28), 4, 4, 1);
    d.array_size = 3;
    d.misc = 4;
    cases.push_back({"array whose misc flag says cube", d, 3, 1, 4, kBitmapImage2DArray, RGBA8_UNORM, 1, 3});
  }
  {
    // An array size of 1 with cube caps must give a plain cube map, not an array holding one cube.
    DdsDescription d = WithSize(DdsDX10Format(72), 8, 8, 1);
    d.caps2 = kCubeCaps;
    d.array_size = 1;
    d.misc = 4;
    cases.push_back({"DX10 single cube", d, 6, 4, 8, kBitmapImageCubemap, BC1_UNORM_SRGB, 1, 6});
  }
  {
    DdsDescription d = Legacy(8, 8, 4);
    d.flags |= kDepthFlag;
    d.depth = 4;
    cases.push_back({"volume", d, 0, 1, 4, kBitmapImage3D, RGBA8_UNORM, 4, 4});
  }
  {
    DdsDescription d = WithSize(DdsDX10Format(2), 4, 4, 3);
    d.flags |= kDepthFlag;
    d.depth = 2;
    d.dimension = 4;
    cases.push_back({"DX10 float volume", d, 0, 1, 16, kBitmapImage3D, RGBA32_FLOAT, 3, 2});
  }
  // The file really holds 20 levels, the surplus ones as single texels, but a side of 16 halves
  // only through 16, 8, 4, 2 and 1. The reader must stop at 5.
  cases.push_back({"more mips than the chain", Legacy(16, 16, 20), 1, 1, 4, kBitmapImage2D, RGBA8_UNORM, 5, 1});
  {
    // Each face stores six levels of one 16-byte block, yet only three exist for a 4 by 4 image.
    // The reader must step over the surplus ones: face 1 begins at byte 96 of the data, not at 48.
    DdsDescription d = WithSize(DdsFourCCFormat(DdsFourCC('D', 'X', 'T', '5')), 4, 4, 6);
    d.caps2 = kCubeCaps;
    cases.push_back({"cube with more mips than the chain", d, 6, 4, 16, kBitmapImageCubemap, BC3_UNORM, 3, 6});
  }
  cases.push_back({"DXGI 87 is BGRA", WithSize(DdsDX10Format(87), 5, 3, 2), 1, 1, 4, kBitmapImage2D, BGRA8_UNORM, 2, 1});
  cases.push_back({"DXGI 88 is BGRX", WithSize(DdsDX10Format(88), 5, 3, 2), 1, 1, 4, kBitmapImage2D, BGR8X8_UNORM, 2, 1});
  {
    // Five texels of 3 bytes make rows of 15 with no padding in the file, so a reader that assumed
    // aligned rows would drift from the second row on.
    DdsDescription d = Legacy(5, 3, 3);
    d.bit_count = 24;
    d.masks[0] = 0xFF0000;
    d.masks[1] = 0xFF00;
    d.masks[2] = 0xFF;
    d.masks[3] = 0;
    cases.push_back({"BGR8 rows of 15 bytes", d, 1, 1, 3, kBitmapImage2D, BGR8_UNORM, 3, 1});
  }
  {
    // The largest array size that loads; 2049 is among the refused cases.
    DdsDescription d = WithSize(DdsDX10Format(28), 1, 1, 1);
    d.array_size = 2048;
    cases.push_back({"largest array", d, 2048, 1, 4, kBitmapImage2DArray, RGBA8_UNORM, 1, 2048});
  }
  return cases;
}

TEST(DdsReader, LayoutsLoadWithTheirBytes) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = MakeDds(c.d, FileData(c.d, c.file_elements, c.block, c.block_bytes));
    // FileData and the checks below derive their bytes from the same Shape arguments, so an error
    // in block or block_bytes of a case would show as a wrong size or as differing rows.
    std::unique_ptr<ImageInterface> bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetKind(), c.kind);
    EXPECT_EQ(bitmap->GetFormat(), c.format);
    EXPECT_EQ(bitmap->GetSourceFormat(), c.format);
    ASSERT_EQ(bitmap->GetNumMipmap(), c.levels);
    EXPECT_EQ(bitmap->GetWidth(), static_cast<int32_t>(c.d.width));
    const bool volume = c.kind == kBitmapImage3D;
    for (int l = 0; l < c.levels; ++l) {
      // Only volumes lose slices from level to level; layers and faces keep their number.
      const int elements = volume ? std::max(c.elements >> l, 1) : c.elements;
      for (int e = 0; e < elements; ++e)
        ExpectSurfaceHolds(bitmap->GetSurface(e, l), e, l, Shape(c.d.width, c.d.height, l, c.block, c.block_bytes));
    }
    // The cast is sound only for these kinds, which the assertion on GetKind has settled by now. A
    // single cube map is left out.
    if (c.kind == kBitmapImage2DArray || c.kind == kBitmapImageCubemapArray || volume) {
      EXPECT_EQ(static_cast<const ImageLayered&>(*bitmap).GetElementCount(0), c.elements);
      if (volume) {
        EXPECT_EQ(bitmap->GetDepth(), static_cast<int32_t>(c.d.depth));
      }
    }
  }
}

TEST(DdsReader, CubeFaceOneStartsAfterTheWholeChainOfFaceZero) {
  DdsDescription d = Legacy(64, 64, 7);
  d.caps2 = kCubeCaps;
  // One face with all its levels takes 4 * (4096 + 1024 + 256 + 64 + 16 + 4 + 1) = 21844 bytes. A
  // reader that took the file level by level would look for face 1 at byte 16384 and find zeros.
  std::vector<uint8_t> data(6 * 21844, 0);
  data[21844] = 0xC3;  // first byte of face 1, level 0
  const std::vector<uint8_t> file = MakeDds(d, data);
  auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetSurface(1, 0).GetData()[0], 0xC3);
  EXPECT_EQ(bitmap->GetSurface(0, 0).GetData()[0], 0);
}

TEST(DdsReader, RowsArePaddedToTheSurfacePitch) {
  // RGB32_FLOAT rows of width 3 are 36 bytes in the file and 40 in the surface.
  DdsDescription d = WithSize(DdsDX10Format(6), 3, 2, 1);
  const std::vector<uint8_t> file = MakeDds(d, SurfaceBytes(0, 0, {36, 2}));
  auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetFormat(), RGB32_FLOAT);
  // Row 1 starts at byte 36 in the file but at byte 40 in the surface, so copying the level as one
  // piece would misplace every row after the first.
  EXPECT_EQ(bitmap->GetSurface(0).GetPitch(), 40);
  ExpectSurfaceHolds(bitmap->GetSurface(0), 0, 0, {36, 2});
}

// The low nibble is luminance and the high nibble alpha, written out as two bytes in that order.
// 0xF3 gives 3 * 255 / 16 = 47 and 15 * 255 / 16 = 239, so a full nibble ends at 239 and not at
// 255.
TEST(DdsReader, A4L4ExpandsToA8L8) {
  DdsDescription d = Legacy(3, 2, 2);
  d.pixel_flags = 0x20000;
  d.bit_count = 8;
  d.masks[0] = 0x0F;
  d.masks[1] = d.masks[2] = 0;
  d.masks[3] = 0xF0;
  // Level 0 rows of 3 bytes, level 1 one byte.
  const std::vector<uint8_t> texels = {0xF3, 0x00, 0x0F, 0x10, 0xFF, 0x8A, 0x51};
  const std::vector<uint8_t> file = MakeDds(d, texels);
  auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetFormat(), A8L8);
  EXPECT_EQ(bitmap->GetSourceFormat(), A4L4);
  auto v = [](int nibble) { return static_cast<uint8_t>(nibble * 255 / 16); };
  const ImageSurface& level0 = bitmap->GetSurface(0);
  const std::vector<uint8_t> row0(level0.GetData(), level0.GetData() + 6);
  EXPECT_EQ(row0, (std::vector<uint8_t>{47, 239, 0, 0, 239, 0}));
  // Three texels of two bytes each, taken from the pitch onward because padding may follow the
  // first row.
  const std::vector<uint8_t> row1(level0.GetData() + level0.GetPitch(), level0.GetData() + level0.GetPitch() + 6);
  EXPECT_EQ(row1, (std::vector<uint8_t>{v(0), v(1), v(15), v(15), v(0xA), v(8)}));
  const uint8_t* level1 = bitmap->GetSurface(1).GetData();
  EXPECT_EQ(level1[0], v(1));
  EXPECT_EQ(level1[1], v(5));
}

// The masks stand in the order red, green, blue, alpha. The code is either four packed characters
// or a plain number such as 113.
struct LegacyCase {
  uint32_t flags, bits, masks[4], code;
  PixelFormatId format;
};

TEST(DdsReader, LegacyPixelFormats) {
  const uint32_t rgb = 0x40, lum = 0x20000, alpha = 0x2, code = 0x4, bump = 0x80000;
  // The table pins exact matches as well as refusals. A 32-bit RGB format without an alpha mask
  // still counts as the one with alpha, but 24 bits with an alpha mask are unknown. DXT2 shares
  // BC2 with DXT3, and DXT4 shares BC3 with DXT5. The same masks may give different formats under
  // different flags, as V16U16 and RG16_UINT show.
  const LegacyCase cases[] = {
      {rgb, 16, {0xF800, 0x07E0, 0x001F, 0}, 0, RGB_5_6_5},
      {rgb, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0, BGRA4_UNORM},
      {rgb, 16, {0x0F00, 0x00F0, 0x000F, 0}, 0, BGRA4_UNORM},
      {rgb, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0, UNKNOWN},
      {rgb, 24, {0xFF, 0xFF00, 0xFF0000, 0}, 0, RGB8_UNORM},
      {rgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0, BGR8_UNORM},
      {rgb, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, RGBA8_UNORM},
      {rgb, 32, {0xFF, 0xFF00, 0xFF0000, 0}, 0, RGBA8_UNORM},
      {rgb, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, BGRA8_UNORM},
      {rgb, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0, BGRA8_UNORM},
      {rgb, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 0, R10G10B10A2_UINT},
      {rgb, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0, A2R10G10B10},
      {rgb, 32, {0xFFFF, 0xFFFF0000, 0, 0}, 0, RG16_UINT},
      {rgb, 32, {0xFFFFFFFF, 0, 0, 0}, 0, R32_FLOAT},
      {rgb, 24, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, UNKNOWN},
      {rgb | code, 8, {0, 0, 0, 0}, DdsFourCC('D', 'X', 'T', '1'), UNKNOWN},  // RGB decides first
      {lum, 8, {0x0F, 0, 0, 0xF0}, 0, A4L4},
      {lum, 8, {0xFF, 0, 0, 0}, 0, L8},
      {lum, 16, {0xFFFF, 0, 0, 0}, 0, L16},
      {lum, 16, {0x00FF, 0, 0, 0xFF00}, 0, A8L8},
      {lum | 0x1, 16, {0x00FF, 0, 0, 0xFF00}, 0, A8L8},
      {lum, 16, {0xFF, 0, 0, 0}, 0, UNKNOWN},
      {alpha, 8, {1, 2, 3, 4}, 0, A8_UNORM},
      {alpha, 16, {0, 0, 0, 0xFFFF}, 0, UNKNOWN},
      {code, 0, {}, DdsFourCC('D', 'X', 'T', '1'), BC1_UNORM},
      {code, 0, {}, DdsFourCC('D', 'X', 'T', '2'), BC2_UNORM},
      {code, 0, {}, DdsFourCC('D', 'X', 'T', '3'), BC2_UNORM},
      {code, 0, {}, DdsFourCC('D', 'X', 'T', '4'), BC3_UNORM},
      {code, 0, {}, DdsFourCC('D', 'X', 'T', '5'), BC3_UNORM},
      {code, 0, {}, DdsFourCC('B', 'C', '4', 'U'), BC4_UNORM},
      {code, 0, {}, DdsFourCC('B', 'C', '4', 'S'), BC4_SNORM},
      {code, 0, {}, DdsFourCC('A', 'T', 'I', '2'), BC5_UNORM},
      {code, 0, {}, DdsFourCC('B', 'C', '5', 'S'), BC5_SNORM},
      {code, 0, {}, 36, RGBA16_UINT},
      {code, 0, {}, 110, Q16W16V16U16},
      {code, 0, {}, 111, R16_FLOAT},
      {code, 0, {}, 112, RG16_FLOAT},
      {code, 0, {}, 113, RGBA16_FLOAT},
      {code, 0, {}, 114, R32_FLOAT},
      {code, 0, {}, 115, R32G32_FLOAT},
      {code, 0, {}, 116, RGBA32_FLOAT},
      {code, 0, {}, 117, CxV8U8},
      {code, 0, {}, DdsFourCC('A', 'T', 'I', '1'), UNKNOWN},
      {code, 0, {}, DdsFourCC('B', 'C', '5', 'U'), UNKNOWN},
      {code, 0, {}, DdsFourCC('R', 'G', 'B', 'G'), UNKNOWN},
      {code, 0, {}, DdsFourCC('Y', 'U', 'Y', '2'), UNKNOWN},
      {bump, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, Q8W8V8U8},
      {bump, 16, {0xFF, 0xFF00, 0, 0}, 0, V8U8},
      {bump, 32, {0xFFFF, 0xFFFF0000, 0, 0}, 0, V16U16},
      {bump, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 0, UNKNOWN},
      {0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, UNKNOWN},
  };
  for (const LegacyCase& c : cases) {
    DdsDescription d = Legacy(4, 4, 1);
    d.pixel_flags = c.flags;
    d.bit_count = c.bits;
    std::copy(c.masks, c.masks + 4, d.masks);
    d.fourcc = c.code;
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags << " bits " << std::dec << c.bits
                                    << " code 0x" << std::hex << c.code << " masks " << c.masks[0] << ","
                                    << c.masks[1] << "," << c.masks[2] << "," << c.masks[3]);
    // 256 bytes hold a 4 by 4 image at 16 bytes per texel, the largest format in the table, so no
    // row can fail for lack of data.
    const std::vector<uint8_t> file = MakeDds(d, std::vector<uint8_t>(256, 0x11));
    // The pixel-format block starts 72 bytes into the header, which itself follows the 4-byte
    // magic.
    EXPECT_EQ(GetFormatFromDDSPixelFormat(file.data() + 76), c.format);
    auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
    ASSERT_NE(bitmap, nullptr);
    // An unknown format yields a placeholder object rather than null, so callers can tell it from
    // a file that is no DDS at all.
    if (c.format == UNKNOWN) {
      EXPECT_EQ(bitmap->GetKind(), kBitmapUndefined);
    } else {
      EXPECT_EQ(bitmap->GetKind(), kBitmapImage2D);
      EXPECT_EQ(bitmap->GetSourceFormat(), c.format);
      EXPECT_EQ(bitmap->GetFormat(), c.format == A4L4 ? A8L8 : c.format);
    }
  }
}

TEST(DdsReader, DXGIFormats) {
  struct Row { std::vector<uint32_t> dxgi; PixelFormatId format; };
  const Row rows[] = {
      {{1, 3}, RGBA32_UINT}, {{2}, RGBA32_FLOAT}, {{4}, RGBA32_SINT}, {{5, 7}, RGB32_UINT}, {{6}, RGB32_FLOAT},
      {{8}, RGB32_SINT}, {{9, 11, 12}, RGBA16_UINT}, {{10}, RGBA16_FLOAT}, {{13, 14}, RGBA16_SINT},
      {{15, 17}, R32G32_UINT}, {{16}, R32G32_FLOAT}, {{18}, R32G32_SINT}, {{23, 24, 25}, R10G10B10A2_UINT},
      {{26}, R11G11B10_FLOAT}, {{27, 28, 30}, RGBA8_UNORM}, {{29}, RGBA8_UNORM_SRGB}, {{31}, RGBA8_SNORM},
      {{67}, RGB9E5}, {{70, 71}, BC1_UNORM}, {{72}, BC1_UNORM_SRGB}, {{73, 74}, BC2_UNORM},
      {{75}, BC2_UNORM_SRGB}, {{76, 77}, BC3_UNORM}, {{78}, BC3_UNORM_SRGB}, {{79, 80}, BC4_UNORM},
      {{81}, BC4_SNORM}, {{82, 83}, BC5_UNORM}, {{84}, BC5_SNORM}, {{87}, BGRA8_UNORM}, {{88}, BGR8X8_UNORM},
      {{91}, BGRA8_UNORM_SRGB}, {{94, 95}, BC6H_UF16}, {{96}, BC6H_SF16}, {{97, 98}, BC7_UNORM},
      {{99}, BC7_UNORM_SRGB},
  };
  // Everything starts as UNKNOWN and only the listed numbers are overwritten, so the loop also
  // proves that each number below 300 missing from the table is refused. Adding a format to the
  // reader means adding it here.
  std::vector<PixelFormatId> expected(300, UNKNOWN);
  for (const Row& r : rows)
    for (uint32_t v : r.dxgi) expected[v] = r.format;
  for (uint32_t v = 0; v < expected.size(); ++v) EXPECT_EQ(GetFormatFromDXGIFormat(v), expected[v]) << v;
  EXPECT_EQ(GetFormatFromDXGIFormat(0xFFFFFFFF), UNKNOWN);

  // The same refusal seen through a whole file: an unmapped number must give a placeholder, not
  // null.
  for (uint32_t dxgi : {0u, 61u, 85u, 90u, 92u, 93u, 115u}) {
    const std::vector<uint8_t> file = MakeDds(DdsDX10Format(dxgi), std::vector<uint8_t>(64, 0));
    auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
    ASSERT_NE(bitmap, nullptr) << dxgi;
    EXPECT_EQ(bitmap->GetKind(), kBitmapUndefined) << dxgi;
  }
}

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> file;
  int32_t kind;  // -1: null
};

// Each case damages one aspect of an otherwise loadable description where it can, so the expected
// result belongs to that aspect. Broken headers give null, a layout that isn't supported gives
// kBitmapUndefined, and sizes the data cannot cover give kBitmapFileError.
std::vector<RefusedCase> RefusedCases() {
  std::vector<RefusedCase> cases;
  const DdsDescription rgba = Legacy(4, 4, 1);
  const std::vector<uint8_t> texels(64, 0x22);
  {
    std::vector<uint8_t> f = MakeDds(rgba, texels);
    // One byte less than the 4-byte magic and the 124-byte header need.
    f.resize(127);
    cases.push_back({"127 bytes", f, -1});
  }
  {
    DdsDescription d = rgba;
    d.header_size = 120;
    cases.push_back({"header size 120", MakeDds(d, texels), -1});
  }
  {
    DdsDescription d = rgba;
    d.pixel_format_size = 24;
    cases.push_back({"pixel-format size 24", MakeDds(d, texels), -1});
  }
  {
    std::vector<uint8_t> f = MakeDds(rgba, texels);
    f[0] = 'X';
    cases.push_back({"wrong magic", f, -1});
  }
  {
    std::vector<uint8_t> f = MakeDds(DdsDX10Format(28), {});
    // The extra DX10 header takes 20 bytes after the first 128, so 148 are needed and only 12 of
    // the 20 remain.
    f.resize(140);
    cases.push_back({"DX10 in 140 bytes", f, -1});
  }
  {
    DdsDescription d = DdsDX10Format(28);
    d.width = d.height = 1;
    d.array_size = 2049;
    // The data for all 2049 layers is present, so only the count can be the reason for the
    // refusal.
    cases.push_back({"array size 2049", MakeDds(d, std::vector<uint8_t>(2049 * 4, 0)), -1});
  }
  {
    DdsDescription d = DdsDX10Format(28);
    d.flags |= kDepthFlag;
    d.depth = 2;
    d.dimension = 4;
    d.array_size = 2;
    cases.push_back({"volume array", MakeDds(d, std::vector<uint8_t>(512, 0)), kBitmapUndefined});
  }
  // A 4 by 4 image at 4 bytes per texel needs 64 bytes.
  cases.push_back({"one byte short", MakeDds(rgba, std::vector<uint8_t>(63, 0)), kBitmapFileError});
  {
    DdsDescription d = rgba;
    d.caps2 = kCubeCaps;
    cases.push_back({"cube of five faces", MakeDds(d, std::vector<uint8_t>(5 * 64, 0)), kBitmapFileError});
  }
  // Zero sides, sides that turn negative as signed 32-bit numbers, and 65536 by 65536, whose
  // product of 2^32 wraps to 0 in 32 bits. A size computed too narrowly could seem to fit the 64
  // bytes present.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}, {0xFFFFFFFF, 4}, {4, 0x80000000}, {65536, 65536}}) {
    DdsDescription d = rgba;
    d.width = w;
    d.height = h;
    cases.push_back({"lying size", MakeDds(d, texels), kBitmapFileError});
  }
  {
    // Level 0 of one layer is 2^29 by 2^29 blocks of 16 bytes, 2^62 bytes, and 2048 layers of it
    // overflow even 64 bits. The size check has to stop before such a product wraps.
    DdsDescription d = DdsDX10Format(98);
    d.width = d.height = 0x7FFFFFFF;
    d.array_size = 2048;
    d.mips = 0xFFFFFFFF;
    cases.push_back({"huge BC7 array with endless mips", MakeDds(d, texels), kBitmapFileError});
  }
  {
    // In an array the next layer lies behind all declared levels of the one before, so an endless
    // count cannot be cut to the real chain as it is for a single 2D image.
    DdsDescription d = DdsDX10Format(28);
    d.array_size = 2;
    d.mips = 0xFFFFFFFF;
    cases.push_back({"array with endless mips", MakeDds(d, std::vector<uint8_t>(200, 0)), kBitmapFileError});
  }
  {
    DdsDescription d = rgba;
    d.flags |= kDepthFlag;
    d.depth = 0xFFFFFFFF;
    cases.push_back({"endless volume", MakeDds(d, texels), kBitmapFileError});
  }
  {
    // Slices of 4 bytes times 0x7FFFFFFF come to -4 in signed 32-bit arithmetic, which would pass
    // a plain comparison with the file size.
    DdsDescription d = rgba;
    d.flags |= kDepthFlag;
    d.depth = 0x7FFFFFFF;
    d.width = d.height = 1;
    cases.push_back({"deep volume", MakeDds(d, texels), kBitmapFileError});
  }
  return cases;
}

TEST(DdsReader, TruncatedAndLyingFilesAreRefused) {
  for (const RefusedCase& c : RefusedCases()) {
    SCOPED_TRACE(c.name);
    auto bitmap = LoadDDSBitmapFromMemory(c.file.data(), c.file.size());
    if (c.kind < 0) {
      EXPECT_EQ(bitmap, nullptr);
    } else {
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetKind(), c.kind);
      EXPECT_TRUE(bitmap->IsNull());
    }
  }
  // A 2D image whose header declares endless levels is read as far as its chain goes.
  DdsDescription d = Legacy(4, 4, 0xFFFFFFFF);
  // The count is 3 only while the data is built, giving 64 + 16 + 4 = 84 bytes; FileData would
  // never finish with the declared value. The header then gets the endless count back.
  d.mips = 3;
  std::vector<uint8_t> data = FileData(d, 1, 1, 4);
  d.mips = 0xFFFFFFFF;
  const std::vector<uint8_t> file = MakeDds(d, data);
  auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetNumMipmap(), 3);
  ExpectSurfaceHolds(bitmap->GetSurface(0, 2), 0, 2, {4, 1});
}

TEST(DdsReader, ReadsFilesThroughTheFileManager) {
  test::ScratchDir dir;
  DdsDescription d = WithSize(DdsDX10Format(99), 8, 4, 2);
  // The name ends in .bin, so the content alone has to identify the format. Level 1 is 4 by 2
  // texels and still takes one whole 16-byte block.
  const std::string path = dir.WriteFile("image.bin", MakeDds(d, FileData(d, 1, 4, 16)));
  auto bitmap = LoadDDSBitmapFromFile(path);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetFormat(), BC7_UNORM_SRGB);
  ExpectSurfaceHolds(bitmap->GetSurface(0, 1), 0, 1, {16, 1});
  EXPECT_EQ(LoadDDSBitmapFromFile(dir.Path("missing.dds")), nullptr);
  // The path of a directory must fail like a missing file, with null.
  EXPECT_EQ(LoadDDSBitmapFromFile(dir.Root().string()), nullptr);
}

TEST(DdsReader, RandomMutationsNeverCrash) {
  // Valid files of every layout, mutated in header and data and cut short: each load returns
  // null, a placeholder, or a bitmap no larger than a few times its file.
  std::mt19937 rng(20240611);
  int images = 0, placeholders = 0, nulls = 0;
  for (const LayoutCase& c : LayoutCases()) {
    // Leaves out the 256 by 256 case to keep the many rounds cheap; 64 by 64 is exactly 4096 and
    // stays in.
    if (c.d.width * c.d.height > 4096) continue;
    const std::vector<uint8_t> base = MakeDds(c.d, FileData(c.d, c.file_elements, c.block, c.block_bytes));
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> file = base;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < edits; ++i) {
        // Mostly header words, where a lie changes the layout.
        const size_t limit = (rng() % 4) ? std::min<size_t>(file.size(), 148) : file.size();
        const size_t at = rng() % limit;
        switch (rng() % 3) {
          case 0: file[at] = static_cast<uint8_t>(rng()); break;
          case 1: file[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 2: file[at] = (rng() % 2) ? 0xFF : 0x00; break;
        }
      }
      // One round in five cuts the file to a length between 0 and its full size, so an empty input
      // is possible too.
      if (rng() % 5 == 0) file.resize(rng() % (file.size() + 1));
      auto bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
      if (!bitmap) {
        ++nulls;
      } else if (bitmap->GetKind() >= kBitmapUndefined) {
        ++placeholders;
        EXPECT_TRUE(bitmap->IsNull());
      } else {
        ++images;
        EXPECT_FALSE(bitmap->IsNull());
        // The bitmap may outgrow its file through row padding or through expansion, as when A4L4
        // doubles. The bound catches a header that makes the reader allocate far more than the
        // file could fill.
        EXPECT_LE(bitmap->GetDataSize(), int64_t{4} * static_cast<int64_t>(file.size()));
      }
    }
  }
  // Without these counts the test could pass while every mutation ended in the same outcome.
  EXPECT_GT(images, 0);
  EXPECT_GT(placeholders, 0);
  EXPECT_GT(nulls, 0);
}

}  // namespace
}  // namespace qel
