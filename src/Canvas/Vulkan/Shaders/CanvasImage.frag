#version 450
// The image pass and the display pass: the shown level of one texture kind (KIND 0 2D, 1 2D array, 2 cube,
// 3 cube array, 4 volume) at an explicit level, its channels mixed by the block's matrix, blended over the
// checkerboard by alpha and optionally encoded to sRGB. The 2D kind also splits the canvas between two
// views and discards what the cube cross's mask does not cover.
layout(location = 0) in vec4 tex_coord;
layout(location = 0) out vec4 out_frag_color;
#ifdef MASK_OUTPUT
// The cube cross marks what its faces cover, in the frame buffer's second target.
layout(location = 1) out uvec4 out_mask;
#endif

layout(std140, binding = 1) uniform pixel_ubo {
  vec4 chan_r;
  vec4 chan_g;
  vec4 chan_b;
  vec4 chan_a;
  vec4 chan_offset;
  vec4 rect_position;
  vec4 rect_dimension;
  vec2 bkg_texture_scale;
  float lod_bias;
  float array_slice;
  int split_view;
  float split_view_distance;
  int output_srgb;
  int show_background;
  int flip_upside_down;
  int use_mask_texture;
};

// The steps a draw can take, fixed when its pipeline is built; the block still says whether it takes
// them. A step left out costs nothing: the rasteriser would otherwise run every branch for every pixel.
layout(constant_id = 0) const bool kSplit = true;
layout(constant_id = 1) const bool kMask = true;
layout(constant_id = 2) const bool kBackground = true;
layout(constant_id = 3) const bool kEncode = true;
layout(constant_id = 4) const bool kFlip = true;
layout(constant_id = 5) const bool kMixChannels = true;
// The block's level is 0.
layout(constant_id = 6) const bool kLevelZero = false;

#if KIND == 0
layout(binding = 2) uniform sampler2D s_texture;
#elif KIND == 1
layout(binding = 2) uniform sampler2DArray s_texture;
#elif KIND == 2
layout(binding = 2) uniform samplerCube s_texture;
#elif KIND == 3
layout(binding = 2) uniform samplerCubeArray s_texture;
#else
layout(binding = 2) uniform sampler3D s_texture;
#endif
layout(binding = 3) uniform sampler2D split_texture;
layout(binding = 4) uniform sampler2D checker_texture;
// Unsigned integers are never filtered: the mask is fetched texel by texel.
layout(binding = 5) uniform usampler2D mask_texture;

// A row's channels picked by its non-zero weights only: an infinite texel stays infinite in its own channel
// instead of turning the others into NaN (infinity times a zero weight).
float Pick(vec4 colour, vec4 row) {
  vec4 terms = mix(vec4(0.0), colour * row, notEqual(row, vec4(0.0)));
  return terms.x + terms.y + terms.z + terms.w;
}

vec4 MixChannels(vec4 colour) {
  if (!kMixChannels) return colour;
  return vec4(Pick(colour, chan_r), Pick(colour, chan_g), Pick(colour, chan_b), Pick(colour, chan_a)) + chan_offset;
}

vec3 EncodeSRGB(vec3 c) {
  vec3 high = 1.055 * pow(max(c, vec3(0.0031308)), vec3(1.0 / 2.4)) - 0.055;
  return mix(high, 12.92 * c, lessThan(c, vec3(0.0031308)));
}

vec4 FinishColour(vec4 mixed, vec4 background) {
  vec3 rgb = mixed.rgb;
  if (kBackground && show_background != 0) rgb = mixed.a * mixed.rgb + (1.0 - mixed.a) * background.rgb;
  if (kEncode && output_srgb == 1) rgb = EncodeSRGB(rgb);
  return vec4(rgb, mixed.a);
}

// The face-local (s, t) of a cube direction, 0..1 from the face's top-left corner.
vec2 FaceCoordinates(vec3 d) {
  vec3 a = abs(d);
  vec3 f;
  if (a.x >= a.y && a.x >= a.z) f = vec3(d.x > 0.0 ? -d.z : d.z, -d.y, a.x);
  else if (a.y >= a.z) f = vec3(d.x, d.y > 0.0 ? d.z : -d.z, a.y);
  else f = vec3(d.z > 0.0 ? d.x : -d.x, -d.y, a.z);
  return f.z > 0.0 ? 0.5 * (f.xy / f.z + 1.0) : vec2(0.0);
}

#define LEVEL (kLevelZero ? 0.0 : lod_bias)

void main() {
#if KIND == 2 || KIND == 3
  vec3 stp = tex_coord.xyz;
  vec3 uvw = stp;
  if (kFlip && flip_upside_down != 0) uvw.y = 1.0 - uvw.y;
#if KIND == 2
  vec4 colour = textureLod(s_texture, uvw, LEVEL);
#else
  vec4 colour = textureLod(s_texture, vec4(uvw, array_slice), LEVEL);
#endif
  vec4 background = vec4(0.0);
  if (kBackground && show_background != 0) {
    background = textureLod(checker_texture, FaceCoordinates(stp) * bkg_texture_scale, 0.0);
  }
  out_frag_color = FinishColour(MixChannels(colour), background);
#ifdef MASK_OUTPUT
  out_mask = uvec4(255u);
#endif
#else
  vec2 st = tex_coord.xy;
  vec2 uv = st;
  if (kFlip && flip_upside_down != 0) uv.y = 1.0 - uv.y;
#if KIND == 0
  vec4 colour;
  if (kSplit && split_view != 0 && (gl_FragCoord.x - rect_position.x) / rect_dimension.x > split_view_distance) {
    colour = textureLod(split_texture, uv, LEVEL);
  } else {
    colour = textureLod(s_texture, uv, LEVEL);
  }
  if (kMask && use_mask_texture == 1) {
    ivec2 size = textureSize(mask_texture, 0);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    uvec4 mask = texelFetch(mask_texture, texel, 0);
    if (mask.r != 255u || mask.g != 255u || mask.b != 255u) discard;
  }
#else
  vec4 colour = textureLod(s_texture, vec3(uv, array_slice), LEVEL);
#endif
  vec4 background = vec4(0.0);
  if (kBackground && show_background != 0) background = textureLod(checker_texture, st * bkg_texture_scale, 0.0);
  out_frag_color = FinishColour(MixChannels(colour), background);
#endif
}
