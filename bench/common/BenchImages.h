/*
 * Builds a repeatable RGB picture in memory, passes it to the PNG or JPEG test encoder, and writes
 * encoded bytes to disk.
 */
#pragma once
// The large PNG and JPEG files of the codec benchmarks, written with the test samples' encoders:
// smooth gradients under fine noise, like a photograph, neither trivially compressible nor noise.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/CodecSamples.h"

namespace qel::bench {

inline std::vector<uint8_t> Photo(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      // One draw, from -4 to 4, shifts all three channels together.
      const int noise = static_cast<int>(random() % 9) - 4;
      // Without the clamp, noise of -4 at x = 0 would wrap to 252.
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(x * 255 / width) + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(y * 255 / height) + noise, 0, 255));
      // Squares of 64 pixels alternate between 64 and 160: x = 70, y = 10 gives (1 + 0) % 2 = 1,
      // so 160 before noise.
      p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>((x / 64 + y / 64) % 2) * 96 + 64 + noise, 0, 255));
    }
  return rgb;
}

inline std::vector<uint8_t> PhotoPng(uint32_t width, uint32_t height) {
  qel::test::PngOptions options;
  options.width = width;
  options.height = height;
  options.pixels = Photo(width, height);
  return qel::test::EncodePng(options);
}

inline std::vector<uint8_t> PhotoJpeg(uint32_t width, uint32_t height) {
  qel::test::JpegOptions options;
  options.width = width;
  options.height = height;
  options.quality = 90;
  options.pixels = Photo(width, height);
  return qel::test::EncodeJpeg(options);
}

// Truncates an existing file; if the open fails, the write does nothing and the answer is false.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace qel::bench
