/*
 * Turns a texture format and a channel mask into the matrix rows that mix a sampled texel. The
 * format is reduced to a layout, the layout, mask and grey flag choose one input channel or zero
 * for each output, and those choices are then written as rows of ones and zeros. No state is kept:
 * a fill writes all four rows and the offset, so nothing from an earlier fill remains in them.
 */
#include "Canvas/ChannelMatrices.h"

#include <cstring>

#include "Canvas/CanvasGeometry.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace dravolith {
namespace {

// kZero equals no column index, so SetRow turns it into a row of zeros.
constexpr int8_t kR = 0, kG = 1, kB = 2, kA = 3, kZero = -1;

// The input channel each output (r, g, b, a) takes.
struct Sources {
  int8_t out[4];
};

constexpr Sources kIdentity{{kR, kG, kB, kA}};

Sources ChooseSources(ChannelLayout layout, int32_t mask, bool grey) {
  // An alpha-only texel is its own grey in every view.
  if (layout == kLayoutAlphaOnly && (mask == 0 || mask == 1 || mask == 2 || mask == 4 || mask == 8)) {
    return {{kR, kR, kR, kR}};
  }
  const int8_t alpha = layout == kLayoutLuminanceAlpha ? kG : kA;
  const bool luminance = layout == kLayoutLuminance || layout == kLayoutLuminanceAlpha;
  switch (mask) {
    case 0:
      if (layout == kLayoutOther) return kIdentity;
      return {{kR, kR, kR, alpha}};
    case 1:
    case 2:
    case 4: {
      const int8_t k = mask == 1 ? kR : mask == 2 ? kG : kB;
      // A luminance texel keeps its value in c.r whichever colour channel is looked at.
      const int8_t value = luminance ? kR : k;
      if (grey) return {{value, value, value, alpha}};
      // With mask 2 and grey off, an ordinary texel gives (0, c.g, 0, c.a), while an L8 texel
      // gives (0, c.r, 0, c.a).
      Sources sources{{kZero, kZero, kZero, alpha}};
      sources.out[k] = value;
      return sources;
    }
    case 8:
      return {{alpha, alpha, alpha, alpha}};
    // Combined masks such as 3 end here for alpha-only formats too, since the test at the top
    // lists only single masks and 0.
    default:
      return kIdentity;
  }
}

void SetRow(float row[4], int8_t source) {
  for (int i = 0; i < 4; ++i) row[i] = i == source ? 1.0f : 0.0f;
}

void WriteSources(const Sources& sources, PixelConstants* constants) {
  SetRow(constants->chan_r, sources.out[0]);
  SetRow(constants->chan_g, sources.out[1]);
  SetRow(constants->chan_b, sources.out[2]);
  SetRow(constants->chan_a, sources.out[3]);
  std::memset(constants->chan_offset, 0, sizeof(constants->chan_offset));
}

}  // namespace

ChannelLayout GetChannelLayout(int32_t format) {
  switch (format) {
    case qel::R16_UNORM:
    case qel::R8_UNORM:
    case qel::GRAY2:
    case qel::GRAY4:
    case qel::GRAY8:
    case qel::GRAY16:
      return kLayoutSingle;
    case qel::A8_UNORM:
      return kLayoutAlphaOnly;
    case qel::A8L8:
      return kLayoutLuminanceAlpha;
    case qel::L8:
      return kLayoutLuminance;
    default:
      return kLayoutOther;
  }
}

bool ChannelMatrixReadsGreySetting(int32_t mask) { return mask == 1 || mask == 2 || mask == 4; }

void FillChannelMatrix(int32_t format, int32_t mask, bool grey, PixelConstants* constants) {
  if (!constants) return;
  WriteSources(ChooseSources(GetChannelLayout(format), mask, grey), constants);
}

void FillIdentityChannels(PixelConstants* constants) {
  if (constants) WriteSources(kIdentity, constants);
}

// Exact float comparison is enough, because SetRow writes nothing but 1.0f and 0.0f.
bool HasIdentityChannels(const PixelConstants& constants) {
  const float* rows[4] = {constants.chan_r, constants.chan_g, constants.chan_b, constants.chan_a};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      if (rows[row][column] != (row == column ? 1.0f : 0.0f)) return false;
    }
    if (constants.chan_offset[row] != 0.0f) return false;
  }
  return true;
}

}  // namespace dravolith
