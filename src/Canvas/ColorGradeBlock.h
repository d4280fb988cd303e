#pragma once
// The block the colour-grade input transform's pixel stage reads on Direct3D 12 and Vulkan: the view's
// record worked out on the CPU as OpenGL's transform works it out, and the steps a draw takes. Both
// interfaces make it the same way, from the pass's 208-byte block, its to-AP0 rows and its flag bytes; a
// view whose input colour space is 1 (flag byte 1 clear) is not graded.
#include <cstdint>

#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/OpenGL/HDRTransformPass.h"

namespace dravolith {

struct ColorGradePixelBlock {
  // Bits of steps, those of the OpenGL transform's variants.
  enum : uint32_t {
    kStepTexelExact = 0x1,
    kStepUVTransform = 0x2,
    kStepOutsideBlack = 0x4,
    kStepAutoExposure = 0x8,
    kStepExposure = 0x10,
    kStepExpansion = 0x20,
    kStepGradeNeutral = 0x40,
    kStepGradeFull = 0x80,
    kStepRightHalf = 0x100,
  };
  HDRTransformBlock values;
  uint32_t steps;  // ChooseHDRTransformSteps
  uint32_t unused[3];
};
static_assert(sizeof(ColorGradePixelBlock) == 192);

// The block a draw from a source of width x height uploads: nothing stays from an earlier draw.
ColorGradePixelBlock MakeColorGradePixelBlock(const ColorGradeTransformPass& pass, int32_t width, int32_t height);

}  // namespace dravolith
