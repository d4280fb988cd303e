#pragma once
// The two ACES passes on OpenGL: the reference rendering and a parameterised output transform evaluated
// per pixel, and the same transform looked up in a 3D table built on the CPU. Both write the code values
// of their output mode. The canvas renderer creates them but no operator selects them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Canvas/Aces/AcesLut.h"
#include "Canvas/Aces/AcesOutputTransform.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace dravolith {

// The parameterised pass's block "Constants" (std140).
struct ParameterizedAcesConstants {
  float ACES_min[2];
  float ACES_mid[2];
  float ACES_max[2];
  float ACES_slope[2];
  float ACES_coefs[10][4];
  float XYZ_2_DISPLAY_PRI_MAT[3][4];  // rows, one per slot
  float DISPLAY_PRI_MAT_2_XYZ[3][4];
  float CinemaLimits[2];
  int32_t OutputMode;
  uint32_t Flags;  // luminance only 8, adapt white point 4, desaturate 2, alter surround 1
  float surroundGamma;
  float saturation;
  float postScale;
  float gamma;
};
static_assert(sizeof(ParameterizedAcesConstants) == 320);

// What the parameterised pass computes once per draw instead of once per pixel, uploaded after the block
// (std140): both tone scales as log2 segment tables, and every linear step of the output transform folded
// into at most two affine maps and one encoding matrix. Matrices hold their rows in their three slots.
struct ParameterizedAcesDerived {
  float SplineC5Knots[4];
  float SplineC5[8][4];
  float SplineC9Knots[4];
  float SplineC9[16][4];
  // AP1 tone-scale output to the encoding's input; with the surround step, before its factor.
  float Stage1[3][4];
  float Stage1Offset[4];
  // The surround step's XYZ luminance of the tone-scale output (row, then offset), and what is added
  // after its factor.
  float SurroundY[4];
  float Stage2Offset[4];
  // Output mode 2: display luminance to scRGB, over min(80, peak), times postScale.
  float EncodeScRGB[3][4];
  float SurroundExponent;  // surround gamma - 1: the factor on XYZ is Y^(gamma - 1)
  float GammaExponent;     // output mode 3: 1 / gamma, 1 for a gamma that cannot encode
  float padding[2];
  // Both tone scales as one table (log2 of the reference spline's minimum x first), for the programs that
  // need neither spline's output alone: one read per channel instead of two.
  float ToneScaleOrigin[4];
  float ToneScale[aces::Log2ToneScaleTable::kCells][4];
};

struct ParameterizedAcesBlock {
  ParameterizedAcesConstants constants;
  ParameterizedAcesDerived derived;
};
static_assert(offsetof(ParameterizedAcesBlock, derived) == 320);
static_assert(offsetof(ParameterizedAcesDerived, ToneScaleOrigin) == 576);
static_assert(sizeof(ParameterizedAcesBlock) == 320 + 576 + 16 + 16 * aces::Log2ToneScaleTable::kCells);

// The block of the parameters: the spline and the two colour-space entries from the CPU tables.
ParameterizedAcesConstants MakeParameterizedAcesConstants(const aces::ParameterizedAcesToneMapParams& parameters,
                                                          float post_scale = 1.0f);
ParameterizedAcesDerived MakeParameterizedAcesDerived(const aces::ParameterizedAcesToneMapParams& parameters,
                                                      float post_scale = 1.0f);

// The program variant a draw needs: the steps that would otherwise be branches run for every pixel.
struct ParameterizedAcesVariant {
  bool luminance_only = false;
  bool alter_surround = false;
  int32_t output_mode = 0;  // 0 to 3; 4 for any other mode (the display-linear values)

  static constexpr int kCount = 2 * 2 * 5;
  static ParameterizedAcesVariant Of(const aces::ParameterizedAcesToneMapParams& parameters);
  int Key() const { return (luminance_only ? 10 : 0) + (alter_surround ? 5 : 0) + output_mode; }
  // The #define lines of the variant.
  std::string Definitions() const;
};

class ToneMapParameterizedACES : public HDRQuadPass {
 public:
  explicit ToneMapParameterizedACES(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  // Draws through the program of the parameters' variant, built on its first use and kept.
  bool Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
              qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply, float slice) override;
  using HDRQuadPass::Render;

  aces::ParameterizedAcesToneMapParams parameters_;
  float post_scale_ = 1.0f;

 protected:
  std::string BuildSource() const override;
  uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                         int32_t premultiply) const override {
    return static_cast<uint32_t>(variant_.Key());
  }
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;

 private:
  // The variant of the draw under way, which BuildSource writes out.
  ParameterizedAcesVariant variant_;
  // The block of the last draw's parameters, made again only when they change.
  std::unique_ptr<ParameterizedAcesBlock> block_;
  aces::ParameterizedAcesToneMapParams block_parameters_;
  float block_post_scale_ = 1.0f;
};

class ToneMapLUTACES : public HDRQuadPass {
 public:
  explicit ToneMapLUTACES(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  // Builds the table first when the requested settings changed; false, with nothing drawn, while no table
  // has been built (a refused size keeps the last one).
  bool Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
              qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply, float slice) override;
  using HDRQuadPass::Render;

  // The settings of the next table; edit freely.
  aces::AcesLutRequest& Request() { return lut_.Request(); }
  const aces::AcesLut& Lut() const { return lut_; }
  const qel::ObjectRef<qel::IOpenGLVolumeTexture>& GetTable() const { return table_; }

 protected:
  std::string BuildSource() const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;

 private:
  // Builds and uploads the table when the request changed; whether a table is there to draw with.
  bool UpdateTable();

  aces::AcesLut lut_;
  qel::ObjectRef<qel::IOpenGLVolumeTexture> table_;
};

}  // namespace dravolith
