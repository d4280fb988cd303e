/*
 * Turns the settings of an ACES output transform into what the shaders of the two passes read, and
 * draws with them. The per-pixel pass settles its program variant at the start of Render, and its
 * UploadRecord refills the uniform block only after a change of settings, with the linear colour
 * steps folded into a few matrices beforehand. The table pass brings its 3D texture up to date
 * before drawing and binds it in UploadRecord. Both leave the drawing itself to
 * HDRQuadPass::Render, so whatever their overrides read must be in place before that call.
 */
#include "Canvas/OpenGL/AcesToneMapPasses.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "Canvas/OpenGL/ShaderLibrary.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

namespace dravolith {

namespace {

// Rows applied to a column vector, in double so that folding steps together rounds once.
using Matrix3d = std::array<double, 9>;

Matrix3d ToDouble(const qel::Matrix3& m) {
  Matrix3d d;
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  return d;
}

// With column vectors the product applies b first and a second, so each later step of a chain is
// multiplied on from the left.
Matrix3d Multiply(const Matrix3d& a, const Matrix3d& b) {
  Matrix3d product{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      for (int k = 0; k < 3; ++k) product[row * 3 + column] += a[row * 3 + k] * b[k * 3 + column];
    }
  }
  return product;
}

Matrix3d Scale(double s, const Matrix3d& m) {
  Matrix3d scaled = m;
  for (double& v : scaled) v *= s;
  return scaled;
}

// The image of the constant vector (c, c, c).
void RowSums(const Matrix3d& m, double c, double add, float (&out)[4]) {
  // A row's sum times c is one component of m (c, c, c), and add goes onto each channel after the
  // matrix. A row of 0.5, 0.3, 0.2 with c = -0.01 and add = 0.02 gives 0.01.
  for (int row = 0; row < 3; ++row) {
    out[row] = static_cast<float>((m[row * 3] + m[row * 3 + 1] + m[row * 3 + 2]) * c + add);
  }
  out[3] = 0.0f;
}

// Each row fills a slot of four floats, as std140 aligns them, with the spare fourth one set to
// zero. The rounding to float happens here, after all the folding in double.
void CopyRows(const Matrix3d& m, float (&slots)[3][4]) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) slots[row][column] = static_cast<float>(m[row * 3 + column]);
    slots[row][3] = 0.0f;
  }
}

// N is deduced from the destination, 8 for SplineC5 and 16 for SplineC9, so the table must hold at
// least that many segments.
template <size_t N>
void CopySegments(const aces::Log2SplineTable& table, float (&knots)[4], float (&segments)[N][4]) {
  std::copy(std::begin(table.knots), std::end(table.knots), knots);
  for (size_t i = 0; i < N; ++i) std::copy(std::begin(table.segments[i]), std::end(table.segments[i]), segments[i]);
}

// The definitions stand ahead of the tone-scale and RRT libraries and of main because a #define
// only affects the text after it.
std::string AssembleAcesSource(std::string_view definitions, std::string_view main) {
  return AssembleFragmentSource({kShaderCommonLibrary, kShaderAcesUtilityLibrary, kShaderPassInterface, definitions,
                                 kShaderAcesToneScaleLibrary, kShaderAcesRrtLibrary, main});
}

}  // namespace

// Fills the block from the evaluation record where a value is computed from the settings, and
// straight from the parameters where it is passed through. The spline limits and slopes are packed
// in pairs to match the two-float members of the block.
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
  CopyRows(ToDouble(record.xyz_to_display), block.XYZ_2_DISPLAY_PRI_MAT);
  CopyRows(ToDouble(record.display_to_xyz), block.DISPLAY_PRI_MAT_2_XYZ);
  block.CinemaLimits[0] = record.cinema_min;
  block.CinemaLimits[1] = record.cinema_max;
  block.OutputMode = parameters.output_mode;
  // Any non-zero setting counts as on. Luminance only together with desaturate, for example, gives
  // 8 | 2 = 10.
  block.Flags = (parameters.luminance_only ? 8u : 0u) | (parameters.adapt_white_point ? 4u : 0u) |
                (parameters.desaturate ? 2u : 0u) | (parameters.alter_surround ? 1u : 0u);
  block.surroundGamma = parameters.surround_gamma;
  block.saturation = parameters.saturation;
  block.postScale = post_scale;
  block.gamma = parameters.gamma;
  return block;
}

// Folds the chain from tone-scale output p to the encoding's input into Stage1 p + Stage1Offset,
// or into two stages when the surround step, which is not linear, stands in between. Members that
// the chosen branch leaves alone stay zero from the initialisation.
ParameterizedAcesDerived MakeParameterizedAcesDerived(const aces::ParameterizedAcesToneMapParams& parameters,
                                                      float post_scale) {
  const aces::OdtEvaluationRecord record = aces::MakeOdtEvaluationRecord(parameters);
  const ParameterizedAcesVariant variant = ParameterizedAcesVariant::Of(parameters);
  ParameterizedAcesDerived derived{};
  CopySegments(aces::MakeLog2SplineTableC5(), derived.SplineC5Knots, derived.SplineC5);
  CopySegments(aces::MakeLog2SplineTableC9(record.odt), derived.SplineC9Knots, derived.SplineC9);
  const aces::Log2ToneScaleTable tone_scale = aces::MakeLog2ToneScaleTable(record.odt);
  // Only the first float carries the origin; the other three of the slot stay zero.
  derived.ToneScaleOrigin[0] = tone_scale.origin;
  for (int i = 0; i < aces::Log2ToneScaleTable::kCells; ++i) {
    std::copy(std::begin(tone_scale.cells[i]), std::end(tone_scale.cells[i]), derived.ToneScale[i]);
  }

  // Linear code values: (Y - min) / (max - min).
  const double cinema_min = record.cinema_min, cinema_max = record.cinema_max;
  // The two limits must differ, or this factor is infinite. With limits of 0.02 and 48 it is 1 /
  // 47.98, so an output of 48 becomes (48 - 0.02) / 47.98 = 1.
  const double to_cv = 1.0 / (cinema_max - cinema_min);
  const Matrix3d ap1_to_xyz = ToDouble(aces::AP1_2_XYZ_MAT);
  // From the code values in AP1 on: desaturation, XYZ, the white point, the display primaries.
  Matrix3d to_display = ap1_to_xyz;
  if (parameters.desaturate) {
    // Multiplied on from the right, so it acts on the AP1 values before they go to XYZ; the steps
    // below are multiplied on from the left and act after it.
    to_display = Multiply(to_display, ToDouble(aces::calc_sat_adjust_matrix(0.93f, aces::AP1_RGB2Y)));
  }
  // The adaptation matrix works on XYZ, so it has to come after AP1 to XYZ and before the display
  // primaries.
  if (parameters.adapt_white_point) to_display = Multiply(ToDouble(aces::D60_2_D65_CAT), to_display);
  to_display = Multiply(ToDouble(record.xyz_to_display), to_display);
  // PQ and scRGB encode luminance, Y = cv (max - min) + min; the other modes code values.
  const bool luminance = variant.output_mode == aces::kAcesOutputPQ || variant.output_mode == aces::kAcesOutputScRGB;
  // Undoes the division by to_cv for the luminance modes. With limits of 0.02 and 48, a code value
  // of 1 becomes 1 * 47.98 + 0.02 = 48; in the other modes it stays 1.
  const double y_scale = luminance ? cinema_max - cinema_min : 1.0;
  const double y_offset = luminance ? cinema_min : 0.0;
  to_display = Scale(y_scale, to_display);

  // The code values' XYZ: S1 p + o1 for the tone-scale output p.
  const Matrix3d s1 = Scale(to_cv, ap1_to_xyz);
  double o1[3];
  for (int row = 0; row < 3; ++row) {
    // The same black level is subtracted from all three channels, so its image in XYZ is each
    // row's sum times -min / (max - min).
    o1[row] = (ap1_to_xyz[row * 3] + ap1_to_xyz[row * 3 + 1] + ap1_to_xyz[row * 3 + 2]) * -cinema_min * to_cv;
  }
  if (variant.alter_surround) {
    // The surround step scales XYZ by a factor f of its Y and leaves through XYZ to AP1:
    // S2 (f (S1 p + o1)) + y_offset = f (S2 S1 p + S2 o1) + y_offset.
    const Matrix3d s2 = Multiply(to_display, ToDouble(aces::XYZ_2_AP1_MAT));
    // The offset y_offset is kept out of this stage because the surround factor must not scale it.
    CopyRows(Multiply(s2, s1), derived.Stage1);
    for (int row = 0; row < 3; ++row) {
      derived.Stage1Offset[row] =
          static_cast<float>(s2[row * 3] * o1[0] + s2[row * 3 + 1] * o1[1] + s2[row * 3 + 2] * o1[2]);
    }
    // Row 1 of S1 is the Y row. Together with o1[1] it gives the luminance from which the surround
    // factor is computed, before Stage1 is applied.
    for (int column = 0; column < 3; ++column) derived.SurroundY[column] = static_cast<float>(s1[3 + column]);
    derived.SurroundY[3] = static_cast<float>(o1[1]);
    for (int row = 0; row < 3; ++row) derived.Stage2Offset[row] = static_cast<float>(y_offset);
  } else {
    // Without the surround step one affine map is enough: to_display ((p - min) * to_cv) +
    // y_offset, split into its matrix part here and its constant part in the next call.
    CopyRows(Scale(to_cv, to_display), derived.Stage1);
    RowSums(to_display, -cinema_min * to_cv, y_offset, derived.Stage1Offset);
  }
  const Matrix3d to_scrgb = Multiply(ToDouble(aces::GetOutputColorSpaceMatrix(0)), ToDouble(record.display_to_xyz));
  // A peak of 1000 is divided by 80 and a peak of 48 by 48, so displays below 80 still reach
  // post_scale at their peak.
  CopyRows(Scale(post_scale / std::min(80.0, cinema_max), to_scrgb), derived.EncodeScRGB);
  // The factor multiplies XYZ, Y included, so Y * Y^(gamma - 1) comes out as Y^gamma. A surround
  // gamma of 1 gives exponent 0 and a factor of 1.
  derived.SurroundExponent = parameters.surround_gamma - 1.0f;
  // A gamma of 2.5 gives 0.4. Zero, negative and NaN values fail the comparison and give 1, which
  // avoids a division by zero.
  derived.GammaExponent = parameters.gamma > 0.0f ? 1.0f / parameters.gamma : 1.0f;
  return derived;
}

ParameterizedAcesVariant ParameterizedAcesVariant::Of(const aces::ParameterizedAcesToneMapParams& parameters) {
  ParameterizedAcesVariant variant;
  variant.luminance_only = parameters.luminance_only != 0;
  variant.alter_surround = parameters.alter_surround != 0;
  // Modes such as -1 or 7 all fold into 4, which keeps Key() below kCount: both flags set with
  // mode 4 give 10 + 5 + 4 = 19, the largest of the 20 keys.
  variant.output_mode = parameters.output_mode >= 0 && parameters.output_mode <= 3 ? parameters.output_mode : 4;
  return variant;
}

// The flags are written as 0 or 1 and not left undefined, so the shader can test their values.
// Whatever changes this text must also change Key(), or two different programs would share one
// key.
std::string ParameterizedAcesVariant::Definitions() const {
  return "#define ACES_LUMINANCE_ONLY " + std::to_string(luminance_only ? 1 : 0) + "\n#define ACES_ALTER_SURROUND " +
         std::to_string(alter_surround ? 1 : 0) + "\n#define ACES_OUTPUT_MODE " + std::to_string(output_mode) + "\n";
}

// ---- ToneMapParameterizedACES ----

// Compared byte for byte with the settings of the block last made.
static_assert(sizeof(aces::ParameterizedAcesToneMapParams) == 44, "no padding");

bool ToneMapParameterizedACES::Render(int32_t x, int32_t y, int32_t w, int32_t h,
                                      qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                                      qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply,
                                      float slice) {
  // Has to come before the base class draws, since ChooseVariant and BuildSource read variant_ and
  // not parameters_.
  variant_ = ParameterizedAcesVariant::Of(parameters_);
  return HDRQuadPass::Render(x, y, w, h, std::move(texture), transform, color, premultiply, slice);
}

std::string ToneMapParameterizedACES::BuildSource() const {
  // The cell count comes from the same constant that sizes ToneScale in the uploaded struct, so
  // the shader's array and the block agree. The appended .0 makes the cells per stop a float
  // literal.
  const std::string table = "#define ACES_TONE_SCALE_CELLS " + std::to_string(aces::Log2ToneScaleTable::kCells) +
                            "\n#define ACES_TONE_SCALE_CELLS_PER_STOP " +
                            std::to_string(aces::Log2ToneScaleTable::kCellsPerStop) + ".0\n";
  return AssembleAcesSource(variant_.Definitions() + table, kToneMapParameterizedACESMain);
}

// The first test covers the first draw, when block_parameters_ does not describe a block yet. The
// comparison is bitwise, so a NaN setting equals itself and does not force a rebuild on each draw.
void ToneMapParameterizedACES::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                            const qel::IOpenGLBaseTexture&) {
  // The combined tone scale takes a few thousand spline evaluations: made once per change of settings.
  if (!block_ || std::memcmp(&block_parameters_, &parameters_, sizeof(parameters_)) != 0 ||
      std::memcmp(&block_post_scale_, &post_scale_, sizeof(post_scale_)) != 0) {
    if (!block_) block_ = std::make_unique<ParameterizedAcesBlock>();
    block_->constants = MakeParameterizedAcesConstants(parameters_, post_scale_);
    block_->derived = MakeParameterizedAcesDerived(parameters_, post_scale_);
    // Stored once both halves are made, so that the saved settings describe the block as it
    // stands.
    block_parameters_ = parameters_;
    block_post_scale_ = post_scale_;
  }
  UploadPixelBlock(program, "Constants", block_.get(), sizeof(ParameterizedAcesBlock));
}

// ---- ToneMapLUTACES ----

std::string ToneMapLUTACES::BuildSource() const {
  return AssemblePassSource(kToneMapLUTACESMain);
}

bool ToneMapLUTACES::Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                            qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply,
                            float slice) {
  // Checked ahead of UpdateTable, which uses the engine's device and issues OpenGL calls.
  if (!GetEngineOpenGL() || !texture) return false;
  if (!UpdateTable()) return false;
  return HDRQuadPass::Render(x, y, w, h, std::move(texture), transform, color, premultiply, slice);
}

bool ToneMapLUTACES::UpdateTable() {
  // When the build is refused, the whole branch is skipped and the texture of the last successful
  // build goes on being used.
  if (lut_.NeedsBuild() && lut_.BuildLut()) {
    const aces::AcesLutRequest& built = lut_.BuiltRequest();
    if (!table_ || table_->GetWidth() != built.width || table_->GetHeight() != built.height ||
        table_->GetDepth() != built.depth) {
      // Made anew only when a dimension changed; a table of the same size just has its texels
      // replaced below.
      table_ = engine_->GetGpuDevice()->CreateVolumeTexture(built.width, built.height, built.depth, 1,
                                                            qel::RGBA16_FLOAT, 0);
      if (!table_) {
        qel::LogPrintf(0, "[ToneMapLUTACES::UpdateTable] The %d x %d x %d table texture could not be created.",
                       built.width, built.height, built.depth);
        return false;
      }
      // Clamping makes coordinates past the ends take the outermost entries and not blend with the
      // opposite side, and linear filtering interpolates between entries.
      table_->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
      table_->SetFiltering(qel::FILTER_LINEAR, qel::FILTER_LINEAR);
    }
    // Four half floats make 8 bytes per entry, so rows packed without gaps also satisfy OpenGL's
    // default unpack alignment of 4.
    glTextureSubImage3D(table_->GetOpenGLID(), 0, 0, 0, 0, built.width, built.height, built.depth, GL_RGBA,
                        GL_HALF_FLOAT, lut_.Entries().data());
  }
  if (!table_) qel::LogPrintf(0, "[ToneMapLUTACES::Render] No table has been built: nothing is drawn.");
  return static_cast<bool>(table_);
}

void ToneMapLUTACES::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                  const qel::IOpenGLBaseTexture&) {
  // Render has already returned false if table_ was null, so a draw that gets here through it has
  // a table to bind.
  GetEngineOpenGL()->SetTexture(GL_TEXTURE1, table_);
  UploadPixelBlock(program, "Constants", &lut_.Constants(), sizeof(aces::AcesLutConstants));
}

}  // namespace dravolith
