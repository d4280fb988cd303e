#pragma once
// PowerVR texture containers of version 3: 2D images, cube maps and volumes with their mip chains.
// PVRTC data is decoded to RGBA8; uncompressed data is copied as stored.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

class PvrReader final : public ImageReader {
 public:
  const char* GetName() const override { return "PVR"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Null when the file cannot be opened or its version word is not PVR version 3 (in either byte
// order). A kind-7 placeholder for zero mip levels, an unsupported pixel format, a header that
// describes no usable image, and PVRTC data whose size the decoder cannot place ("Unknown PVRTC
// compressed format."); a kind-8 placeholder ("File read error.") when the file is shorter than
// the levels it describes; a kind-9 placeholder when the surfaces cannot be allocated.
std::unique_ptr<ImageInterface> LoadPVRBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadPVRBitmapFromMemory(const void* data, size_t size);
std::unique_ptr<ImageInterface> LoadPVRBitmap(ImageDataSource& source);

// Format id of a 64-bit PVR pixel format and channel type; 0 when unsupported. The PVRTC codes
// give the PVRTC ids, which no bitmap holds: their data is decoded to RGBA8_UNORM.
PixelFormatId GetFormatFromPVRPixelFormat(uint64_t pixel_format, uint32_t channel_type);

}  // namespace qel
