/*
 * Turns small option structs into complete image files held in byte vectors. For each format an
 * encoder reads its options, draws any samples not supplied from a seeded generator, and returns
 * the file, so the same options give the same picture on each run. The byte writers and the CRC
 * serve the hand-built headers and the patch functions, which edit a finished file at fixed
 * offsets or at a marker they search for. At the end, short constructors fill the options for case
 * tables, and the Sample overloads wrap any format's options into one callable type that takes a
 * path.
 */
#pragma once
// Image files made on the fly for the codec and reader tests: PNG, JPEG, GIF and TIFF through the
// libraries' own encoders, BMP and small TIFF files written byte by byte.
#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace qel::test {

// The standard fixes the output of mt19937, so a count and seed give the same bytes on each
// platform. One draw makes one byte, its low 8 bits, so a longer request with the same seed starts
// with the bytes of a shorter one.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Bits above the low 16 are dropped: 0x12345 is written as 45 23.
inline void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Low half first, so 0x11223344 comes out as 44 33 22 11.
inline void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  PutLe16(v, x & 0xffff);
  PutLe16(v, x >> 16);
}
inline void PutBe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
// High half first, so 0x11223344 comes out as 11 22 33 44.
inline void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  PutBe16(v, x >> 16);
  PutBe16(v, x & 0xffff);
}

// The CRC that PNG chunks use, worked out bit by bit without a table. PNG computes it over a
// chunk's type and data but not its length, so callers pass a range that starts at the type.
inline uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in just for a set bit, without a branch.
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// ---- PNG ----

struct PngOptions {
  // An odd width leaves the last byte of a row partly filled at depths below 8: 33 one-bit pixels
  // take 5 bytes.
  uint32_t width = 33, height = 17;
  uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  uint8_t bit_depth = 8;
  bool interlaced = false;
  bool trns = false;   // a transparent colour (grey, truecolour) or palette alphas
  bool srgb = false;
  uint32_t gamma = 0;                // a gAMA chunk of this value (gamma times 100000) when not 0
  std::vector<uint8_t> icc_profile;  // an iCCP chunk holding it when not empty
  // Pixels are drawn from seed and the palette from seed + 7, so the two differ.
  uint32_t seed = 1;
  // They must have the packed layout EncodePng computes: rows rounded up to whole bytes, 16-bit
  // samples big-endian.
  std::vector<uint8_t> pixels;  // stored samples to use instead of random ones, when not empty
};

// Encodes in memory through libspng. The header goes in first, then the optional chunks, then the
// pixels in one call that also finalizes the file. The result is empty when the library hands back
// no buffer.
inline std::vector<uint8_t> EncodePng(const PngOptions& options) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{options.width, options.height, options.bit_depth, options.color_type, 0, 0,
                 static_cast<uint8_t>(options.interlaced ? 1 : 0)};
  spng_set_ihdr(ctx, &ihdr);
  // Grey and palette images fall through to one channel.
  int channels = options.color_type == SPNG_COLOR_TYPE_TRUECOLOR        ? 3
                 : options.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                 : options.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                      : 1;
  // PNG rows start on a byte boundary, so the bit count is rounded up: 33 palette pixels at 4 bits
  // are 132 bits, which gives 17 bytes.
  size_t row = (size_t{options.width} * channels * options.bit_depth + 7) / 8;
  std::vector<uint8_t> pixels =
      options.pixels.empty() ? RandomBytes(row * options.height, options.seed) : options.pixels;
  if (options.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    // One entry for each value the depth can hold, so random pixel data cannot index past the
    // palette.
    plte.n_entries = 1u << options.bit_depth;
    std::vector<uint8_t> colours = RandomBytes(plte.n_entries * 4, options.seed + 7);
    for (uint32_t i = 0; i < plte.n_entries; ++i)
      plte.entries[i] = {colours[4 * i], colours[4 * i + 1], colours[4 * i + 2], 0};
    spng_set_plte(ctx, &plte);
    if (options.trns) {
      spng_trns trns{};
      // Covers just over half the palette, 9 entries of 16 for example. PNG treats entries without
      // an alpha as opaque, so larger palettes test both kinds.
      trns.n_type3_entries = plte.n_entries / 2 + 1;
      for (uint32_t i = 0; i < trns.n_type3_entries; ++i) trns.type3_alpha[i] = colours[4 * i + 3];
      spng_set_trns(ctx, &trns);
    }
  } else if (options.trns) {
    // Make the transparent colour one that really occurs: the first pixel's.
    spng_trns trns{};
    // Reads stored sample i as a number. Below 8 bits it ignores i and takes the top bits of the
    // first byte, which is the first pixel: 0xB4 at depth 2 gives 2. That is enough because PNG
    // allows such depths only for one-channel images.
    auto sample = [&](int i) -> uint16_t {
      return options.bit_depth == 16 ? static_cast<uint16_t>((pixels[2 * i] << 8) | pixels[2 * i + 1])
                                  : options.bit_depth == 8 ? pixels[i] : static_cast<uint16_t>(pixels[0] >> (8 - options.bit_depth));
    };
    if (options.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
      trns.gray = sample(0);
    } else {
      trns.red = sample(0);
      trns.green = sample(1);
      trns.blue = sample(2);
    }
    spng_set_trns(ctx, &trns);
  }
  if (options.srgb) spng_set_srgb(ctx, 0);
  if (options.gamma) spng_set_gama_int(ctx, options.gamma);
  if (!options.icc_profile.empty()) {
    spng_iccp iccp{};
    // Five bytes, so the terminating zero is copied too.
    std::memcpy(iccp.profile_name, "test", 5);
    iccp.profile_len = options.icc_profile.size();
    // The field is a non-const pointer, hence the casts. It points into the caller's options,
    // which stay alive until the encoding below is done.
    iccp.profile = reinterpret_cast<char*>(const_cast<uint8_t*>(options.icc_profile.data()));
    spng_set_iccp(ctx, &iccp);
  }
  // Samples go in as stored in the file (big-endian 16-bit).
  spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  int error = 0;
  // Ownership of the buffer passes to the caller, so it is copied into the vector and then
  // released with free.
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  std::vector<uint8_t> file;
  if (buffer) file.assign(buffer, buffer + size);
  std::free(buffer);
  spng_ctx_free(ctx);
  return file;
}

// Rewrites the IHDR size fields of a PNG and fixes the chunk's CRC.
inline void PatchPngSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
  // Width sits at 16 and height at 20: 8 bytes of signature, 4 of chunk length and 4 of chunk type
  // come first. The pixel data is not touched, so the file can claim any size while staying small.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // From the chunk type at 12 over 4 type bytes and 13 data bytes, which ends at 29, where the
  // stored CRC begins.
  uint32_t crc = Crc32(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Puts a chunk right after IHDR, with its CRC.
inline void InsertPngChunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk;
  PutBe32(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // Skips the 4 length bytes, which the CRC does not cover.
  PutBe32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
  // IHDR ends at 33: 8 signature bytes plus 4 length, 4 type, 13 data and 4 CRC. The file must be
  // at least that long. With repeated calls, the chunk inserted last comes first.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
}

// An ICC profile of nothing but a red tone curve: 'curv' with one gamma point (u8.8), or with none.
inline std::vector<uint8_t> IccProfileWithCurve(bool identity_by_empty_curve, uint16_t gamma_u8f8) {
  // The fixed ICC header, zero apart from the size and signature filled in at the end.
  std::vector<uint8_t> profile(128, 0);
  // Type, reserved word and point count make 12 bytes; a single gamma value adds 2.
  const uint32_t curve_size = identity_by_empty_curve ? 12 : 14;
  PutBe32(profile, 1);  // one tag
  PutBe32(profile, 0x72545243u);  // rTRC
  // Where the curve starts: 128 header bytes, 4 for the tag count and 12 for the one tag entry.
  PutBe32(profile, 144);
  PutBe32(profile, curve_size);
  PutBe32(profile, 0x63757276u);  // curv
  PutBe32(profile, 0);
  PutBe32(profile, identity_by_empty_curve ? 0 : 1);
  // Fixed point with 8 fraction bits: 563 (0x0233) stands for about 2.2.
  if (!identity_by_empty_curve) PutBe16(profile, gamma_u8f8);
  // The total is known only now, 156 or 158 bytes, so it is written over the first four header
  // bytes, big-endian like the rest.
  const uint32_t size = static_cast<uint32_t>(profile.size());
  for (int i = 0; i < 4; ++i) profile[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  // The signature that ICC profiles carry at offset 36.
  profile[36] = 'a', profile[37] = 'c', profile[38] = 's', profile[39] = 'p';
  return profile;
}

// ---- EXIF ----

// A TIFF-structured block: IFD0 points to an EXIF IFD that holds the colour space tag.
inline std::vector<uint8_t> ExifBlock(bool little, uint16_t type, uint32_t color_space) {
  std::vector<uint8_t> v;
  auto u16 = [&](uint32_t x) { little ? PutLe16(v, x) : PutBe16(v, x); };
  auto u32 = [&](uint32_t x) { little ? PutLe32(v, x) : PutBe32(v, x); };
  v.push_back(little ? 'I' : 'M');
  v.push_back(little ? 'I' : 'M');
  u16(42);
  u32(8);
  u16(1);  // IFD0 at 8
  // The pointer to the second directory. 26 is the 8-byte header plus IFD0's 2-byte count, 12-byte
  // entry and 4-byte next link, so adding an entry to IFD0 means changing it.
  u16(34665), u16(4), u32(1), u32(26);
  u32(0);
  u16(1);  // EXIF IFD at 26
  u16(40961), u16(type), u32(1);
  // Type 3 is a 16-bit value, which TIFF places in the first two bytes of the 4-byte field in
  // either byte order: big-endian 1 is 00 01 00 00. Any other type is written as a 32-bit value.
  if (type == 3) {
    u16(color_space);
    u16(0);
  } else {
    u32(color_space);
  }
  u32(0);
  return v;
}

// ---- JPEG ----

struct JpegOptions {
  uint32_t width = 40, height = 24;
  int components = 3;  // 1 grey, 3 colour (stored as YCbCr), 4 CMYK
  bool progressive = false;
  std::vector<uint8_t> app1;  // written after "Exif\0\0" when not empty
  int quality = 95;
  // Interleaved samples without row padding, width * height * components bytes.
  std::vector<uint8_t> pixels;  // samples to use instead of the built-in picture, when not empty
};

// A smooth picture with some detail, so lossy decoders agree closely.
inline std::vector<uint8_t> JpegPicture(const JpegOptions& options) {
  // Rises with x and y, with a steeper vertical slope and an offset for each further component;
  // sums past 255 wrap. In the default 40 x 24 size, x = 20, y = 12, c = 1 gives 127 + 64 + 40 =
  // 231.
  std::vector<uint8_t> pixels(size_t{options.width} * options.height * options.components);
  for (uint32_t y = 0; y < options.height; ++y)
    for (uint32_t x = 0; x < options.width; ++x)
      for (int c = 0; c < options.components; ++c)
        pixels[(size_t{y} * options.width + x) * options.components + c] =
            static_cast<uint8_t>((x * 255 / options.width + y * 64 / options.height * (c + 1) + c * 40) & 0xff);
  return pixels;
}

// Compresses into memory with libjpeg. The standard error manager ends the program on a fatal
// error, so options the library rejects do not come back as an empty result.
inline std::vector<uint8_t> EncodeJpeg(const JpegOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  // Set before the compressor is created, since creation itself can report errors through it.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one itself and grows it as needed; the caller frees it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = options.width;
  cinfo.image_height = options.height;
  cinfo.input_components = options.components;
  cinfo.in_color_space = options.components == 1 ? JCS_GRAYSCALE : options.components == 3 ? JCS_RGB : JCS_CMYK;
  // Derives the stored colour space from in_color_space, so that must be set already. It also
  // resets the other parameters, so quality and progression have to follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (!options.app1.empty()) {
    // Markers may be written only between the start of compression and the first scanline. With
    // the 6-byte prefix, app1 can hold at most 65527 bytes, because a marker's 16-bit length also
    // counts itself.
    std::vector<uint8_t> marker = {'E', 'x', 'i', 'f', 0, 0};
    marker.insert(marker.end(), options.app1.begin(), options.app1.end());
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, marker.data(), static_cast<unsigned>(marker.size()));
  }
  std::vector<uint8_t> pixels = options.pixels.empty() ? JpegPicture(options) : options.pixels;
  // The library advances next_scanline as it accepts rows, which ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + size_t{cinfo.next_scanline} * options.width * options.components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Flushes the last data and stores the final buffer address and size, so neither may be read
  // earlier.
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> file(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // Destroying the compressor does not release the output buffer.
  std::free(buffer);
  return file;
}

// Rewrites the frame size in the first SOF marker.
inline void PatchJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
  // Starts after the two-byte start marker and looks for a baseline (C0) or progressive (C2) frame
  // header. Marker, length and precision take 5 bytes, then come height and width, in that order.
  // The bound keeps i + 8 inside the data; a file without such a marker stays unchanged.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return;
    }
  }
}

// ---- GIF ----

struct GifOptions {
  uint32_t width = 23, height = 19;
  // Must be a power of two from 2 to 256, because giflib makes no colour map for other counts.
  int colours = 256;
  // Palette index to treat as transparent; a negative value means none.
  int transparent = -1;
  bool interlaced = false;
  bool second_frame = false;
  uint32_t seed = 3;
};

// Writes through giflib, whose callback appends each piece to the vector. One global palette
// serves both frames.
inline std::vector<uint8_t> EncodeGif(const GifOptions& options) {
  std::vector<uint8_t> file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, [](GifFileType* g, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
    out->insert(out->end(), data, data + n);
    // Reporting the full count tells giflib the write succeeded.
    return n;
  }, &error);
  // Selects GIF89a, which the graphics control extension belongs to. It must precede the screen
  // descriptor, as the signature is written with that.
  EGifSetGifVersion(gif, true);
  std::vector<uint8_t> colours = RandomBytes(size_t(options.colours) * 3, options.seed);
  std::vector<GifColorType> table(static_cast<size_t>(options.colours));
  for (int i = 0; i < options.colours; ++i) table[size_t(i)] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
  ColorMapObject* map = GifMakeMapObject(options.colours, table.data());
  EGifPutScreenDesc(gif, static_cast<int>(options.width), static_cast<int>(options.height), 8, 0, map);
  std::vector<uint8_t> indices = RandomBytes(size_t{options.width} * options.height, options.seed + 1);
  // Brings each index inside the palette: 200 with 16 colours becomes 8.
  for (uint8_t& i : indices) i = static_cast<uint8_t>(i % options.colours);
  for (int frame = 0; frame < (options.second_frame ? 2 : 1); ++frame) {
    GraphicsControlBlock control{};
    control.TransparentColor = options.transparent >= 0 ? options.transparent : NO_TRANSPARENT_COLOR;
    control.DelayTime = 10;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    // No local colour map, so the frame uses the global one.
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(options.width), static_cast<int>(options.height), options.interlaced, nullptr);
    // First row and row step of the four interlace passes. For 19 rows they are 0, 8, 16, then 4,
    // 12, then 2, 6, 10, 14, 18, then the odd rows. giflib stores lines in the order it gets them,
    // so the loop has to supply this order itself.
    static constexpr uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    std::vector<uint8_t> row(options.width);
    for (int pass = 0; pass < (options.interlaced ? 4 : 1); ++pass) {
      for (uint32_t y = options.interlaced ? kStart[pass] : 0; y < options.height; y += options.interlaced ? kStep[pass] : 1) {
        // The second frame is a diagonal ramp instead of the random indices, so a reader that
        // returns the wrong frame shows up.
        for (uint32_t x = 0; x < options.width; ++x)
          row[x] = frame == 0 ? indices[size_t{y} * options.width + x] : static_cast<uint8_t>((x + y) % options.colours);
        EGifPutLine(gif, row.data(), static_cast<int>(options.width));
      }
    }
  }
  // Writes the trailer into the vector, so the file is complete only after this.
  EGifCloseFile(gif, &error);
  // giflib keeps its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  return file;
}

// ---- BMP ----

struct BmpOptions {
  int32_t width = 13, height = 7;  // negative height: rows stored top-down
  uint16_t bits = 24;
  uint32_t compression = 0;        // 0 plain, 3 bit fields
  uint32_t header_size = 40;       // 12, 40, 108 or 124
  uint32_t masks[4] = {0, 0, 0, 0};
  // 0 means a full palette at depths up to 8. Above 8 bits the number goes into the header but no
  // palette is written.
  uint32_t colors_used = 0;
  bool zero_fourth_byte = false;   // 32-bit plain: leave the unused byte 0
  uint32_t seed = 5;
  std::vector<uint8_t> pixel_data;  // used as is when not empty (run-length data)
};

// Lays out the file header, the info header, masks where they are separate, the palette and the
// pixels. The offset is computed up front from the same sizes, so a change to any part has to be
// made in both places.
inline std::vector<uint8_t> MakeBmp(const BmpOptions& options) {
  // The sign of the height gives only the row order; the amount of pixel data depends on its
  // magnitude.
  const uint32_t rows = static_cast<uint32_t>(options.height < 0 ? -options.height : options.height);
  // Rows are padded to 4 bytes: 13 pixels at 24 bits are 312 bits, or 39 bytes, which become 40.
  // The padding is random as well, so a reader that takes it for pixels is noticed.
  const uint32_t stride = (static_cast<uint32_t>(options.width) * options.bits + 31) / 32 * 4;
  // A 40-byte header has no room for masks, so they follow it as three words; the longer headers
  // contain them.
  const bool masks_after = options.header_size == 40 && options.compression == 3;
  const uint32_t palette = options.bits <= 8 ? (options.colors_used ? options.colors_used : 1u << options.bits) : 0;
  // Palette entries are 3 bytes with the 12-byte header and 4 with the others.
  const uint32_t entry = options.header_size == 12 ? 3 : 4;
  // For 8 bits with a 40-byte header and full palette this is 14 + 40 + 256 * 4 = 1078.
  const uint32_t offset = 14 + options.header_size + (masks_after ? 12 : 0) + palette * entry;
  std::vector<uint8_t> pixels = options.pixel_data.empty() ? RandomBytes(size_t{stride} * rows, options.seed) : options.pixel_data;
  // At 32 bits rows need no padding, so stepping by four from index 3 hits the fourth byte of each
  // pixel.
  if (options.zero_fourth_byte)
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
  std::vector<uint8_t> v = {'B', 'M'};
  PutLe32(v, offset + static_cast<uint32_t>(pixels.size()));
  PutLe32(v, 0);
  PutLe32(v, offset);
  PutLe32(v, options.header_size);
  if (options.header_size == 12) {
    PutLe16(v, static_cast<uint32_t>(options.width));
    PutLe16(v, static_cast<uint32_t>(options.height));
    PutLe16(v, 1);
    PutLe16(v, options.bits);
  } else {
    PutLe32(v, static_cast<uint32_t>(options.width));
    // A negative height is stored in two's complement, -7 as 0xfffffff9.
    PutLe32(v, static_cast<uint32_t>(options.height));
    PutLe16(v, 1);
    PutLe16(v, options.bits);
    PutLe32(v, options.compression);
    PutLe32(v, static_cast<uint32_t>(pixels.size()));
    PutLe32(v, 2835);
    PutLe32(v, 2835);
    PutLe32(v, options.colors_used);
    PutLe32(v, 0);
    if (options.header_size > 40) {
      for (uint32_t m : options.masks) PutLe32(v, m);
      PutLe32(v, 0x73524742);  // 'sRGB'
      // Zeroes the remaining fields. The count includes the 14-byte file header that is already in
      // the vector.
      v.resize(14 + options.header_size, 0);
    }
  }
  if (masks_after)
    for (int i = 0; i < 3; ++i) PutLe32(v, options.masks[i]);
  // Draws four bytes an entry even when three are stored, so files with different header sizes but
  // the same seed and palette size get the same colours.
  std::vector<uint8_t> colours = RandomBytes(size_t{palette} * 4, options.seed + 9);
  for (uint32_t i = 0; i < palette; ++i)
    for (uint32_t k = 0; k < entry; ++k) v.push_back(k == 3 ? 0 : colours[4 * i + k]);
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

// ---- TIFF ----

struct TiffOptions {
  // Neither side is a multiple of the tile size or the strip height, so edge tiles and the last
  // strip are partial: 11 rows make strips of 4, 4 and 3.
  uint32_t width = 21, height = 11;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t bits = 8;
  uint16_t samples = 3;
  uint16_t extra = 0xffff;  // EXTRASAMPLE_* of the fourth (or fifth) sample, none when 0xffff
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  uint32_t rows_per_strip = 4;
  uint32_t seed = 11;
};

// Writes the file through libtiff at `path` and returns its bytes.
inline std::vector<uint8_t> EncodeTiff(const TiffOptions& options, const std::string& path) {
  // Creates or overwrites the file at the path; the result is empty if it cannot be opened.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, options.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, options.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, options.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, options.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, options.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
  if (options.extra != 0xffff) {
    uint16_t extra = options.extra;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint16_t> map[3];
  if (options.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint8_t> colours = RandomBytes(size_t{3} << options.bits, options.seed + 3);
    for (int c = 0; c < 3; ++c) {
      map[c].resize(size_t{1} << options.bits);
      // Multiplying by 257 repeats the byte, 0x12 to 0x1212 and 255 to 65535, so the high byte of
      // a map entry is the original 8-bit colour.
      for (size_t i = 0; i < map[c].size(); ++i) map[c][i] = static_cast<uint16_t>(colours[3 * i + c] * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // Rows are packed with interleaved samples and end on a whole byte: 21 RGB pixels at 8 bits take
  // 63 bytes.
  const size_t row = (size_t{options.width} * options.bits * options.samples + 7) / 8;
  std::vector<uint8_t> pixels = RandomBytes(row * options.height, options.seed);
  if (options.extra == EXTRASAMPLE_ASSOCALPHA && options.bits == 8 && options.samples == 4) {
    // Premultiplied colour never exceeds its alpha.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c) pixels[i + c] = std::min(pixels[i + c], pixels[i + 3]);
  }
  if (options.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    const size_t tile_row = (size_t{16} * options.bits * options.samples + 7) / 8;
    std::vector<uint8_t> tile(tile_row * 16);
    for (uint32_t ty = 0; ty < options.height; ty += 16)
      for (uint32_t tx = 0; tx < options.width; tx += 16) {
        // Clears what the previous tile left, so the area outside the image is zero in edge tiles.
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t r = 0; r < 16 && ty + r < options.height; ++r) {
          // tx is a multiple of 16, so this divides evenly even at 1 bit a sample. For 21 RGB
          // pixels the second tile starts at byte 48 and the copy is cut from 48 to the 15 bytes
          // left in the row.
          size_t column = size_t{tx} * options.bits * options.samples / 8;
          std::memcpy(tile.data() + r * tile_row, pixels.data() + (ty + r) * row + column,
                      std::min(tile_row, row - column));
        }
        TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
      }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rows_per_strip);
    for (uint32_t y = 0; y < options.height; ++y) TIFFWriteScanline(tiff, pixels.data() + y * row, y, 0);
  }
  // Closing writes out the pending data and the directory, so it has to happen before the file is
  // read back.
  TIFFClose(tiff);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  if (file) {
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
  }
  return bytes;
}

// A 2 x 2 (or as told) 8-bit grey TIFF written by hand, optionally with an EXIF colour space.
inline std::vector<uint8_t> MakeTinyTiff(bool little, std::optional<uint16_t> color_space,
                                         uint32_t width = 2, uint32_t height = 2) {
  std::vector<uint8_t> v;
  auto u16 = [&](uint32_t x) { little ? PutLe16(v, x) : PutBe16(v, x); };
  auto u32 = [&](uint32_t x) { little ? PutLe32(v, x) : PutBe32(v, x); };
  // One 12-byte directory entry with a count of 1. A 16-bit value fills the first half of the
  // value field and zeros the second.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag), u16(type), u32(1);
    if (type == 3) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  const uint16_t entries = color_space ? 10 : 9;
  // Header, entry count, the entries and the next-directory link: 8 + 2 + 108 + 4 = 122 with 9
  // entries, 134 with 10. The count must match the entry calls below, or the offsets go wrong.
  const uint32_t ifd_end = 8 + 2 + entries * 12u + 4;
  // The optional EXIF directory takes 18 bytes, so pixels start at 122 without it and at 152 with
  // it.
  const uint32_t exif_at = ifd_end, exif_end = color_space ? exif_at + 2 + 12 + 4 : exif_at;
  v.push_back(little ? 'I' : 'M');
  v.push_back(little ? 'I' : 'M');
  u16(42);
  u32(8);
  u16(entries);
  // TIFF wants entries in ascending tag order, so a new one has to go in its sorted place.
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, exif_end);
  entry(277, 3, 1);
  // All rows form a single strip, whose byte count follows.
  entry(278, 4, height);
  entry(279, 4, width * height);
  if (color_space) entry(34665, 4, exif_at);
  u32(0);
  if (color_space) {
    u16(1);
    entry(40961, 3, *color_space);
    u32(0);
  }
  // Values step by 37 and wrap at 256: 0, 37, 74, 111 for 2 x 2. At most 4096 bytes are written,
  // so a large claimed size costs little memory and leaves the file shorter than its header says.
  for (uint32_t i = 0; i < std::min<uint32_t>(width * height, 4096); ++i) v.push_back(static_cast<uint8_t>(i * 37));
  return v;
}

// ---- Short forms for tables of cases ----

inline PngOptions PngOf(uint8_t color_type, uint8_t depth, bool trns = false, bool interlaced = false) {
  PngOptions options;
  options.color_type = color_type;
  options.bit_depth = depth;
  options.trns = trns;
  options.interlaced = interlaced;
  // Depends on colour type and depth alone, truecolour at 8 bits giving 208, so interlaced and
  // plain variants share their pixels.
  options.seed = color_type * 100u + depth;
  return options;
}

// 32-bit plain files leave the unused byte 0, as writers do.
inline BmpOptions BmpOf(uint16_t bits, int32_t height, uint32_t compression = 0, uint32_t header = 40,
                     std::vector<uint32_t> masks = {}) {
  BmpOptions options;
  options.bits = bits;
  options.height = height;
  options.compression = compression;
  options.header_size = header;
  for (size_t i = 0; i < masks.size() && i < 4; ++i) options.masks[i] = masks[i];
  // The number of masks decides, not their values: with four, the fourth byte may carry alpha and
  // stays random.
  options.zero_fourth_byte = bits == 32 && masks.size() < 4;
  return options;
}

inline TiffOptions TiffOf(uint16_t photometric, uint16_t bits, uint16_t samples, uint16_t extra = 0xffff,
                       uint16_t compression = COMPRESSION_NONE, bool tiled = false) {
  TiffOptions options;
  options.photometric = photometric;
  options.bits = bits;
  options.samples = samples;
  options.extra = extra;
  options.compression = compression;
  options.tiled = tiled;
  // Compression and tiling are left out of the seed, so files differing only in those hold the
  // same pixels.
  options.seed = photometric * 100u + bits + samples;
  return options;
}

inline JpegOptions JpegOf(int components, bool progressive = false) {
  JpegOptions options;
  options.components = components;
  options.progressive = progressive;
  return options;
}

// A colour JPEG whose APP1 marker carries the EXIF block.
inline std::vector<uint8_t> JpegWithExif(std::vector<uint8_t> exif) {
  // The block goes in without the "Exif" prefix, which EncodeJpeg adds.
  JpegOptions options = JpegOf(3);
  options.app1 = std::move(exif);
  return EncodeJpeg(options);
}

// Size and seed keep their defaults, so interlaced and plain files with equal colour counts show
// the same first frame.
inline GifOptions GifOf(int colours, int transparent, bool interlaced, bool second_frame) {
  GifOptions options;
  options.colours = colours;
  options.transparent = transparent;
  options.interlaced = interlaced;
  options.second_frame = second_frame;
  return options;
}

// Makes a sample file's bytes; TIFF samples are written at the path by libtiff on the way.
using SampleMaker = std::function<std::vector<uint8_t>(const std::string& path)>;

// These overloads capture the options by value, so a maker can outlive the options it was built
// from, and nothing is encoded until it is called.
inline SampleMaker Sample(PngOptions options) { return [options](const std::string&) { return EncodePng(options); }; }
inline SampleMaker Sample(JpegOptions options) { return [options](const std::string&) { return EncodeJpeg(options); }; }
inline SampleMaker Sample(GifOptions options) { return [options](const std::string&) { return EncodeGif(options); }; }
inline SampleMaker Sample(BmpOptions options) { return [options](const std::string&) { return MakeBmp(options); }; }
// Unlike the others this one uses the path: each call overwrites the file there, so the directory
// must be writable.
inline SampleMaker Sample(TiffOptions options) {
  return [options](const std::string& path) { return EncodeTiff(options, path); };
}

}  // namespace qel::test
