#pragma once
// The body shared by the image reader targets: the reader's first look and its Load over the
// bytes, then every surface of whatever bitmap it gave is read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/SurfaceRows.h"
#include "QelGraphics/Bitmap/TexelValues.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel::fuzz {

// Every level and element: the last data byte of each surface (a short buffer shows under the
// sanitizers) and the inspector's values of its first and last texel.
inline void TouchBitmap(const ImageInterface* bitmap) {
  if (!bitmap) return;
  volatile uint8_t sink = 0;
  for (int32_t level = 0; level < bitmap->GetNumMipmap(); ++level) {
    for (int32_t e = 0; e < GetLevelElementCount(*bitmap, level); ++e) {
      const ImageSurface& s = bitmap->GetSurface(e, level);
      if (s.GetData() && s.GetDataSize() > 0) sink = sink + s.GetData()[s.GetDataSize() - 1];
      sink = sink + static_cast<uint8_t>(GetTexelValues(s, 0, 0).size());
      sink = sink + static_cast<uint8_t>(GetTexelValues(s, s.GetWidth() - 1, s.GetHeight() - 1).size());
    }
  }
}

// A reader over the bytes as a file at `path` (its extension matters to the TGA reader). Its first
// look may decline only what Load declines.
inline void FuzzReader(const ImageReader& reader, const uint8_t* data, size_t size, const char* path = "fuzz.bin") {
  MemoryDataSource source(data, size, path);
  const bool may_read = reader.MayRead(ReadImageHead(source).Span());
  const std::unique_ptr<ImageInterface> bitmap = reader.Load(source);
  if (bitmap && !may_read) __builtin_trap();
  TouchBitmap(bitmap.get());
}

}  // namespace qel::fuzz
