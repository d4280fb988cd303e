#pragma once
// The HDR transform on OpenGL: automatic or manual exposure, range expansion and three-way colour
// grading in ACEScc, in linear light, the result clamped to what a half float holds ([0, 65504]) so that
// the tone maps after it see the highlights. NaN and values at or below -65505 become 0.
//
// The record is worked out on the CPU into the block the program reads (HDRTransformBlock), and each draw
// uses the program variant of its flags: without exposure, expansion or grading a pixel pays for none of
// them, and a neutral grade (which ACEScc and back leaves as it is) is two matrices and a clamp.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas/OpenGL/ToneMapPasses.h"

namespace dravolith {

// What the transform's program reads (std140): the record's values as every pixel would compute them.
struct HDRTransformBlock {
  float uv_scale[2];
  float uv_offset[2];
  float texel_offset[2];
  float texel_scale;
  float exposure;
  int32_t input_size[2];
  float key;
  float expansion;
  float slope[4];
  float offset[4];
  float gamma[4];
  float saturation[4];
  float contrast[4];
  float to_AP0[3][4];
};
static_assert(sizeof(HDRTransformBlock) == 176);

// The block of the record for an input (and output) of width x height.
HDRTransformBlock MakeHDRTransformBlock(const HDRTransformParams& record, int32_t width, int32_t height);
// Whether the grading of the record leaves ACEScc as it is: slope 1, offset 0, gamma, saturation and
// contrast 1.
bool IsNeutralGrading(const HDRTransformParams& record);
// The steps of the record that change the values it reads, as HDRTransformPass's variant bits: automatic
// and manual exposure, expansion and, where the grading flags hold the ACEScc grading, the grade (neutral
// or full) and its right half. A transform with none of them but a neutral grade, at the record's zoom 0,
// gives back what it reads, made finite and clamped to [0, 65504].
uint32_t ChooseValueSteps(const HDRTransformParams& record, uint32_t grading_flags);

// "#define TO_AP0 mat3(...)" of a to_AP0 matrix's rows (row by row, nine floats), written so that the
// program reads each float back exactly.
std::string ToAP0Definition(const std::array<float, 9>& rows);

// The steps (HDRTransformPass's variant bits below the matrix) a draw of the record takes, on either
// interface. texcoord_bounds: the quad's (u0, v0, u1, v1), which spare the outside test when the block keeps
// them inside [0, 1]; null to test always.
uint32_t ChooseHDRTransformSteps(const HDRTransformParams& record, uint32_t grading_flags,
                                 const HDRTransformBlock& block, const float* texcoord_bounds);

class HDRTransformPass : public HDRQuadPass {
 public:
  // Bits of gradingFlags, one per flag byte.
  enum : uint32_t {
    kGradingRGB = 0x2,        // the ACEScc grading
    kGradingIPT = 0x4,        // chosen by input colour space 1; the shader has no such path
    kGradingRightHalf = 0x8,  // grade only where the texture coordinate x is at least 0.5
  };
  // Program variants: the steps a draw takes.
  enum : uint32_t {
    kVariantTexelExact = 0x1,
    kVariantUVTransform = 0x2,
    kVariantOutsideBlack = 0x4,
    kVariantAutoExposure = 0x8,
    kVariantExposure = 0x10,
    kVariantExpansion = 0x20,
    kVariantGradeNeutral = 0x40,
    kVariantGradeFull = 0x80,
    kVariantRightHalf = 0x100,
    // Bits 16 to 23: 1 + the entry of written-in to_AP0 matrices the program uses, 0 for the uniform.
    kVariantMatrixShift = 16,
  };
  // Matrices written into programs, at most; past them the uniform serves.
  static constexpr size_t kMaxWrittenMatrices = 8;

  explicit HDRTransformPass(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  // The exposure pass's one-texel R32F buffer texture: the mean natural log of luminance.
  void SetAutoExposureTexture(uint32_t texture) { auto_exposure_texture_ = texture; }
  uint32_t GetAutoExposureTexture() const { return auto_exposure_texture_; }
  // The flag bytes for a view's input colour space: byte 0 off, byte 1 on unless the space is 1, byte 2 on
  // when it is; byte 3 (right half) kept.
  void SetGradingFlagBytesFor(uint32_t input_texture_color_space);

  // Whether the display pass may show a view of the record through ShownViewChainProgram, with the flag
  // bytes SetGradingFlagBytesFor gives its input colour space: the transform reads each texel into the
  // pixel at its place (zoom 0) and grades the whole picture alike.
  bool ShowsViewChain(const HDRTransformParams& record) const;
  // The display pass's program for one view of this record and the flag bytes (kShownViewChainMain): the
  // picked texel of the image pass's picture through the transform and the SDR map, sRGB-encoded when
  // encode is set, drawn with the image programs' vertex block. Null where ShowsViewChain says no, off
  // OpenGL, or when it does not build (one log line, and not built again).
  qel::IOpenGLShaderProgram* ShownViewChainProgram(bool encode);
  // What the shown chain reads the picture's texture as: a 2D texture, a 2D array's layer, a volume's slice.
  enum class ShownSourceKind : uint32_t { k2D = 0, k2DArray = 1, kVolume = 2 };
  // The same chain read straight from the picture's texture, which then needs no image pass before it
  // (kShownSourceChainMain): the pick in a target of the image pass's size (the uniform pickSize), the
  // texel at the pixel block's level and layer, its channels mixed by the block's matrix when mix is set,
  // each result held as the driver's half-float targets hold it. Null where ShownViewChainProgram is, and
  // when the driver's half-float rule is unknown (ProbeHalfTargetRule).
  qel::IOpenGLShaderProgram* ShownSourceChainProgram(bool encode, ShownSourceKind kind, bool mix);
  // Binds the exposure buffer and uploads the record's block at kShownChainBinding, for views that hold
  // region_width x region_height texels. False off OpenGL or when the ring refuses the block.
  bool UploadShownViewChainRecord(int32_t region_width, int32_t region_height);
  // The image programs keep bindings 0 and 1 for their own blocks.
  static constexpr int32_t kShownChainBinding = 2;

  // The first 260 bytes are what the other interfaces upload; gradingFlags, inDim and outDim are set at
  // each draw.
  HDRTransformParams parameters_;
  uint8_t grading_flag_bytes_[4] = {0, 1, 0, 0};

 protected:
  std::string BuildSource() const override;
  std::string BuildDefinitions() const override;
  uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                         int32_t premultiply) const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;

 private:
  // The variant of a shown chain that encodes to sRGB; above the steps, below the matrix.
  static constexpr uint32_t kShownEncode = 0x200;
  // The shown chain read from the picture's texture, its channels mixed, and its texture's kind.
  static constexpr uint32_t kShownSource = 0x400;
  static constexpr uint32_t kShownMix = 0x800;
  static constexpr uint32_t kShownKindShift = 12;
  // The program of the record's steps and the shown bits, built on first use.
  qel::IOpenGLShaderProgram* ShownProgramOf(uint32_t shown_bits);
  // The flag bytes of an input colour space, byte 3 kept.
  void FlagBytesFor(uint32_t input_texture_color_space, uint8_t (&bytes)[4]) const;
  struct ShownProgram {
    uint32_t variant;
    qel::ObjectRef<qel::IOpenGLShaderProgram> program;
  };
  // The definitions of the variant's steps and matrix, the block at the binding.
  std::string StepDefinitions(uint32_t variant, int32_t binding) const;
  // 1 + the entry of written_matrices_ that holds the record's to_AP0 (added when there is room), or 0.
  uint32_t WrittenMatrixNumber() const;

  uint32_t auto_exposure_texture_ = 0;
  // The to_AP0 matrices met so far, in the order they were met; one program per variant and matrix.
  mutable std::vector<std::array<float, 9>> written_matrices_;
  std::vector<ShownProgram> shown_programs_;
};

}  // namespace dravolith
