// Arbitrary bytes through the DDS reader.
#include "QelGraphics/ImageIO/DdsReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::DdsReader(), data, size);
  return 0;
}
