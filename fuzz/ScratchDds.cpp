// Arbitrary bytes through the conversion's DDS reader, with each of its reading flags, then the
// writer on whatever it accepted.
#include <vector>

#include "QelGraphics/ImageIO/ScratchDds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t flags = size ? data[size - 1] & 3 : 0;
  texkit::ScratchImage image;
  if (qel::LoadDDSScratchImageFromMemory(data, size, flags, &image).IsOk()) {
    std::vector<uint8_t> file;
    (void)qel::SaveDDSScratchImage(image, qel::kDdsWriteDefault, &file);
  }
  return 0;
}
