// Arbitrary bytes through the OpenEXR reader: the single image and every layer. A low decoding
// floor keeps each input quick; sizes still scale with the input.
#include "QelGraphics/ImageIO/OpenEXRReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = (qel::SetOpenEXRDecodedBytesFloor(int64_t{1} << 20), true);
  (void)configured;
  qel::fuzz::FuzzReader(qel::OpenEXRReader(), data, size);
  qel::MemoryDataSource source(data, size);
  for (const auto& bitmap : qel::LoadOpenEXRLayers(source)) qel::fuzz::TouchBitmap(bitmap.get());
  return 0;
}
