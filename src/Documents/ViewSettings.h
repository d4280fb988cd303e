#pragma once
// One colour-grading set: the parameters of the HDR display pipeline that the HDR panel edits and the
// canvas passes consume. The three blocks are uploaded as they stand into std140 uniform buffers, so their
// layouts are fixed to the byte and every gap is a named, zeroed member: a default block compares equal
// byte for byte with the same block written by hand.
#include <cstddef>
#include <cstdint>

namespace dravolith {

// Which tone map the display path applies after the HDR transform; the values are the entries of the
// panel's operator list.
enum ToneMapOperator : int32_t {
  kToneMapSDR = 0,
  kToneMapLinear = 1,        // OpenGL only
  kToneMapReinhard = 2,      // OpenGL only
  kToneMapDynamicRange = 3,  // false colour in stops around 18 % grey; OpenGL only
};

// Output encodings of the Linear and Reinhard maps; the panel offers sRGB and gamma.
enum ToneMapOutputMode : int32_t {
  kOutputSRGB = 0,
  kOutputGamma = 1,
  kOutputPQ = 2,
  kOutputScRGB = 3,
};

// Output primaries of the Linear map.
enum ToneMapColorSpace : int32_t {
  kColorSpaceSRGB = 0,
  kColorSpaceDCIP3 = 1,
  kColorSpaceBT2020 = 2,
};

// The Linear tone map's uniform block (its first 64 bytes), then the output primaries, kept outside it.
struct LinearToneMapParams {
  static constexpr size_t kBlockSize = 64;

  float scale = 1.0f;
  float gamma = 2.2f;  // used with mode 1
  int32_t mode = kOutputSRGB;
  int32_t pad = 0;  // std140 alignment of the matrix
  // XYZ to output, three std140 column slots; the Linear pass fills it from color_space before each upload.
  float OutputColorXform[3][4] = {};
  int32_t color_space = kColorSpaceSRGB;
};

// The Reinhard tone map's uniform block.
struct ReinhardToneMapParams {
  float max_white = 1.0f;
  float maxOutput = 1000.0f;  // peak luminance in nits for the PQ and scRGB encodings
  float gamma = 2.2f;         // used with mode 1
  int32_t mode = kOutputSRGB;
};

// The HDR transform's uniform block. OpenGL uploads the first kOpenGLUploadSize bytes, Direct3D 12 and
// Vulkan the first kCompactUploadSize (13 rows of 16 bytes).
struct HDRTransformParams {
  static constexpr size_t kOpenGLUploadSize = 260;
  static constexpr size_t kCompactUploadSize = 208;

  uint32_t filterr = 1;        // 1 samples with normalised coordinates, 0 with texel coordinates
  int32_t zoom = 0;            // the input is scaled by 2^-zoom
  float exposureScale = 0.0f;  // stops: the colour is multiplied by 2^exposureScale
  float expansion = 1.0f;      // range expansion power around the key value
  int32_t inDim[2] = {0, 0};   // filled by the pass at upload
  int32_t outDim[2] = {0, 0};  // filled by the pass at upload
  int32_t match_aspect = 1;
  int32_t tile = 0;                    // 0: samples outside the input are black
  int32_t readback_pos[2] = {-1, -1};  // texel whose input colour is read back; -1 none
  // 1: the colour is scaled by exposureKeyValue / e^E, E the mean natural log of the luminance.
  uint32_t applyAutoExposure = 0;
  uint32_t gradingFlags = 0;  // recomputed by the pass at every upload
  float xlrContrastL = 1.0f;
  float xlrContrastC = 1.0f;
  float xlrScaleC = 1.0f;
  float xlrBiasA = 0.0f;
  float xlrBiasB = 0.0f;
  float pad = 0.0f;
  float rgbSaturation[3] = {1.0f, 1.0f, 1.0f};
  float rgbSaturation_pad = 0.0f;
  float rgbContrast[3] = {1.0f, 1.0f, 1.0f};  // around the ACEScc mid grey
  float rgbContrast_pad = 0.0f;
  float rgbLift[3] = {0.0f, 0.0f, 0.0f};
  float rgbLift_pad = 0.0f;
  float rgbGamma[3] = {1.0f, 1.0f, 1.0f};
  float rgbGamma_pad = 0.0f;
  float rgbGain[3] = {1.0f, 1.0f, 1.0f};
  float rgbGain_pad = 0.0f;
  float rgbBias[3] = {0.0f, 0.0f, 0.0f};  // offset
  float pad1 = 0.0f;
  float iptContrastL = 1.0f;
  float iptContrastC = 1.0f;
  float iptScaleC = 1.0f;
  float iptBiasC = 0.0f;
  float iptBiasA = 0.0f;
  float iptBiasB = 0.0f;
  float exposureKeyValue = 0.18f;  // mid grey of automatic exposure and expansion
  float pad2 = 0.0f;
  // Input to ACES AP0: three rows of four floats applied to a column vector (the fourth of each row
  // is std140 padding). The canvas writes it every frame.
  float to_AP0[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
  float pad3 = 0.0f;
  // 1 selects the grading path of gradingFlags bit 0x4, anything else the ACEScc RGB path (bit 0x2).
  uint32_t input_texture_color_space = 0;
};

struct ViewSettings {
  LinearToneMapParams linear_;
  ReinhardToneMapParams reinhard_;
  HDRTransformParams transform_;
  // While set, the panel writes all three saturation (contrast) values at once; no pass reads them.
  bool saturation_linked_ = false;
  bool contrast_linked_ = false;
  int32_t tonemap_operator_ = kToneMapSDR;
};

// The blocks are copied byte for byte into std140 buffers: no member may move.
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4);
static_assert(offsetof(LinearToneMapParams, scale) == 0);
static_assert(offsetof(LinearToneMapParams, gamma) == 4);
static_assert(offsetof(LinearToneMapParams, mode) == 8);
static_assert(offsetof(LinearToneMapParams, pad) == 12);
static_assert(offsetof(LinearToneMapParams, OutputColorXform) == 16);
static_assert(offsetof(LinearToneMapParams, color_space) == LinearToneMapParams::kBlockSize);
static_assert(sizeof(LinearToneMapParams) == 68);

static_assert(offsetof(ReinhardToneMapParams, max_white) == 0);
static_assert(offsetof(ReinhardToneMapParams, maxOutput) == 4);
static_assert(offsetof(ReinhardToneMapParams, gamma) == 8);
static_assert(offsetof(ReinhardToneMapParams, mode) == 12);
static_assert(sizeof(ReinhardToneMapParams) == 16);

static_assert(offsetof(HDRTransformParams, filterr) == 0);
static_assert(offsetof(HDRTransformParams, zoom) == 4);
static_assert(offsetof(HDRTransformParams, exposureScale) == 8);
static_assert(offsetof(HDRTransformParams, expansion) == 12);
static_assert(offsetof(HDRTransformParams, inDim) == 16);
static_assert(offsetof(HDRTransformParams, outDim) == 24);
static_assert(offsetof(HDRTransformParams, match_aspect) == 32);
static_assert(offsetof(HDRTransformParams, tile) == 36);
static_assert(offsetof(HDRTransformParams, readback_pos) == 40);
static_assert(offsetof(HDRTransformParams, applyAutoExposure) == 48);
static_assert(offsetof(HDRTransformParams, gradingFlags) == 52);
static_assert(offsetof(HDRTransformParams, xlrContrastL) == 56);
static_assert(offsetof(HDRTransformParams, xlrContrastC) == 60);
static_assert(offsetof(HDRTransformParams, xlrScaleC) == 64);
static_assert(offsetof(HDRTransformParams, xlrBiasA) == 68);
static_assert(offsetof(HDRTransformParams, xlrBiasB) == 72);
static_assert(offsetof(HDRTransformParams, pad) == 76);
static_assert(offsetof(HDRTransformParams, rgbSaturation) == 80);
static_assert(offsetof(HDRTransformParams, rgbContrast) == 96);
static_assert(offsetof(HDRTransformParams, rgbLift) == 112);
static_assert(offsetof(HDRTransformParams, rgbGamma) == 128);
static_assert(offsetof(HDRTransformParams, rgbGain) == 144);
static_assert(offsetof(HDRTransformParams, rgbBias) == 160);
static_assert(offsetof(HDRTransformParams, pad1) == 172);
static_assert(offsetof(HDRTransformParams, iptContrastL) == 176);
static_assert(offsetof(HDRTransformParams, iptContrastC) == 180);
static_assert(offsetof(HDRTransformParams, iptScaleC) == 184);
static_assert(offsetof(HDRTransformParams, iptBiasC) == 188);
static_assert(offsetof(HDRTransformParams, iptBiasA) == 192);
static_assert(offsetof(HDRTransformParams, iptBiasB) == 196);
static_assert(offsetof(HDRTransformParams, exposureKeyValue) == 200);
static_assert(offsetof(HDRTransformParams, pad2) == 204);
static_assert(offsetof(HDRTransformParams, to_AP0) == HDRTransformParams::kCompactUploadSize);
static_assert(offsetof(HDRTransformParams, pad3) == 256);
static_assert(offsetof(HDRTransformParams, input_texture_color_space) == HDRTransformParams::kOpenGLUploadSize);
static_assert(sizeof(HDRTransformParams) == 264);

}  // namespace dravolith
