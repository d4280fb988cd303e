#pragma once
// The textured quad's pixel rules, the same table for every interface's textured renderer: one texel
// (1, 0.6, 0.2, 0.4) drawn over the whole target, as is, premultiplied, tinted, in the disabled look
// (colour at 80 %), with the disabled look ignored, and as a colour whose coverage is the texel's alpha.
#include <cstdint>
#include <vector>

#include "QelCore/Color.h"

namespace qel::test {

struct QuadTexel {
  float r, g, b, a;
};

inline constexpr QuadTexel kQuadRuleTexel{1.0f, 0.6f, 0.2f, 0.4f};

struct TexturedQuadRule {
  const char* name;
  bool premultiply, disabled, ignored, colour_mod;
  Color colour;
  QuadTexel expected;
};

inline const TexturedQuadRule kTexturedQuadRules[] = {
    {"as is", false, false, false, false, Color(1.0f, 1.0f, 1.0f, 1.0f), {1.0f, 0.6f, 0.2f, 0.4f}},
    {"premultiplied", true, false, false, false, Color(1.0f, 1.0f, 1.0f, 1.0f), {0.4f, 0.24f, 0.08f, 0.4f}},
    {"tinted", false, false, false, false, Color(0.5f, 1.0f, 1.0f, 0.5f), {0.5f, 0.6f, 0.2f, 0.2f}},
    {"disabled", false, true, false, false, Color(1.0f, 1.0f, 1.0f, 1.0f), {0.8f, 0.48f, 0.16f, 0.4f}},
    {"disabled but ignored", false, true, true, false, Color(1.0f, 1.0f, 1.0f, 1.0f), {1.0f, 0.6f, 0.2f, 0.4f}},
    // The caller's RGB exactly, the texel's alpha times the colour's.
    {"colour by alpha", false, false, false, true, Color(0.2f, 0.4f, 0.6f, 0.5f), {0.2f, 0.4f, 0.6f, 0.2f}},
    {"colour by alpha, disabled", false, true, false, true, Color(0.2f, 0.4f, 0.6f, 1.0f), {0.2f, 0.4f, 0.6f, 0.4f}},
};

// The function graph drawn into a 24 x 32 target: a function of 8 columns, column c holding (c + 1) / 8 in
// red, at (10, 20) plus an offset of (0.5, 0.5), 8 x 8, white below the curve and (0, 0, 0.5) above it.
struct FunctionGraphScene {
  static constexpr int32_t kTargetWidth = 24, kTargetHeight = 32, kX = 10, kY = 20, kSize = 8;
  static constexpr float kOffset = 0.5f;
  // The function texture's one row, RGBA8.
  static std::vector<uint8_t> Row() {
    std::vector<uint8_t> row;
    for (int32_t c = 0; c < kSize; ++c) {
      for (uint8_t v : {static_cast<uint8_t>((c + 1) * 32 - 1), uint8_t{0}, uint8_t{0}, uint8_t{255}}) row.push_back(v);
    }
    return row;
  }
  // The rectangle lands at the integer part of its position plus the offset; inside it a pixel takes the
  // below colour's red where its centre's height from the bottom is under the column's value.
  static QuadTexel Expected(int32_t x, int32_t y) {
    const int32_t column = x - kX, row = y - kY;
    if (column < 0 || column >= kSize || row < 0 || row >= kSize) return {0, 0, 0, 0};
    const bool under = (kSize - row - 0.5f) / kSize <= (column + 1) / static_cast<float>(kSize);
    return under ? QuadTexel{1, 0, 0, 1} : QuadTexel{0, 0, 0.5f, 1};
  }
};

// A white texel in the middle of 15 transparent black ones, blurred with sigma 1.5 (7 taps): pixel i holds
// the kernel's tap i - 4 in every colour channel, and alpha 1.
struct BlurredDelta {
  static constexpr int32_t kLength = 15, kCentre = 7;
  static constexpr float kSigma = 1.5f;
  static std::vector<uint8_t> Texels() {
    std::vector<uint8_t> delta(kLength * 4, 0);
    for (int c = 0; c < 4; ++c) delta[kCentre * 4 + c] = 255;
    return delta;
  }
  static QuadTexel Expected(const std::vector<float>& kernel, int32_t i) {
    const int32_t tap = i - kCentre + 3;
    const float w = tap >= 0 && tap < 7 ? kernel[tap] : 0.0f;
    return {w, w, w, 1.0f};
  }
};

}  // namespace qel::test
