/*
 * Converts float colours to packed bytes and moves RGB triples to and from HSV and HLS. Each
 * conversion is a constructor of the destination type, so the source is left untouched and no
 * state is shared. The HSV pair works on the components as given, while the HLS pair clamps them
 * first; out-of-range input therefore survives one route and not the other.
 */
#include "QelCore/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel {

namespace {

// Wraps instead of saturating: 2.0 scales to 510 and gives 254, and -1.0 scales to -255 and gives
// 1. NaN and infinity give 0, since converting them to an integer is undefined.
uint32_t WrapByte(float component) {
  // Multiplied in float, so that k / 255 comes back as exactly k before truncation.
  float scaled = std::trunc(component * 255.0f);
  if (!std::isfinite(scaled)) return 0;
  double wrapped = std::fmod(static_cast<double>(scaled), 256.0);
  if (wrapped < 0) wrapped += 256.0;
  return static_cast<uint32_t>(wrapped) & 0xFF;
}

// One channel of the HLS hue curve: it ramps from m1 up to m2 over 0-60 degrees, holds until 180,
// falls back by 240 and then stays at m1. A single wrap is enough because callers pass at most 120
// degrees outside 0-360.
float HlsChannel(float m1, float m2, float angle) {
  if (angle > 360.0f) angle -= 360.0f;
  if (angle < 0.0f) angle += 360.0f;
  if (angle < 60.0f) return m1 + (m2 - m1) * angle / 60.0f;
  if (angle < 180.0f) return m2;
  if (angle < 240.0f) return m1 + (m2 - m1) * (240.0f - angle) / 60.0f;
  return m1;
}

}  // namespace

uint32_t Color::ToARGB() const {
  return (WrapByte(alpha) << 24) | (WrapByte(red) << 16) | (WrapByte(green) << 8) | WrapByte(blue);
}

Color RandomColor() {
  // Separate statements fix the order of the rand() calls, which constructor arguments would not.
  float green = static_cast<float>(std::rand() & 0xFF) / 255.0f;
  float red = static_cast<float>(std::rand() & 0xFF) / 255.0f;
  float blue = static_cast<float>(std::rand() & 0xFF) / 255.0f;
  return Color(red, green, blue, 1.0f);
}

ColorHSV::ColorHSV(const ColorRGB& rgb) {
  float max = std::max({rgb.red, rgb.green, rgb.blue});
  float min = std::min({rgb.red, rgb.green, rgb.blue});
  float delta = max - min;
  value = max;
  // Black and greys have no hue, and this exit keeps both divisions below away from zero.
  if (max == 0.0f || delta == 0.0f) {
    saturation = 0.0f;
    hue = 0.0f;
    return;
  }
  saturation = delta / max;
  float h;
  if (rgb.red == max) {
    h = (rgb.green - rgb.blue) / delta;
  } else if (rgb.green == max) {
    h = (rgb.blue - rgb.red) / delta + 2.0f;
  } else {
    h = (rgb.red - rgb.green) / delta + 4.0f;
  }
  h *= 60.0f;
  // With red largest and blue above green the sector is negative: (1, 0, 0.5) gives -30 degrees,
  // stored as 330 / 360.
  if (h < 0.0f) h += 360.0f;
  hue = h / 360.0f;
}

ColorRGB::ColorRGB(const ColorHSV& hsv) {
  float angle = hsv.hue * 360.0f;
  if (!std::isfinite(angle)) angle = 0.0f;
  // Any finite hue is taken modulo a full turn, so 1.0 is red again, like 0.
  angle = std::fmod(angle, 360.0f);
  if (angle < 0.0f) angle += 360.0f;
  float v = hsv.value, s = hsv.saturation;
  if (s == 0.0f) {
    red = green = blue = v;
    return;
  }
  float h = angle / 60.0f;
  int sector = static_cast<int>(std::floor(h));
  float f = h - static_cast<float>(sector);
  float p = v * (1.0f - s);
  float q = v * (1.0f - f * s);
  float t = v * (1.0f - (1.0f - f) * s);
  switch (sector) {
    case 0: red = v; green = t; blue = p; break;
    case 1: red = q; green = v; blue = p; break;
    case 2: red = p; green = v; blue = t; break;
    case 3: red = p; green = q; blue = v; break;
    case 4: red = t; green = p; blue = v; break;
    default: red = v; green = p; blue = q; break;
  }
}

ColorHLS::ColorHLS(const ColorRGB& rgb) {
  float r = std::clamp(rgb.red, 0.0f, 1.0f);
  float g = std::clamp(rgb.green, 0.0f, 1.0f);
  float b = std::clamp(rgb.blue, 0.0f, 1.0f);
  float max = std::max({r, g, b});
  float min = std::min({r, g, b});
  lightness = (max + min) * 0.5f;
  if (max == min) {
    hue = 0.0f;
    saturation = 0.0f;
    return;
  }
  float delta = max - min;
  // The divisor is the largest spread possible at this lightness; it cannot be zero once max and
  // min differ.
  saturation = lightness < 0.5f ? delta / (max + min) : delta / (2.0f - (max + min));
  float rc = (max - r) / delta, gc = (max - g) / delta, bc = (max - b) / delta;
  float h;
  if (r == max) {
    // The 6 keeps the red sector positive, so pure red comes out as 360 degrees, hue 1, which the
    // reverse conversion also maps to red.
    h = bc + 6.0f - gc;
  } else if (g == max) {
    h = rc + 2.0f - bc;
  } else {
    h = gc + 4.0f - rc;
  }
  h *= 60.0f;
  if (h > 360.0f) h -= 360.0f;
  hue = h / 360.0f;
}

ColorRGB::ColorRGB(const ColorHLS& hls) {
  float angle = std::max(hls.hue * 360.0f, 0.0f);
  float l = std::clamp(hls.lightness, 0.0f, 1.0f);
  float s = std::clamp(hls.saturation, 0.0f, 1.0f);
  // m2 is the highest channel and m1 the lowest, with lightness midway: l = 0.5 and s = 1 give 1
  // and 0.
  float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  if (s == 0.0f) {
    red = green = blue = l;
    return;
  }
  float m1 = 2.0f * l - m2;
  angle = std::min(angle, 360.0f);
  red = HlsChannel(m1, m2, angle + 120.0f);
  green = HlsChannel(m1, m2, angle);
  blue = HlsChannel(m1, m2, angle - 120.0f);
}

}  // namespace qel
