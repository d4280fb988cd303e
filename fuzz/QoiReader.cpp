// Feeds arbitrary bytes to the QOI reader through its memory path.
#include "QelGraphics/ImageIO/QoiReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::TouchBitmap(qel::LoadQOIBitmapFromMemory(data, size).get());
  return 0;
}
