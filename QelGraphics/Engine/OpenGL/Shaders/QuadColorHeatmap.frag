#version 450
// A heat-map ramp across the quad's s coordinate: from black at 0 through blue, cyan, green, yellow,
// red and magenta to white from 0.875 on. The scale is that of a luminance spanning 16 stops around 0.18.
layout(location = 0) in vec4 f_texcoord0;

layout(location = 0) out vec4 frag_color;

const vec3 kRamp[9] = vec3[9](vec3(0.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 1.0, 1.0), vec3(0.0, 1.0, 0.0),
                              vec3(1.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(1.0, 0.0, 1.0), vec3(1.0, 1.0, 1.0),
                              vec3(1.0, 1.0, 1.0));

void main() {
  float lum = (0.18 / 16.0) * pow(65536.0, f_texcoord0.s);
  float scale = clamp(log2(lum / 0.18) / 2.0 + 2.0, 0.0, 7.0);
  int index = int(scale);
  frag_color = vec4(mix(kRamp[index], kRamp[index + 1], scale - float(index)), 1.0);
}
