// Arbitrary bytes through the PFM reader.
#include "QelGraphics/ImageIO/PfmReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::PfmReader(), data, size);
  return 0;
}
