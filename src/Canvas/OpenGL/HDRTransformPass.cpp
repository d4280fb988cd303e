/*
 * Turns the exposure, expansion and grading record into what a draw needs: a number saying which
 * shader steps to compile in, and the uniform block those steps read. ChooseVariant and
 * ShownProgramOf work the number out from parameters_ and grading_flag_bytes_, StepDefinitions
 * spells it out as preprocessor defines, and the upload methods send the block. Matrices met while
 * grading collect in written_matrices_, whose positions are part of the number, so entries must
 * stay where they are. Set the record and the flag bytes before asking for a program, and upload
 * from the same values it was chosen for.
 */
#include "Canvas/OpenGL/HDRTransformPass.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Canvas/OpenGL/HalfTargetRule.h"
#include "Canvas/OpenGL/ImagePrograms.h"
#include "Canvas/OpenGL/ShaderLibrary.h"
#include "Canvas/ShaderMath.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

namespace dravolith {
namespace {

// 2^-zoom; the zoom is an outside int, so its negation is taken in 64 bits.
float ZoomScale(int32_t zoom) { return std::exp2(static_cast<float>(-static_cast<int64_t>(zoom))); }

}  // namespace

HDRTransformBlock MakeHDRTransformBlock(const HDRTransformParams& p, int32_t width, int32_t height) {
  // Value-initialised, so the fourth component of each padded row stays 0 in the upload.
  HDRTransformBlock block{};
  const float zoom_scale = ZoomScale(p.zoom);
  // The input fills the output, so both aspects are the texture's; match_aspect then changes nothing,
  // but the rule is kept for an output of another shape.
  float aspect_scale[2] = {1.0f, 1.0f};
  if (p.match_aspect != 0) {
    // A height of 0 counts as 1, which keeps the ratio finite.
    const float aspect_in = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    const float aspect_out = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    if (aspect_in < aspect_out) aspect_scale[0] = aspect_out / aspect_in;
    if (aspect_in > aspect_out) aspect_scale[1] = aspect_in / aspect_out;
  }
  for (int i = 0; i < 2; ++i) {
    block.uv_scale[i] = zoom_scale * aspect_scale[i];
    // Keeps the centre fixed: 0.5 * scale + offset is 0.5 for any scale. Zoom 1 gives scale 0.5
    // and offset 0.25, so coordinates 0 to 1 become 0.25 to 0.75.
    block.uv_offset[i] = 0.5f - 0.5f * block.uv_scale[i];
  }
  // The texel-exact path steps one texel a pixel when zoomed in (a scale below 1 has no whole step).
  const int32_t step = zoom_scale >= 1073741824.0f ? 1073741824 : std::max(static_cast<int32_t>(zoom_scale), 1);
  // Integer arithmetic, so the offset is a whole number of texels. Zoom -1 gives step 2, and a
  // width of 1920 then gives (960 - 1920) / 2 = -480; step 1 gives 0. The cap on the step at 2^30
  // comes before the cast, because converting a larger or infinite float to int32_t is undefined.
  block.texel_offset[0] = static_cast<float>((width / step - width) / 2);
  block.texel_offset[1] = static_cast<float>((height / step - height) / 2);
  block.texel_scale = zoom_scale;
  // The exposure is in stops: 0 gives a factor of 1, 1 gives 2, -1 gives 0.5.
  block.exposure = std::exp2(p.exposureScale);
  block.input_size[0] = width;
  block.input_size[1] = height;
  block.key = p.exposureKeyValue;
  block.expansion = p.expansion;
  for (int i = 0; i < 3; ++i) {
    // Lift, gain and bias fold into one line, x * slope + offset. With lift 0.1, gain 1 and bias 0
    // the slope is 0.9 and the offset 0.1, so 0 rises to 0.1 while 1 stays at 1.
    block.slope[i] = p.rgbGain[i] * (1.0f - p.rgbLift[i]);
    block.offset[i] = p.rgbLift[i] + p.rgbBias[i];
    block.gamma[i] = p.rgbGamma[i];
    block.saturation[i] = p.rgbSaturation[i];
    block.contrast[i] = p.rgbContrast[i];
  }
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) block.to_AP0[row][column] = p.to_AP0[row][column];
  }
  return block;
}

bool IsNeutralGrading(const HDRTransformParams& p) {
  for (int i = 0; i < 3; ++i) {
    // Tests the derived slope and offset, not the raw controls: lift 0.5, gain 2 and bias -0.5
    // cancel out to 1 and 0 and count as neutral. The comparisons are exact, and a NaN fails them,
    // so it takes the full grade.
    if (p.rgbGain[i] * (1.0f - p.rgbLift[i]) != 1.0f || p.rgbLift[i] + p.rgbBias[i] != 0.0f ||
        p.rgbGamma[i] != 1.0f || p.rgbSaturation[i] != 1.0f || p.rgbContrast[i] != 1.0f) {
      return false;
    }
  }
  return true;
}

void HDRTransformPass::FlagBytesFor(uint32_t input_texture_color_space, uint8_t (&bytes)[4]) const {
  bytes[0] = 0;
  bytes[1] = input_texture_color_space == 1 ? 0 : 1;
  bytes[2] = input_texture_color_space == 1 ? 1 : 0;
  // Read from the member even when bytes is that same member, as in SetGradingFlagBytesFor; the
  // assignment then leaves it unchanged.
  bytes[3] = grading_flag_bytes_[3];
}

void HDRTransformPass::SetGradingFlagBytesFor(uint32_t input_texture_color_space) {
  FlagBytesFor(input_texture_color_space, grading_flag_bytes_);
}

std::string HDRTransformPass::BuildSource() const {
  return AssembleFragmentSource(
      {kShaderCommonLibrary, kShaderAcesUtilityLibrary, kShaderPassInterface, kHDRTransformSteps, kHDRTransformMain});
}

// Each step is defined to 1 or 0, never left undefined, so variant 0x18 gives AUTO_EXPOSURE 1,
// EXPOSURE 1 and 0 for the other steps. TO_AP0 is the exception: it is defined only when the
// variant names a written matrix.
std::string HDRTransformPass::StepDefinitions(uint32_t variant, int32_t binding) const {
  static constexpr struct {
    uint32_t bit;
    const char* name;
  } kDefinitions[] = {
      {kVariantTexelExact, "TEXEL_EXACT"},     {kVariantUVTransform, "UV_TRANSFORM"},
      {kVariantOutsideBlack, "OUTSIDE_BLACK"}, {kVariantAutoExposure, "AUTO_EXPOSURE"},
      {kVariantExposure, "EXPOSURE"},          {kVariantExpansion, "EXPANSION"},
      {kVariantGradeNeutral, "GRADE_NEUTRAL"}, {kVariantGradeFull, "GRADE_FULL"},
      {kVariantRightHalf, "RIGHT_HALF"},
  };
  std::string definitions = "#define TRANSFORM_BINDING " + std::to_string(binding) + "\n";
  for (const auto& d : kDefinitions) {
    definitions += std::string("#define ") + d.name + ((variant & d.bit) != 0 ? " 1\n" : " 0\n");
  }
  // The number is one more than the index, since 0 stands for the uniform: variant 0x30010 is the
  // exposure step with written_matrices_[2].
  const uint32_t matrix = (variant >> kVariantMatrixShift) & 0xFFu;
  if (matrix != 0 && matrix <= written_matrices_.size()) {
    definitions += ToAP0Definition(written_matrices_[matrix - 1]);
  }
  return definitions;
}

std::string HDRTransformPass::BuildDefinitions() const { return StepDefinitions(GetVariant(), 1); }

std::string ToAP0Definition(const std::array<float, 9>& m) {
  // Rows as the block's std140 columns hold them; nine digits give each float back exactly.
  std::string definition = "#define TO_AP0 mat3(";
  for (int i = 0; i < 9; ++i) {
    char number[32];
    // The longest number, such as -1.23456789e+38, takes 15 characters, so the buffer has room for
    // the separator too. A whole value prints without a decimal point, which a GLSL mat3
    // constructor accepts. Infinity and NaN would print as words GLSL can't read;
    // WrittenMatrixNumber keeps them out.
    std::snprintf(number, sizeof(number), "%.9g%s", static_cast<double>(m[i]), i < 8 ? ", " : ")\n");
    definition += number;
  }
  return definition;
}

uint32_t ChooseHDRTransformSteps(const HDRTransformParams& p, uint32_t grading_flags, const HDRTransformBlock& block,
                                 const float* texcoord_bounds) {
  uint32_t steps = 0;
  // A texel-exact draw takes neither the coordinate transform nor the outside test, whatever the
  // zoom or tiling.
  if (p.filterr == 0) {
    steps |= HDRTransformPass::kVariantTexelExact;
  } else {
    // Testing the scale is enough, because MakeHDRTransformBlock derives the offset from it: scale
    // 1 means offset 0.
    if (block.uv_scale[0] != 1.0f || block.uv_scale[1] != 1.0f) steps |= HDRTransformPass::kVariantUVTransform;
    // Without tiling, a sample outside the input is black: the test is needed only where the quad's
    // coordinates can leave [0, 1].
    bool inside = texcoord_bounds != nullptr;
    for (int axis = 0; inside && axis < 2; ++axis) {
      // Both ends of the quad go through the block's scale and offset; min and max allow for a
      // flipped quad. Scale 0.5 with offset 0.25 gives 0.25 to 0.75, which is inside, while scale
      // 2 with offset -0.5 gives -0.5 to 1.5, which needs the test.
      const float a = texcoord_bounds[axis] * block.uv_scale[axis] + block.uv_offset[axis];
      const float b = texcoord_bounds[axis + 2] * block.uv_scale[axis] + block.uv_offset[axis];
      inside = std::min(a, b) >= 0.0f && std::max(a, b) <= 1.0f;
    }
    if (p.tile == 0 && !inside) steps |= HDRTransformPass::kVariantOutsideBlack;
  }
  return steps | ChooseValueSteps(p, grading_flags);
}

uint32_t HDRTransformPass::ChooseVariant(int32_t, const qel::IOpenGLBaseTexture& texture, const qel::Color&,
                                         int32_t) const {
  const HDRTransformParams& p = parameters_;
  const uint32_t flags = MakeGradingFlags(grading_flag_bytes_);
  uint32_t variant = ChooseHDRTransformSteps(p, flags, MakeHDRTransformBlock(p, texture.GetWidth(), texture.GetHeight()),
                                             texcoord_bounds_);
  // The matrix is numbered only when the grade is on, so other draws neither use up an entry nor
  // split into one program per matrix.
  if ((flags & kGradingRGB) != 0) variant |= WrittenMatrixNumber() << kVariantMatrixShift;
  return variant;
}

uint32_t ChooseValueSteps(const HDRTransformParams& p, uint32_t grading_flags) {
  uint32_t steps = 0;
  if (p.applyAutoExposure != 0) steps |= HDRTransformPass::kVariantAutoExposure;
  // An exposure of 0 stops and an expansion of 1 leave the colour alone, so their steps are
  // dropped.
  if (p.exposureScale != 0.0f) steps |= HDRTransformPass::kVariantExposure;
  if (p.expansion != 1.0f) steps |= HDRTransformPass::kVariantExpansion;
  if ((grading_flags & HDRTransformPass::kGradingRGB) != 0) {
    steps |= IsNeutralGrading(p) ? HDRTransformPass::kVariantGradeNeutral : HDRTransformPass::kVariantGradeFull;
    // Nested here because the right half only limits the grade; without the grade the flag has no
    // effect.
    if ((grading_flags & HDRTransformPass::kGradingRightHalf) != 0) steps |= HDRTransformPass::kVariantRightHalf;
  }
  return steps;
}

uint32_t HDRTransformPass::WrittenMatrixNumber() const {
  std::array<float, 9> m;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) m[row * 3 + column] = parameters_.to_AP0[row][column];
  }
  // A matrix with a NaN or an infinity stays a uniform: it would not read back as written.
  for (float v : m) {
    if (!std::isfinite(v)) return 0;
  }
  for (size_t i = 0; i < written_matrices_.size(); ++i) {
    // Exact equality is enough to find a matrix again, since NaN, which never equals itself, was
    // turned away above.
    if (written_matrices_[i] == m) return static_cast<uint32_t>(i + 1);
  }
  // This limits how many programs changing matrices can cause. Once the list is full a new matrix
  // gets 0 and uses the uniform, while those already listed keep their numbers.
  if (written_matrices_.size() >= kMaxWrittenMatrices) return 0;
  written_matrices_.push_back(m);
  return static_cast<uint32_t>(written_matrices_.size());
}

void HDRTransformPass::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                    const qel::IOpenGLBaseTexture& texture) {
  // Texture name 0 unbinds the unit; the program then reads 0, a mean luminance of 1.
  if ((GetVariant() & kVariantAutoExposure) != 0) {
    glBindImageTexture(0, auto_exposure_texture_, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
  }
  // The draw's flags and size are written back into the record, so parameters_ changes with each
  // upload.
  parameters_.gradingFlags = MakeGradingFlags(grading_flag_bytes_);
  parameters_.inDim[0] = parameters_.outDim[0] = texture.GetWidth();
  parameters_.inDim[1] = parameters_.outDim[1] = texture.GetHeight();
  const HDRTransformBlock block = MakeHDRTransformBlock(parameters_, texture.GetWidth(), texture.GetHeight());
  UploadPixelBlock(program, "cbObject", &block, sizeof(block));
}

bool HDRTransformPass::ShowsViewChain(const HDRTransformParams& p) const {
  uint8_t bytes[4];
  // The flags come from the record's own colour space, but the right-half byte is this pass's.
  // With colour space 1 the ACEScc grade is off, so a set right-half byte doesn't rule the view
  // out.
  FlagBytesFor(p.input_texture_color_space, bytes);
  // At zoom 0 the transform reads each texel into the pixel at its place, whatever its filter.
  return p.zoom == 0 && (ChooseValueSteps(p, MakeGradingFlags(bytes)) & kVariantRightHalf) == 0;
}

qel::IOpenGLShaderProgram* HDRTransformPass::ShownViewChainProgram(bool encode) {
  return ShownProgramOf(encode ? kShownEncode : 0u);
}

qel::IOpenGLShaderProgram* HDRTransformPass::ShownSourceChainProgram(bool encode, ShownSourceKind kind, bool mix) {
  const HalfTargetRule& rule = ProbeHalfTargetRule();
  if (!rule.known) return nullptr;
  // An encoded, mixed 2D array gives 0x200 + 0x400 + 0x800 + 0x1000 = 0x1E00, which stays clear of
  // the step bits below and the matrix number above.
  return ShownProgramOf((encode ? kShownEncode : 0u) | kShownSource | (mix ? kShownMix : 0u) |
                        (static_cast<uint32_t>(kind) << kShownKindShift));
}

qel::IOpenGLShaderProgram* HDRTransformPass::ShownProgramOf(uint32_t shown_bits) {
  // These are the flag bytes as they stand, while ShowsViewChain works them out from the record's
  // colour space. SetGradingFlagBytesFor must have run for that space, or the two disagree.
  const uint32_t flags = MakeGradingFlags(grading_flag_bytes_);
  if (!ShowsViewChain(parameters_)) return nullptr;
  uint32_t variant = ChooseValueSteps(parameters_, flags) | shown_bits;
  if ((flags & kGradingRGB) != 0) variant |= WrittenMatrixNumber() << kVariantMatrixShift;
  for (const ShownProgram& built : shown_programs_) {
    if (built.variant == variant) return built.program && built.program->IsLinked() ? built.program.Get() : nullptr;
  }
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  qel::GpuDevice* device = display && display->IsOpenGL() ? display->GetGpuDevice() : nullptr;
  // Returns before anything is stored, so a call without an OpenGL display doesn't block a later
  // build.
  if (!device) return nullptr;
  qel::ObjectRef<qel::IOpenGLShaderProgram> program = device->CreateShaderProgram("canvas view chain");
  std::string log;
  const bool source = (variant & kShownSource) != 0;
  std::string definitions = StepDefinitions(variant, kShownChainBinding) +
                            ((variant & kShownEncode) != 0 ? "#define ENCODE 1\n" : "#define ENCODE 0\n") +
                            HalfTargetDefinitions(ProbeHalfTargetRule());
  if (source) {
    definitions += std::string("#define MIX ") + ((variant & kShownMix) != 0 ? "1" : "0") +
                   "\n#define SOURCE_KIND " + std::to_string((variant >> kShownKindShift) & 3u) + "\n";
  }
  const std::string fragment =
      AssembleFragmentSource({kShaderCommonLibrary, kHDRTransformSteps, kHalfTargetLibrary, kShownChainSteps,
                              source ? kShownSourceChainMain : kShownViewChainMain});
  if (!program || !program->LoadShader(qel::kShaderKindVertex, kImageVertexSource, "", &log) ||
      !program->LoadShader(qel::kShaderKindPixel, fragment, definitions, &log) || !program->Link()) {
    // An empty log means both shaders loaded and the link failed, so the link log is printed
    // instead.
    qel::LogPrintf(1, "[HDRTransformPass::ShownViewChainProgram] The program does not build: %s",
                   program ? (log.empty() ? program->GetLinkLog() : log).c_str() : "no program");
  }
  if (program) program->End(true);
  // Kept when it does not link, so that it is not built again every frame.
  shown_programs_.push_back({variant, program});
  // The pointer is borrowed: shown_programs_ holds the reference.
  return program && program->IsLinked() ? program.Get() : nullptr;
}

bool HDRTransformPass::UploadShownViewChainRecord(int32_t region_width, int32_t region_height) {
  qel::GraphicsEngineOpenGL* engine = GetEngineOpenGL();
  if (!engine) return false;
  if (parameters_.applyAutoExposure != 0) {
    glBindImageTexture(0, auto_exposure_texture_, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
  }
  // Shown chains run at zoom 0, where the coordinate scale is 1 and the offsets are 0, so the
  // region's size matters only as input_size.
  HDRTransformBlock block = MakeHDRTransformBlock(parameters_, region_width, region_height);
  return engine->GetPixelUniformRing().BindData(kShownChainBinding, sizeof(block), &block) >= 0;
}

}  // namespace dravolith
