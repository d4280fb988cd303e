// Arbitrary bytes through the KTX reader.
#include "QelGraphics/ImageIO/KtxReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::KtxReader(), data, size);
  return 0;
}
