// Feeds arbitrary bytes to the TIFF decoder of the system codecs.
#include "CodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qel::fuzz::RunCodec(qel::platform::DecodeTiff, data, size);
}
