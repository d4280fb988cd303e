// Feeds arbitrary bytes to the PFM reader through its memory path.
#include "QelGraphics/ImageIO/PfmReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::MemoryDataSource source(data, size);
  qel::fuzz::TouchBitmap(qel::LoadPFMBitmap(source).get());
  return 0;
}
