#pragma once
// DirectDraw Surface files, with or without the DX10 header: 2D images, arrays, volumes, cube
// maps and cube-map arrays with their mip chains. Block-compressed data stays compressed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel {

class ImageDataSource;

// Null when the file is not a DDS file; a kind-7 placeholder for an unsupported pixel format; a
// kind-8 placeholder ("File read error.") when the header describes more or larger surfaces than
// the file holds; a kind-9 placeholder when the surfaces cannot be allocated.
std::unique_ptr<ImageInterface> LoadDDSBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadDDSBitmapFromMemory(const void* data, size_t size);
std::unique_ptr<ImageInterface> LoadDDSBitmap(ImageDataSource& source);

// Format id of a DXGI_FORMAT value of the DX10 header; 0 when unsupported.
PixelFormatId GetFormatFromDXGIFormat(uint32_t dxgi_format);
// Format id of the 32-byte legacy pixel-format record (size, flags, code, bit count, masks); 0
// when unsupported.
PixelFormatId GetFormatFromDDSPixelFormat(const uint8_t* pixel_format);

}  // namespace qel
