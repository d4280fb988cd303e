// Feeds arbitrary bytes to the TGA reader through its memory path, under a name with the TGA
// extension so files without the footer are read too.
#include "QelGraphics/ImageIO/TgaReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::MemoryDataSource source(data, size);
  qel::fuzz::TouchBitmap(qel::LoadTGABitmap(source, "fuzz.tga").get());
  return 0;
}
