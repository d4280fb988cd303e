// Arbitrary bytes through the PVR reader's memory path.
#include <cstddef>
#include <cstdint>

#include "QelGraphics/ImageIO/PvrReader.h"
#include "ReadBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto bitmap = qel::LoadPVRBitmapFromMemory(data, size)) ReadBitmap(*bitmap);
  return 0;
}
