// Arbitrary bytes through the QOI reader.
#include "QelGraphics/ImageIO/QoiReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::QoiReader(), data, size);
  return 0;
}
