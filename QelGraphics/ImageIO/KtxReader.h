#pragma once
// Khronos texture files of version 1: 2D images, cube maps and volumes with their mip chains.
// ETC1, ETC2 and EAC data is unpacked and PVRTC data decoded on the CPU; every other format,
// block-compressed ones included, stays as stored.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

class KtxReader final : public ImageReader {
 public:
  const char* GetName() const override { return "KTX"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Null when the file is not a KTX 1 file (short header, wrong identifier or endianness word,
// key/value block past the end). Otherwise the image or a placeholder: kind 7 for zero levels of
// a compressed format, a format without an id, a header that describes no usable image, PVRTC
// data whose size cannot be decoded ("Unknown PVRTC compressed format.") and levels larger than
// the first or smaller than their image ("Invalid mipmap size."); kind 8 ("File read error.")
// when a level is not all in the file; kind 9 when the surfaces cannot be allocated.
std::unique_ptr<ImageInterface> LoadKTXBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadKTXBitmapFromMemory(const void* data, size_t size);
std::unique_ptr<ImageInterface> LoadKTXBitmap(ImageDataSource& source);

// The format id of a KTX header's OpenGL values: ETC1 and ETC2/EAC ids for their compressed
// formats, PVRTC ids for PVRTC, otherwise the table's id of the triple after unsized and legacy
// formats are made sized. 0 when there is none.
PixelFormatId GetFormatFromKTXFormat(uint32_t gl_type, uint32_t gl_format, uint32_t gl_internal_format);

}  // namespace qel
