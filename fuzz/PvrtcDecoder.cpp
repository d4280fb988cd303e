// Arbitrary words through the PVRTC decoder at a size and bit rate chosen by the first three bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TextureKit/Pvrtc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t two_bit = data[0] & 1;
  const int32_t width = 1 + data[1] % 96, height = 1 + data[2] % 96;
  data += 3;
  size -= 3;
  // Exactly the bytes given and exactly the texels asked for, so any overrun is seen.
  std::vector<uint8_t> words(data, data + size);
  std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
  texkit::DecodePVRTC(words.data(), words.size(), two_bit, width, height, texels.data());
  return 0;
}
