/*
 * Loads generated BMP, PNG, JPEG, GIF and TIFF files through LoadWICBitmapFromFile and checks the
 * bitmaps that come back. The main test runs a table of cases: it writes a file, loads it,
 * compares the format fields and then, where the case asks for it, compares texels with stb_image
 * or with the file's own rows. Other tests cover the two separate sRGB flags, null results for
 * unreadable files, and the place of this reader at the end of the load chain. Files go into a
 * ScratchDir local to each test, so the tests share no state.
 */
#include "QelGraphics/ImageIO/WicReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/ImageIO/ImageLoader.h"
#include "support/CodecSamples.h"
#include "support/ScratchDir.h"
#include <stb_image.h>


namespace qel {
namespace {

using namespace qel::test;

// Selects which texel comparison the frame test runs after the format checks. With kNone neither
// block runs, so such a case says nothing about the texels; the 2-bit BMP uses it as well as the
// TIFFs.
enum class Check {
  kStb,       // texels against stb_image's decoding of the same file
  kFileRows,  // texels are the rows of a top-down BMP as stored
  kNone,      // only the formats (stb reads no TIFF)
};

struct Case {
  const char* name;
  // Called with the path the file will have, before the returned bytes are written there.
  SampleMaker make;
  PixelFormatId format;
  PixelFormatId source_format;
  Check check;
  // Largest difference accepted in one 8-bit channel of one texel. It is read only under kStb.
  int tolerance;
};

// Builds the table afresh on each call. A negative second argument to BmpOf gives a top-down BMP,
// and the kFileRows cases depend on that: they compare row y of the file with row y of the bitmap
// without flipping.
std::vector<Case> Cases() {
  // The type argument is PNG's own colour type number: 0 grey, 2 RGB, 3 palette, 4 grey with
  // alpha, 6 RGBA.
  auto png = [](uint8_t type, uint8_t depth) { return Sample(PngOf(type, depth)); };
  auto jpeg = [](int components) { return Sample(JpegOf(components)); };
  GifOptions gif;
  gif.transparent = 3;
  // Lossless 8-bit and palette cases must match stb exactly. The 16-bit ones allow 1, since
  // reducing to 8 bits can round differently, and the JPEG ones allow more, since decoders may
  // differ slightly in the inverse transform, chroma upsampling and colour conversion.
  return {
      {"24-bit BMP", Sample(BmpOf(24, 7)), RGBA8_UNORM, BGR8_UNORM, Check::kStb, 0},
      {"32-bit BMP", Sample(BmpOf(32, 7)), RGBA8_UNORM, BGR8_UNORM, Check::kStb, 0},
      {"32-bit BMP with alpha", Sample(BmpOf(32, 7, 3, 124, {0xff0000, 0xff00, 0xff, 0xff000000u})), RGBA8_UNORM,
       BGRA8_UNORM, Check::kStb, 0},
      {"16-bit BMP 5-5-5", Sample(BmpOf(16, -7)), BGR_5_5_5, 0, Check::kFileRows, 0},
      {"16-bit BMP 5-6-5", Sample(BmpOf(16, -6, 3, 40, {0xf800, 0x07e0, 0x001f})), BGR_5_6_5, 0, Check::kFileRows, 0},
      {"1-bit BMP", Sample(BmpOf(1, 7)), RGBA8_UNORM, PALETTE1, Check::kStb, 0},
      {"2-bit BMP", Sample(BmpOf(2, 7)), RGBA8_UNORM, PALETTE2, Check::kNone, 0},
      {"4-bit BMP", Sample(BmpOf(4, -7)), RGBA8_UNORM, PALETTE4, Check::kStb, 0},
      {"8-bit BMP", Sample(BmpOf(8, 7)), RGBA8_UNORM, PALETTE8, Check::kStb, 0},
      {"1-bit grey PNG", png(0, 1), RGBA8_UNORM, R8_UNORM, Check::kStb, 0},
      {"2-bit grey PNG", png(0, 2), R8_UNORM, GRAY2, Check::kStb, 0},
      {"4-bit grey PNG", png(0, 4), R8_UNORM, GRAY4, Check::kStb, 0},
      {"8-bit grey PNG", png(0, 8), R8_UNORM, GRAY8, Check::kStb, 0},
      {"16-bit grey PNG", png(0, 16), R16_UNORM, GRAY16, Check::kStb, 1},
      {"grey and alpha PNG", png(4, 8), RGBA8_UNORM, BGRA8_UNORM, Check::kStb, 0},
      {"16-bit grey and alpha PNG", png(4, 16), RGBA16_UNORM, 0, Check::kStb, 1},
      {"RGB PNG", png(2, 8), RGBA8_UNORM, BGR8_UNORM, Check::kStb, 0},
      {"48-bit RGB PNG", png(2, 16), RGBA16_UNORM, 0, Check::kStb, 1},
      {"RGBA PNG", png(6, 8), RGBA8_UNORM, BGRA8_UNORM, Check::kStb, 0},
      {"64-bit RGBA PNG", png(6, 16), RGBA16_UNORM, 0, Check::kStb, 1},
      {"2-bit palette PNG", png(3, 2), RGBA8_UNORM, PALETTE2, Check::kStb, 0},
      {"8-bit palette PNG", png(3, 8), RGBA8_UNORM, PALETTE8, Check::kStb, 0},
      {"grey JPEG", jpeg(1), R8_UNORM, GRAY8, Check::kStb, 3},
      {"colour JPEG", jpeg(3), RGBA8_UNORM, BGR8_UNORM, Check::kStb, 6},
      {"CMYK JPEG", jpeg(4), RGBA8_UNORM, 0, Check::kStb, 3},
      {"palette GIF", Sample(gif), RGBA8_UNORM, PALETTE8, Check::kStb, 0},
      {"premultiplied TIFF", Sample(TiffOf(PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA)), RGBA8_UNORM,
       BGRA8_UNORM, Check::kNone, 0},
      {"16-bit grey TIFF", Sample(TiffOf(PHOTOMETRIC_MINISBLACK, 16, 1)), R16_UNORM, GRAY16, Check::kNone, 0},
      {"CMYK TIFF", Sample(TiffOf(PHOTOMETRIC_SEPARATED, 8, 4)), RGBA8_UNORM, 0, Check::kNone, 0},
      {"CMYK with alpha TIFF", Sample(TiffOf(PHOTOMETRIC_SEPARATED, 16, 5, EXTRASAMPLE_UNASSALPHA)), RGBA16_UNORM, 0,
       Check::kNone, 0},
  };
}

// A texel of the bitmap as 8-bit RGBA, whatever its format.
std::vector<int> TexelAsRgba8(const ImageSurface& surface, int x, int y) {
  // Rows are found by pitch, which may exceed the width in bytes. Widening y first keeps the
  // product out of 32-bit range limits.
  const uint8_t* row = surface.GetData() + int64_t{y} * surface.GetPitch();
  // Reads the i-th 16-bit value of the row, low byte first.
  auto word = [&](int i) { return row[2 * i] | (row[2 * i + 1] << 8); };
  // Grey is repeated into red, green and blue with alpha 255, the same shape stb gives when asked
  // for four channels. Sixteen-bit values keep their high byte, so 0x12FF becomes 0x12.
  switch (surface.GetFormat()) {
    case RGBA8_UNORM: return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    case R8_UNORM: return {row[x], row[x], row[x], 255};
    case R16_UNORM: return {word(x) >> 8, word(x) >> 8, word(x) >> 8, 255};
    case RGBA16_UNORM: return {word(4 * x) >> 8, word(4 * x + 1) >> 8, word(4 * x + 2) >> 8, word(4 * x + 3) >> 8};
    // The stb comparison indexes four entries, so a kStb case has to use one of the four formats
    // above. The 5-5-5 and 5-6-5 bitmaps are checked by kFileRows instead.
    default: return {};
  }
}

// Runs the whole table in one test. An ASSERT that fails ends the run, leaving later cases
// untried, while a failed EXPECT lets the loop go on; the trace puts the case name into the
// message.
TEST(WicReader, FramesTakeTheFormatAndSourceFormatOfTheirLayout) {
  ScratchDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    std::vector<uint8_t> bytes = c.make(path);
    dir.WriteFile(c.name, bytes);
    std::unique_ptr<Image2D> image = LoadWICBitmapFromFile(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetKind(), kBitmapImage2D);
    EXPECT_EQ(image->GetNumMipmap(), 1);
    EXPECT_EQ(image->GetFormat(), c.format);
    EXPECT_EQ(image->GetSourceFormat(), c.source_format);
    const ImageSurface& surface = image->GetSurface(0);

    if (c.check == Check::kFileRows) {
      // A BMP header stores the offset of its pixel data at byte 10, low byte first. Two of the
      // field's four bytes are enough for the small headers of these samples.
      const uint32_t offset = bytes[10] | (bytes[11] << 8);
      // Both kFileRows formats, 5-5-5 and 5-6-5, take two bytes per texel.
      const int row_bytes = image->GetWidth() * 2;
      // BMP rows are padded to a multiple of four bytes: a width of 5 gives 10 bytes of texels and
      // (10 + 3) / 4 * 4 = 12 stored.
      const int stored = (row_bytes + 3) / 4 * 4;
      // The file advances by the padded row and the surface by its pitch, but only row_bytes are
      // compared, so the padding on either side does not matter.
      for (int y = 0; y < image->GetHeight(); ++y)
        EXPECT_TRUE(std::equal(bytes.begin() + offset + y * stored, bytes.begin() + offset + y * stored + row_bytes,
                               surface.GetData() + int64_t{y} * surface.GetPitch()))
            << "row " << y;
    }
    if (c.check == Check::kStb) {
      int w = 0, h = 0, n = 0;
      // The final 4 asks stb for RGBA whatever the file holds, which lets grey and opaque images
      // be compared channel by channel. The buffer belongs to stb and is released with
      // stbi_image_free after the loop.
      stbi_uc* reference = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
      ASSERT_NE(reference, nullptr);
      // Both sizes must agree before the loop, since w and h then bound the reads from our surface
      // as well as from the reference.
      ASSERT_EQ(image->GetWidth(), w);
      ASSERT_EQ(image->GetHeight(), h);
      // Collects one maximum for the image, so a wrong decode gives a single failure instead of
      // one per texel.
      int worst = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::vector<int> ours = TexelAsRgba8(surface, x, y);
          const stbi_uc* theirs = reference + (size_t(y) * w + x) * 4;
          for (int k = 0; k < 4; ++k) {
            // Only colour channels are skipped, and only where both sides are fully transparent.
            // Alpha itself, k == 3, is still compared, so a texel transparent on one side alone is
            // caught.
            if (k < 3 && ours[3] == 0 && theirs[3] == 0) continue;  // colour of transparent texels is free
            worst = std::max(worst, std::abs(ours[k] - theirs[k]));
          }
        }
      stbi_image_free(reference);
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

// Pins down row order, channel order and the added alpha with hand-written bytes. Each row is two
// BGR texels, 6 bytes, plus 2 of padding. The second row in the file is the top one, so texel (0,
// 0) comes from 70, 80, 90 and reads 90, 80, 70; texel (1, 1) comes from 40, 50, 60.
TEST(WicReader, TwentyFourBitBitmapsBecomeOpaqueRgba) {
  ScratchDir dir;
  BmpOptions options = BmpOf(24, 2);
  options.width = 2;
  options.pixel_data = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0};  // bottom row first
  std::unique_ptr<Image2D> image = LoadWICBitmapFromFile(dir.WriteFile("two.bmp", MakeBmp(options)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(TexelAsRgba8(image->GetSurface(0), 0, 0), (std::vector<int>{90, 80, 70, 255}));
  EXPECT_EQ(TexelAsRgba8(image->GetSurface(0), 1, 1), (std::vector<int>{60, 50, 40, 255}));
}

// Expects the flag from a PNG sRGB chunk or an EXIF colour space of 1, and expects it unset when
// the file carries neither, as in the GIF and BMP cases.
TEST(WicReader, SRGBIsDeclaredByTheFileMetadata) {
  ScratchDir dir;
  PngOptions srgb_png = PngOf(2, 8);
  srgb_png.srgb = true;
  struct Declared {
    const char* name;
    std::vector<uint8_t> bytes;
    bool srgb;
  };
  // The EXIF entry must match in type as well as value: 1 stored as TIFF type 3, a 16-bit short,
  // counts, while the same 1 stored as type 4, a 32-bit long, does not. The value 65535 is EXIF's
  // uncalibrated.
  const Declared cases[] = {
      {"PNG with an sRGB chunk", EncodePng(srgb_png), true},
      {"the same PNG without", EncodePng(PngOf(2, 8)), false},
      {"JPEG with EXIF colour space 1", JpegWithExif(ExifBlock(true, 3, 1)), true},
      {"JPEG with EXIF uncalibrated", JpegWithExif(ExifBlock(false, 3, 65535)), false},
      {"JPEG with colour space 1 as a long", JpegWithExif(ExifBlock(true, 4, 1)), false},
      {"TIFF with EXIF colour space 1", MakeTinyTiff(false, 1), true},
      {"TIFF with EXIF uncalibrated", MakeTinyTiff(true, 65535), false},
      {"GIF", EncodeGif(GifOptions{}), false},
      {"BMP", MakeBmp(BmpOf(24, 3)), false},
  };
  for (const Declared& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Image2D> image = LoadWICBitmapFromFile(dir.WriteFile(c.name, c.bytes));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->IsSRGBDeclared(), c.srgb);
  }
}

// Covers IsSRGBEncoded, a separate flag from IsSRGBDeclared: a 16-bit RGB file with no colour
// chunk has it set. The cases also fix a precedence, as a cICP chunk naming sRGB wins over a gamma
// of 1.0 in the same file.
TEST(WicReader, SixteenBitPngColourIsSRGBEncodedUnlessTheFileSaysLinear) {
  ScratchDir dir;
  // The optional callback edits the options after PngOf fills them and before encoding, so each
  // case states only what differs from the plain PNG.
  auto png = [](uint8_t color_type, uint8_t depth, std::function<void(PngOptions&)> change = nullptr) {
    PngOptions options = PngOf(color_type, depth);
    if (change) change(options);
    return EncodePng(options);
  };
  // Takes the bytes by value, so the chunk goes into a copy. The four cICP bytes are colour
  // primaries, transfer function, matrix coefficients and full-range flag; transfer 8 is linear
  // and 13 is sRGB.
  auto with_cicp = [](std::vector<uint8_t> bytes, uint8_t transfer) {
    InsertPngChunk(bytes, "cICP", {1, transfer, 0, 1});
    return bytes;
  };
  struct Encoded {
    const char* name;
    std::vector<uint8_t> bytes;
    bool srgb_encoded;
  };
  // PNG stores gamma times 100000, so 45455 is 1/2.2 and 100000 is 1.0. ICC curve gammas have 8
  // fractional bits: 0x0100 is 1.0 and 0x0233 is 2 + 51/256, about 2.2. An ICC curve without
  // entries is the identity, hence linear.
  const Encoded cases[] = {
      {"16-bit RGB", png(2, 16), true},
      {"16-bit RGBA", png(6, 16), true},
      {"16-bit RGB with an sRGB chunk", png(2, 16, [](PngOptions& o) { o.srgb = true; }), true},
      {"16-bit RGB of gamma 1/2.2", png(2, 16, [](PngOptions& o) { o.gamma = 45455; }), true},
      {"16-bit RGB of gamma 1.0", png(2, 16, [](PngOptions& o) { o.gamma = 100000; }), false},
      {"16-bit RGB, linear cICP", with_cicp(png(2, 16), 8), false},
      {"16-bit RGB, sRGB cICP over gamma 1.0", with_cicp(png(2, 16, [](PngOptions& o) { o.gamma = 100000; }), 13), true},
      {"16-bit RGB, empty ICC curve", png(2, 16, [](PngOptions& o) { o.icc_profile = IccProfileWithCurve(true, 0); }),
       false},
      {"16-bit RGB, ICC gamma 1.0", png(2, 16, [](PngOptions& o) { o.icc_profile = IccProfileWithCurve(false, 0x0100); }),
       false},
      {"16-bit RGB, ICC gamma 2.2", png(2, 16, [](PngOptions& o) { o.icc_profile = IccProfileWithCurve(false, 0x0233); }),
       true},
      // 8-bit data has sRGB formats of its own; 16-bit grey is left as it was.
      {"8-bit RGB", png(2, 8), false},
      {"16-bit grey", png(0, 16), false},
  };
  // The cases reuse one file name, which works because each image is loaded before the next file
  // is written.
  for (const Encoded& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Image2D> image = LoadWICBitmapFromFile(dir.WriteFile("encoded.png", c.bytes));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->IsSRGBEncoded(), c.srgb_encoded);
  }
}

TEST(WicReader, UndecodableFilesGiveNull) {
  ScratchDir dir;
  std::vector<uint8_t> png = EncodePng(PngOf(6, 8));
  std::vector<uint8_t> jpeg = EncodeJpeg(JpegOf(3));
  // Keeping the first two thirds leaves the signature at the start intact, so the file is still
  // recognisable as its type and the load has to fail on the data cut off behind it.
  png.resize(png.size() * 2 / 3);
  jpeg.resize(jpeg.size() * 2 / 3);
  struct Unreadable {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Unreadable cases[] = {
      {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}},
      {"truncated PNG", png},
      {"truncated JPEG", jpeg},
      {"empty", {}},
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.WriteFile(c.name, c.bytes);
    // Checked twice: the reader itself must return null, and so must the full chain, which shows
    // that no other reader accepts these bytes either.
    EXPECT_EQ(LoadWICBitmapFromFile(path), nullptr);
    EXPECT_EQ(LoadBitmapFromFile(path, 1), nullptr);
  }
  // A path at which nothing was written gives null too, like a file that cannot be decoded.
  EXPECT_EQ(LoadWICBitmapFromFile(dir.Path("missing.png")), nullptr);
}

TEST(WicReader, APngPassesEveryEarlierReaderAndCarriesTheLoadOption) {
  ScratchDir dir;
  const std::string path = dir.WriteFile("picture.png", EncodePng(PngOf(6, 8)));
  // The order of this list matters: the system codecs must come last, after the readers for
  // particular formats.
  auto readers = GetImageReaders();
  ASSERT_FALSE(readers.empty());
  EXPECT_STREQ(readers.back()->GetName(), "system codecs");
  // Writing the bound as i + 1 < size leaves out the last reader, the one that should take the
  // PNG. The others have to decline with null, or the file would not reach it.
  for (size_t i = 0; i + 1 < readers.size(); ++i)
    EXPECT_EQ(readers[i]->LoadFile(path), nullptr) << readers[i]->GetName() << " took a PNG";
  // The option given to the chain must be readable from the bitmap, and neither value may change
  // the kind or format of the result.
  for (int32_t option : {0, 1}) {
    std::unique_ptr<ImageInterface> bitmap = LoadBitmapFromFile(path, option);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetKind(), kBitmapImage2D);
    EXPECT_EQ(bitmap->GetFormat(), RGBA8_UNORM);
    EXPECT_EQ(bitmap->GetLoadOption(), option);
  }
}

}  // namespace
}  // namespace qel
