// The channel matrix by format layout, channel mask and grey setting, as the rows the image programs
// multiply the sampled texel by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/ChannelMatrices.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace dravolith {
namespace {

// The matrix as four letters, the input channel each output takes: r, g, b, a, or 0 for a zero row;
// '?' for a row that is not a unit vector.
std::string DescribeChannelRows(const PixelConstants& constants) {
  const float* rows[4] = {constants.chan_r, constants.chan_g, constants.chan_b, constants.chan_a};
  std::string text;
  for (const float* row : rows) {
    char letter = '0';
    int ones = 0;
    for (int i = 0; i < 4; ++i) {
      if (row[i] == 1.0f) {
        letter = "rgba"[i];
        ++ones;
      } else if (row[i] != 0.0f) {
        ones = 2;
      }
    }
    text += ones > 1 ? '?' : letter;
  }
  return text;
}

TEST(ChannelMatrices, FormatsSortIntoLayouts) {
  struct Case {
    int32_t format;
    ChannelLayout layout;
  };
  const Case cases[] = {{qel::R16_UNORM, kLayoutSingle}, {qel::R8_UNORM, kLayoutSingle},
                        {qel::GRAY2, kLayoutSingle},     {qel::GRAY4, kLayoutSingle},
                        {qel::GRAY8, kLayoutSingle},     {qel::GRAY16, kLayoutSingle},
                        {qel::A8_UNORM, kLayoutAlphaOnly}, {qel::A8L8, kLayoutLuminanceAlpha},
                        {qel::L8, kLayoutLuminance},     {qel::RGBA8_UNORM, kLayoutOther},
                        {qel::RGBA16_FLOAT, kLayoutOther}, {0, kLayoutOther},
                        {-7, kLayoutOther},              {100000, kLayoutOther}};
  for (const Case& c : cases) EXPECT_EQ(GetChannelLayout(c.format), c.layout) << c.format;
}

TEST(ChannelMatrices, RowsByLayoutMaskAndGrey) {
  // One representative format per layout.
  const int32_t formats[5] = {qel::RGBA8_UNORM, qel::R8_UNORM, qel::L8, qel::A8L8, qel::A8_UNORM};
  struct Case {
    int32_t mask;
    bool grey;
    const char* rows[5];  // other, single, luminance, luminance-alpha, alpha-only
  };
  const Case cases[] = {
      {0, false, {"rgba", "rrra", "rrra", "rrrg", "rrrr"}},
      {0, true, {"rgba", "rrra", "rrra", "rrrg", "rrrr"}},
      {1, false, {"r00a", "r00a", "r00a", "r00g", "rrrr"}},
      {2, false, {"0g0a", "0g0a", "0r0a", "0r0g", "rrrr"}},
      {4, false, {"00ba", "00ba", "00ra", "00rg", "rrrr"}},
      {1, true, {"rrra", "rrra", "rrra", "rrrg", "rrrr"}},
      {2, true, {"ggga", "ggga", "rrra", "rrrg", "rrrr"}},
      {4, true, {"bbba", "bbba", "rrra", "rrrg", "rrrr"}},
      {8, false, {"aaaa", "aaaa", "aaaa", "gggg", "rrrr"}},
      {8, true, {"aaaa", "aaaa", "aaaa", "gggg", "rrrr"}},
      {3, false, {"rgba", "rgba", "rgba", "rgba", "rgba"}},
      {16, true, {"rgba", "rgba", "rgba", "rgba", "rgba"}},
      {-1, false, {"rgba", "rgba", "rgba", "rgba", "rgba"}},
  };
  for (const Case& c : cases) {
    for (int layout = 0; layout < 5; ++layout) {
      PixelConstants constants;
      std::memset(&constants, 0x7F, sizeof(constants));  // every field written must be written
      FillChannelMatrix(formats[layout], c.mask, c.grey, &constants);
      EXPECT_EQ(DescribeChannelRows(constants), c.rows[layout])
          << "mask " << c.mask << (c.grey ? " grey" : "") << ", format " << formats[layout];
      for (float offset : constants.chan_offset) EXPECT_EQ(offset, 0.0f);
    }
  }
  PixelConstants identity;
  std::memset(&identity, 0x7F, sizeof(identity));
  FillIdentityChannels(&identity);
  EXPECT_EQ(DescribeChannelRows(identity), "rgba");
  for (float offset : identity.chan_offset) EXPECT_EQ(offset, 0.0f);
  FillChannelMatrix(qel::L8, 0, false, nullptr);  // nothing to write into
}

TEST(ChannelMatrices, OnlySingleColourMasksReadTheGreySetting) {
  for (int32_t mask : {-1, 0, 3, 5, 8, 16}) EXPECT_FALSE(ChannelMatrixReadsGreySetting(mask)) << mask;
  for (int32_t mask : {1, 2, 4}) EXPECT_TRUE(ChannelMatrixReadsGreySetting(mask)) << mask;
}

}  // namespace
}  // namespace dravolith
