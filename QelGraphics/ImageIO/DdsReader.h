#pragma once
// DirectDraw Surface files, with or without the DX10 header: 2D images, arrays, volumes, cube
// maps and cube-map arrays with their mip chains. Block-compressed data stays compressed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

// The file's header, after the magic "DDS " (all fields 32-bit little-endian).
struct DdsPixelFormat {
  uint32_t size;  // 32
  uint32_t flags;
  uint32_t four_cc;
  uint32_t rgb_bit_count;
  uint32_t r_mask, g_mask, b_mask, a_mask;
};

struct DdsHeader {
  uint32_t magic;
  uint32_t size;  // 124
  uint32_t flags;
  uint32_t height;
  uint32_t width;
  uint32_t pitch_or_linear_size;
  uint32_t depth;
  uint32_t mip_map_count;
  uint32_t reserved1[11];
  DdsPixelFormat pixel_format;
  uint32_t caps, caps2, caps3, caps4;
  uint32_t reserved2;
};

// Follows the header when the pixel format's code is "DX10".
struct DdsHeaderDX10 {
  uint32_t dxgi_format;
  uint32_t resource_dimension;
  uint32_t misc_flag;  // non-zero: the elements are cube maps
  uint32_t array_size;
  uint32_t misc_flags2;
};

static_assert(sizeof(DdsHeader) == 128 && sizeof(DdsHeaderDX10) == 20);

class DdsReader final : public ImageReader {
 public:
  const char* GetName() const override { return "DDS"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Null when the file is not a DDS file; a kind-7 placeholder for an unsupported pixel format; a
// kind-8 placeholder ("File read error.") when the header describes more or larger surfaces than
// the file holds; a kind-9 placeholder when the surfaces cannot be allocated.
std::unique_ptr<ImageInterface> LoadDDSBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadDDSBitmapFromMemory(const void* data, size_t size);
std::unique_ptr<ImageInterface> LoadDDSBitmap(ImageDataSource& source);

// Format id of a DXGI_FORMAT value of the DX10 header; 0 when unsupported.
PixelFormatId GetFormatFromDXGIFormat(uint32_t dxgi_format);
// Format id of the legacy pixel-format record; 0 when unsupported.
PixelFormatId GetFormatFromDDSPixelFormat(const DdsPixelFormat& pixel_format);
// The same from the record's 32 bytes as the file stores them.
PixelFormatId GetFormatFromDDSPixelFormat(const uint8_t* pixel_format);

}  // namespace qel
