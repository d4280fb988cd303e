// TIFF through libtiff: the first image of the file in the layout a Windows TIFF decoder reports
// (grey 1 to 16 bit, palette, BGR/BGRA/PBGRA at 8 bit, RGB/RGBA/PRGBA at 16 bit, CMYK with or
// without alpha). YCbCr images are converted to 24bppBGR by the library.
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"
#include "QelPlatform/Internal/TiffLibrary.h"

namespace qel::platform {

namespace {

using codec::Fail;

// The handle behind the library callbacks and the user pointer of OnError. It borrows the caller's
// bytes, so both the bytes and this object must stay alive until the TIFF is closed.
struct MemoryFile {
  const uint8_t* data;
  toff_t size;
  toff_t position;
  // Keeps only the first message, since later ones are often consequences of it. Empty means the
  // library has reported nothing.
  std::string first_error;
};

// Copies at most what is left and moves the position by that much: with size 100 and position 90,
// a request for 20 bytes returns 10, and the next one returns 0.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t wanted) {
  auto* file = static_cast<MemoryFile*>(handle);
  // SeekProc may leave the position beyond the end. This test must come before the subtraction
  // below, which is unsigned and would wrap to a huge count.
  if (wanted <= 0 || file->position >= file->size) return 0;
  toff_t take = std::min<toff_t>(static_cast<toff_t>(wanted), file->size - file->position);
  std::memcpy(buffer, file->data + file->position, take);
  file->position += take;
  return static_cast<tmsize_t>(take);
}
// The file is opened with "r", so there is nothing to write; 0 reports that no byte was taken.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
// Moves the position without checking it against the size. A sum that would wrap is refused with
// -1 and leaves the position as it was.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  file->position = base + offset;
  return file->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
// The data is already in memory: hand it to the library as a mapped file so strips are not copied.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  // The callback wants a writable pointer, hence the cast. The mapping is the caller's own buffer,
  // which is why UnmapProc has nothing to release.
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<uint8_t*>(file->data);
  *size = file->size;
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Formats the first error as "module: text" for library_error in DecodeTiff. Text longer than 255
// characters is cut, and a null module name is replaced.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user);
  if (file->first_error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    file->first_error = std::string(module ? module : "libtiff") + ": " + text;
  }
  return 1;  // handled: nothing reaches the global handler
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The library's functions are reached through a loaded table, so the deleter carries a pointer to
// that table along with the handle.
struct TiffCloser {
  const TiffLibrary* libtiff;
  void operator()(TIFF* tiff) const { libtiff->TIFFClose(tiff); }
};

// What ChooseLayout decided: the output format, and the work left to do on the samples. An
// undefined format means the combination is not supported, whatever the flags say.
struct Layout {
  WicPixelFormat format = WicPixelFormat::kUndefined;
  bool swap_red_blue = false;
  bool invert = false;
  bool through_rgba = false;
};

// Maps the tags to one output format. Each combination not listed leaves the format undefined,
// which DecodeTiff turns into kUnsupported. For example, RGB with 8 bits, 4 samples and associated
// alpha gives k32bppPBGRA with swap_red_blue set.
Layout ChooseLayout(uint16_t photometric, uint16_t bits, uint16_t samples, uint16_t extra_type,
                    uint16_t ink_set) {
  Layout layout;
  const bool deep = bits == 16;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (samples != 1) break;
      // Here 0 means white in the file, while the grey output formats have 0 as black, so
      // DecodeTiff complements the pixels after reading.
      layout.invert = photometric == PHOTOMETRIC_MINISWHITE;
      switch (bits) {
        case 1: layout.format = WicPixelFormat::kBlackWhite; break;
        case 2: layout.format = WicPixelFormat::k2bppGray; break;
        case 4: layout.format = WicPixelFormat::k4bppGray; break;
        case 8: layout.format = WicPixelFormat::k8bppGray; break;
        case 16: layout.format = WicPixelFormat::k16bppGray; break;
        default: break;
      }
      break;
    case PHOTOMETRIC_PALETTE:
      if (samples != 1) break;
      switch (bits) {
        case 1: layout.format = WicPixelFormat::k1bppIndexed; break;
        case 2: layout.format = WicPixelFormat::k2bppIndexed; break;
        case 4: layout.format = WicPixelFormat::k4bppIndexed; break;
        case 8: layout.format = WicPixelFormat::k8bppIndexed; break;
        default: break;
      }
      break;
    case PHOTOMETRIC_RGB:
      if (bits != 8 && !deep) break;
      if (samples == 3) {
        layout.format = deep ? WicPixelFormat::k48bppRGB : WicPixelFormat::k24bppBGR;
      } else if (samples == 4) {
        // Only associated alpha counts as premultiplied. Any other fourth sample, including one of
        // unspecified meaning, is reported as straight alpha.
        bool premultiplied = extra_type == EXTRASAMPLE_ASSOCALPHA;
        layout.format = deep ? (premultiplied ? WicPixelFormat::k64bppPRGBA : WicPixelFormat::k64bppRGBA)
                             : (premultiplied ? WicPixelFormat::k32bppPBGRA : WicPixelFormat::k32bppBGRA);
      }
      // The file stores red first. The 8-bit formats want blue first, the 16-bit ones keep the
      // file's order.
      layout.swap_red_blue = !deep;
      break;
    case PHOTOMETRIC_SEPARATED:
      if (ink_set != INKSET_CMYK || (bits != 8 && !deep)) break;
      if (samples == 4) layout.format = deep ? WicPixelFormat::k64bppCMYK : WicPixelFormat::k32bppCMYK;
      if (samples == 5) layout.format = deep ? WicPixelFormat::k80bppCMYKAlpha : WicPixelFormat::k40bppCMYKAlpha;
      break;
    case PHOTOMETRIC_YCBCR:
      if (bits == 8 && samples == 3) {
        layout.format = WicPixelFormat::k24bppBGR;
        // The library does the colour conversion and ReadThroughRgba already writes blue first, so
        // swap_red_blue stays false here.
        layout.through_rgba = true;
      }
      break;
    default: break;
  }
  return layout;
}

// How many decoded bytes one byte of strip data can give at most, by compression; 0 when the
// scheme has no useful bound and only the caps apply.
uint64_t ExpansionBound(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    // A run takes two bytes and yields at most 128, which gives 64 for each input byte.
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    default: return 0;
  }
}

// A truncated file can lose the values of a tag the image depends on; the library then drops the
// tag with a warning and guesses (a palette image without its colour map becomes grey).
bool ImageTagsFit(const uint8_t* data, size_t size) {
  codec::TiffStructure tiff(data, size);
  if (!tiff.IsValid()) return true;  // BigTIFF: left to the library
  static constexpr uint16_t kImageTags[] = {
      TIFFTAG_IMAGEWIDTH,   TIFFTAG_IMAGELENGTH,   TIFFTAG_BITSPERSAMPLE,  TIFFTAG_COMPRESSION,
      TIFFTAG_PHOTOMETRIC,  TIFFTAG_STRIPOFFSETS,  TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_ROWSPERSTRIP,
      TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_PLANARCONFIG, TIFFTAG_COLORMAP,    TIFFTAG_TILEWIDTH,
      TIFFTAG_TILELENGTH,   TIFFTAG_TILEOFFSETS,   TIFFTAG_TILEBYTECOUNTS, TIFFTAG_INKSET,
      TIFFTAG_EXTRASAMPLES, TIFFTAG_SAMPLEFORMAT,  TIFFTAG_JPEGTABLES,     TIFFTAG_YCBCRSUBSAMPLING};
  // Only the first directory is walked, as only the first image is decoded. A cut-off value of a
  // tag outside the list does not reject the file.
  for (size_t entry : tiff.Entries(tiff.FirstDirectory())) {
    uint16_t tag = tiff.U16(entry);
    if (std::find(std::begin(kImageTags), std::end(kImageTags), tag) != std::end(kImageTags) &&
        !tiff.ValuesFit(entry))
      return false;
  }
  return true;
}

// Decodes each strip straight into the frame, without a buffer in between. This needs rows in the
// file to be exactly as long as the frame's stride, which DecodeTiff checks first. With height 100
// and 40 rows per strip, the strips hold 40, 40 and 20 rows.
bool ReadStrips(const TiffLibrary& libtiff, TIFF* tiff, DecodedImage* out) {
  uint32_t rows_per_strip = 0;
  libtiff.TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  // A missing tag defaults to a huge value meaning one strip for the whole image. Zero would keep
  // y from advancing, so both cases become the full height.
  if (rows_per_strip == 0 || rows_per_strip > out->height) rows_per_strip = out->height;
  const uint32_t strips = libtiff.TIFFNumberOfStrips(tiff);
  for (uint32_t y = 0, strip = 0; y < out->height; y += rows_per_strip, ++strip) {
    if (strip >= strips) return false;
    uint32_t rows = std::min(rows_per_strip, out->height - y);
    // The product is formed in 64 bits, because rows times stride can exceed 32 bits. A strip that
    // yields fewer bytes than this fails the whole image.
    tmsize_t wanted = static_cast<tmsize_t>(uint64_t{rows} * out->stride);
    if (libtiff.TIFFReadEncodedStrip(tiff, strip, out->Row(y), wanted) != wanted) return false;
  }
  return true;
}

// Decodes each tile into a scratch buffer and copies out the part that lies inside the image,
// because tiles at the right and bottom edges reach beyond it. Returns false on the first tile
// that does not decode in full.
bool ReadTiles(const TiffLibrary& libtiff, TIFF* tiff, DecodedImage* out, const DecodeLimits& limits) {
  uint32_t tile_width = 0, tile_height = 0;
  libtiff.TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
  libtiff.TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
  const uint32_t bits = BitsPerPixel(out->format);
  // The library's own tile sizes must agree with those derived from the output format, since the
  // copies below use them as offsets and lengths.
  const uint64_t tile_row = libtiff.TIFFTileRowSize64(tiff), tile_size = libtiff.TIFFTileSize64(tiff);
  // Tile columns must start on a byte; a tile width is a multiple of 16 in a valid file.
  if (tile_width == 0 || tile_height == 0 || (uint64_t{tile_width} * bits) % 8 != 0 ||
      tile_row != codec::RowBytes(out->format, tile_width) || tile_size != tile_row * tile_height ||
      tile_size > limits.max_bytes)
    return false;
  std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[tile_size]);
  if (!tile) return false;
  for (uint32_t ty = 0; ty < out->height; ty += tile_height) {
    for (uint32_t tx = 0; tx < out->width; tx += tile_width) {
      if (libtiff.TIFFReadEncodedTile(tiff, libtiff.TIFFComputeTile(tiff, tx, ty, 0, 0), tile.get(),
                              static_cast<tmsize_t>(tile_size)) != static_cast<tmsize_t>(tile_size))
        return false;
      // Whole bytes thanks to the check above: at 1 bit per pixel, a tile starting at pixel 16
      // goes to byte 2.
      const size_t column = static_cast<size_t>(uint64_t{tx} * bits / 8);
      // Clips the last column: with an 8-bit image 100 pixels wide and tiles of 64, the second
      // tile starts at byte 64 and gives 36 bytes.
      const size_t bytes = std::min<size_t>(tile_row, out->stride - column);
      for (uint32_t r = 0; r < tile_height && ty + r < out->height; ++r)
        std::memcpy(out->Row(ty + r) + column, tile.get() + r * tile_row, bytes);
    }
  }
  return true;
}

// Lets the library convert the whole image to 32-bit pixels, then packs them as blue, green, red
// and drops alpha. The raster needs 4 bytes per pixel besides the frame itself, so it is held to
// the byte limit separately.
bool ReadThroughRgba(const TiffLibrary& libtiff, TIFF* tiff, DecodedImage* out, const DecodeLimits& limits) {
  uint64_t bytes = uint64_t{out->width} * out->height * 4;
  if (bytes > limits.max_bytes) return false;
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[bytes / 4]);
  // The top-left orientation makes raster row 0 the top row, matching Row(0). The last argument
  // makes the library stop at the first error instead of returning a partly filled image.
  if (!raster || !libtiff.TIFFReadRGBAImageOriented(tiff, out->width, out->height, raster.get(),
                                             ORIENTATION_TOPLEFT, 1))
    return false;
  for (uint32_t y = 0; y < out->height; ++y) {
    uint8_t* row = out->Row(y);
    const uint32_t* source = raster.get() + uint64_t{y} * out->width;
    for (uint32_t x = 0; x < out->width; ++x) {
      row[3 * x] = static_cast<uint8_t>(TIFFGetB(source[x]));
      row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(source[x]));
      row[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(source[x]));
    }
  }
  return true;
}

}  // namespace

// The steps run from cheap to costly: container and tags are checked before the library is loaded,
// and the layout and plausible size before the frame is allocated. Channel swap and inversion come
// last, since they work in place on the decoded pixels.
DecodeStatus DecodeTiff(const uint8_t* data, size_t size, DecodedImage* out,
                        const DecodeLimits& limits, std::string* error) {
  *out = DecodedImage();
  if (DetectImageContainer(data, size) != ImageContainer::kTiff)
    return Fail(out, error, DecodeStatus::kUnrecognised, "not a TIFF file");

  if (!ImageTagsFit(data, size))
    return Fail(out, error, DecodeStatus::kCorrupt, "the file ends inside its image tags");
  std::string library_failure;
  const TiffLibrary* loaded = LoadTiffLibrary(&library_failure);
  if (!loaded) return Fail(out, error, DecodeStatus::kUnsupported, library_failure);
  const TiffLibrary& libtiff = *loaded;
  // Declared before the options and the TIFF handle, so it is destroyed after them; closing the
  // handle may still call back with this address.
  MemoryFile file{data, size, 0, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(libtiff.TIFFOpenOptionsAlloc(),
                                                                        libtiff.TIFFOpenOptionsFree);
  if (!options) return Fail(out, error, DecodeStatus::kTooLarge, "out of memory");
  libtiff.TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
  libtiff.TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
  // The limit type is signed, so a larger max_bytes is clamped first; otherwise it would turn
  // negative.
  libtiff.TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                              static_cast<tmsize_t>(std::min<uint64_t>(limits.max_bytes, INT64_MAX)));
  std::unique_ptr<TIFF, TiffCloser> tiff(libtiff.TIFFClientOpenExt("memory", "r", &file, ReadProc, WriteProc, SeekProc,
                                                                   CloseProc, SizeProc, MapProc, UnmapProc,
                                                                   options.get()),
                                         TiffCloser{loaded});
  // Prefers the library's first message and uses the fallback when there is none. It reads the
  // record when called, so errors raised during decoding are seen too.
  auto library_error = [&](const char* fallback) {
    return file.first_error.empty() ? std::string(fallback) : file.first_error;
  };
  if (!tiff) return Fail(out, error, DecodeStatus::kCorrupt, library_error("cannot read the TIFF header"));

  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE, ink_set = INKSET_CMYK, extra_count = 0;
  uint16_t* extra_types = nullptr;
  // These three tags have no default, so their absence is an error. The Defaulted calls below
  // supply the standard value for a tag the file leaves out.
  if (!libtiff.TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !libtiff.TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) ||
      !libtiff.TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    return Fail(out, error, DecodeStatus::kCorrupt, "missing image size or photometric tag");
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sample_format);
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &ink_set);
  libtiff.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  uint16_t extra_type = extra_count > 0 && extra_types ? extra_types[0] : 0;  // 0: no alpha meaning given

  Layout layout = ChooseLayout(photometric, bits, samples, extra_type, ink_set);
  // Separate planes would need interleaving, which the strip and tile readers do not do. With one
  // sample both arrangements are the same, and the RGBA path leaves the matter to the library.
  if (layout.format == WicPixelFormat::kUndefined ||
      (sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID) ||
      (planar != PLANARCONFIG_CONTIG && samples > 1 && !layout.through_rgba))
    return Fail(out, error, DecodeStatus::kUnsupported, "unsupported TIFF sample layout");

  // Refuses an implausible size before memory is allocated for it. An uncompressed 8-bit grey
  // image of 1000 by 1000 needs 1,000,000 bytes; a file of 10,000 bytes allows 10,000 + 4096, so
  // it is rejected.
  if (uint64_t ratio = ExpansionBound(compression);
      ratio && codec::RowBytes(layout.format, width) * height > ratio * uint64_t{size} + 4096)
    return Fail(out, error, DecodeStatus::kCorrupt, "the file is too short for its image size");

  if (DecodeStatus status = codec::AllocateFrame(out, ImageContainer::kTiff, layout.format, width,
                                                 height, limits, error);
      status != DecodeStatus::kOk)
    return status;

  if (layout.format == WicPixelFormat::k1bppIndexed || layout.format == WicPixelFormat::k2bppIndexed ||
      layout.format == WicPixelFormat::k4bppIndexed || layout.format == WicPixelFormat::k8bppIndexed) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!libtiff.TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
      return Fail(out, error, DecodeStatus::kCorrupt, "palette image without a colour map");
    // One entry for each possible index, so 4 bits give 16. The colour map has 16-bit channels, of
    // which the high byte is kept, with opaque alpha: red 0xff00, green 0x8000 and blue 0 become
    // 0xffff8000.
    out->palette.resize(size_t{1} << bits);
    for (size_t i = 0; i < out->palette.size(); ++i)
      out->palette[i] = 0xff000000u | ((uint32_t{red[i]} >> 8) << 16) | ((uint32_t{green[i]} >> 8) << 8) |
                        (uint32_t{blue[i]} >> 8);
  }

  bool read;
  if (layout.through_rgba) {
    read = ReadThroughRgba(libtiff, tiff.get(), out, limits);
  } else {
    // ReadStrips and ReadTiles place data by the frame's stride, so a different row length in the
    // file would shift the rows or overrun them.
    if (static_cast<uint64_t>(libtiff.TIFFScanlineSize64(tiff.get())) != out->stride)
      return Fail(out, error, DecodeStatus::kUnsupported, "unexpected TIFF row size");
    read = libtiff.TIFFIsTiled(tiff.get()) ? ReadTiles(libtiff, tiff.get(), out, limits)
                                          : ReadStrips(libtiff, tiff.get(), out);
  }
  if (!read) return Fail(out, error, DecodeStatus::kCorrupt, library_error("image data ends early"));

  if (layout.swap_red_blue) {
    // Steps 3 or 4 bytes per pixel; the flag is only set for 8-bit samples, so a byte is a whole
    // sample. A fourth one, alpha, stays in place.
    const int channels = static_cast<int>(samples);
    for (uint32_t y = 0; y < out->height; ++y) {
      uint8_t* p = out->Row(y);
      for (uint32_t x = 0; x < out->width; ++x, p += channels) std::swap(p[0], p[2]);
    }
  }
  // Complementing bytes inverts packed samples of each supported depth at once: a 4-bit 3 becomes
  // 12, and a 16-bit 0 becomes 65535 whatever the byte order.
  if (layout.invert) {
    uint8_t* p = out->pixels.get();
    for (size_t i = 0; i < out->size; ++i) p[i] = static_cast<uint8_t>(~p[i]);
  }
  out->metadata.has_query_reader = true;
  // Read from the file's bytes rather than through the library handle, and only once the pixels
  // have decoded.
  out->metadata.exif_color_space = codec::ReadExifColorSpace(data, size);
  return DecodeStatus::kOk;
}

}  // namespace qel::platform
