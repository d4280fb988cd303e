/*
 * Builds small PNG, JPEG, GIF, BMP and TIFF files and checks what the codec makes of them. The
 * table from Cases() drives the broad tests: native frames are compared with another decoder, cut
 * or damaged files must fail cleanly, and decoding into caller storage must equal decoding first
 * and converting afterwards. The other tests use hand-made bytes for forged headers, size limits,
 * colour metadata, run-length data and pixel conversion. Comparisons mostly run through 8-bit
 * RGBA, so a fault in the converter can show up as a decoding difference.
 */
#include "QelPlatform/ImageCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/CodecSamples.h"
#include "support/FifoWithoutWriter.h"
#include "support/ScratchDir.h"
#include <stb_image.h>


namespace {

using qel::platform::ConvertPixels;
using qel::platform::DecodedImage;
using qel::platform::DecodeImageFile;
using qel::platform::DecodeImageMemory;
using qel::platform::DecodeLimits;
using qel::platform::DecodeImageFileInto;
using qel::platform::DecodeImageMemoryInto;
using qel::platform::DecodeImageStreamInto;
using qel::platform::DecodeStatus;
using qel::platform::ImageFrameInfo;
using qel::platform::PixelDestination;
using qel::platform::ImageContainer;
using qel::platform::WicPixelFormat;
using namespace qel::test;

// TIFF cases are checked against libtiff and the others against stb_image, except for the 10-10-10
// BMP, whose stored rows are compared directly.
enum class Reference {
  kStb,          // stb_image on the same bytes
  kLibtiffRgba,  // libtiff's own RGBA reader on the same file (premultiplied alpha)
  kTopDownRows,  // the rows of a top-down BMP as stored: the native layout is the file's
};

// The name serves as trace label and as file name in the scratch folder. The tolerance is the
// largest difference allowed in one 8-bit channel.
struct LayoutCase {
  std::string name;
  SampleMaker make;
  ImageContainer container;
  WicPixelFormat format;
  Reference reference;
  int tolerance;
  uint32_t width = 0, height = 0;  // 0: read from the reference
};

std::vector<LayoutCase> Cases() {
  using F = WicPixelFormat;
  using C = ImageContainer;
  // Samples of up to 8 bits in lossless files mostly have to match exactly. 16-bit samples get a
  // tolerance of 1, since decoders may narrow them differently: 0x12ff gives 18 by its high byte
  // but 19 by rounding 4863 / 257. JPEG gets more, as decoders differ in their inverse transform
  // and in how they enlarge the colour planes.
  const auto kStb = Reference::kStb;
  const auto kTiff = Reference::kLibtiffRgba;
  // Transparency changes the expected native format: grey or RGB with a transparent colour becomes
  // a format with alpha, while a palette image stays indexed and carries alpha in its palette. The
  // white-is-zero TIFF is expected as kBlackWhite, where a set bit means white, so its bits have
  // to arrive inverted.
  return {
      {"png-gray1", Sample(PngOf(0, 1)), C::kPng, F::kBlackWhite, kStb, 0},
      {"png-gray2", Sample(PngOf(0, 2)), C::kPng, F::k2bppGray, kStb, 0},
      {"png-gray4", Sample(PngOf(0, 4)), C::kPng, F::k4bppGray, kStb, 0},
      {"png-gray8", Sample(PngOf(0, 8)), C::kPng, F::k8bppGray, kStb, 0},
      {"png-gray16", Sample(PngOf(0, 16)), C::kPng, F::k16bppGray, kStb, 1},
      {"png-gray8-trns", Sample(PngOf(0, 8, true)), C::kPng, F::k32bppBGRA, kStb, 0},
      {"png-gray16-trns", Sample(PngOf(0, 16, true)), C::kPng, F::k64bppRGBA, kStb, 1},
      {"png-gray-alpha8", Sample(PngOf(4, 8)), C::kPng, F::k32bppBGRA, kStb, 0},
      {"png-gray-alpha16", Sample(PngOf(4, 16)), C::kPng, F::k64bppRGBA, kStb, 1},
      {"png-rgb8", Sample(PngOf(2, 8)), C::kPng, F::k24bppBGR, kStb, 0},
      {"png-rgb8-trns", Sample(PngOf(2, 8, true)), C::kPng, F::k32bppBGRA, kStb, 0},
      {"png-rgb16", Sample(PngOf(2, 16)), C::kPng, F::k48bppRGB, kStb, 1},
      {"png-rgba8", Sample(PngOf(6, 8)), C::kPng, F::k32bppBGRA, kStb, 0},
      {"png-gray2-interlaced", Sample(PngOf(0, 2, false, true)), C::kPng, F::k2bppGray, kStb, 0},
      {"png-gray1-trns-interlaced", Sample(PngOf(0, 1, true, true)), C::kPng, F::k32bppBGRA, kStb, 0},
      {"png-rgba8-interlaced", Sample(PngOf(6, 8, false, true)), C::kPng, F::k32bppBGRA, kStb, 0},
      {"png-rgba16", Sample(PngOf(6, 16)), C::kPng, F::k64bppRGBA, kStb, 1},
      {"png-palette1", Sample(PngOf(3, 1)), C::kPng, F::k1bppIndexed, kStb, 0},
      {"png-palette2", Sample(PngOf(3, 2)), C::kPng, F::k2bppIndexed, kStb, 0},
      {"png-palette4-interlaced", Sample(PngOf(3, 4, false, true)), C::kPng, F::k4bppIndexed, kStb, 0},
      {"png-palette8-trns", Sample(PngOf(3, 8, true)), C::kPng, F::k8bppIndexed, kStb, 0},
      {"jpeg-gray", Sample(JpegOf(1)), C::kJpeg, F::k8bppGray, kStb, 3},
      {"jpeg-ycbcr", Sample(JpegOf(3)), C::kJpeg, F::k24bppBGR, kStb, 6},
      {"jpeg-ycbcr-progressive", Sample(JpegOf(3, true)), C::kJpeg, F::k24bppBGR, kStb, 6},
      {"jpeg-cmyk", Sample(JpegOf(4)), C::kJpeg, F::k32bppCMYK, kStb, 3},
      {"gif-transparent", Sample(GifOf(256, 7, false, false)), C::kGif, F::k8bppIndexed, kStb, 0},
      {"gif-interlaced-small-map", Sample(GifOf(16, -1, true, false)), C::kGif, F::k8bppIndexed, kStb, 0},
      {"gif-first-of-two", Sample(GifOf(64, -1, false, true)), C::kGif, F::k8bppIndexed, kStb, 0},
      {"bmp-1", Sample(BmpOf(1, 7)), C::kBmp, F::k1bppIndexed, kStb, 0},
      {"bmp-4", Sample(BmpOf(4, 7)), C::kBmp, F::k4bppIndexed, kStb, 0},
      {"bmp-8", Sample(BmpOf(8, 7)), C::kBmp, F::k8bppIndexed, kStb, 0},
      {"bmp-8-top-down", Sample(BmpOf(8, -7)), C::kBmp, F::k8bppIndexed, kStb, 0},
      {"bmp-16-555", Sample(BmpOf(16, 7)), C::kBmp, F::k16bppBGR555, kStb, 0},
      {"bmp-16-565", Sample(BmpOf(16, -7, 3, 40, {0xf800, 0x07e0, 0x001f})), C::kBmp, F::k16bppBGR565, kStb, 0},
      {"bmp-24", Sample(BmpOf(24, 7)), C::kBmp, F::k24bppBGR, kStb, 0},
      {"bmp-24-top-down", Sample(BmpOf(24, -7)), C::kBmp, F::k24bppBGR, kStb, 0},
      {"bmp-24-core-header", Sample(BmpOf(24, 7, 0, 12)), C::kBmp, F::k24bppBGR, kStb, 0},
      {"bmp-32", Sample(BmpOf(32, 7)), C::kBmp, F::k32bppBGR, kStb, 0},
      {"bmp-32-v5-alpha", Sample(BmpOf(32, 7, 3, 124, {0xff0000, 0xff00, 0xff, 0xff000000u})), C::kBmp,
       F::k32bppBGRA, kStb, 0},
      {"bmp-32-101010", Sample(BmpOf(32, -7, 3, 108, {0x3ff00000, 0xffc00, 0x3ff})), C::kBmp, F::k32bppBGR101010,
       Reference::kTopDownRows, 0},
      {"tiff-white-is-zero1", Sample(TiffOf(PHOTOMETRIC_MINISWHITE, 1, 1)), C::kTiff, F::kBlackWhite, kTiff, 0},
      {"tiff-gray4", Sample(TiffOf(PHOTOMETRIC_MINISBLACK, 4, 1)), C::kTiff, F::k4bppGray, kTiff, 0},
      {"tiff-gray8-lzw", Sample(TiffOf(PHOTOMETRIC_MINISBLACK, 8, 1, 0xffff, COMPRESSION_LZW)), C::kTiff,
       F::k8bppGray, kTiff, 0},
      {"tiff-gray16", Sample(TiffOf(PHOTOMETRIC_MINISBLACK, 16, 1)), C::kTiff, F::k16bppGray, kTiff, 1},
      {"tiff-palette4", Sample(TiffOf(PHOTOMETRIC_PALETTE, 4, 1)), C::kTiff, F::k4bppIndexed, kTiff, 0},
      {"tiff-palette8", Sample(TiffOf(PHOTOMETRIC_PALETTE, 8, 1)), C::kTiff, F::k8bppIndexed, kTiff, 0},
      {"tiff-rgb8", Sample(TiffOf(PHOTOMETRIC_RGB, 8, 3)), C::kTiff, F::k24bppBGR, kTiff, 0},
      {"tiff-rgb8-deflate-tiled", Sample(TiffOf(PHOTOMETRIC_RGB, 8, 3, 0xffff, COMPRESSION_ADOBE_DEFLATE, true)),
       C::kTiff, F::k24bppBGR, kTiff, 0},
      {"tiff-rgb16", Sample(TiffOf(PHOTOMETRIC_RGB, 16, 3)), C::kTiff, F::k48bppRGB, kTiff, 1},
      {"tiff-rgba8", Sample(TiffOf(PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA)), C::kTiff, F::k32bppBGRA, kTiff, 1},
      {"tiff-rgba8-associated", Sample(TiffOf(PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA)), C::kTiff,
       F::k32bppPBGRA, kTiff, 1},
      {"tiff-rgba16", Sample(TiffOf(PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_UNASSALPHA)), C::kTiff, F::k64bppRGBA, kTiff, 1},
      {"tiff-cmyk8", Sample(TiffOf(PHOTOMETRIC_SEPARATED, 8, 4)), C::kTiff, F::k32bppCMYK, kTiff, 1},
  };
}

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Returns empty pixels when the reference decoder fails, which callers must check before
// comparing. The TIFF branch reads `path` and not `bytes`, so the file has to be on disk by then.
Rgba ReferenceDecode(const LayoutCase& c, const std::vector<uint8_t>& bytes, const std::string& path) {
  Rgba out;
  if (c.reference == Reference::kStb) {
    int w = 0, h = 0, n = 0;
    // Asking for four channels makes stb_image expand grey, palette and RGB data to RGBA, whatever
    // count it reports in `n`.
    stbi_uc* p = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!p) return out;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.pixels.assign(p, p + size_t(w) * h * 4);
    stbi_image_free(p);
    return out;
  }
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return out;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &out.height);
  std::vector<uint32_t> raster(size_t{out.width} * out.height);
  // Asks for the top row first, as the codec delivers it; libtiff's plain RGBA reader starts at
  // the bottom. The final 1 stops at the first read error, so a half-read picture leaves the
  // pixels empty.
  if (TIFFReadRGBAImageOriented(tiff, out.width, out.height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    for (uint32_t v : raster) {
      // Each raster value packs four channels into one integer; the macros take them out in RGBA
      // order independently of the machine's byte order.
      out.pixels.push_back(static_cast<uint8_t>(TIFFGetR(v)));
      out.pixels.push_back(static_cast<uint8_t>(TIFFGetG(v)));
      out.pixels.push_back(static_cast<uint8_t>(TIFFGetB(v)));
      out.pixels.push_back(static_cast<uint8_t>(TIFFGetA(v)));
    }
  }
  TIFFClose(tiff);
  return out;
}

// Gives tightly packed rows, or an empty vector when the converter refuses, so callers can treat
// emptiness as failure.
std::vector<uint8_t> ToRgba(const DecodedImage& image) {
  std::vector<uint8_t> rgba(size_t{image.width} * image.height * 4);
  if (!ConvertPixels(image, WicPixelFormat::k32bppRGBA, rgba.data(), size_t{image.width} * 4, rgba.size()))
    rgba.clear();
  return rgba;
}

// A chooser that sizes `storage` for the frame in `format`, each row followed by `padding` bytes
// of 0xa5, and counts its calls.
qel::platform::ChooseDestination IntoStorage(WicPixelFormat format, size_t padding, std::vector<uint8_t>* storage,
                                             int* calls = nullptr, ImageFrameInfo* seen = nullptr) {
  // The lambda copies the pointers, not what they point to, so the storage, the counter and the
  // frame info must outlive the decode.
  return [=](const ImageFrameInfo& frame, PixelDestination* destination) {
    if (calls) ++*calls;
    if (seen) *seen = frame;
    // Bits are rounded up to whole bytes before the padding is added: 19 pixels of 1 bit take (19
    // + 7) / 8 = 3 bytes, and a padding of 3 makes the pitch 6.
    const size_t pitch = (size_t{frame.width} * qel::platform::BitsPerPixel(format) + 7) / 8 + padding;
    // Has to come before data() is taken, because assign may move the buffer. It also wipes
    // whatever an earlier decode left there.
    storage->assign(pitch * frame.height, 0xa5);
    *destination = {format, storage->data(), pitch, storage->size()};
    return DecodeStatus::kOk;
  };
}

// The bytes handed out a few at a time, never as many as asked for, as a pipe or a slow source may.
qel::platform::ImageByteStream TricklingStream(const std::vector<uint8_t>& bytes) {
  qel::platform::ImageByteStream stream;
  stream.size = bytes.size();
  // Successive calls offer at most 1, 2, up to 13 bytes and then start again at 1, bounded by the
  // request and by what is left; at the end the result is 0. The bytes are held by reference and
  // must outlive the stream, while the position lives in the closure.
  stream.read = [&bytes, at = size_t{0}, turn = size_t{0}](uint8_t* buffer, size_t size) mutable {
    const size_t n = std::min({size, bytes.size() - at, size_t{1} + turn++ % 13});
    std::copy_n(bytes.data() + at, n, buffer);
    at += n;
    return n;
  };
  return stream;
}

// Largest difference of any channel; colour is not compared where both say fully transparent,
// and with `premultiply` ours is premultiplied first, as libtiff hands out alpha.
int MaxDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& reference, bool premultiply) {
  // Expects both buffers to have the same length, which the caller asserts first; the loop is
  // bounded by `ours` alone.
  int worst = 0;
  for (size_t i = 0; i + 3 < ours.size(); i += 4) {
    int alpha = ours[i + 3];
    for (size_t k = 0; k < 4; ++k) {
      int mine = ours[i + k];
      // Adding 127 rounds to the nearest value: 200 at alpha 128 becomes 25727 / 255 = 100. With
      // alpha 255 the value comes back unchanged, so opaque pictures may take this path too. Alpha
      // itself is left alone.
      if (premultiply && k < 3) mine = (mine * alpha + 127) / 255;
      if (k < 3 && alpha == 0 && reference[i + 3] == 0) continue;
      worst = std::max(worst, std::abs(mine - reference[i + k]));
    }
  }
  return worst;
}

TEST(ImageCodec, ReportsTheNativeLayoutAndMatchesAnIndependentDecoder) {
  ScratchDir dir;
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Path(c.name);
    std::vector<uint8_t> bytes = c.make(path);
    ASSERT_FALSE(bytes.empty());
    // The decoder under test and libtiff both open this file, so it has to be written before
    // either runs.
    dir.WriteFile(c.name, bytes);

    DecodedImage image;
    std::string error;
    ASSERT_EQ(DecodeImageFile(path.c_str(), &image, {}, &error), DecodeStatus::kOk) << error;
    EXPECT_EQ(image.container, c.container);
    EXPECT_EQ(image.format, c.format) << qel::platform::WicPixelFormatName(image.format);
    // Native rows are packed to whole bytes without further padding, even where the file itself
    // pads its rows.
    EXPECT_EQ(image.stride, (size_t{image.width} * qel::platform::BitsPerPixel(c.format) + 7) / 8);
    if (c.format == WicPixelFormat::k1bppIndexed || c.format == WicPixelFormat::k2bppIndexed ||
        c.format == WicPixelFormat::k4bppIndexed || c.format == WicPixelFormat::k8bppIndexed) {
      // The palette covers each value an index can take, 4 entries at 2 bits and 256 at 8 bits, so
      // a lookup needs no range check even if the file defined fewer.
      EXPECT_EQ(image.palette.size(), size_t{1} << qel::platform::BitsPerPixel(c.format));
    }

    if (c.reference == Reference::kTopDownRows) {
      // A BMP keeps the offset of its pixel data at byte 10. The two low bytes suffice for a
      // sample this small, and the next check fails if they do not.
      const uint32_t offset = bytes[10] | (bytes[11] << 8);
      // Pixels must fill the file exactly from the offset to its end; this also keeps the
      // comparison below inside image.size. At 32 bits per pixel the rows need no padding, so
      // stored and decoded rows line up.
      ASSERT_EQ(offset + image.size, bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin() + offset, bytes.end(), image.pixels.get()));
      continue;
    }
    Rgba reference = ReferenceDecode(c, bytes, path);
    ASSERT_FALSE(reference.pixels.empty());
    ASSERT_EQ(image.width, reference.width);
    ASSERT_EQ(image.height, reference.height);
    std::vector<uint8_t> ours = ToRgba(image);
    ASSERT_EQ(ours.size(), reference.pixels.size());
    // libtiff multiplies colour by alpha, and ToRgba divides associated alpha out again, so our
    // side is multiplied once more before comparing. The two roundings explain the tolerance of 1
    // in the alpha cases.
    const bool premultiply = c.reference == Reference::kLibtiffRgba;
    EXPECT_LE(MaxDifference(ours, reference.pixels, premultiply), c.tolerance);
  }
}

TEST(ImageCodec, TruncatedOrDamagedDataFailsInsteadOfFilling) {
  ScratchDir dir;
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.make(dir.Path(c.name));
    // The cuts go from well inside the data down to the bare start: a 1000-byte file is tried at
    // 600, 250, 20 and 9 bytes.
    for (size_t keep : {bytes.size() * 6 / 10, bytes.size() / 4, size_t{20}, size_t{9}}) {
      DecodedImage image;
      std::string error;
      DecodeStatus status = DecodeImageMemory(bytes.data(), keep, &image, {}, &error);
      EXPECT_NE(status, DecodeStatus::kOk) << "kept " << keep << " of " << bytes.size();
      // A failed decode must leave no partial frame behind, neither pixels nor a format that
      // callers could mistake for a result.
      EXPECT_EQ(image.pixels, nullptr);
      EXPECT_EQ(image.format, WicPixelFormat::kUndefined);
      // Streamed from a file straight into RGBA storage, the end of the data is found as well.
      const std::string path = dir.WriteFile(c.name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
      std::vector<uint8_t> storage;
      EXPECT_NE(DecodeImageFileInto(path.c_str(), IntoStorage(WicPixelFormat::k32bppRGBA, 0, &storage)),
                DecodeStatus::kOk)
          << "kept " << keep << " of " << bytes.size();
    }
    // Damaged bytes may still make a picture, but never a crash or an overrun.
    for (size_t at = 8; at < bytes.size(); at += std::max<size_t>(1, bytes.size() / 23)) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] ^= 0x5a;
      DecodedImage image;
      if (DecodeImageMemory(damaged.data(), damaged.size(), &image) == DecodeStatus::kOk) {
        // A damaged file that still decodes must yield a consistent frame; converting it walks all
        // its rows and palette lookups.
        EXPECT_FALSE(ToRgba(image).empty());
      }
    }
  }
}

// An 8-bit palette PNG whose palette has five entries while its indices run to 255: the indices
// past the palette are opaque black.
std::vector<uint8_t> ShortPalettePng() {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{19, 7, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  spng_plte plte{};
  plte.n_entries = 5;
  // The five entries have red 0 to 160 and green 200 down to 80, so they differ from one another
  // and none is black.
  for (uint32_t i = 0; i < plte.n_entries; ++i)
    plte.entries[i] = {static_cast<uint8_t>(40 * i), static_cast<uint8_t>(200 - 30 * i), 77, 0};
  spng_set_plte(ctx, &plte);
  std::vector<uint8_t> indices = RandomBytes(19 * 7, 3);
  // Every second index is brought into 0 to 4, so real palette colours are sure to occur between
  // indices that may lie past the end.
  for (size_t i = 0; i < indices.size(); i += 2) indices[i] %= 5;
  // SPNG_FMT_PNG says that the pixels are already in the layout the header describes, here one
  // index per byte; finalising writes the closing chunk.
  spng_encode_image(ctx, indices.data(), indices.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<uint8_t> file(buffer, buffer + (buffer ? size : 0));
  // The encoded buffer belongs to the caller once it is fetched, so freeing the context would not
  // release it. A null buffer gives an empty vector above and is harmless to free.
  std::free(buffer);
  spng_ctx_free(ctx);
  return file;
}

// The readers ask for their layout and get it in their own storage: PNG and JPEG from their
// library, the rest through the converter, from memory, a file or a stream. Either way every byte
// equals the native frame put through the converter, rows land at the caller's pitch, and nothing
// is written between rows.
TEST(ImageCodec, DecodingIntoTheCallersLayoutGivesTheConvertersPixels) {
  ScratchDir dir;
  std::vector<LayoutCase> cases = Cases();
  // Added for this test alone, which compares the codec with its own converter; the reference and
  // tolerance given here are not consulted.
  cases.push_back({"png-palette8-short", [](const std::string&) { return ShortPalettePng(); }, ImageContainer::kPng,
                   WicPixelFormat::k8bppIndexed, Reference::kStb, 0});
  using F = WicPixelFormat;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    std::vector<uint8_t> bytes = c.make(path);
    dir.WriteFile(c.name, bytes);
    DecodedImage native;
    ASSERT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), &native), DecodeStatus::kOk);
    // The native format comes first, where nothing needs converting; the others are layouts a
    // caller may ask for. Pairs the converter does not offer, such as BGR to grey, are skipped.
    for (F target : {native.format, F::k32bppRGBA, F::k64bppRGBA, F::k8bppGray, F::k16bppGray}) {
      if (!qel::platform::CanConvertPixels(native.format, target)) continue;
      SCOPED_TRACE(qel::platform::WicPixelFormatName(target));
      const size_t row_bytes = (size_t{native.width} * qel::platform::BitsPerPixel(target) + 7) / 8;
      std::vector<uint8_t> expected(row_bytes * native.height);
      // The expected rows are packed without padding, while the storage under test has three extra
      // bytes per row; the two therefore need separate offsets in the comparison below.
      ASSERT_TRUE(ConvertPixels(native, target, expected.data(), row_bytes, expected.size()));
      for (const char* source : {"memory", "file", "stream"}) {
        SCOPED_TRACE(source);
        std::vector<uint8_t> storage;
        int calls = 0;
        ImageFrameInfo seen;
        auto choose = IntoStorage(target, 3, &storage, &calls, &seen);
        std::string error;
        DecodeStatus status;
        // Wrapping the literal in std::string compares the text; two plain pointers would be
        // compared by address.
        if (source == std::string("memory")) {
          status = DecodeImageMemoryInto(bytes.data(), bytes.size(), choose, {}, &error);
        } else if (source == std::string("file")) {
          status = DecodeImageFileInto(path.c_str(), choose, {}, &error);
        } else {
          status = DecodeImageStreamInto(TricklingStream(bytes), choose, {}, &error);
        }
        ASSERT_EQ(status, DecodeStatus::kOk) << error;
        // The chooser sizes the storage, so a second call would wipe rows already decoded.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen.format, native.format);
        EXPECT_EQ(seen.container, c.container);
        EXPECT_EQ(seen.palette, native.palette);
        EXPECT_EQ(seen.metadata.exif_color_space, native.metadata.exif_color_space);
        const size_t pitch = row_bytes + 3;
        int wrong_rows = 0;
        for (uint32_t y = 0; y < native.height; ++y) {
          const uint8_t* row = storage.data() + y * pitch;
          // A row counts as wrong when its pixels differ or when one of its three padding bytes
          // lost the 0xa5 fill. Counting rows gives one message per decode and not one per row.
          if (!std::equal(row, row + row_bytes, expected.data() + y * row_bytes) ||
              std::count(row + row_bytes, row + pitch, 0xa5) != 3)
            ++wrong_rows;
        }
        EXPECT_EQ(wrong_rows, 0);
      }
    }
  }
}

TEST(ImageCodec, StorageThatCannotHoldTheFrameStopsTheDecode) {
  ScratchDir dir;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"png", EncodePng(PngOf(2, 8))}, {"jpeg", EncodeJpeg(JpegOf(3))}, {"bmp", MakeBmp(BmpOf(24, 7))}};
  using F = WicPixelFormat;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> storage;
    const std::string path = dir.WriteFile(name, bytes);
    // The status a chooser returns becomes the result of the decode, so a caller can refuse a
    // frame for reasons of its own.
    auto refuse = [](const ImageFrameInfo&, PixelDestination*) { return DecodeStatus::kTooLarge; };
    EXPECT_EQ(DecodeImageFileInto(path.c_str(), refuse), DecodeStatus::kTooLarge);
    auto one_byte_short = [&](const ImageFrameInfo& frame, PixelDestination* destination) {
      storage.assign(size_t{frame.width} * 4 * frame.height, 0);
      *destination = {F::k32bppRGBA, storage.data(), size_t{frame.width} * 4, storage.size() - 1};
      return DecodeStatus::kOk;
    };
    EXPECT_EQ(DecodeImageFileInto(path.c_str(), one_byte_short), DecodeStatus::kUnsupported);
    EXPECT_EQ(DecodeImageFileInto(path.c_str(), IntoStorage(F::k128bppRGBAFloat, 0, &storage)),
              DecodeStatus::kUnsupported);
    // Frames beyond the limits are refused before anything is asked of the chooser.
    DecodeLimits tiny;
    // Leaves max_dimension at its default, so the pixel count alone must refuse the frame.
    tiny.max_pixels = 10;
    int calls = 0;
    EXPECT_EQ(DecodeImageFileInto(path.c_str(), IntoStorage(F::k32bppRGBA, 0, &storage, &calls), tiny),
              DecodeStatus::kTooLarge);
    EXPECT_EQ(calls, 0);
  }
}

// A progressive file cut between two scans still makes a whole picture, of lower quality: without
// its later scans the decode fails all the same, from memory and streamed from a file.
TEST(ImageCodec, ProgressiveJpegCutBetweenScansFails) {
  std::vector<uint8_t> jpeg = EncodeJpeg(JpegOf(3, true));
  size_t last_scan = 0;
  // ff da starts a scan. Inside compressed data an ff byte is followed by 00 or a restart marker,
  // so pixel data cannot imitate it. The last match wins, and cutting there also removes the
  // end-of-image marker.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) last_scan = i;
  ASSERT_GT(last_scan, 0u);
  jpeg.resize(last_scan);
  DecodedImage image;
  EXPECT_NE(DecodeImageMemory(jpeg.data(), jpeg.size(), &image), DecodeStatus::kOk);
  ScratchDir dir;
  std::vector<uint8_t> storage;
  EXPECT_NE(DecodeImageFileInto(dir.WriteFile("cut.jpg", jpeg).c_str(), IntoStorage(WicPixelFormat::k32bppRGBA, 0, &storage)),
            DecodeStatus::kOk);
}

TEST(ImageCodec, PngChecksumsCatchDamage) {
  std::vector<uint8_t> png = EncodePng(PngOf(2, 8));
  // One flipped bit may still decompress into plausible pixels, so the stored checksums are what
  // has to reveal it.
  png[png.size() / 2] ^= 0x01;  // inside the image data
  DecodedImage image;
  EXPECT_EQ(DecodeImageMemory(png.data(), png.size(), &image), DecodeStatus::kCorrupt);
}

TEST(ImageCodec, HeadersPromisingMoreThanTheDataHoldsFailBeforeAllocating) {
  struct Forged {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> png = EncodePng(PngOf(6, 8));
  // The claimed frame would need 400 MB as RGBA. The expected kCorrupt, in place of kTooLarge,
  // means that these sizes pass the default limits and are refused for lack of data.
  PatchPngSize(png, 10000, 10000);
  std::vector<uint8_t> jpeg = EncodeJpeg(JpegOf(3));
  PatchJpegSize(jpeg, 12000, 12000);
  std::vector<uint8_t> gif = EncodeGif(GifOf(256, -1, false, false));
  // A GIF header stores the screen width at byte 6 and the height at byte 8, each in two bytes, so
  // setting all four to 0x2e gives 0x2e2e = 11822 both ways.
  for (int at : {6, 8}) gif[at] = gif[at + 1] = 0x2e;  // 11822 x 11822 screen
  // The search starts behind the 13 header bytes and the 256-colour table, where a colour could
  // hold the value 0x2c. The bound keeps the writes up to i + 8 inside the file.
  for (size_t i = 13 + 3 * 256; i + 9 < gif.size(); ++i)
    if (gif[i] == 0x2c) {  // image descriptor
      // The separator byte is followed by four bytes of position, so width and height take bytes 5
      // to 8. Image and screen then claim the same size.
      gif[i + 5] = gif[i + 6] = gif[i + 7] = gif[i + 8] = 0x2e;
      break;
    }
  BmpOptions bmp_options = BmpOf(24, 7);
  std::vector<uint8_t> bmp = MakeBmp(bmp_options);
  // Width and height start at bytes 18 and 22, lowest byte first. Clearing the low byte and
  // setting the next to 0x2e gives 0x2e00 = 11776; the upper bytes are already zero in a small
  // sample.
  bmp[18] = bmp[22] = 0;
  bmp[19] = bmp[23] = 0x2e;  // 11776 x 11776
  std::vector<Forged> cases = {
      {"png", png},
      {"jpeg", jpeg},
      {"gif", gif},
      {"bmp", bmp},
      {"tiff", MakeTinyTiff(true, std::nullopt, 12000, 12000)},
  };
  for (const Forged& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    std::string error;
    EXPECT_EQ(DecodeImageMemory(c.bytes.data(), c.bytes.size(), &image, {}, &error), DecodeStatus::kCorrupt)
        << error;
    EXPECT_EQ(image.pixels, nullptr);
  }
}

TEST(ImageCodec, LimitsRefuseFramesBeforeDecoding) {
  ScratchDir dir;
  DecodeLimits tiny;
  tiny.max_pixels = 100;
  std::vector<std::vector<uint8_t>> files = {EncodePng(PngOf(2, 8)), EncodeJpeg(JpegOf(3)),
                                             EncodeGif(GifOf(256, -1, false, false)), MakeBmp(BmpOf(24, 30)),
                                             EncodeTiff(TiffOf(PHOTOMETRIC_RGB, 8, 3), dir.Path("t.tif"))};
  for (const auto& bytes : files) {
    DecodedImage image;
    EXPECT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), &image, tiny), DecodeStatus::kTooLarge);
  }
  DecodeLimits narrow;
  // Here max_pixels keeps its default, so one side longer than 8 is enough to refuse a picture.
  narrow.max_dimension = 8;
  std::vector<uint8_t> png = EncodePng(PngOf(0, 8));
  DecodedImage image;
  EXPECT_EQ(DecodeImageMemory(png.data(), png.size(), &image, narrow), DecodeStatus::kTooLarge);
}

TEST(ImageCodec, UnknownAndUnreadableInputIsRefused) {
  // The first two letters equal the BMP signature, so recognition has to look further than those.
  const std::string text = "BM is how this text begins, but it is no bitmap";
  DecodedImage image;
  EXPECT_EQ(DecodeImageMemory(text.data(), text.size(), &image), DecodeStatus::kUnrecognised);
  // A null pointer with length 0 is accepted as empty input and reported as unrecognised.
  EXPECT_EQ(DecodeImageMemory(nullptr, 0, &image), DecodeStatus::kUnrecognised);
  EXPECT_EQ(DecodeImageFile("/nonexistent/image.png", &image), DecodeStatus::kIoError);
  ScratchDir dir;
  EXPECT_EQ(DecodeImageFile(dir.Root().c_str(), &image), DecodeStatus::kIoError);
  // Only a regular file is read.
  const std::string fifo = dir.Path("pipe.bmp");
  const auto decode = [&] { EXPECT_EQ(DecodeImageFile(fifo.c_str(), &image), DecodeStatus::kIoError); };
  EXPECT_TRUE(ReturnsOnAFifoWithoutWriter(fifo, decode)) << "waited for a writer";
  // Recognised but not decodable: a BMP that wraps a PNG.
  BmpOptions options = BmpOf(24, 7);
  // Compression 5 marks a BMP whose pixel data is an embedded PNG. It must be told apart from
  // unknown data, so the status is kUnsupported and not kUnrecognised.
  options.compression = 5;
  std::vector<uint8_t> bmp = MakeBmp(options);
  EXPECT_EQ(DecodeImageMemory(bmp.data(), bmp.size(), &image), DecodeStatus::kUnsupported);
}

TEST(ImageCodec, ReadsTheColourMetadataTheReadersQuery) {
  // The optionals separate a missing value from a stored zero: the PNG with an sRGB chunk has
  // intent 0, the one without has none.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool has_query_reader;
    std::optional<uint8_t> srgb_intent;
    std::optional<uint16_t> exif_color_space;
  };
  PngOptions srgb_png = PngOf(2, 8);
  srgb_png.srgb = true;
  // Exif colour space 1 means sRGB and 65535 uncalibrated, tried in both byte orders. The tag
  // counts only when stored as a short, type 3; the same value stored as a long, type 4, is
  // reported as absent. BMP is the one container here without a query reader.
  std::vector<Case> cases = {
      {"png with sRGB chunk", EncodePng(srgb_png), true, 0, std::nullopt},
      {"png without", EncodePng(PngOf(2, 8)), true, std::nullopt, std::nullopt},
      {"jpeg exif sRGB", JpegWithExif(ExifBlock(true, 3, 1)), true, std::nullopt, 1},
      {"jpeg exif uncalibrated, big-endian", JpegWithExif(ExifBlock(false, 3, 65535)), true, std::nullopt, 65535},
      {"jpeg exif colour space stored as long", JpegWithExif(ExifBlock(true, 4, 1)), true, std::nullopt, std::nullopt},
      {"jpeg without exif", EncodeJpeg(JpegOf(3)), true, std::nullopt, std::nullopt},
      {"tiff exif sRGB", MakeTinyTiff(true, 1), true, std::nullopt, 1},
      {"tiff exif uncalibrated, big-endian", MakeTinyTiff(false, 65535), true, std::nullopt, 65535},
      {"tiff without exif", MakeTinyTiff(false, std::nullopt), true, std::nullopt, std::nullopt},
      {"gif", EncodeGif(GifOf(256, -1, false, false)), true, std::nullopt, std::nullopt},
      {"bmp", MakeBmp(BmpOf(24, 7)), false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    std::string error;
    ASSERT_EQ(DecodeImageMemory(c.bytes.data(), c.bytes.size(), &image, {}, &error), DecodeStatus::kOk) << error;
    EXPECT_EQ(image.metadata.has_query_reader, c.has_query_reader);
    EXPECT_EQ(image.metadata.srgb_rendering_intent, c.srgb_intent);
    EXPECT_EQ(image.metadata.exif_color_space, c.exif_color_space);
  }
}

TEST(ImageCodec, BmpTwoBitAndRunLengthFrames) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    int32_t width, height;
    std::vector<uint8_t> data;
    WicPixelFormat format;
    std::vector<std::vector<uint8_t>> rows;  // top row first, one index per pixel
  };
  // In the 2-bit case 0x1b is 00 01 10 11, the indices 0 1 2 3, and the top bits of 0x40 add the
  // 1; being stored first, that row is the bottom one. In the RLE8 case the delta moves from the
  // start of the third row up to column 1 of the fourth, where the 9 lands. Pixels passed over
  // stay at index 0.
  std::vector<Case> cases = {
      {"2 bit, bottom-up", 2, 0, 5, 2, {0x1b, 0x40, 0, 0, 0xe4, 0xc0, 0, 0}, WicPixelFormat::k2bppIndexed,
       {{3, 2, 1, 0, 3}, {0, 1, 2, 3, 1}}},
      // Run of two 5s, end of line; literal 1 2 3 (padded), end of line; delta (1, 1); end of bitmap.
      {"RLE8", 8, 1, 4, 4, {2, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 1, 9, 0, 1},
       WicPixelFormat::k8bppIndexed,
       {{0, 9, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}, {5, 5, 0, 0}}},
      // Run 1 2 1, end of line; literal 3 4 5 (two bytes); end of bitmap.
      {"RLE4", 4, 2, 3, 2, {3, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}, WicPixelFormat::k4bppIndexed,
       {{3, 4, 5}, {1, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpOptions options;
    options.bits = c.bits;
    options.compression = c.compression;
    options.width = c.width;
    options.height = c.height;
    options.pixel_data = c.data;
    std::vector<uint8_t> bytes = MakeBmp(options);
    DecodedImage image;
    std::string error;
    ASSERT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), &image, {}, &error), DecodeStatus::kOk) << error;
    EXPECT_EQ(image.format, c.format);
    const uint32_t bits = qel::platform::BitsPerPixel(c.format);
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x) {
        uint32_t bit = x * bits;
        // Pixels are packed from the high bits down. At 2 bits, pixel 1 starts at bit 2, so the
        // shift is 8 - 2 - 2 = 4 and 0x1b yields 1. At 8 bits the shift is 0 and the mask keeps
        // the whole byte.
        uint32_t index = (image.Row(y)[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        EXPECT_EQ(index, c.rows[y][x]) << "at " << x << ", " << y;
      }
    // Without its end the run-length data is truncated.
    if (c.compression != 0) {
      // Six bytes less leave the RLE8 data with a delta code but no offsets, and the RLE4 data
      // with just its first run and the end of that line.
      options.pixel_data.resize(options.pixel_data.size() - 6);
      bytes = MakeBmp(options);
      EXPECT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), &image), DecodeStatus::kCorrupt);
    }
  }
}

TEST(ImageCodec, ConverterGivesTheTargetLayouts) {
  struct Case {
    const char* name;
    WicPixelFormat source;
    uint32_t width;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> palette;
    WicPixelFormat target;
    std::vector<uint8_t> expected;
  };
  using F = WicPixelFormat;
  // Narrow values are stretched to the full range: 2-bit grey is multiplied by 85, 4-bit by 17,
  // and 8 bits become 16 by doubling the byte, 0x80 to 0x8080. Premultiplied colour is divided
  // with rounding, so 64 at alpha 128 is 127.5 and gives 128. For CMYK, half black turns white
  // into 127. Palette entries read as 0xAARRGGBB, and multi-byte pixels are stored with the low
  // byte first.
  std::vector<Case> cases = {
      {"BGR to RGBA", F::k24bppBGR, 1, {1, 2, 3}, {}, F::k32bppRGBA, {3, 2, 1, 255}},
      {"BGRX ignores the fourth byte", F::k32bppBGR, 1, {1, 2, 3, 9}, {}, F::k32bppRGBA, {3, 2, 1, 255}},
      {"BGRA", F::k32bppBGRA, 1, {1, 2, 3, 9}, {}, F::k32bppRGBA, {3, 2, 1, 9}},
      {"premultiplied BGRA is divided out", F::k32bppPBGRA, 1, {64, 32, 16, 128}, {}, F::k32bppRGBA,
       {32, 64, 128, 128}},
      {"palette with alpha", F::k8bppIndexed, 2, {1, 0}, {0x80112233, 0xff445566}, F::k32bppRGBA,
       {0x44, 0x55, 0x66, 0xff, 0x11, 0x22, 0x33, 0x80}},
      {"2-bit palette", F::k2bppIndexed, 3, {0x90}, {0xff000000, 0xff0000ff, 0xff00ff00, 0xffff0000}, F::k32bppRGBA,
       {0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255}},
      {"black and white", F::kBlackWhite, 3, {0xa0}, {}, F::k32bppRGBA,
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"2-bit grey widens", F::k2bppGray, 4, {0x1b}, {}, F::k8bppGray, {0, 85, 170, 255}},
      {"4-bit grey widens", F::k4bppGray, 2, {0x1f}, {}, F::k8bppGray, {17, 255}},
      {"16-bit grey stays", F::k16bppGray, 1, {0x34, 0x12}, {}, F::k16bppGray, {0x34, 0x12}},
      {"16-bit grey to RGBA rounds", F::k16bppGray, 1, {0x80, 0x80}, {}, F::k32bppRGBA, {128, 128, 128, 255}},
      {"555 to 565 widens green", F::k16bppBGR555, 2, {0x10, 0x7c, 0xe0, 0x03}, {}, F::k16bppBGR565,
       {0x10, 0xf8, 0xe0, 0x07}},
      {"565 to RGBA", F::k16bppBGR565, 1, {0x1f, 0xf8}, {}, F::k32bppRGBA, {255, 0, 255, 255}},
      {"BGR 10-10-10 to RGBA 10-10-10-2", F::k32bppBGR101010, 1, {0x01, 0x00, 0xf8, 0x3f}, {},
       F::k32bppRGBA1010102, {0xff, 0x03, 0x18, 0xc0}},
      {"CMYK ink to light", F::k32bppCMYK, 2, {0, 255, 128, 0, 0, 0, 0, 128}, {}, F::k32bppRGBA,
       {255, 0, 127, 255, 127, 127, 127, 255}},
      {"48-bit RGB gains opaque alpha", F::k48bppRGB, 1, {0x34, 0x12, 0xff, 0xff, 0, 0}, {}, F::k64bppRGBA,
       {0x34, 0x12, 0xff, 0xff, 0, 0, 0xff, 0xff}},
      {"40-bit CMYK with alpha to 64-bit", F::k40bppCMYKAlpha, 1, {0, 0, 255, 0, 0x80}, {}, F::k64bppRGBA,
       {0xff, 0xff, 0xff, 0xff, 0, 0, 0x80, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    image.format = c.source;
    image.width = c.width;
    image.height = 1;
    // With a single row the stride is the whole buffer, so each case can list just the bytes it
    // needs.
    image.stride = c.bytes.size();
    image.size = c.bytes.size();
    image.pixels.reset(new uint8_t[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), image.pixels.get());
    image.palette = c.palette;
    // The 0xcd fill differs from the expected bytes, so one that the converter leaves unwritten
    // shows up.
    std::vector<uint8_t> out(c.expected.size(), 0xcd);
    ASSERT_TRUE(qel::platform::CanConvertPixels(c.source, c.target));
    ASSERT_TRUE(ConvertPixels(image, c.target, out.data(), out.size(), out.size()));
    EXPECT_EQ(out, c.expected);
    // One byte short of the last row: refused.
    EXPECT_FALSE(ConvertPixels(image, c.target, out.data(), out.size(), out.size() - 1));
  }
  // Colour is not reduced to grey, floating-point output is not offered, and an undefined source
  // is refused. Callers can learn this before they allocate anything.
  EXPECT_FALSE(qel::platform::CanConvertPixels(F::k24bppBGR, F::k8bppGray));
  EXPECT_FALSE(qel::platform::CanConvertPixels(F::k24bppBGR, F::k128bppRGBAFloat));
  EXPECT_FALSE(qel::platform::CanConvertPixels(F::kUndefined, F::k32bppRGBA));
}

}  // namespace
