// Feeds arbitrary bytes to the DDS reader through its memory path.
#include <cstddef>
#include <cstdint>

#include "QelGraphics/ImageIO/DdsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bitmap = qel::LoadDDSBitmapFromMemory(data, size);
  if (!bitmap || bitmap->IsNull()) return 0;
  // Touch the last byte of every surface's data so a short buffer shows under the sanitizers.
  volatile uint8_t sink = 0;
  for (int32_t level = 0; level < bitmap->GetNumMipmap(); ++level) {
    const int32_t elements = bitmap->GetKind() == qel::kBitmapImage2D ? 1
                             : bitmap->GetKind() == qel::kBitmapImageCubemap
                                 ? 6
                                 : static_cast<const qel::ImageLayered&>(*bitmap).GetElementCount(level);
    for (int32_t e = 0; e < elements; ++e) {
      const qel::ImageSurface& s = bitmap->GetSurface(e, level);
      if (s.GetData() && s.GetDataSize() > 0) sink = sink + s.GetData()[s.GetDataSize() - 1];
    }
  }
  return 0;
}
