// Arbitrary bytes through the KTX reader's memory path.
#include <cstddef>
#include <cstdint>

#include "QelGraphics/ImageIO/KtxReader.h"
#include "ReadBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto bitmap = qel::LoadKTXBitmapFromMemory(data, size)) ReadBitmap(*bitmap);
  return 0;
}
