#pragma once
// Shared by the image reader targets.
#include <cstddef>
#include <cstdint>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel::fuzz {

// Reads the last byte of level 0, so a surface shorter than it claims shows under the sanitizers.
inline void TouchBitmap(const ImageInterface* bitmap) {
  if (!bitmap || bitmap->IsNull()) return;
  const ImageSurface& s = bitmap->GetSurface(0);
  if (!s.GetData() || s.GetDataSize() <= 0) return;
  volatile uint8_t sink = s.GetData()[s.GetDataSize() - 1];
  (void)sink;
}

}  // namespace qel::fuzz
