// Per-format block encoders behind BlockEncode.h. Each takes the 16 texels of one block, row by row,
// already in the stored space, and writes one block.
#pragma once

#include <cstdint>

#include "TextureKit/BlockEncode.h"

namespace texkit::detail {

// BC1: texels whose bit is set in `transparent` (bit i for texel i) become transparent; only the
// RGBA form (punch_alpha) has them. The RGB form may still use black as its fourth colour.
void EncodeBc1Block(const uint8_t texels[16][4], uint32_t transparent, bool punch_alpha, EncodeQuality quality,
                    uint8_t* block);
void EncodeBc2Block(const uint8_t texels[16][4], EncodeQuality quality, uint8_t* block);
void EncodeBc3Block(const uint8_t texels[16][4], EncodeQuality quality, uint8_t* block);
// One BC3-alpha / BC4 channel block of 8 bytes. Values are unsigned bytes, or for the signed form
// int8 in [-127, 127].
void EncodeChannelBlock(const int values[16], bool is_signed, EncodeQuality quality, uint8_t* block);
void EncodeBc7Block(const uint8_t texels[16][4], EncodeQuality quality, uint8_t* block);
// BC6H from half floats (RGB), already limited to what the form holds (see Bc6hInputHalf).
void EncodeBc6hBlock(const uint16_t halves[16][3], bool is_signed, EncodeQuality quality, uint8_t* block);

// A float as the half BC6H encodes: NaN 0; infinities and magnitudes above 65504 the largest finite
// half of their sign; negatives 0 for the unsigned form; rounded to nearest.
uint16_t Bc6hInputHalf(float v, bool is_signed);

}  // namespace texkit::detail
