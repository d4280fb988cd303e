#include "Canvas/OpenGL/AcesToneMapPasses.h"

#include <GL/glew.h>

#include "Canvas/OpenGL/ShaderLibrary.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

namespace dravolith {

namespace {

void CopyRows(const qel::Matrix3& m, float (&slots)[3][4]) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) slots[row][column] = m[row * 3 + column];
    slots[row][3] = 0.0f;
  }
}

std::string AssembleAcesSource(std::string_view main) {
  return AssembleFragmentSource({kShaderCommonLibrary, kShaderAcesUtilityLibrary, kShaderPassInterface,
                                 kShaderAcesToneScaleLibrary, kShaderAcesRrtLibrary, main});
}

}  // namespace

ParameterizedAcesConstants MakeParameterizedAcesConstants(const aces::ParameterizedAcesToneMapParams& parameters,
                                                          float post_scale) {
  const aces::OdtEvaluationRecord record = aces::MakeOdtEvaluationRecord(parameters);
  const aces::OdtParameters& odt = record.odt;
  ParameterizedAcesConstants block{};
  block.ACES_min[0] = odt.minPoint.x;
  block.ACES_min[1] = odt.minPoint.y;
  block.ACES_mid[0] = odt.midPoint.x;
  block.ACES_mid[1] = odt.midPoint.y;
  block.ACES_max[0] = odt.maxPoint.x;
  block.ACES_max[1] = odt.maxPoint.y;
  block.ACES_slope[0] = odt.slopeLow;
  block.ACES_slope[1] = odt.slopeHigh;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 4; ++j) block.ACES_coefs[i][j] = odt.coefs[i][j];
  }
  CopyRows(record.xyz_to_display, block.XYZ_2_DISPLAY_PRI_MAT);
  CopyRows(record.display_to_xyz, block.DISPLAY_PRI_MAT_2_XYZ);
  block.CinemaLimits[0] = record.cinema_min;
  block.CinemaLimits[1] = record.cinema_max;
  block.OutputMode = parameters.output_mode;
  block.Flags = (parameters.luminance_only ? 8u : 0u) | (parameters.adapt_white_point ? 4u : 0u) |
                (parameters.desaturate ? 2u : 0u) | (parameters.alter_surround ? 1u : 0u);
  block.surroundGamma = parameters.surround_gamma;
  block.saturation = parameters.saturation;
  block.postScale = post_scale;
  block.gamma = parameters.gamma;
  return block;
}

// ---- ToneMapParameterizedACES ----

std::string ToneMapParameterizedACES::BuildSource() const { return AssembleAcesSource(kToneMapParameterizedACESMain); }

void ToneMapParameterizedACES::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                            const qel::IOpenGLBaseTexture&) {
  const ParameterizedAcesConstants block = MakeParameterizedAcesConstants(parameters_, post_scale_);
  UploadPixelBlock(program, "Constants", &block, sizeof(block));
}

// ---- ToneMapLUTACES ----

std::string ToneMapLUTACES::BuildSource() const { return AssembleAcesSource(kToneMapLUTACESMain); }

bool ToneMapLUTACES::Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                            qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply,
                            float slice) {
  if (!GetEngineOpenGL() || !texture) return false;
  if (!UpdateTable()) return false;
  return HDRQuadPass::Render(x, y, w, h, std::move(texture), transform, color, premultiply, slice);
}

bool ToneMapLUTACES::UpdateTable() {
  if (lut_.NeedsBuild() && lut_.BuildLut()) {
    const aces::AcesLutRequest& built = lut_.BuiltRequest();
    if (!table_ || table_->GetWidth() != built.width || table_->GetHeight() != built.height ||
        table_->GetDepth() != built.depth) {
      table_ = engine_->GetGpuDevice()->CreateVolumeTexture(built.width, built.height, built.depth, 1,
                                                            qel::RGBA16_FLOAT, 0);
      if (!table_) {
        qel::LogPrintf(0, "[ToneMapLUTACES::UpdateTable] The %d x %d x %d table texture could not be created.",
                       built.width, built.height, built.depth);
        return false;
      }
      table_->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
      table_->SetFiltering(qel::FILTER_LINEAR, qel::FILTER_LINEAR);
    }
    glTextureSubImage3D(table_->GetOpenGLID(), 0, 0, 0, 0, built.width, built.height, built.depth, GL_RGBA,
                        GL_HALF_FLOAT, lut_.Entries().data());
  }
  if (!table_) qel::LogPrintf(0, "[ToneMapLUTACES::Render] No table has been built: nothing is drawn.");
  return static_cast<bool>(table_);
}

void ToneMapLUTACES::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                  const qel::IOpenGLBaseTexture&) {
  GetEngineOpenGL()->SetTexture(GL_TEXTURE1, table_);
  UploadPixelBlock(program, "Constants", &lut_.Constants(), sizeof(aces::AcesLutConstants));
}

}  // namespace dravolith
