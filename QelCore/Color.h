#pragma once
// RGBA float colours and the RGB, HSV and HLS triples. Components are nominally 0-1 and never clamped
// here; hue is a fraction of a turn (0-1).
#include <cstdint>

namespace qel {

struct ColorHSV;
struct ColorHLS;

struct ColorRGB {
  constexpr ColorRGB() = default;
  constexpr ColorRGB(float r, float g, float b) : red(r), green(g), blue(b) {}
  explicit ColorRGB(const ColorHSV& hsv);
  explicit ColorRGB(const ColorHLS& hls);

  float red = 0, green = 0, blue = 0;
};

struct ColorHSV {
  constexpr ColorHSV() = default;
  constexpr ColorHSV(float h, float s, float v) : hue(h), saturation(s), value(v) {}
  explicit ColorHSV(const ColorRGB& rgb);

  float hue = 0, saturation = 0, value = 0;
};

struct ColorHLS {
  constexpr ColorHLS() = default;
  constexpr ColorHLS(float h, float l, float s) : hue(h), lightness(l), saturation(s) {}
  // The components are clamped to 0-1 first.
  explicit ColorHLS(const ColorRGB& rgb);

  float hue = 0, lightness = 0, saturation = 0;
};

struct Color {
  constexpr Color() = default;
  constexpr Color(float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}
  // From 0xAARRGGBB.
  constexpr explicit Color(unsigned int argb)
      : red(static_cast<float>((argb >> 16) & 0xFF) / 255.0f),
        green(static_cast<float>((argb >> 8) & 0xFF) / 255.0f),
        blue(static_cast<float>(argb & 0xFF) / 255.0f),
        alpha(static_cast<float>((argb >> 24) & 0xFF) / 255.0f) {}
  // From 0-255 components, opaque.
  constexpr Color(int r, int g, int b)
      : red(static_cast<float>(r) / 255.0f), green(static_cast<float>(g) / 255.0f), blue(static_cast<float>(b) / 255.0f),
        alpha(1.0f) {}
  constexpr Color(const ColorRGB& rgb, float a) : red(rgb.red), green(rgb.green), blue(rgb.blue), alpha(a) {}

  // 0xAARRGGBB; each component times 255, truncated, wraps modulo 256 outside 0-1.
  uint32_t ToARGB() const;

  // A NaN component makes two colours unequal, even a colour and itself.
  constexpr bool operator==(const Color& other) const {
    return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
  }
  constexpr bool operator!=(const Color& other) const { return !(*this == other); }

  float red = 0, green = 0, blue = 0, alpha = 0;
};

// All four components, alpha included.
constexpr Color operator*(const Color& color, float scale) {
  return Color(color.red * scale, color.green * scale, color.blue * scale, color.alpha * scale);
}
constexpr Color operator*(float scale, const Color& color) { return color * scale; }
constexpr Color operator+(const Color& color, float offset) {
  return Color(color.red + offset, color.green + offset, color.blue + offset, color.alpha + offset);
}

// An opaque colour from three rand() calls (green, red, blue in that order).
Color RandomColor();

}  // namespace qel
