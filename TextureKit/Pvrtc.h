#pragma once
// PVRTC 1 texture data (2 or 4 bits per texel) expanded into 8-bit RGBA texels.
#include <cstddef>
#include <cstdint>

namespace texkit {

// Bytes of compressed data of one width × height image: the image padded to at least 16 × 8
// texels at 2 bits per texel and 8 × 8 at 4, times the bits per texel, over 8.
int64_t GetPVRTCDataSize(bool two_bit_mode, int64_t width, int64_t height);

// Whether the decoder takes an image of this size: its padded width and height are powers of two.
// Every level of a mip chain is taken when level 0 is.
bool IsPVRTCSizeDecodable(bool two_bit_mode, int64_t width, int64_t height);

// Decodes one image. do_2bit_mode equal to 1 selects 2 bits per texel, anything else 4. The output
// receives width × height texels as R, G, B, A bytes, rows top first with no gap between them.
// Returns the bytes of compressed data the padded image takes. Returns 0 and writes nothing when
// width or height is not positive, when data_size is below that amount, or when the padded width
// or height is not a power of two: the words of such an image have no place in the twiddled
// order, so its addresses would run past the data.
int64_t DecodePVRTC(const void* data, size_t data_size, int32_t do_2bit_mode, int32_t width, int32_t height,
                    uint8_t* output);

}  // namespace texkit
