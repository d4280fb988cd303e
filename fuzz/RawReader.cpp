// Feeds arbitrary bytes to the raw RGBA dump reader, as a file image and as a memory block.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/ImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::MemoryDataSource source(data, size);
  volatile uint8_t sink = 0;
  std::unique_ptr<qel::Image2D> images[] = {qel::LoadRawBitmap(source), qel::CreateImage2DFromRawData(data, size)};
  for (const auto& image : images) {
    if (!image || image->IsNull()) continue;
    const qel::ImageSurface& s = image->GetSurface(0);
    sink = sink + s.GetData()[s.GetDataSize() - 1];
  }
  if (size >= 16) sink = sink + static_cast<uint8_t>(qel::RawDataImageWidth(data) + qel::RawDataImageHeight(data));
  return 0;
}
