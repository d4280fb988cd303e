#version 450
// The SDR tone map: the source clamped to [0, 1] (NaN as 0), encoded to sRGB when the block asks, alpha 1.
layout(location = 0) in vec4 f_texcoord;
layout(location = 1) in vec4 f_color;

layout(binding = 1) uniform sampler2D texInput;

layout(std140, binding = 2) uniform pixel_ubo {
  float encode_srgb;  // 1 to encode
  float unused;
};

layout(location = 0) out vec4 frag_color;

// Whether a draw can encode, fixed when its pipeline is built: the rasteriser runs both sides of a branch.
layout(constant_id = 0) const bool kEncode = true;

// The same quartic in c^(1/4) as the OpenGL tone map, so that both interfaces give the same bytes.
vec3 EncodeSRGBUnit(vec3 c) {
  vec3 u = sqrt(sqrt(c));
  vec3 curve = (((0.0817365646 * u - 0.336568922) * u + 1.12368131) * u + 0.195743948) * u - 0.0645578504;
  return mix(curve, c * 12.9232102, lessThan(c, vec3(0.00303993464)));
}

void main() {
  vec3 c = textureLod(texInput, f_texcoord.xy, 0.0).rgb;
  // NaN fails the ordered test.
  c = mix(vec3(0.0), min(c, vec3(1.0)), greaterThan(c, vec3(0.0)));
  if (kEncode && encode_srgb == 1.0) c = EncodeSRGBUnit(c);
  frag_color = vec4(c, 1.0);
}
