#version 450
// One pass of a separable Gaussian blur: num_samples weighted taps centred on the fragment, one quad
// pixel apart, along u (or along v when BLUR_VERTICAL is 1). The output is opaque.
#define MAX_GAUSSIAN_SIGMA 100
#define GAUSSIAN_KERNEL_SIZE_FACTOR 6
#define WEIGHT_VECTORS ((MAX_GAUSSIAN_SIGMA * GAUSSIAN_KERNEL_SIZE_FACTOR + 1 + 3) / 4)

layout(location = 0) in vec4 f_texcoord;

layout(binding = 1) uniform sampler2D s_texture;

layout(std140, binding = 2) uniform gaussian_ubo {
  vec2 tex_size;
  uint num_samples;
  uint dummy;
  vec4 W[WEIGHT_VECTORS];  // weight i in W[i / 4][i % 4]
};

layout(location = 0) out vec4 frag_color;

void main() {
#if BLUR_VERTICAL
  vec2 step = vec2(0.0, 1.0 / tex_size.y);
#else
  vec2 step = vec2(1.0 / tex_size.x, 0.0);
#endif
  uint count = min(num_samples, uint(WEIGHT_VECTORS * 4));
  vec2 coordinate = f_texcoord.st - float((count - 1u) / 2u) * step;
  vec3 sum = vec3(0.0);
  for (uint i = 0u; i < count; ++i) {
    sum += texture(s_texture, coordinate).rgb * W[i / 4u][i % 4u];
    coordinate += step;
  }
  frag_color = vec4(sum, 1.0);
}
