#pragma once
// The two ACES passes on OpenGL: the reference rendering and a parameterised output transform evaluated
// per pixel, and the same transform looked up in a 3D table built on the CPU. Both write the code values
// of their output mode. The canvas renderer creates them but no operator selects them.
#include <cstdint>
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

// The block of the parameters: the spline and the two colour-space entries from the CPU tables.
ParameterizedAcesConstants MakeParameterizedAcesConstants(const aces::ParameterizedAcesToneMapParams& parameters,
                                                          float post_scale = 1.0f);

class ToneMapParameterizedACES : public HDRQuadPass {
 public:
  explicit ToneMapParameterizedACES(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  aces::ParameterizedAcesToneMapParams parameters_;
  float post_scale_ = 1.0f;

 protected:
  std::string BuildSource() const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;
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
