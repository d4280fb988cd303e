// Arbitrary bytes through the raw RGBA dump reader, as a file and as a memory block.
#include "QelGraphics/ImageIO/RawReader.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::FuzzReader(qel::RawReader(), data, size);
  qel::fuzz::TouchBitmap(qel::CreateImage2DFromRawData(data, size).get());
  volatile uint32_t sink = 0;
  if (size >= 16) sink = sink + qel::RawDataImageWidth(data) + qel::RawDataImageHeight(data);
  return 0;
}
