// Arbitrary bytes through the Radiance HDR reader.
#include "QelGraphics/ImageIO/HdrReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::HdrReader(), data, size);
  return 0;
}
