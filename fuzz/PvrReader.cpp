// Arbitrary bytes through the PVR reader.
#include "QelGraphics/ImageIO/PvrReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::PvrReader(), data, size);
  return 0;
}
