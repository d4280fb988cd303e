#pragma once
// IEEE 754 half floats to and from 32-bit floats: the one conversion of the tree.
#include <cstdint>

namespace texkit {

// Rounds toward zero; magnitudes from 65536 up become infinity, NaNs stay quiet NaNs keeping the
// top nine bits of their payload.
uint16_t FloatToHalf(float x);
// Exact for every half, NaN payloads included; a table lookup without branches.
float HalfToFloat(uint16_t h);

}  // namespace texkit
