#pragma once
// Reads every surface a reader returned: the last data byte of each (a short buffer shows under
// the sanitizers) and the inspector's values of its last texel.
#include <cstdint>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/SurfaceRows.h"
#include "QelGraphics/Bitmap/TexelValues.h"

inline void ReadBitmap(const qel::ImageInterface& bitmap) {
  volatile uint8_t sink = 0;
  for (int32_t level = 0; level < bitmap.GetNumMipmap(); ++level) {
    for (int32_t e = 0; e < qel::GetLevelElementCount(bitmap, level); ++e) {
      const qel::ImageSurface& s = bitmap.GetSurface(e, level);
      if (s.GetData() && s.GetDataSize() > 0) sink = sink + s.GetData()[s.GetDataSize() - 1];
      sink = sink + static_cast<uint8_t>(qel::GetTexelValues(s, s.GetWidth() - 1, s.GetHeight() - 1).size());
    }
  }
}
