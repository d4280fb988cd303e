/*
 * Computes the icon pixel by pixel from formulas in unit coordinates, so the same picture comes
 * out at whatever size is asked for. Edges are hard: a pixel is either opaque or left at zero.
 */
#include "Startup/ApplicationIcon.h"

#include <algorithm>
#include <cmath>

namespace dravolith {
namespace {

// Alpha goes in the top byte, then red, green and blue. A channel of 0.14 gives 35.7, rounds to
// 36, and the tile becomes 0xFF242424.
uint32_t Pack(float r, float g, float b, float a) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

// A size of zero or less gives an empty vector.
std::vector<uint32_t> DrawApplicationIcon(int32_t size) {
  std::vector<uint32_t> pixels(static_cast<size_t>(std::max(size, 0)) * static_cast<size_t>(std::max(size, 0)));
  const float s = static_cast<float>(size);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / s;
      const float v = (static_cast<float>(y) + 0.5f) / s;
      // Tile with rounded corners: outside them the icon is transparent.
      const float cx = std::max(std::abs(u - 0.5f) - 0.34f, 0.0f);
      const float cy = std::max(std::abs(v - 0.5f) - 0.34f, 0.0f);
      // The flat part reaches 0.34 from the centre and the radius adds 0.16, which meets the edge
      // at 0.5.
      if (cx * cx + cy * cy > 0.16f * 0.16f) continue;
      // Tile colour, then a hue ramp from top left to bottom right inside the ring.
      float r = 0.14f, g = 0.14f, b = 0.14f;
      const float dx = u - 0.46f, dy = v - 0.46f;
      const float distance = std::sqrt(dx * dx + dy * dy);
      if (distance < 0.24f) {
        const float t = (u + v) * 0.5f;
        r = 1.0f - t;
        g = 0.35f + 0.5f * std::sin(t * 3.14159f);
        b = t;
      } else if (distance < 0.31f) {
        r = g = b = 0.92f;
      } else if (u > 0.62f && v > 0.62f && std::abs((u - 0.62f) - (v - 0.62f)) < 0.07f && u < 0.86f) {
        // The offsets cancel, so the band is where u and v differ by less than 0.07.
        r = g = b = 0.92f;  // the magnifier's handle
      }
      pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] = Pack(r, g, b, 1.0f);
    }
  }
  return pixels;
}

}  // namespace dravolith
