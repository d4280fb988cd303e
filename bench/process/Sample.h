#pragma once
// What both decoding programs print for an RGBA8 image, so that scripts/bench can check they
// decoded the same pixels without either paying for a pass over all of them: the size and a hash
// of 64 texels spread over the image.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qel::bench {

inline void PrintRgbaSample(const uint8_t* pixels, size_t pitch, uint32_t width, uint32_t height) {
  uint32_t hash = 2166136261u;
  for (uint32_t j = 0; j < 8; ++j)
    for (uint32_t i = 0; i < 8; ++i) {
      const uint8_t* texel = pixels + size_t{height * j / 8} * pitch + size_t{width * i / 8} * 4;
      for (int k = 0; k < 4; ++k) hash = (hash ^ texel[k]) * 16777619u;
    }
  std::printf("%ux%u rgba8 %08x\n", width, height, hash);
}

}  // namespace qel::bench
