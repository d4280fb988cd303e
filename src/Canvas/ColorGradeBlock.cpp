#include "Canvas/ColorGradeBlock.h"

#include <cstring>

#include "Canvas/ShaderMath.h"

namespace dravolith {

ColorGradePixelBlock MakeColorGradePixelBlock(const ColorGradeTransformPass& pass, int32_t width, int32_t height) {
  // The record as the view holds it, with this draw's sizes and matrix.
  HDRTransformParams record;
  std::memcpy(static_cast<void*>(&record), pass.block, ColorGradeTransformPass::kBlockBytes);
  std::memcpy(record.to_AP0, pass.to_AP0, sizeof(record.to_AP0));
  record.inDim[0] = record.outDim[0] = width;
  record.inDim[1] = record.outDim[1] = height;
  const uint8_t bytes[4] = {pass.grading_flags[0], pass.grading_flags[1], pass.grading_flags[2], 0};
  record.gradingFlags = MakeGradingFlags(bytes);

  ColorGradePixelBlock pixel{};
  pixel.values = MakeHDRTransformBlock(record, width, height);
  // The outside test is always made: the quad's coordinates are not known here.
  pixel.steps = ChooseHDRTransformSteps(record, record.gradingFlags, pixel.values, nullptr);
  return pixel;
}

}  // namespace dravolith
