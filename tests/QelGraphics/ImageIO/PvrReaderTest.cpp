/*
 * Builds PVR files from a description of their header, loads them and compares the surfaces with
 * the bytes that went in. PvrFile holds the header fields, metadata and data and turns them into a
 * file image, Pattern fills the data with bytes that reveal a wrong offset, and Load runs the
 * reader. Uncompressed surfaces are compared with the stored bytes, PVRTC ones with a direct call
 * of the decoder on the same part of the data. Further tests cover row flipping, the order of
 * levels, faces and slices, and files that give a placeholder or null.
 */
#include "QelGraphics/ImageIO/PvrReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TextureKit/Pvrtc.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "support/BitmapChecks.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using test::ExpectPlaceholder;
using test::SurfaceRows;

// Channel names in the low bytes, their widths in the high bytes, first channel in byte 0.
uint64_t Channels(const char* names, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  // For "rgb." with widths 5, 6, 5, 0 the names give 0x00626772 in the low word, 'r' being 0x72 in
  // byte 0 and the dot a zero byte. The widths give 0x00050605 in the high word.
  uint64_t low = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t name = names[i] == '.' ? 0 : static_cast<uint8_t>(names[i]);
    low |= static_cast<uint64_t>(name) << (8 * i);
  }
  // Each width is widened before the shift, since a uint8_t would be promoted to int, and shifting
  // a 32-bit int by 32 or more is undefined.
  return low | static_cast<uint64_t>(b0) << 32 | static_cast<uint64_t>(b1) << 40 | static_cast<uint64_t>(b2) << 48 |
         static_cast<uint64_t>(b3) << 56;
}
const uint64_t kRGBA8 = Channels("rgba", 8, 8, 8, 8);

// The defaults describe a 4 × 4 RGBA image of one level, which needs 64 bytes of data. Nothing
// here checks data against the sizes, so a test can make a file that is too short on purpose.
struct PvrFile {
  uint64_t pixel_format = kRGBA8;
  uint32_t channel_type = 0;
  uint32_t width = 4, height = 4, depth = 1, faces = 1, mips = 1;
  std::vector<uint8_t> metadata;
  std::vector<uint8_t> data;
  bool swapped = false;

  std::vector<uint8_t> Bytes() const {
    // The order of the words is the file's layout: the 64-bit pixel format goes low word first,
    // height stands before width, and the metadata size comes last. On a little-endian host the
    // first word is stored as the bytes 'P', 'V', 'R', 3.
    const uint32_t words[13] = {0x03525650, 0, static_cast<uint32_t>(pixel_format), static_cast<uint32_t>(pixel_format >> 32),
                                0, channel_type, height, width, depth, 1, faces, mips,
                                static_cast<uint32_t>(metadata.size())};
    std::vector<uint8_t> bytes(52);
    for (int i = 0; i < 13; ++i) {
      // Swapping applies to the 13 header words alone. Metadata and data are appended as they are,
      // so a swapped file still holds its texels in the normal order.
      const uint32_t w = swapped ? __builtin_bswap32(words[i]) : words[i];
      std::memcpy(&bytes[4 * i], &w, 4);
    }
    bytes.insert(bytes.end(), metadata.begin(), metadata.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  }
};

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  // i * 7 repeats every 256 bytes once cut to a byte, so i >> 8 is added to tell those stretches
  // apart: byte 0 is 0 and byte 256 is 1 for seed 0. The seed shifts the whole sequence by 31 a
  // step, which makes faces, slices and levels differ.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed * 31 + (i >> 8));
  return v;
}

// An entry is 12 bytes of head, namely the version word, the key and the payload size, followed by
// the payload. Entries can be joined end to end to form a block.
std::vector<uint8_t> MetadataEntry(uint32_t key, std::vector<uint8_t> data) {
  const uint32_t words[3] = {0x03525650, key, static_cast<uint32_t>(data.size())};
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), words, 12);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// The file bytes are freed on return, so the image has to own the pixels that the tests read
// afterwards.
std::unique_ptr<ImageInterface> Load(const PvrFile& file) {
  const auto bytes = file.Bytes();
  return LoadPVRBitmapFromMemory(bytes.data(), bytes.size());
}


// A pixel format whose high word is zero is a code for a compressed format, such as 0 to 3 for
// PVRTC; otherwise it holds letters and widths. The order of the letters does not change the
// result, so "argb" and "bgra" give the same format as "rgba". In "rrgb" with 4, 5, 6, 5 the
// second r replaces the 4, which leaves 5, 6, 5.
TEST(PvrReader, PixelFormatsByChannelLetters) {
  struct Case {
    const char* name;
    uint64_t pixel_format;
    uint32_t channel_type;
    PixelFormatId expected;
  } cases[] = {
      {"rgba 8", kRGBA8, 0, RGBA8_UNORM},
      {"argb 8", Channels("argb", 8, 8, 8, 8), 0, RGBA8_UNORM},
      {"bgra 8", Channels("bgra", 8, 8, 8, 8), 0, RGBA8_UNORM},
      {"rgb 8 without alpha", Channels("rgb.", 8, 8, 8, 0), 0, UNKNOWN},
      {"rgba 32 float", Channels("rgba", 32, 32, 32, 32), 12, RGBA32_FLOAT},
      {"rgba 32 other type", Channels("rgba", 32, 32, 32, 32), 9, UNKNOWN},
      {"rgba 4", Channels("rgba", 4, 4, 4, 4), 0, BGRA4_UNORM},
      {"rgb 565", Channels("rgb.", 5, 6, 5, 0), 0, RGB_5_6_5},
      {"r named twice keeps the later width", Channels("rrgb", 4, 5, 6, 5), 0, RGB_5_6_5},
      {"rgba 5651", Channels("rgba", 5, 6, 5, 1), 0, UNKNOWN},
      {"l 8 after a skipped name", Channels(".l..", 0, 8, 0, 0), 0, L8},
      {"la 8", Channels("la..", 8, 8, 0, 0), 0, A8L8},
      {"l 8 beside r", Channels("lr..", 8, 8, 0, 0), 0, L8},
      {"l 16", Channels("l...", 16, 0, 0, 0), 0, UNKNOWN},
      {"PVRTC 2 RGB", 0, 0, RGB_PVRTC_2BPPV1_IMG},
      {"PVRTC 2 RGBA", 1, 0, RGBA_PVRTC_2BPPV1_IMG},
      {"PVRTC 4 RGB", 2, 0, RGB_PVRTC_4BPPV1_IMG},
      {"PVRTC 4 RGBA", 3, 0, RGBA_PVRTC_4BPPV1_IMG},
      {"ETC1 code", 6, 0, UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFormatFromPVRPixelFormat(c.pixel_format, c.channel_type), c.expected) << c.name;
}

TEST(PvrReader, UncompressedLevelsAreCopiedAsStored) {
  struct Case {
    const char* name;
    uint64_t pixel_format;
    uint32_t channel_type;
    int bytes_per_texel;
    PixelFormatId expected;
    bool swapped;
  } cases[] = {
      {"rgba 8", kRGBA8, 0, 4, RGBA8_UNORM, false},
      {"argb 8 bytes unchanged", Channels("argb", 8, 8, 8, 8), 0, 4, RGBA8_UNORM, false},
      {"swapped header", kRGBA8, 0, 4, RGBA8_UNORM, true},
      {"rgba 32 float", Channels("rgba", 32, 32, 32, 32), 12, 16, RGBA32_FLOAT, false},
      {"565", Channels("rgb.", 5, 6, 5, 0), 0, 2, RGB_5_6_5, false},
      {"la 8", Channels("la..", 8, 8, 0, 0), 0, 2, A8L8, false},
      {"l 8, odd width", Channels("l...", 8, 0, 0, 0), 0, 1, L8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PvrFile file;
    file.pixel_format = c.pixel_format;
    file.channel_type = c.channel_type;
    // Odd sides show the rounding: level 1 of a 5 × 3 image is 2 × 1, as each side is halved and
    // rounded down.
    file.width = 5;
    file.height = 3;
    file.mips = 2;
    file.swapped = c.swapped;
    // At 4 bytes a texel, level 0 takes 60 bytes and level 1 takes 8. They follow each other with
    // no padding between rows or levels.
    const auto level0 = Pattern(5 * 3 * c.bytes_per_texel, 0), level1 = Pattern(2 * 1 * c.bytes_per_texel, 1);
    file.data = level0;
    file.data.insert(file.data.end(), level1.begin(), level1.end());
    const auto bitmap = Load(file);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetKind(), kBitmapImage2D);
    EXPECT_EQ(bitmap->GetFormat(), c.expected);
    // Nothing is decoded for these formats, so the source format equals the surface format. For
    // PVRTC the two differ.
    EXPECT_EQ(bitmap->GetSourceFormat(), c.expected);
    ASSERT_EQ(bitmap->GetNumMipmap(), 2);
    EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 5 * c.bytes_per_texel), level0);
    EXPECT_EQ(SurfaceRows(bitmap->GetSurface(1), 2 * c.bytes_per_texel), level1);
  }
}

// The cases turn on key 3 and the middle byte of its payload, where 1 asks for the flip and 0 does
// not. Whatever the entries say, the texels start after the full metadata size given in the
// header.
TEST(PvrReader, OrientationMetadataFlipsRowsAndTheWholeBlockIsSkipped) {
  struct Case {
    const char* name;
    std::vector<uint8_t> metadata;
    bool flipped;
    uint32_t depth = 1;
  } cases[] = {
      {"orientation down", MetadataEntry(3, {0, 1, 0}), true},
      {"orientation down on a volume leaves the slices as stored", MetadataEntry(3, {0, 1, 0}), false, 2},
      {"orientation up", MetadataEntry(3, {0, 0, 0}), false},
      {"orientation then another entry", [] {
         auto m = MetadataEntry(3, {0, 1, 0});
         // This second entry adds 12 + 5 = 17 bytes. A reader that skipped just the first entry
         // would take them for texels and fail the row comparison.
         auto more = MetadataEntry(7, {1, 2, 3, 4, 5});
         m.insert(m.end(), more.begin(), more.end());
         return m;
       }(), true},
      {"other key first", MetadataEntry(1, {0, 1, 0}), false},
      {"entry runs past the block", [] {
         auto m = MetadataEntry(3, {0, 1, 0});
         // 13 bytes leave the head and one of the three payload bytes, so the size in the entry
         // reaches past the block and the orientation must not be applied.
         m.resize(13);
         return m;
       }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PvrFile file;
    file.width = 2;
    file.height = 3;
    file.depth = c.depth;
    file.metadata = c.metadata;
    file.data = Pattern(2 * 3 * 4 * c.depth, 5);
    const auto bitmap = Load(file);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetFormat(), RGBA8_UNORM);
    ASSERT_EQ(bitmap->GetKind(), c.depth > 1 ? kBitmapImage3D : kBitmapImage2D);
    for (uint32_t slice = 0; slice < c.depth; ++slice) {
      const ImageSurface& s = bitmap->GetSurface(static_cast<int32_t>(slice), 0);
      for (int k = 0; k < 3; ++k) {
        // With three rows, a flipped image holds file row 0 in surface row 2, and row 1 stays in
        // place.
        const int row = c.flipped ? 2 - k : k;
        // A row is 2 texels of 4 bytes. File row k of a slice follows slice * 3 earlier rows, so
        // slice 1, row 2 starts at byte 5 * 8 = 40.
        EXPECT_EQ(0, std::memcmp(s.GetData() + row * s.GetPitch(), file.data.data() + (slice * 3 + k) * 8, 8))
            << "slice " << slice << ", file row " << k;
      }
    }
  }
}

TEST(PvrReader, CubeFacesAndVolumeSlicesFollowEachOtherWithinALevel) {
  PvrFile cube;
  cube.width = cube.height = 2;
  cube.faces = 6;
  cube.mips = 2;
  for (int l = 0; l < 2; ++l)
    for (int f = 0; f < 6; ++f) {
      // The level is the outer loop and the face the inner one, which is the file's order. A 2 × 2
      // face has 16 bytes and its 1 × 1 level has 4. The seed 10 * l + f is different for every
      // pair, so a surface filled from the wrong place is noticed.
      const auto face = Pattern(l == 0 ? 16 : 4, 10 * l + f);
      cube.data.insert(cube.data.end(), face.begin(), face.end());
    }
  auto bitmap = Load(cube);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImageCubemap);
  for (int l = 0; l < 2; ++l)
    for (int f = 0; f < 6; ++f) EXPECT_EQ(SurfaceRows(bitmap->GetSurface(f, l), l == 0 ? 8 : 4), Pattern(l == 0 ? 16 : 4, 10 * l + f));

  PvrFile volume;
  volume.width = volume.height = 2;
  volume.depth = 4;
  volume.mips = 2;
  // The depth is halved along with the sides, so level 0 has 4 slices and level 1 has 2.
  for (int l = 0; l < 2; ++l)
    for (int s = 0; s < (l == 0 ? 4 : 2); ++s) {
      const auto slice = Pattern(l == 0 ? 16 : 4, 10 * l + s);
      volume.data.insert(volume.data.end(), slice.begin(), slice.end());
    }
  bitmap = Load(volume);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImage3D);
  for (int l = 0; l < 2; ++l)
    for (int s = 0; s < (l == 0 ? 4 : 2); ++s)
      EXPECT_EQ(SurfaceRows(bitmap->GetSurface(s, l), l == 0 ? 8 : 4), Pattern(l == 0 ? 16 : 4, 10 * l + s));
}

// Gives the expected texels by decoding size bytes from offset, as RGBA with 4 bytes a texel. A
// result above 0 counts as success. EXPECT is used because a fatal ASSERT cannot stand in a
// function that returns a value.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& data, size_t offset, size_t size, bool two_bit, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  EXPECT_GT(texkit::DecodePVRTC(data.data() + offset, size, two_bit, w, h, out.data()), 0);
  return out;
}

TEST(PvrReader, PvrtcIsDecodedPerFaceAndSlice) {
  // A 64 × 64 4 bpp RGBA cube map of one level reads 6 × 2048 bytes.
  PvrFile cube;
  cube.pixel_format = 3;
  cube.width = cube.height = 64;
  cube.faces = 6;
  cube.data = Pattern(6 * 2048, 3);
  auto bitmap = Load(cube);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImageCubemap);
  EXPECT_EQ(bitmap->GetFormat(), RGBA8_UNORM);
  EXPECT_EQ(bitmap->GetSourceFormat(), RGBA_PVRTC_4BPPV1_IMG);
  for (int f = 0; f < 6; ++f)
    EXPECT_EQ(SurfaceRows(bitmap->GetSurface(f, 0), 256), Decoded(cube.data, f * 2048, 2048, false, 64, 64)) << f;

  // An 8 × 8 2 bpp image reads 32 bytes for its level; one byte fewer is a short file.
  PvrFile small;
  small.pixel_format = 0;
  small.width = small.height = 8;
  // 8 × 8 texels at 2 bits would be 16 bytes, but PVRTC needs at least 2 × 2 blocks of 8 bytes,
  // which makes 32.
  small.data = Pattern(32, 4);
  bitmap = Load(small);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetSourceFormat(), RGB_PVRTC_2BPPV1_IMG);
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 32), Decoded(small.data, 0, 32, true, 8, 8));
  small.data.pop_back();
  bitmap = Load(small);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetKind(), kBitmapFileError);

  // Every slice of a PVRTC volume has its own data and is decoded from it.
  PvrFile volume;
  volume.pixel_format = 2;
  volume.width = volume.height = 8;
  volume.depth = 3;
  // At 4 bits a texel an 8 × 8 slice takes 32 bytes, so slice s is decoded from byte s * 32.
  volume.data = Pattern(3 * 32, 6);
  bitmap = Load(volume);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImage3D);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(SurfaceRows(bitmap->GetSurface(s, 0), 32), Decoded(volume.data, s * 32, 32, false, 8, 8)) << s;
}

// The kind tells the two failures apart: kBitmapUndefined for a header that describes nothing
// usable, kBitmapFileError for data that ends too early.
TEST(PvrReader, FilesItCannotUseGivePlaceholders) {
  struct Case {
    const char* name;
    PvrFile file;
    int32_t kind;
    const char* text;
  };
  // Starts from a file that is valid as it stands, with exactly the 64 bytes its defaults need,
  // and applies the change of one case to it. Cutting the data to 63 bytes is thus enough to make
  // it short.
  auto with = [](auto change) {
    PvrFile f;
    f.data = Pattern(64, 0);
    change(f);
    return f;
  };
  // The large sizes test the arithmetic. 0x10000 × 0x10000 texels of 4 bytes are 2^34 bytes, which
  // is 0 in 32 bits, so a size kept in 32 bits would make the small file look complete.
  const Case cases[] = {
      {"no mip levels", with([](PvrFile& f) { f.mips = 0; }), kBitmapUndefined, ""},
      {"unsupported format", with([](PvrFile& f) { f.pixel_format = Channels("rgb.", 8, 8, 8, 0); }), kBitmapUndefined, ""},
      {"PVRTC of width 12", with([](PvrFile& f) { f.pixel_format = 2; f.width = 12; f.height = 8; f.data = Pattern(96, 0); }),
       kBitmapUndefined, "Unknown PVRTC compressed format."},
      {"cube map with depth", with([](PvrFile& f) { f.faces = 6; f.depth = 2; }), kBitmapUndefined, ""},
      {"zero width", with([](PvrFile& f) { f.width = 0; }), kBitmapUndefined, ""},
      {"data cut short", with([](PvrFile& f) { f.data.resize(63); }), kBitmapFileError, "File read error."},
      {"second level missing", with([](PvrFile& f) { f.mips = 2; }), kBitmapFileError, "File read error."},
      {"rows beyond any surface", with([](PvrFile& f) { f.width = f.height = 0x7FFFFFFF; }), kBitmapUndefined, ""},
      {"large image, small file", with([](PvrFile& f) { f.width = f.height = 0x10000; }), kBitmapFileError, "File read error."},
      {"huge volume, small file", with([](PvrFile& f) { f.depth = 0x7FFFFFFF; }), kBitmapFileError, "File read error."},
      {"metadata past the end", with([](PvrFile& f) { f.metadata = MetadataEntry(3, std::vector<uint8_t>(0x100, 1)); f.data.clear(); }),
       kBitmapFileError, "File read error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPlaceholder(Load(c.file), c.kind, c.text);
  }
}

TEST(PvrReader, LevelsBeyondTheChainAreNotRead) {
  PvrFile file;
  file.mips = 40;  // a 4 × 4 image has 3 levels; the file holds only those
  file.data = Pattern(64 + 16 + 4, 0);
  const auto bitmap = Load(file);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetNumMipmap(), 3);
  // Level 2 is one texel, the last 4 bytes of the file.
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(2), 4), std::vector<uint8_t>(file.data.end() - 4, file.data.end()));
}

// Null is for data without the version word, be it too short to hold one or different in its
// fourth byte. Once the word matches, the reader answers with a placeholder even if nothing
// follows.
TEST(PvrReader, ForeignAndTruncatedFiles) {
  const uint8_t not_pvr[] = {'P', 'V', 'R', 2, 0, 0, 0, 0};
  EXPECT_EQ(LoadPVRBitmapFromMemory(not_pvr, sizeof not_pvr), nullptr);
  EXPECT_EQ(LoadPVRBitmapFromMemory(not_pvr, 3), nullptr);
  // Just the version word: the rest of the header keeps its defaults, whose format is unsupported.
  const uint8_t version_only[] = {'P', 'V', 'R', 3};
  const auto bitmap = LoadPVRBitmapFromMemory(version_only, sizeof version_only);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetKind(), kBitmapUndefined);

  // Every prefix of a valid file is either refused or read without touching bytes it lacks.
  PvrFile file;
  file.width = file.height = 8;
  file.mips = 4;
  file.metadata = MetadataEntry(3, {0, 1, 0});
  // The levels have 64, 16, 4 and 1 texels, for sides 8, 4, 2 and 1, at 4 bytes each.
  file.data = Pattern(4 * (64 + 16 + 4 + 1), 9);
  const auto bytes = file.Bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    // The prefix is copied into a vector of its own length, so a read past n leaves the vector's
    // contents instead of quietly finding the rest of the file.
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    const auto b = LoadPVRBitmapFromMemory(prefix.data(), prefix.size());
    if (b) {
      EXPECT_GE(b->GetKind(), kBitmapUndefined) << n;
    }
  }
}

TEST(PvrReader, PvrtcSidesNearTwoToThe31AreRefusedBeforeAnySizeIsComputed) {
  // Eight words: the header's remaining fields keep their defaults (one level, one face).
  struct Case {
    uint32_t side;
    int32_t kind;
  };
  const Case cases[] = {
      {0x7FFFFFFF, kBitmapUndefined},  // not a power of two: the decoder has no order for it
      {0x40000000, kBitmapFileError},  // decodable, but far larger than the file
  };
  for (const Case& c : cases) {
    const uint32_t words[8] = {0x03525650, 0, 3, 0, 0, 0, c.side, c.side};  // PVRTC 4 bits per texel, RGBA
    const auto bitmap = LoadPVRBitmapFromMemory(words, sizeof words);
    ASSERT_NE(bitmap, nullptr) << c.side;
    // The kind shows which check answered: the side is judged first, and the file's length matters
    // only for a side that the decoder can handle.
    EXPECT_EQ(bitmap->GetKind(), c.kind) << c.side;
  }
}

TEST(PvrReader, ReadsFilesThroughTheFileManager) {
  test::ScratchDir dir;
  PvrFile file;
  file.data = Pattern(64, 2);
  const auto bitmap = LoadPVRBitmapFromFile(dir.WriteFile("t.pvr", file.Bytes()));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(SurfaceRows(bitmap->GetSurface(0), 16), file.data);
  // A missing file gives null, unlike a file that opens but is cut short.
  EXPECT_EQ(LoadPVRBitmapFromFile(dir.Path("missing.pvr")), nullptr);
  // The load chain offers the file to this reader, whatever its name.
  const auto chained = LoadBitmapFromFile(dir.WriteFile("t.bin", file.Bytes()), 1);
  ASSERT_NE(chained, nullptr);
  // The second argument of LoadBitmapFromFile comes back as the image's load option.
  EXPECT_EQ(chained->GetLoadOption(), 1);
  EXPECT_EQ(SurfaceRows(chained->GetSurface(0), 16), file.data);
}

}  // namespace
}  // namespace qel
