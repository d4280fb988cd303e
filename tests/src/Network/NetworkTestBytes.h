#pragma once
// Bytes of the network tests: words as the wire has them, runs of distinct bytes, and the rows an image
// holds.
#include <cstdint>
#include <fstream>
#include <string>
#include <initializer_list>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace dravolith::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Word(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes Sequence(size_t count, uint8_t first = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// The first row_bytes of every row of the level-0 surface, top row first.
inline Bytes SurfaceRows(const qel::ImageInterface& image, size_t row_bytes) {
  const qel::ImageSurface& surface = image.GetSurface(0);
  Bytes rows;
  for (int32_t y = 0; y < surface.GetBlockRowCount(); ++y) {
    const uint8_t* row = surface.GetData() + int64_t{y} * surface.GetPitch();
    rows.insert(rows.end(), row, row + row_bytes);
  }
  return rows;
}

// The process's resident memory.
inline size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace dravolith::test
