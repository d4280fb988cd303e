#version 450
// The interpolated corner colours encoded to sRGB; alpha as it is.
layout(location = 0) in vec4 f_color;

layout(location = 0) out vec4 frag_color;

vec3 EncodeSRGB(vec3 c) {
  vec3 low = 12.92 * c;
  vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
  return mix(high, low, lessThan(c, vec3(0.0031308)));
}

void main() {
  frag_color = vec4(EncodeSRGB(f_color.rgb), f_color.a);
}
