#pragma once
// Half floats, the small floats packed into R11G11B10 and RGB9E5 texels, byte swapping.
#include <cstdint>

#include "QelGraphics/Bitmap/ByteOrder.h"  // SwapBytes16, SwapBytes32
#include "TextureKit/HalfFloat.h"

namespace qel {

// TextureKit's conversions, under the names the bitmap code uses.
inline uint16_t FloatToHalf(float x) { return texkit::FloatToHalf(x); }
inline float HalfToFloat(uint16_t h) { return texkit::HalfToFloat(h); }
// Unsigned 10-bit float (5-bit exponent, 5-bit mantissa) in the low bits of v.
float Float10ToFloat(int32_t v);
// Unsigned 11-bit float (5-bit exponent, 6-bit mantissa) in the low bits of v.
float Float11ToFloat(int32_t v);
void RGB9E5ToFloat(uint32_t v, float* red, float* green, float* blue);
double Log2(double x);

}  // namespace qel
