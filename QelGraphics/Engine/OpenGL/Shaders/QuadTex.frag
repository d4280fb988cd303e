#version 450
// A texel tinted by the vertex colour; a disabled widget shows it at 80 %. One source for every texture
// kind, chosen by TEXTURE_KIND, defined ahead of it: 0 2D, 1 volume, 2 cube, 3 2D array, 5 cube array.
// array_slice picks the depth slice of a volume, the layer of a 2D array, the cube of a cube array;
// cubes show the face the quad's directions point at.
layout(location = 0) in vec4 f_texcoord0;
layout(location = 1) in vec4 f_color;

layout(std140, binding = 1) uniform pixel_ubo {
  uint b_premultiply_alpha;
  uint b_ui_disabled;
  float array_slice;
};

layout(location = 0) out vec4 frag_color;

#if TEXTURE_KIND == 0
layout(binding = 0) uniform sampler2D s_texture;
vec4 Fetch() { return texture(s_texture, f_texcoord0.st); }
#elif TEXTURE_KIND == 1
layout(binding = 0) uniform sampler3D s_texture;
vec4 Fetch() {
  float depth = float(textureSize(s_texture, 0).z);
  return texture(s_texture, vec3(f_texcoord0.st, (array_slice + 0.5) / depth));
}
#elif TEXTURE_KIND == 2
layout(binding = 0) uniform samplerCube s_texture;
vec4 Fetch() { return texture(s_texture, f_texcoord0.stp); }
#elif TEXTURE_KIND == 3
layout(binding = 0) uniform sampler2DArray s_texture;
vec4 Fetch() { return texture(s_texture, vec3(f_texcoord0.st, array_slice)); }
#elif TEXTURE_KIND == 5
layout(binding = 0) uniform samplerCubeArray s_texture;
vec4 Fetch() { return texture(s_texture, vec4(f_texcoord0.stp, array_slice)); }
#else
#error unknown TEXTURE_KIND
#endif

void main() {
  vec4 v = Fetch();
  if (b_premultiply_alpha == 1u) {
    v.rgb *= v.a;
  }
  v *= f_color;
  if (b_ui_disabled > 0u) {
    v *= vec4(0.8, 0.8, 0.8, 1.0);
  }
  frag_color = v;
}
