#pragma once
// The textured quad's pixel rules, the same table for every interface's textured renderer: one texel
// (1, 0.6, 0.2, 0.4) drawn over the whole target, as is, premultiplied, tinted, in the disabled look
// (colour at 80 %), with the disabled look ignored, and as a colour whose coverage is the texel's alpha.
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

}  // namespace qel::test
