// The image pass and the display pass: the shown level of one texture kind (KIND 0 2D, 1 2D array, 2 cube,
// 3 cube array, 4 volume) at an explicit level, its channels mixed by the block's matrix, blended over the
// checkerboard by alpha and optionally encoded to sRGB. The 2D kind also splits the canvas between two
// views and discards what the cube cross's mask does not cover; MASK_OUTPUT marks what a cube kind covers
// in the frame buffer's second target. The matrix arrives in row order: read column-major, a row vector
// times it is the matrix times the position.
//
// STEPS (bits: 1 split, 2 mask, 4 background, 8 sRGB encoding, 16 flip, 32 channel mixing) leaves out of a
// build what a draw does not take; the block still says whether a step kept is taken. A step left out
// costs nothing: a software rasteriser would otherwise run every branch for every pixel. ENTRY names a
// trimmed build's entry point.
#ifndef STEPS
#define STEPS 63
#endif
#define TAKES(bit) ((STEPS & (bit)) != 0)
cbuffer vertex_ubo : register(b0) {
  float4x4 view_projection_matrix;
};

cbuffer pixel_ubo : register(b1) {
  float4 chan_r;
  float4 chan_g;
  float4 chan_b;
  float4 chan_a;
  float4 chan_offset;
  float4 rect_position;
  float4 rect_dimension;
  float2 bkg_texture_scale;
  float lod_bias;
  float array_slice;
  int split_view;
  float split_view_distance;
  int output_srgb;
  int show_background;
  int flip_upside_down;
  int use_mask_texture;
};

#if KIND == 0
Texture2D s_texture : register(t0);
#elif KIND == 1
Texture2DArray s_texture : register(t0);
#elif KIND == 2
TextureCube s_texture : register(t0);
#elif KIND == 3
TextureCubeArray s_texture : register(t0);
#else
Texture3D s_texture : register(t0);
#endif
#ifndef ENTRY
#if KIND == 0
#define ENTRY PSImage2D
#elif KIND == 1
#define ENTRY PSImage2DArray
#elif KIND == 2 && defined(MASK_OUTPUT)
#define ENTRY PSImageCubeMask
#elif KIND == 2
#define ENTRY PSImageCube
#elif KIND == 3 && defined(MASK_OUTPUT)
#define ENTRY PSImageCubeArrayMask
#elif KIND == 3
#define ENTRY PSImageCubeArray
#else
#define ENTRY PSImageVolume
#endif
#endif
Texture2D split_texture : register(t1);
Texture2D checker_texture : register(t2);
// Unsigned integers are never filtered: the mask is loaded texel by texel.
Texture2D<uint4> mask_texture : register(t3);
// The image's and split view's sampler (point, or linear for a filtered display), and the checkerboard's
// (point, repeated).
SamplerState s_sampler : register(s0);
SamplerState checker_sampler : register(s1);

struct VSInput {
  float4 position : POSITION;
  float3 normal : NORMAL;
  float4 texcoord : TEXTURE;
};

struct PSInput {
  float4 position : SV_POSITION;
  float4 texcoord : TEXCOORD;
};

PSInput VSMain(VSInput input) {
  PSInput output;
  output.position = mul(input.position, view_projection_matrix);
  output.texcoord = input.texcoord;
  return output;
}

// A row's channels picked by its non-zero weights only: an infinite texel stays infinite in its own channel
// instead of turning the others into NaN (infinity times a zero weight).
float Term(float c, float w) { return w != 0.0 ? c * w : 0.0; }
float Pick(float4 colour, float4 row) {
  return Term(colour.x, row.x) + Term(colour.y, row.y) + Term(colour.z, row.z) + Term(colour.w, row.w);
}

float4 MixChannels(float4 colour) {
#if TAKES(32)
  return float4(Pick(colour, chan_r), Pick(colour, chan_g), Pick(colour, chan_b), Pick(colour, chan_a)) + chan_offset;
#else
  return colour;
#endif
}

float EncodeSRGB(float c) { return c < 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0031308), 1.0 / 2.4) - 0.055; }
float3 EncodeSRGB(float3 c) { return float3(EncodeSRGB(c.r), EncodeSRGB(c.g), EncodeSRGB(c.b)); }

float4 FinishColour(float4 mixed, float4 background) {
  float3 rgb = mixed.rgb;
#if TAKES(4)
  if (show_background != 0) rgb = mixed.a * mixed.rgb + (1.0 - mixed.a) * background.rgb;
#endif
#if TAKES(8)
  if (output_srgb == 1) rgb = EncodeSRGB(rgb);
#endif
  return float4(rgb, mixed.a);
}

// The face-local (s, t) of a cube direction, 0..1 from the face's top-left corner.
float2 FaceCoordinates(float3 d) {
  float3 a = abs(d);
  float3 f;
  if (a.x >= a.y && a.x >= a.z) f = float3(d.x > 0.0 ? -d.z : d.z, -d.y, a.x);
  else if (a.y >= a.z) f = float3(d.x, d.y > 0.0 ? d.z : -d.z, a.y);
  else f = float3(d.z > 0.0 ? d.x : -d.x, -d.y, a.z);
  return f.z > 0.0 ? 0.5 * (f.xy / f.z + 1.0) : float2(0.0, 0.0);
}

#if (KIND == 2 || KIND == 3) && defined(MASK_OUTPUT)
struct PSOutput {
  float4 colour : SV_TARGET0;
  uint4 mask : SV_TARGET1;
};
#define OUTPUT PSOutput
#define RETURN_COLOUR(c) { PSOutput o; o.colour = (c); o.mask = uint4(255, 255, 255, 255); return o; }
#define OUTPUT_SEMANTIC
#else
#define OUTPUT float4
#define RETURN_COLOUR(c) return (c);
#define OUTPUT_SEMANTIC : SV_TARGET
#endif

OUTPUT ENTRY(PSInput input) OUTPUT_SEMANTIC {
#if KIND == 2 || KIND == 3
  float3 stp = input.texcoord.xyz;
  float3 uvw = stp;
#if TAKES(16)
  if (flip_upside_down != 0) uvw.y = 1.0 - uvw.y;
#endif
#if KIND == 2
  float4 colour = s_texture.SampleLevel(s_sampler, uvw, lod_bias);
#else
  float4 colour = s_texture.SampleLevel(s_sampler, float4(uvw, array_slice), lod_bias);
#endif
  float4 background = 0.0;
#if TAKES(4)
  if (show_background != 0) {
    background = checker_texture.SampleLevel(checker_sampler, FaceCoordinates(stp) * bkg_texture_scale, 0.0);
  }
#endif
  RETURN_COLOUR(FinishColour(MixChannels(colour), background))
#else
  float2 st = input.texcoord.xy;
  float2 uv = st;
#if TAKES(16)
  if (flip_upside_down != 0) uv.y = 1.0 - uv.y;
#endif
#if KIND == 0
  float4 colour;
#if TAKES(1)
  if (split_view != 0 && (input.position.x - rect_position.x) / rect_dimension.x > split_view_distance) {
    colour = split_texture.SampleLevel(s_sampler, uv, lod_bias);
  } else {
    colour = s_texture.SampleLevel(s_sampler, uv, lod_bias);
  }
#else
  colour = s_texture.SampleLevel(s_sampler, uv, lod_bias);
#endif
#if TAKES(2)
  if (use_mask_texture == 1) {
    uint width, height;
    mask_texture.GetDimensions(width, height);
    int2 size = int2(width, height);
    int2 texel = clamp(int2(uv * float2(size)), int2(0, 0), size - 1);
    uint4 mask = mask_texture.Load(int3(texel, 0));
    if (mask.r != 255 || mask.g != 255 || mask.b != 255) discard;
  }
#endif
#elif KIND == 1
  float4 colour = s_texture.SampleLevel(s_sampler, float3(uv, array_slice), lod_bias);
#else
  float4 colour = s_texture.SampleLevel(s_sampler, float3(uv, array_slice), lod_bias);
#endif
  float4 background = 0.0;
#if TAKES(4)
  if (show_background != 0) background = checker_texture.SampleLevel(checker_sampler, st * bkg_texture_scale, 0.0);
#endif
  RETURN_COLOUR(FinishColour(MixChannels(colour), background))
#endif
}
