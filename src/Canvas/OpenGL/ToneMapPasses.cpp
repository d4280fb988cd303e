/*
 * Draws a quad through a fragment program assembled for the current pass, then shows its input
 * tone mapped, in false colour or replaced by a chart. The base class fixes the order of work:
 * build the program, look up the sampler, and bind the input and upload the record before a draw.
 * The tone maps plug in their source, definitions and record. ChooseVariant turns parameters that
 * change the shader text into a number, and BuildDefinitions reads it back through GetVariant, so
 * the two must agree on its meaning. Other parameters travel in the block and need no new program.
 */
#include "Canvas/OpenGL/ToneMapPasses.h"

#include <cstring>

#include "Canvas/Aces/AcesColor.h"
#include "Canvas/OpenGL/ShaderLibrary.h"

namespace dravolith {

// ---- HDRQuadPass ----

bool HDRQuadPass::Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                         qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply, float) {
  return QuadRenderer::Render(x, y, w, h, std::move(texture), transform, color, premultiply, 0.0f);
}

void HDRQuadPass::BuildFragmentShader(int32_t, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) {
  AddPixelShader(program, BuildSource(), BuildDefinitions());
}

void HDRQuadPass::BindTextures(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) {
  sampler_parameters_[index] = program->FindOrAddParameter("texInput");
}

void HDRQuadPass::UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                 const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
  BindInputTexture(texture);
  UploadRecord(program, *texture);
}

// ---- The tone maps ----

namespace {

// The variant of an encoding mode: the mode itself, or one past the last for a mode that encodes nothing.
uint32_t ModeVariant(int32_t mode, int32_t mode_count) {
  // With a count of 3, modes 0 to 2 keep their number, while -1 and 7 both give 3, so unknown
  // modes share one program.
  return mode >= 0 && mode < mode_count ? static_cast<uint32_t>(mode) : static_cast<uint32_t>(mode_count);
}

// The newline ends the directive, so whatever follows starts on its own line.
std::string ModeDefinition(uint32_t variant) { return "#define MODE " + std::to_string(variant) + "\n"; }

}  // namespace

std::string ToneMapSDR::BuildSource() const { return AssemblePassSource(kToneMapSDRMain); }

std::string ToneMapSDR::BuildDefinitions() const { return GetVariant() != 0 ? "#define ENCODE 1\n" : "#define ENCODE 0\n"; }

uint32_t ToneMapSDR::ChooseVariant(int32_t, const qel::IOpenGLBaseTexture&, const qel::Color&, int32_t) const {
  // Any value other than zero, negatives included, picks variant 1, which BuildDefinitions turns
  // into ENCODE 1.
  return parameters_.dummy0 != 0.0f ? 1u : 0u;
}

void ToneMapSDR::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                              const qel::IOpenGLBaseTexture&) {
  UploadPixelBlock(program, "cbObject", &parameters_, sizeof(parameters_));
}

std::string ToneMapLinear::BuildSource() const { return AssemblePassSource(kToneMapLinearMain); }

std::string ToneMapLinear::BuildDefinitions() const { return ModeDefinition(GetVariant()); }

uint32_t ToneMapLinear::ChooseVariant(int32_t, const qel::IOpenGLBaseTexture&, const qel::Color&, int32_t) const {
  return ModeVariant(parameters_.mode, 3);
}

void ToneMapLinear::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                 const qel::IOpenGLBaseTexture&) {
  // An index outside the table falls back to sRGB here, which keeps the matrix lookup in range;
  // the stored index itself is left as it was.
  const int32_t space = parameters_.color_space >= 0 && parameters_.color_space < aces::kOutputColorSpaceCount
                            ? parameters_.color_space
                            : kColorSpaceSRGB;
  const qel::Matrix3& m = aces::GetOutputColorSpaceMatrix(space);
  for (int row = 0; row < 3; ++row) {
    // The nine matrix values are spread over rows of four floats: row 1, column 2 reads m[5]. The
    // fourth float of a row is padding and is zeroed. Values a caller put in OutputColorXform are
    // overwritten.
    for (int column = 0; column < 3; ++column) parameters_.OutputColorXform[row][column] = m[row * 3 + column];
    parameters_.OutputColorXform[row][3] = 0.0f;
  }
  // The size stops at kBlockSize rather than the whole struct, so the colour-space index behind it
  // stays on the CPU.
  UploadPixelBlock(program, "cbObject", &parameters_, LinearToneMapParams::kBlockSize);
}

std::string ToneMapReinhard::BuildSource() const { return AssemblePassSource(kToneMapReinhardMain); }

std::string ToneMapReinhard::BuildDefinitions() const { return ModeDefinition(GetVariant()); }

uint32_t ToneMapReinhard::ChooseVariant(int32_t, const qel::IOpenGLBaseTexture&, const qel::Color&, int32_t) const {
  // Four modes encode here, so the variant for the rest is 4, not 3 as in the linear map.
  return ModeVariant(parameters_.mode, 4);
}

void ToneMapReinhard::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                   const qel::IOpenGLBaseTexture&) {
  // The two members are copied into one buffer so the upload is contiguous whatever padding lies
  // between them in the class.
  uint8_t block[sizeof(parameters_) + sizeof(extra_word_)];
  std::memcpy(block, &parameters_, sizeof(parameters_));
  std::memcpy(block + sizeof(parameters_), &extra_word_, sizeof(extra_word_));
  UploadPixelBlock(program, "cbObject", block, sizeof(block));
}

std::string ToneMapSimple::BuildSource() const { return AssemblePassSource(kToneMapSimpleMain); }

std::string ToneMapTestPattern::BuildSource() const { return AssemblePassSource(BuildToneMapTestPatternMain(), false); }

void ToneMapTestPattern::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                      const qel::IOpenGLBaseTexture&) {
  UploadPixelBlock(program, "cbObject", &parameters_, sizeof(parameters_));
}

}  // namespace dravolith
