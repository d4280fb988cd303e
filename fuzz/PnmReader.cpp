// Feeds arbitrary bytes to the PNM/PAM reader through its memory path.
#include "QelGraphics/ImageIO/PnmReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::MemoryDataSource source(data, size);
  qel::fuzz::TouchBitmap(qel::LoadPNMBitmap(source).get());
  return 0;
}
