/*
 * Reads TGA images into an Image2D and writes a bitmap's surface 0 out as an uncompressed TGA.
 * Loading runs in a fixed order: footer signature or path extension, header, size arithmetic,
 * pixel bytes, and only then the bitmap, so a file too short for its stated dimensions is refused
 * before any large allocation. PixelPlacer takes pixels in file order from either the run-length
 * decoder or the plain loop and puts each at its place in the surface. Saving checks the surface
 * against the header's limits first, then packs blocks of rows into file byte order and ends with
 * the signature that loading looks for.
 */
#include "QelGraphics/ImageIO/TgaReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/PathName.h"

namespace qel {
namespace {

// Sixteen characters plus the terminating zero; comparing and copying use exactly 16 bytes, so the
// zero is never part of the match.
constexpr char kTgaSignature[] = "TRUEVISION-XFILE";

// Only these four spellings match: a file named with "Tga" and lacking the signature is refused.
bool IsTgaExtension(const std::string& extension) {
  return extension == "targa" || extension == "tga" || extension == "TARGA" || extension == "TGA";
}

// Maps bits per pixel to the surface format. UNKNOWN doubles as the rejection value in
// IsReadableTgaHeader, so a depth added here is accepted at once and needs a matching case in
// StorePixel.
PixelFormatId FormatOfDepth(int depth) {
  switch (depth) {
    case 8: return A8_UNORM;
    case 16: return RGB_5_6_5;
    case 24: return RGB8_UNORM;
    case 32: return RGBA8_UNORM;
    default: return UNKNOWN;
  }
}

// One file pixel of bytes_per_pixel bytes into the surface's layout.
inline void StorePixel(const uint8_t* in, uint8_t* out, int bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 1:
      out[0] = in[0];
      break;
    // The file holds 5-5-5 with an unused top bit here, the surface 5-6-5. Green is rescaled from
    // 0..31 to 0..63 and truncated: 0x4210 has 16 in each channel, green becomes 32 (from 32.5),
    // and the packed texel is 0x8410.
    case 2: {
      const uint32_t v = LoadLE16(in);
      const uint32_t red5 = (v >> 10) & 0x1F;
      const uint32_t green5 = (v >> 5) & 0x1F;
      const uint32_t blue5 = v & 0x1F;
      const uint32_t green6 = static_cast<uint32_t>(static_cast<float>(green5) * 63.0f / 31.0f);
      const uint32_t packed = red5 << 11 | green6 << 5 | blue5;
      out[0] = static_cast<uint8_t>(packed);
      out[1] = static_cast<uint8_t>(packed >> 8);
      break;
    }
    case 3:
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      break;
    default:
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
      break;
  }
}

// Places the pixels in file order; the origin bits decide where a stored row and column land so
// that the bitmap always holds its top row first.
class PixelPlacer {
 public:
  // Width and height must be above zero, because the first row's address is computed here; the
  // loader rejects empty images before it gets this far.
  PixelPlacer(ImageSurface& surface, int bytes_per_pixel, uint8_t descriptor)
      : surface_(surface),
        bytes_per_pixel_(bytes_per_pixel),
        width_(surface.GetWidth()),
        height_(surface.GetHeight()),
        bottom_origin_((descriptor & 0x20) == 0),
        right_origin_((descriptor & 0x10) != 0) {
    StartRow();
  }

  bool Done() const { return y_ >= height_; }

  // Columns are counted in file order and mirrored only when addressed: with a right origin and
  // width 4, the first pixel lands in column 3. The caller must check Done() before each call, as
  // there is no range check here.
  void Put(const uint8_t* in) {
    const int32_t column = right_origin_ ? width_ - 1 - x_ : x_;
    StorePixel(in, row_ + static_cast<int64_t>(column) * bytes_per_pixel_, bytes_per_pixel_);
    if (++x_ == width_) {
      x_ = 0;
      ++y_;
      // After the last row the pointer is left alone, since y_ no longer names a row of the
      // surface.
      if (!Done()) StartRow();
    }
  }

 private:
  // With a bottom origin and height 10, the first stored row goes to row 9 and the last to row 0.
  void StartRow() {
    const int32_t row = bottom_origin_ ? height_ - 1 - y_ : y_;
    row_ = surface_.GetData() + static_cast<int64_t>(row) * surface_.GetPitch();
  }

  ImageSurface& surface_;
  const int bytes_per_pixel_;
  const int32_t width_;
  const int32_t height_;
  const bool bottom_origin_;
  const bool right_origin_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  uint8_t* row_ = nullptr;
};

// False when the packets end before every pixel was given.
bool DecodeRunLength(const uint8_t* data, int64_t size, int bytes_per_pixel, PixelPlacer& placer) {
  int64_t at = 0;
  while (!placer.Done()) {
    if (at >= size) return false;
    const uint8_t c = data[at++];
    // The low seven bits hold the count minus one, so 0x82 means one pixel repeated 3 times and
    // 0x02 means 3 literal pixels follow.
    const int count = (c & 0x7F) + 1;
    if (c & 0x80) {
      if (size - at < bytes_per_pixel) return false;
      // A packet may run across the end of a row, which the placer handles; pixels beyond the end
      // of the image are dropped.
      for (int i = 0; i < count && !placer.Done(); ++i) placer.Put(data + at);
      at += bytes_per_pixel;
    } else {
      // A literal packet must be present in full, even if the image needs only part of it.
      if (size - at < int64_t{count} * bytes_per_pixel) return false;
      for (int i = 0; i < count && !placer.Done(); ++i, at += bytes_per_pixel) placer.Put(data + at);
    }
  }
  return true;
}

// The image types and pixel depths the reader takes, as the header holds them.
bool IsReadableTgaHeader(const uint8_t* header) {
  const uint8_t image_type = header[2];
  return (image_type == 2 || image_type == 3 || image_type == 10 || image_type == 11) &&
         FormatOfDepth(header[16]) != UNKNOWN;
}

// Rows of the surface in the file's byte order: blue, green, red (and alpha), or the one byte of grey.
void PackTgaRows(PixelFormatId format, const uint8_t* in, int32_t pitch, int32_t width, int32_t rows, uint8_t* out) {
  // The input advances by the pitch while the output advances by the pixels written, so row
  // padding never reaches the file.
  for (int32_t y = 0; y < rows; ++y, in += pitch) {
    const uint8_t* p = in;
    switch (format) {
      case RGBA8_UNORM:
        for (int32_t x = 0; x < width; ++x, p += 4, out += 4) {
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
          out[3] = p[3];
        }
        break;
      case RGB8_UNORM:
        for (int32_t x = 0; x < width; ++x, p += 3, out += 3) {
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
        }
        break;
      default: {  // BGRA8, BGR8 and A8 are stored as the file holds them
        const size_t bytes = static_cast<size_t>(width) * GetPixelFormatInfo(format).block_bytes;
        std::memcpy(out, p, bytes);
        out += bytes;
        break;
      }
    }
  }
}

}  // namespace

// The size test comes first because the header check reads up to byte 16. Passing is only a hint,
// as a TGA header has no magic number; Load decides with the footer or the extension.
bool TgaReader::MayRead(std::span<const uint8_t> head) const {
  return head.size() >= static_cast<size_t>(kTgaFooterSize) && IsReadableTgaHeader(head.data());
}

std::unique_ptr<ImageInterface> TgaReader::Load(ImageDataSource& source) const { return LoadTGABitmap(source); }

std::unique_ptr<ImageInterface> LoadTGABitmapFromFile(const std::string& path) { return TgaReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadTGABitmap(ImageDataSource& source) { return LoadTGABitmap(source, source.GetPath()); }

std::unique_ptr<ImageInterface> LoadTGABitmap(ImageDataSource& source, const std::string& path) {
  const int64_t size = source.Size();
  uint8_t footer[kTgaFooterSize];
  // The size test keeps the footer offset from going negative, and also guarantees that the 18
  // header bytes exist.
  if (size < kTgaFooterSize || !source.ReadAt(size - kTgaFooterSize, footer, kTgaFooterSize)) return nullptr;
  const bool has_footer = std::memcmp(footer + 8, kTgaSignature, 16) == 0;
  if (!has_footer && !IsTgaExtension(PathName(path).GetExtension())) return nullptr;

  uint8_t header[kTgaHeaderSize];
  if (!source.ReadAt(0, header, kTgaHeaderSize)) return nullptr;
  if (!IsReadableTgaHeader(header)) return nullptr;
  const bool run_length = header[2] == 10 || header[2] == 11;
  const int depth = header[16];
  const PixelFormatId format = FormatOfDepth(depth);
  const int bytes_per_pixel = depth / 8;

  // Colour map entries are skipped, not used, and each takes whole bytes: 256 entries of 15 bits
  // occupy 512 bytes.
  const int64_t colour_map_bytes = int64_t{LoadLE16(header + 5)} * ((header[7] + 7) / 8);
  const int64_t data_offset = kTgaHeaderSize + header[0] + colour_map_bytes;
  const int64_t data_size = size - data_offset - (has_footer ? kTgaFooterSize : 0);
  const int32_t width = static_cast<int32_t>(LoadLE16(header + 12));
  const int32_t height = static_cast<int32_t>(LoadLE16(header + 14));
  if (data_size <= 0 || width == 0 || height == 0) return nullptr;

  // The pixel data must be able to hold the image before the image is allocated: a run-length
  // packet gives at most 128 pixels.
  const int64_t pixels = int64_t{width} * height;
  // For 300 run-length pixels of 3 bytes the least is 3 packets of 4 bytes, 12 in all;
  // uncompressed they need exactly 900.
  const int64_t least_bytes = run_length ? (pixels + 127) / 128 * (1 + bytes_per_pixel) : pixels * bytes_per_pixel;
  if (least_bytes > data_size) return nullptr;
  // The encoded length is not known beforehand, so everything up to the footer is read and the
  // decoder stops once the image is full.
  const int64_t read_size = run_length ? data_size : least_bytes;

  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(read_size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!source.ReadAt(data_offset, data.data(), read_size)) return nullptr;

  auto image = std::make_unique<Image2D>(format, width, height, 1);
  if (image->IsNull()) return nullptr;
  PixelPlacer placer(image->GetSurface(0), bytes_per_pixel, header[17]);
  if (run_length) {
    if (!DecodeRunLength(data.data(), read_size, bytes_per_pixel, placer)) return nullptr;
  } else {
    // No bounds test is needed: read_size is exactly the bytes of all the pixels.
    for (const uint8_t* in = data.data(); !placer.Done(); in += bytes_per_pixel) placer.Put(in);
  }
  return image;
}

bool SaveTGABitmapToFile(const std::string& path, const ImageInterface* bitmap) {
  if (path.empty() || !bitmap) return false;
  const ImageSurface& surface = bitmap->GetSurface(0);
  uint8_t image_type = 2;
  int depth = 0;
  // The format picks both the image type and the depth; type 3 is grey, so alpha values are stored
  // as grey levels and come back as A8.
  switch (surface.GetFormat()) {
    case RGBA8_UNORM:
    case BGRA8_UNORM: depth = 32; break;
    case RGB8_UNORM:
    case BGR8_UNORM: depth = 24; break;
    case A8_UNORM:
      image_type = 3;
      depth = 8;
      break;
    default: return false;
  }
  const int32_t width = surface.GetWidth();
  const int32_t height = surface.GetHeight();
  if (width <= 0 || height <= 0 || !surface.GetData()) return false;
  // The rows are read in place: the surface must hold every texel of them.
  if (surface.GetBlockBytes() != depth / 8 || surface.GetPitch() < int64_t{width} * surface.GetBlockBytes() ||
      int64_t{surface.GetPitch()} * (height - 1) + int64_t{width} * surface.GetBlockBytes() > surface.GetBufferSize()) {
    LogPrintf(0, "[SaveTGABitmapToFile] The surface does not hold all of its %d x %d texels.", width, height);
    return false;
  }
  if (width > 0xFFFF || height > 0xFFFF) {
    LogPrintf(2, "[SaveTGABitmapToFile] %d x %d texels do not fit a TGA header.", width, height);
    return false;
  }

  // Opening truncates an existing file, so every check on the bitmap has to come before it.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "Open file %s failed\n", path.c_str());
    return false;
  }
  uint8_t header[kTgaHeaderSize] = {};
  header[2] = image_type;
  header[12] = static_cast<uint8_t>(width);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = static_cast<uint8_t>(depth);
  // Marks the top row as stored first, matching the order in which the rows are written; without
  // this bit the loader would flip the image.
  header[17] = 0x20;
  std::fwrite(header, 1, sizeof(header), file);

  // Rows are packed a block at a time straight from the surface's bytes: one call per texel and one write
  // per row made the export several times slower than writing the file's bytes.
  const int64_t row_bytes = int64_t{width} * (depth / 8);
  // Aims at 1 MiB per block: RGBA rows 1024 texels wide take 4096 bytes, giving 256 rows. The
  // clamp keeps a small image from allocating more than its own height.
  const int32_t rows_per_block = static_cast<int32_t>(std::clamp<int64_t>((int64_t{1} << 20) / row_bytes, 1, height));
  std::vector<uint8_t> block(static_cast<size_t>(row_bytes * rows_per_block));
  for (int32_t y = 0; y < height; y += rows_per_block) {
    const int32_t rows = std::min(rows_per_block, height - y);
    PackTgaRows(surface.GetFormat(), surface.GetData() + int64_t{y} * surface.GetPitch(), surface.GetPitch(), width,
                rows, block.data());
    std::fwrite(block.data(), 1, static_cast<size_t>(row_bytes * rows), file);
  }
  if (std::ferror(file)) {
    std::fclose(file);
    return false;
  }
  // The leading eight bytes stay zero, meaning no extension or developer area, and so does the
  // terminator after the dot.
  uint8_t footer[kTgaFooterSize] = {};
  std::memcpy(footer + 8, kTgaSignature, 16);
  footer[24] = '.';
  std::fwrite(footer, 1, sizeof(footer), file);
  const bool written = !std::ferror(file);
  // Buffered bytes may fail to reach the disk only on closing, so that result counts too. The
  // close stands first in the condition so that it runs even after a write error.
  return std::fclose(file) == 0 && written;
}

}  // namespace qel
