// Feeds arbitrary bytes to the Radiance HDR reader through its memory path.
#include "QelGraphics/ImageIO/HdrReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::MemoryDataSource source(data, size);
  qel::fuzz::TouchBitmap(qel::LoadHDRBitmap(source).get());
  return 0;
}
