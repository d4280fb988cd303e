// Arbitrary bytes through the PNM/PAM reader.
#include "QelGraphics/ImageIO/PnmReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::PnmReader(), data, size);
  return 0;
}
