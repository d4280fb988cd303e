#version 450
// One pass of a separable Gaussian blur: num_samples weighted taps centred on the pixel, one quad pixel
// apart, along s (or along t when BLUR_VERTICAL is 1, defined ahead of it). The output is opaque.
#define QEL_MAX_GAUSSIAN_SIGMA 100
#define QEL_GAUSSIAN_KERNEL_SIZE_FACTOR 6
#define ARRAY_MAX ((QEL_MAX_GAUSSIAN_SIGMA * QEL_GAUSSIAN_KERNEL_SIZE_FACTOR + 1 + 3) / 4)

layout(location = 0) in vec4 f_texcoord0;

layout(std140, binding = 1) uniform pixel_ubo {
  vec2 tex_size;
  uint num_samples;
  uint b_ui_disabled;
  uint dummy;
  vec4 W[ARRAY_MAX];  // weight i in W[i / 4][i % 4]
};

layout(binding = 0) uniform sampler2D s_texture0;

layout(location = 0) out vec4 frag_color;

void main() {
#if BLUR_VERTICAL
  vec2 step = vec2(0.0, 1.0 / tex_size.y);
#else
  vec2 step = vec2(1.0 / tex_size.x, 0.0);
#endif
  uint count = min(num_samples, uint(ARRAY_MAX * 4));
  vec2 first = f_texcoord0.st - float((count - 1u) / 2u) * step;
  vec3 sum = vec3(0.0);
  for (uint i = 0u; i < count; ++i) {
    sum += texture(s_texture0, first + float(i) * step).rgb * W[i / 4u][i % 4u];
  }
  frag_color = vec4(sum, 1.0);
}
