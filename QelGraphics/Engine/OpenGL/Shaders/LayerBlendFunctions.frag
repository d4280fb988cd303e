// The layer-blend functions of photo editing, not a shader of its own: each section, headed by a line
// "//! " and the function's name, is spliced into LayerBlend.frag. B is the background, L the foreground,
// per channel in 0..1. A per-channel function first defines a float function of the same name with a
// leading underscore; a function built on others takes their sections along.

//! BlendNormal
vec3 BlendNormal(vec3 B, vec3 L) { return L; }

//! BlendDarken
vec3 BlendDarken(vec3 B, vec3 L) { return min(L, B); }

//! BlendMultiply
vec3 BlendMultiply(vec3 B, vec3 L) { return B * L; }

//! BlendColorBurn
float _BlendColorBurn(float B, float L) { return (L == 0.0) ? 0.0 : max(1.0 - (1.0 - B) / L, 0.0); }
vec3 BlendColorBurn(vec3 B, vec3 L) {
  return vec3(_BlendColorBurn(B.r, L.r), _BlendColorBurn(B.g, L.g), _BlendColorBurn(B.b, L.b));
}

//! BlendLinearBurn
float _BlendLinearBurn(float B, float L) { return max(B + L - 1.0, 0.0); }
vec3 BlendLinearBurn(vec3 B, vec3 L) {
  return vec3(_BlendLinearBurn(B.r, L.r), _BlendLinearBurn(B.g, L.g), _BlendLinearBurn(B.b, L.b));
}

//! BlendLighten
vec3 BlendLighten(vec3 B, vec3 L) { return max(L, B); }

//! BlendScreen
vec3 BlendScreen(vec3 B, vec3 L) { return 1.0 - (1.0 - B) * (1.0 - L); }

//! BlendColorDodge
float _BlendColorDodge(float B, float L) { return (L == 1.0) ? 1.0 : min(B / (1.0 - L), 1.0); }
vec3 BlendColorDodge(vec3 B, vec3 L) {
  return vec3(_BlendColorDodge(B.r, L.r), _BlendColorDodge(B.g, L.g), _BlendColorDodge(B.b, L.b));
}

//! BlendLinearDodge
float _BlendLinearDodge(float B, float L) { return min(B + L, 1.0); }
vec3 BlendLinearDodge(vec3 B, vec3 L) {
  return vec3(_BlendLinearDodge(B.r, L.r), _BlendLinearDodge(B.g, L.g), _BlendLinearDodge(B.b, L.b));
}

//! BlendOverlay
// Decided by L, not B, so it equals HardLight.
float _BlendOverlay(float B, float L) { return (L < 0.5) ? 2.0 * B * L : 1.0 - 2.0 * (1.0 - B) * (1.0 - L); }
vec3 BlendOverlay(vec3 B, vec3 L) {
  return vec3(_BlendOverlay(B.r, L.r), _BlendOverlay(B.g, L.g), _BlendOverlay(B.b, L.b));
}

//! BlendSoftLight
float _BlendSoftLight(float B, float L) {
  return (L < 0.5) ? 2.0 * B * L + B * B * (1.0 - 2.0 * L) : sqrt(B) * (2.0 * L - 1.0) + 2.0 * B * (1.0 - L);
}
vec3 BlendSoftLight(vec3 B, vec3 L) {
  return vec3(_BlendSoftLight(B.r, L.r), _BlendSoftLight(B.g, L.g), _BlendSoftLight(B.b, L.b));
}

//! BlendHardLight
float _BlendHardLight(float B, float L) { return (L < 0.5) ? 2.0 * B * L : 1.0 - 2.0 * (1.0 - B) * (1.0 - L); }
vec3 BlendHardLight(vec3 B, vec3 L) {
  return vec3(_BlendHardLight(B.r, L.r), _BlendHardLight(B.g, L.g), _BlendHardLight(B.b, L.b));
}

//! BlendVividLight
float _BlendVividLight(float B, float L) {
  return (L < 0.5) ? _BlendColorBurn(B, 2.0 * L) : _BlendColorDodge(B, 2.0 * (L - 0.5));
}
vec3 BlendVividLight(vec3 B, vec3 L) {
  return vec3(_BlendVividLight(B.r, L.r), _BlendVividLight(B.g, L.g), _BlendVividLight(B.b, L.b));
}

//! BlendLinearLight
float _BlendLinearLight(float B, float L) {
  return (L < 0.5) ? _BlendLinearBurn(B, 2.0 * L) : _BlendLinearDodge(B, 2.0 * (L - 0.5));
}
vec3 BlendLinearLight(vec3 B, vec3 L) {
  return vec3(_BlendLinearLight(B.r, L.r), _BlendLinearLight(B.g, L.g), _BlendLinearLight(B.b, L.b));
}

//! BlendPinLight
float _BlendPinLight(float B, float L) { return (L < 0.5) ? min(B, 2.0 * L) : max(B, 2.0 * (L - 0.5)); }
vec3 BlendPinLight(vec3 B, vec3 L) {
  return vec3(_BlendPinLight(B.r, L.r), _BlendPinLight(B.g, L.g), _BlendPinLight(B.b, L.b));
}

//! BlendHardMix
float _BlendHardMix(float B, float L) { return (_BlendVividLight(B, L) < 0.5) ? 0.0 : 1.0; }
vec3 BlendHardMix(vec3 B, vec3 L) {
  return vec3(_BlendHardMix(B.r, L.r), _BlendHardMix(B.g, L.g), _BlendHardMix(B.b, L.b));
}

//! BlendDifference
vec3 BlendDifference(vec3 B, vec3 L) { return abs(B - L); }

//! BlendExclusion
vec3 BlendExclusion(vec3 B, vec3 L) { return B + L - 2.0 * B * L; }

//! BlendSubstract
vec3 BlendSubstract(vec3 B, vec3 L) { return max(B + L - 1.0, vec3(0.0)); }

//! BlendAverage
vec3 BlendAverage(vec3 B, vec3 L) { return (B + L) / 2.0; }

//! BlendAdd
vec3 BlendAdd(vec3 B, vec3 L) { return min(B + L, vec3(1.0)); }

//! BlendNegation
vec3 BlendNegation(vec3 B, vec3 L) { return vec3(1.0) - abs(vec3(1.0) - B - L); }

//! BlendReflect
float _BlendReflect(float B, float L) { return (L == 1.0) ? 1.0 : min(B * B / (1.0 - L), 1.0); }
vec3 BlendReflect(vec3 B, vec3 L) {
  return vec3(_BlendReflect(B.r, L.r), _BlendReflect(B.g, L.g), _BlendReflect(B.b, L.b));
}

//! BlendGlow
// The divisor is 1 - B: a white background glows white rather than dividing by zero.
float _BlendGlow(float B, float L) { return (B == 1.0) ? 1.0 : min(L * L / (1.0 - B), 1.0); }
vec3 BlendGlow(vec3 B, vec3 L) { return vec3(_BlendGlow(B.r, L.r), _BlendGlow(B.g, L.g), _BlendGlow(B.b, L.b)); }

//! BlendPhoenix
vec3 BlendPhoenix(vec3 B, vec3 L) { return min(B, L) - max(B, L) + vec3(1.0); }
