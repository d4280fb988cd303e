// Arbitrary bytes through the TGA reader, under a name with the TGA extension so files without
// the footer are read too.
#include "QelGraphics/ImageIO/TgaReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::TgaReader(), data, size, "fuzz.tga");
  return 0;
}
