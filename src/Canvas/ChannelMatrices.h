#pragma once
// The channel matrix of the image programs: the rows chan_r, chan_g, chan_b, chan_a and the offset of
// PixelConstants by which a sampled texel becomes the shown colour, chosen by the canvas's channel mask
// (0 all, 1 red, 2 green, 4 blue, 8 alpha) and by how the texture's format lays its channels out, so that
// one channel, one channel as grey, and luminance and alpha-only formats all show sensibly.
#include <cstdint>

namespace dravolith {

struct PixelConstants;

// How a format's texels arrive in the sampled colour c.
enum ChannelLayout : int32_t {
  kLayoutOther,           // c.r, c.g, c.b, c.a as they are
  kLayoutSingle,          // one value in c.r (R8, R16, the grey formats)
  kLayoutAlphaOnly,       // the alpha value in c.r (A8)
  kLayoutLuminanceAlpha,  // luminance in c.r, alpha in c.g (A8L8)
  kLayoutLuminance,       // luminance in c.r, alpha in c.a (L8)
};

ChannelLayout GetChannelLayout(int32_t format);

// Whether the matrix for this mask depends on the grey setting (show_single_channel_as_level_of_gray):
// only masks 1, 2 and 4 do, so the others never read it.
bool ChannelMatrixReadsGreySetting(int32_t mask);

// Writes the four rows (each a unit vector picking one input channel, or zero) and a zero offset. A mask
// other than 0, 1, 2, 4 and 8 gives the identity for every format.
void FillChannelMatrix(int32_t format, int32_t mask, bool grey, PixelConstants* constants);
// Identity rows, zero offset.
void FillIdentityChannels(PixelConstants* constants);
// Whether the rows are exactly the identity and the offset zero: a draw with such a matrix need not mix.
bool HasIdentityChannels(const PixelConstants& constants);

}  // namespace dravolith
