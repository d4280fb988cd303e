#pragma once
// Radiance RGBE files written for the reader's tests and benchmarks: run-length scan lines as
// Radiance writers make them.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::test {

// One run-length scan line of RGBE pixels: runs of three or more equal values (at most 127),
// literal spans of at most 128 values otherwise, component after component.
inline std::vector<uint8_t> EncodeRadianceScanLine(const uint8_t* pixels, int width) {
  std::vector<uint8_t> out = {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
  std::vector<uint8_t> v(static_cast<size_t>(width));
  for (int c = 0; c < 4; ++c) {
    for (int x = 0; x < width; ++x) v[x] = pixels[x * 4 + c];
    int x = 0;
    while (x < width) {
      int run = 1;
      while (x + run < width && run < 127 && v[x + run] == v[x]) ++run;
      if (run >= 3) {
        out.push_back(static_cast<uint8_t>(128 + run));
        out.push_back(v[x]);
        x += run;
        continue;
      }
      int literal = 0;
      while (x + literal < width && literal < 128) {
        if (x + literal + 2 < width && v[x + literal] == v[x + literal + 1] && v[x + literal] == v[x + literal + 2]) break;
        ++literal;
      }
      out.push_back(static_cast<uint8_t>(literal));
      out.insert(out.end(), v.begin() + x, v.begin() + x + literal);
      x += literal;
    }
  }
  return out;
}

// A whole file: header, "-Y height +X width", then every row run-length encoded.
inline std::vector<uint8_t> MakeRadianceFile(const std::vector<uint8_t>& pixels, int width, int height) {
  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                             std::to_string(width) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    const std::vector<uint8_t> line = EncodeRadianceScanLine(&pixels[static_cast<size_t>(y) * width * 4], width);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

}  // namespace qel::test
