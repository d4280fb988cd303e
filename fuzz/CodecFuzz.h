#pragma once
// The body shared by the codec fuzz targets: decode from memory under small limits, then convert
// every frame a decoder accepts, which reads each of its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "QelPlatform/ImageCodec.h"

namespace qel::fuzz {

using CodecDecoder = platform::DecodeStatus (*)(const uint8_t*, size_t, platform::DecodedImage*,
                                                const platform::DecodeLimits&, std::string*);

inline int RunCodec(CodecDecoder decode, const uint8_t* data, size_t size) {
  platform::DecodeLimits limits;
  limits.max_dimension = 1u << 16;
  limits.max_pixels = 1u << 22;
  limits.max_bytes = 64u << 20;
  platform::DecodedImage image;
  std::string error;
  if (decode(data, size, &image, limits, &error) != platform::DecodeStatus::kOk) {
    if (image.pixels || image.format != platform::WicPixelFormat::kUndefined) __builtin_trap();
    return 0;
  }
  const size_t pitch = size_t{image.width} * 4;
  std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[pitch * image.height]);
  if (rgba && !platform::ConvertPixels(image, platform::WicPixelFormat::k32bppRGBA, rgba.get(), pitch,
                                       pitch * image.height))
    __builtin_trap();  // every decoded layout converts to RGBA
  return 0;
}

}  // namespace qel::fuzz
