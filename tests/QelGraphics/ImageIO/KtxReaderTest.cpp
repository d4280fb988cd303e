/*
 * Holds the KTX reader to files that are assembled in memory. A test fills in a KtxFile, which
 * serialises itself into header, key/value data and levels; Load passes the bytes to the reader,
 * and the surfaces are compared with the data that went in, or with what the texkit decoders make
 * of the same blocks where the reader unpacks them. The tests tell three outcomes apart: null when
 * the header is not acceptable as KTX, a placeholder with a kind and text when the file is KTX but
 * unusable, and otherwise a bitmap.
 */
#include "QelGraphics/ImageIO/KtxReader.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TextureKit/Pvrtc.h"
#include "TextureKit/BlockDecode.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "support/BitmapChecks.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using test::ExpectPlaceholder;
using test::SurfaceRows;

using Bytes = std::vector<uint8_t>;

// Repeatable bytes that depend on position and seed, so swapped faces, levels or rows show up as
// mismatches. i * 13 alone would repeat after 256 bytes; adding i >> 8 makes the next 256 differ.
Bytes Pattern(size_t n, int seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed * 29 + (i >> 8));
  return v;
}

// The list holds copies of its parts, so a caller may append to a buffer by assigning the result
// back to one of the inputs.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The defaults describe a 4 × 4 RGBA8 image with one level, which needs 64 bytes of level data.
// The counts in the header are independent of the levels vector, so a test can announce levels,
// faces or sizes that the file does not hold.
struct KtxFile {
  bool swapped = false;
  uint32_t type = GL_UNSIGNED_BYTE, type_size = 1, format = GL_RGBA, internal = GL_RGBA8, base = GL_RGBA;
  uint32_t width = 4, height = 4, depth = 0, array = 0, faces = 1, mips = 1;
  Bytes key_values;
  std::vector<Bytes> levels;         // each level's data, all faces, written as given
  std::vector<uint32_t> image_sizes;  // when given, the imageSize words; else the level's size (per face for cube maps)

  // Writes what the fields say without checking that they agree. The identifier takes 12 bytes and
  // the 13 header words 52, so key/value data starts at offset 64. Each level follows as its
  // imageSize word, its data and zeros up to a multiple of four.
  Bytes Serialize() const {
    static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes out(id, id + 12);
    auto word = [&](uint32_t w) {
      // Only words are swapped here, that is the header and the imageSize values. Level data goes
      // out as given, so a test of the opposite byte order must reverse its components itself.
      if (swapped) w = __builtin_bswap32(w);
      out.insert(out.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
    };
    word(0x04030201);
    for (uint32_t w : {type, type_size, format, internal, base, width, height, depth, array, faces, mips,
                       static_cast<uint32_t>(key_values.size())})
      word(w);
    out.insert(out.end(), key_values.begin(), key_values.end());
    for (size_t l = 0; l < levels.size(); ++l) {
      // For a cube map imageSize covers one face: six 2 × 2 RGBA8 faces are 96 bytes of data, but
      // the word says 16. Other files state the whole level, all slices included.
      word(l < image_sizes.size() ? image_sizes[l] : static_cast<uint32_t>(levels[l].size() / (faces == 6 ? 6 : 1)));
      out.insert(out.end(), levels[l].begin(), levels[l].end());
      while (out.size() % 4) out.push_back(0);
    }
    return out;
  }
};

// The serialised bytes are gone when this returns, so the later surface checks also rely on the
// bitmap keeping pixels of its own.
std::unique_ptr<ImageInterface> Load(const KtxFile& file) {
  const Bytes bytes = file.Serialize();
  return LoadKTXBitmapFromMemory(bytes.data(), bytes.size());
}


// Rows of row_bytes each, padded to pitch in the file.
Bytes PaddedRows(const Bytes& rows, size_t row_bytes, size_t pitch) {
  // The filler is 0xEE rather than zero, so padding that is mistaken for texels is easy to spot.
  // The pitch must be at least row_bytes; a row of 15 bytes with pitch 16 gets one filler byte.
  Bytes out;
  for (size_t r = 0; r < rows.size() / row_bytes; ++r) {
    out.insert(out.end(), rows.begin() + r * row_bytes, rows.begin() + (r + 1) * row_bytes);
    out.resize(out.size() + pitch - row_bytes, 0xEE);
  }
  return out;
}

TEST(KtxReader, OpenGLFormatsToFormatIds) {
  // For unsized internal formats the pixel type decides the width, as GL_RGBA gives 8-bit or
  // half-float ids. Compressed formats are given with type and format 0: ETC2 with a pixel type is
  // UNKNOWN, whereas PVRTC is recognised regardless of both.
  struct Case {
    const char* name;
    uint32_t type, format, internal;
    PixelFormatId expected;
  } cases[] = {
      {"RGBA8", GL_UNSIGNED_BYTE, GL_RGBA, GL_RGBA8, RGBA8_UNORM},
      {"unsized RGBA", GL_UNSIGNED_BYTE, GL_RGBA, GL_RGBA, RGBA8_UNORM},
      {"unsized RGBA half", GL_HALF_FLOAT, GL_RGBA, GL_RGBA, RGBA16_TYPELESS},
      {"unsized RGB", GL_UNSIGNED_BYTE, GL_RGB, GL_RGB, RGB8_UNORM},
      {"unsized RGB half", GL_HALF_FLOAT, GL_RGB, GL_RGB, RGB16_FLOAT},
      {"unsized RG", GL_UNSIGNED_BYTE, GL_RG, GL_RG, RG8_UNORM},
      {"unsized RG half", GL_HALF_FLOAT, GL_RG, GL_RG, RG16_FLOAT},
      {"luminance alpha", GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, RG8_UNORM},
      {"luminance 16 alpha 16", GL_UNSIGNED_SHORT, GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16, RG16_UNORM},
      {"alpha", GL_UNSIGNED_BYTE, GL_ALPHA, GL_ALPHA, R8_UNORM},
      {"alpha 16", GL_UNSIGNED_SHORT, GL_ALPHA, GL_ALPHA16, R16_UNORM},
      {"luminance", GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_LUMINANCE, R8_UNORM},
      {"luminance 16 with alpha format", GL_UNSIGNED_SHORT, GL_ALPHA, GL_LUMINANCE16, R16_UNORM},
      {"intensity 8", GL_UNSIGNED_BYTE, GL_INTENSITY, GL_INTENSITY8, R8_UNORM},
      {"intensity 16", GL_UNSIGNED_SHORT, GL_INTENSITY, GL_INTENSITY16, R16_UNORM},
      {"BGRA sRGB", GL_UNSIGNED_BYTE, GL_BGRA, GL_SRGB8_ALPHA8, RGBA8_UNORM_SRGB},
      {"BGRA", GL_UNSIGNED_BYTE, GL_BGRA, GL_RGBA8, BGRA8_UNORM},
      {"RGBA32F takes the first id", GL_FLOAT, GL_RGBA, GL_RGBA32F, RGBA32_TYPELESS},
      {"RGB32F", GL_FLOAT, GL_RGB, GL_RGB32F, RGB32_TYPELESS},
      {"R16 signed", GL_SHORT, GL_RED, GL_R16_SNORM, R16_SNORM},
      {"DXT5", 0, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, BC3_UNORM},
      {"BPTC", 0, 0, GL_COMPRESSED_RGBA_BPTC_UNORM, BC7_UNORM},
      {"RGTC2 signed", 0, 0, GL_COMPRESSED_SIGNED_RG_RGTC2, BC5_SNORM},
      {"ETC1", 0, 0, GL_ETC1_RGB8_OES, ETC1_RGB8_OES},
      {"ETC2 sRGB", 0, 0, GL_COMPRESSED_SRGB8_ETC2, SRGB8_ETC2},
      {"EAC RG11 signed", 0, 0, GL_COMPRESSED_SIGNED_RG11_EAC, SIGNED_RG11_EAC},
      {"ETC2 with a pixel type", GL_UNSIGNED_BYTE, 0, GL_COMPRESSED_RGB8_ETC2, UNKNOWN},
      {"PVRTC whatever the format", GL_UNSIGNED_BYTE, GL_RGBA, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, RGBA_PVRTC_2BPPV1_IMG},
      {"PVRTC 4 RGB", 0, 0, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, RGB_PVRTC_4BPPV1_IMG},
      {"unknown", GL_UNSIGNED_BYTE, GL_RGBA, 0x1234, UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFormatFromKTXFormat(c.type, c.format, c.internal), c.expected) << c.name;
}

TEST(KtxReader, UncompressedRowsArePaddedToFourBytesInTheFile) {
  struct Case {
    const char* name;
    uint32_t type, format, internal;
    PixelFormatId expected;
    size_t texel_bytes;
    // Most rows use three texel rows; the 1D case overrides this with 0, which the reader must
    // treat as one row.
    uint32_t height = 3;
  } cases[] = {
      {"RGBA8", GL_UNSIGNED_BYTE, GL_RGBA, GL_RGBA8, RGBA8_UNORM, 4},
      {"RGB8 width 5: 15 of 16 bytes", GL_UNSIGNED_BYTE, GL_RGB, GL_RGB8, RGB8_UNORM, 3},
      {"R8", GL_UNSIGNED_BYTE, GL_RED, GL_R8, R8_UNORM, 1},
      {"RGB32F of odd width", GL_FLOAT, GL_RGB, GL_RGB32F, RGB32_TYPELESS, 12},
      {"RG16", GL_UNSIGNED_SHORT, GL_RG, GL_RG16, RG16_UNORM, 4},
      {"RGB8 1D: height 0 is one row", GL_UNSIGNED_BYTE, GL_RGB, GL_RGB8, RGB8_UNORM, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KtxFile file;
    file.type = c.type;
    file.format = c.format;
    file.internal = c.internal;
    // An odd width leaves rows that are not multiples of four bytes: RGB8 has 15, padded to 16,
    // and R8 has 5, padded to 8.
    file.width = 5;
    file.height = c.height;
    file.mips = 2;
    // Level 1 is 5 / 2 = 2 texels wide and one row high, whether level 0 has three rows or one.
    const size_t row0 = 5 * c.texel_bytes, row1 = 2 * c.texel_bytes;
    const size_t rows0 = c.height == 0 ? 1 : c.height;
    const Bytes level0 = Pattern(row0 * rows0, 0), level1 = Pattern(row1 * 1, 1);
    // Adding 3 and clearing the two low bits rounds up to a multiple of four: 15 becomes 18, then
    // 16, while 20 stays 20.
    file.levels = {PaddedRows(level0, row0, (row0 + 3) & ~size_t{3}), PaddedRows(level1, row1, (row1 + 3) & ~size_t{3})};
    const auto bitmap = Load(file);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetKind(), kBitmapImage2D);
    EXPECT_EQ(bitmap->GetFormat(), c.expected);
    // Nothing is unpacked for these formats, so the source format and the bitmap's format are the
    // same.
    EXPECT_EQ(bitmap->GetSourceFormat(), c.expected);
    ASSERT_EQ(bitmap->GetNumMipmap(), 2);
    EXPECT_EQ(bitmap->GetHeight(), static_cast<int32_t>(rows0));
    EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), static_cast<int64_t>(row0)), level0);
    EXPECT_EQ(SurfaceRows(bitmap->GetSurface(1), static_cast<int64_t>(row1)), level1);
  }
}

TEST(KtxReader, OppositeByteOrderReadsLikeTheMachinesOrder) {
  struct Case {
    const char* name;
    uint32_t type, type_size, internal;
    size_t texel_bytes;
  } cases[] = {
      {"half floats", GL_HALF_FLOAT, 2, GL_RGBA16F, 8},
      {"floats", GL_FLOAT, 4, GL_RGBA32F, 16},
      {"bytes", GL_UNSIGNED_BYTE, 1, GL_RGBA8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KtxFile native;
    native.type = c.type;
    native.type_size = c.type_size;
    native.internal = c.internal;
    native.width = native.height = 2;
    native.mips = 2;
    // Twenty bytes of key/value data must be skipped to reach the levels. In the swapped file the
    // length itself needs swapping first: read as it stands, 20 would be 0x14000000.
    native.key_values = Pattern(20, 3);
    native.levels = {Pattern(4 * c.texel_bytes, 1), Pattern(c.texel_bytes, 2)};
    KtxFile swapped = native;
    swapped.swapped = true;
    // Reverses the bytes inside each component, in groups of type_size: pairs for half floats,
    // fours for floats, and no change for single bytes.
    for (Bytes& level : swapped.levels)
      for (size_t i = 0; i + c.type_size <= level.size(); i += c.type_size)
        std::reverse(level.begin() + static_cast<ptrdiff_t>(i), level.begin() + static_cast<ptrdiff_t>(i + c.type_size));
    const auto a = Load(native), b = Load(swapped);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->GetNumMipmap(), 2);
    ASSERT_EQ(b->GetNumMipmap(), 2);
    EXPECT_EQ(a->GetFormat(), b->GetFormat());
    for (int l = 0; l < 2; ++l) {
      // Both bitmaps are held against the original bytes, not just against each other, so an error
      // common to both still shows. Reading whole pitches also requires that the rows carry no
      // padding.
      EXPECT_EQ(SurfaceRows(a->GetSurface(l), a->GetSurface(l).GetPitch()), native.levels[l]);
      EXPECT_EQ(SurfaceRows(b->GetSurface(l), b->GetSurface(l).GetPitch()), native.levels[l]);
    }
  }
}

TEST(KtxReader, CubeFacesFollowEachOtherAndCompressedDataStaysAsStored) {
  KtxFile cube;
  cube.width = cube.height = 2;
  cube.faces = 6;
  Bytes faces;
  // Each face is 2 * 2 * 4 = 16 bytes with its own seed, so a face read from the wrong offset
  // cannot match.
  for (int f = 0; f < 6; ++f) faces = Concat({faces, Pattern(16, f)});
  cube.levels = {faces};
  auto bitmap = Load(cube);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImageCubemap);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(SurfaceRows(bitmap->GetSurface(f, 0), 8), Pattern(16, f)) << f;

  KtxFile dxt5;
  dxt5.type = 0;
  dxt5.format = 0;
  dxt5.internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  dxt5.width = 8;
  dxt5.height = 4;
  dxt5.mips = 2;
  // BC3 uses 16 bytes per 4 × 4 block. Level 0 is 8 × 4, two blocks or 32 bytes; level 1 is 4 × 2,
  // which still takes one whole block.
  dxt5.levels = {Pattern(32, 1), Pattern(16, 2)};
  bitmap = Load(dxt5);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetFormat(), BC3_UNORM);
  // For block data the row length is that of a row of blocks, and both levels have just one such
  // row.
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 32, 1), dxt5.levels[0]);
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(1), 16, 1), dxt5.levels[1]);

  KtxFile volume;
  volume.width = volume.height = 2;
  volume.depth = 3;
  volume.mips = 2;
  // Depth shrinks with the other dimensions: level 0 has three slices of 16 bytes, level 1 a
  // single 1 × 1 slice of 4 bytes.
  volume.levels = {Pattern(3 * 16, 4), Pattern(4, 5)};
  bitmap = Load(volume);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImage3D);
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(SurfaceRows(bitmap->GetSurface(s, 0), 8), Bytes(volume.levels[0].begin() + s * 16, volume.levels[0].begin() + s * 16 + 16));
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0, 1), 4), volume.levels[1]);
}

TEST(KtxReader, ZeroLevelsMeanOneUnlessCompressed) {
  KtxFile rgba;
  // In KTX a level count of 0 asks the loader to generate the mipmaps. The reader gives just the
  // stored level for plain formats and a placeholder for compressed ones.
  rgba.mips = 0;
  rgba.levels = {Pattern(64, 1)};
  auto bitmap = Load(rgba);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetNumMipmap(), 1);
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 16), rgba.levels[0]);

  KtxFile bc1;
  bc1.type = bc1.format = 0;
  bc1.internal = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  bc1.mips = 0;
  bc1.levels = {Pattern(8, 1)};
  bitmap = Load(bc1);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetKind(), kBitmapUndefined);
}

// Random ETC-family blocks for a w × h level.
Bytes RandomBlocks(texkit::Format format, uint32_t w, uint32_t h, unsigned seed) {
  // The fixed seed makes the result repeatable: the same arguments give the same blocks, so a test
  // can build its expected data again instead of keeping it.
  std::mt19937 random(seed);
  Bytes data(static_cast<size_t>(texkit::CompressedSize(format, w, h)));
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

Bytes Unpacked(texkit::Format format, texkit::Layout layout, const Bytes& data, uint32_t w, uint32_t h, size_t texel_bytes) {
  Bytes out(w * h * texel_bytes);
  // Rows are decoded without padding, w * texel_bytes apart. A decoder failure is recorded but
  // does not stop the test; the buffer is returned either way.
  EXPECT_TRUE(texkit::DecodeSurface(format, data.data(), data.size(), w, h, out.data(), w * texel_bytes, layout));
  return out;
}

TEST(KtxReader, EtcAndEacAreUnpackedToPlainFormats) {
  struct Case {
    const char* name;
    uint32_t internal;
    texkit::Format decoder;
    // The layout says how the decoder writes texels for the comparison. The sRGB cases use the
    // same decoders as the linear ones and differ only in the format ids expected.
    texkit::Layout layout;
    PixelFormatId source, unpacked;
    size_t texel_bytes;
  } cases[] = {
      {"ETC1", GL_ETC1_RGB8_OES, texkit::Format::ETC1_RGB8, texkit::Layout::RGB8, ETC1_RGB8_OES, RGB8_UNORM, 3},
      {"ETC2 RGB", GL_COMPRESSED_RGB8_ETC2, texkit::Format::ETC2_RGB8, texkit::Layout::RGB8, RGB8_ETC2, RGB8_UNORM, 3},
      {"ETC2 sRGB", GL_COMPRESSED_SRGB8_ETC2, texkit::Format::ETC2_RGB8, texkit::Layout::RGB8, SRGB8_ETC2, SRGB8, 3},
      {"ETC2 RGBA", GL_COMPRESSED_RGBA8_ETC2_EAC, texkit::Format::ETC2_RGBA8, texkit::Layout::RGBA8, RGBA8_ETC2_EAC,
       RGBA8_UNORM, 4},
      {"ETC2 punch-through sRGB", GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, texkit::Format::ETC2_RGB8A1,
       texkit::Layout::RGBA8, SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, RGBA8_UNORM_SRGB, 4},
      {"R11", GL_COMPRESSED_R11_EAC, texkit::Format::EAC_R11_UNORM, texkit::Layout::R16, R11_EAC, R16_UNORM, 2},
      {"signed R11", GL_COMPRESSED_SIGNED_R11_EAC, texkit::Format::EAC_R11_SNORM, texkit::Layout::R16S, SIGNED_R11_EAC,
       R16_SNORM, 2},
      {"RG11", GL_COMPRESSED_RG11_EAC, texkit::Format::EAC_RG11_UNORM, texkit::Layout::RG16, RG11_EAC, RG16_UNORM, 4},
      {"signed RG11", GL_COMPRESSED_SIGNED_RG11_EAC, texkit::Format::EAC_RG11_SNORM, texkit::Layout::RG16S,
       SIGNED_RG11_EAC, RG16_SNORM, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KtxFile file;
    file.type = file.format = 0;
    file.internal = c.internal;
    file.width = 6;
    file.height = 5;
    file.mips = 3;
    // The sizes are not multiples of the 4 × 4 block, so partial blocks must be cropped. 6 × 5
    // takes 2 × 2 blocks, while 3 × 2 and 1 × 1 take one block each.
    file.levels = {RandomBlocks(c.decoder, 6, 5, 1), RandomBlocks(c.decoder, 3, 2, 2), RandomBlocks(c.decoder, 1, 1, 3)};
    const auto bitmap = Load(file);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetKind(), kBitmapImage2D);
    EXPECT_EQ(bitmap->GetFormat(), c.unpacked);
    // The bitmap keeps the id of the stored format beside the one it was unpacked to.
    EXPECT_EQ(bitmap->GetSourceFormat(), c.source);
    ASSERT_EQ(bitmap->GetNumMipmap(), 3);
    const uint32_t sizes[3][2] = {{6, 5}, {3, 2}, {1, 1}};
    for (int l = 0; l < 3; ++l)
      EXPECT_EQ(SurfaceRows(bitmap->GetSurface(l), sizes[l][0] * c.texel_bytes),
                Unpacked(c.decoder, c.layout, file.levels[l], sizes[l][0], sizes[l][1], c.texel_bytes))
          << "level " << l;
  }
}

TEST(KtxReader, EveryFaceAndSliceOfCompressedDataIsUnpacked) {
  // ETC2 cube map and volume: each face or slice has its own blocks.
  for (bool cube : {true, false}) {
    SCOPED_TRACE(cube ? "cube" : "volume");
    KtxFile file;
    file.type = file.format = 0;
    file.internal = GL_COMPRESSED_RGB8_ETC2;
    file.width = file.height = 8;
    const int elements = cube ? 6 : 3;
    if (cube) file.faces = 6; else file.depth = 3;
    Bytes level;
    // Each element gets its own seed and 32 bytes: 8 × 8 texels are four blocks of 8 bytes.
    // Decoding the first element repeatedly, or advancing by the wrong amount, therefore gives
    // other texels than expected.
    for (int e = 0; e < elements; ++e) level = Concat({level, RandomBlocks(texkit::Format::ETC2_RGB8, 8, 8, 10 + e)});
    file.levels = {level};
    const auto bitmap = Load(file);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetKind(), cube ? kBitmapImageCubemap : kBitmapImage3D);
    for (int e = 0; e < elements; ++e)
      EXPECT_EQ(SurfaceRows(bitmap->GetSurface(e, 0), 24),
                Unpacked(texkit::Format::ETC2_RGB8, texkit::Layout::RGB8, RandomBlocks(texkit::Format::ETC2_RGB8, 8, 8, 10 + e), 8, 8, 3))
          << e;
  }

  // PVRTC: a 4 bpp RGBA cube map and a 2 bpp volume, decoded face by face and slice by slice.
  struct Case {
    const char* name;
    uint32_t internal;
    bool two_bit, cube;
    PixelFormatId source;
  } cases[] = {
      {"PVRTC 4 RGBA cube", GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, false, true, RGBA_PVRTC_4BPPV1_IMG},
      {"PVRTC 2 RGB volume", GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, true, false, RGB_PVRTC_2BPPV1_IMG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KtxFile file;
    file.type = file.format = 0;
    file.internal = c.internal;
    file.width = file.height = 16;
    const int elements = c.cube ? 6 : 2;
    if (c.cube) file.faces = 6; else file.depth = 2;
    // The bytes of one face or slice. At 16 × 16 that is 128 bytes for 4 bits per texel and 64 for
    // 2 bits.
    const size_t share = static_cast<size_t>(texkit::GetPVRTCDataSize(c.two_bit, 16, 16));
    file.levels = {Pattern(share * elements, 7)};
    const auto bitmap = Load(file);
    ASSERT_NE(bitmap, nullptr);
    // PVRTC is unpacked to four channels in both cases, even where the source format has no alpha.
    EXPECT_EQ(bitmap->GetFormat(), RGBA8_UNORM);
    EXPECT_EQ(bitmap->GetSourceFormat(), c.source);
    for (int e = 0; e < elements; ++e) {
      Bytes expected(16 * 16 * 4);
      // The expected texels come from decoding each share on its own, as PVRTC blends neighbouring
      // blocks and must not reach into the next face or slice.
      texkit::DecodePVRTC(file.levels[0].data() + e * share, share, c.two_bit, 16, 16, expected.data());
      EXPECT_EQ(SurfaceRows(bitmap->GetSurface(e, 0), 64), expected) << e;
    }
  }
}

TEST(KtxReader, FilesItCannotUseGivePlaceholders) {
  struct Case {
    const char* name;
    KtxFile file;
    int32_t kind;
    const char* text;
  };
  // Starts each case from a valid 4 × 4 file with its 64 bytes of data and applies one change, so
  // the failure can be put down to that change.
  auto with = [](auto change) {
    KtxFile f;
    f.levels = {Pattern(64, 0)};
    change(f);
    return f;
  };
  // Data that runs out gives kBitmapFileError; a header that contradicts itself or asks for
  // something unsupported gives kBitmapUndefined. The large image needs 0x8000 * 0x8000 * 4 bytes,
  // which is 2^32 and would wrap to 0 in 32 bits, so sizes must be computed wider and compared
  // with the bytes present.
  const Case cases[] = {
      {"no format id", with([](KtxFile& f) { f.internal = 0x1234; }), kBitmapUndefined, ""},
      {"second level larger than the first", with([](KtxFile& f) {
         f.mips = 2;
         // Level 1 needs 16 bytes, but 68 are announced and present. That is more than the 64 of
         // level 0, so the sizes are refused although the file is long enough.
         f.levels.push_back(Pattern(68, 1));
       }), kBitmapUndefined, "Invalid mipmap size."},
      {"imageSize smaller than the level", with([](KtxFile& f) { f.image_sizes = {60}; }), kBitmapUndefined,
       "Invalid mipmap size."},
      {"level data cut short", with([](KtxFile& f) { f.image_sizes = {68}; }), kBitmapFileError, "File read error."},
      {"second level missing", with([](KtxFile& f) { f.mips = 2; }), kBitmapFileError, "File read error."},
      {"huge imageSize", with([](KtxFile& f) { f.image_sizes = {0xFFFFFFF0}; }), kBitmapFileError, "File read error."},
      {"large image, small file", with([](KtxFile& f) { f.width = f.height = 0x8000; }), kBitmapFileError, "File read error."},
      {"deep volume, small file", with([](KtxFile& f) { f.depth = 0x7FFFFFFF; }), kBitmapFileError, "File read error."},
      {"cube map with depth", with([](KtxFile& f) { f.faces = 6; f.depth = 2; }), kBitmapUndefined, ""},
      {"zero width", with([](KtxFile& f) { f.width = 0; }), kBitmapUndefined, ""},
      {"PVRTC of width 24", with([](KtxFile& f) {
         f.internal = GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG;
         f.width = 24;
         f.height = 8;
         // 24 × 8 texels at 4 bits are exactly 96 bytes, so the data is not too short; the width,
         // which is no power of two, is what rules the file out.
         f.levels = {Pattern(96, 0)};
       }), kBitmapUndefined, "Unknown PVRTC compressed format."},
      {"ETC data shorter than its level", with([](KtxFile& f) {
         f.type = f.format = 0;
         f.internal = GL_COMPRESSED_RGB8_ETC2;
         f.width = 8;
         f.height = 8;
         f.levels = {Pattern(32, 0)};
         // Four blocks need 32 bytes and the file holds them, but the size word says 24. Reading
         // succeeds and the failure comes from unpacking, hence the different text.
         f.image_sizes = {24};
       }), kBitmapUndefined, "_ktxUnpackETC has failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPlaceholder(Load(c.file), c.kind, c.text);
  }
}

TEST(KtxReader, LevelsBeyondTheChainAndArrayElementsAreNotRead) {
  KtxFile file;
  file.mips = 30;  // a 4 × 4 image has 3 levels; the file holds only those
  file.array = 2;  // each level holds two elements; the first is read
  // Each level holds two elements: 2 * 64, 2 * 16 and 2 * 4 bytes.
  file.levels = {Pattern(128, 0), Pattern(32, 1), Pattern(8, 2)};
  const auto bitmap = Load(file);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetNumMipmap(), 3);
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 16), Bytes(file.levels[0].begin(), file.levels[0].begin() + 64));
  // Reaching this level correctly requires stepping over both elements of the earlier levels,
  // although only the first of each is kept.
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(2), 4), Bytes(file.levels[2].begin(), file.levels[2].begin() + 4));
}

TEST(KtxReader, ForeignAndTruncatedFiles) {
  KtxFile file;
  file.width = file.height = 8;
  file.mips = 4;
  file.key_values = Pattern(12, 1);
  file.levels = {Pattern(256, 0), Pattern(64, 1), Pattern(16, 2), Pattern(4, 3)};
  const Bytes good = file.Serialize();

  Bytes wrong_id = good;
  // Byte 5 is the first version digit in the identifier, so one changed digit makes the file
  // foreign.
  wrong_id[5] = '2';
  EXPECT_EQ(LoadKTXBitmapFromMemory(wrong_id.data(), wrong_id.size()), nullptr);
  Bytes wrong_order = good;
  // The first byte of the byte-order word. 0x04030202 matches neither order, so the reader cannot
  // tell how to read the rest.
  wrong_order[12] = 0x02;
  EXPECT_EQ(LoadKTXBitmapFromMemory(wrong_order.data(), wrong_order.size()), nullptr);
  KtxFile long_key_values = file;
  long_key_values.key_values.clear();
  Bytes kv = long_key_values.Serialize();
  // Offset 60 is the last header word, the length of the key/value data. It now claims 65535 bytes
  // in a file of 420, which gives null, not a placeholder.
  kv[60] = 0xFF;
  kv[61] = 0xFF;
  EXPECT_EQ(LoadKTXBitmapFromMemory(kv.data(), kv.size()), nullptr);

  // Every prefix: too short for a header gives null, a cut level a placeholder.
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    const auto b = LoadKTXBitmapFromMemory(prefix.data(), prefix.size());
    // 64 header bytes and 12 of key/value data must be present before a placeholder is given. At
    // exactly 76 bytes the first size word is already missing, and that counts as a read error.
    if (n < 64 + 12) {
      EXPECT_EQ(b, nullptr) << n;
    } else {
      ASSERT_NE(b, nullptr) << n;
      // Complete leading levels do not save a cut file: with only the last byte gone, the result
      // is still a placeholder and not a shorter mipmap chain.
      EXPECT_EQ(b->GetKind(), kBitmapFileError) << n;
    }
  }
}

TEST(KtxReader, ReadsFilesThroughTheFileManager) {
  test::ScratchDir dir;
  KtxFile file;
  file.levels = {Pattern(64, 4)};
  const auto bitmap = LoadKTXBitmapFromFile(dir.WriteFile("t.ktx", file.Serialize()));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 16), file.levels[0]);
  // A file that cannot be opened gives null, the same answer as foreign data.
  EXPECT_EQ(LoadKTXBitmapFromFile(dir.Path("missing.ktx")), nullptr);
  // The load chain offers the file to this reader, whatever its name.
  const auto chained = LoadBitmapFromFile(dir.WriteFile("t.bin", file.Serialize()), 1);
  ASSERT_NE(chained, nullptr);
  // The option passed to the chain must end up on the bitmap; the direct loader above takes none.
  EXPECT_EQ(chained->GetLoadOption(), 1);
  EXPECT_EQ(SurfaceRows(chained->GetSurface(0), 16), file.levels[0]);
}

}  // namespace
}  // namespace qel
