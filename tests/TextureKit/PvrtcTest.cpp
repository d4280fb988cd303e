#include "TextureKit/Pvrtc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace texkit {
namespace {

using Texel = std::array<int, 4>;

struct Words {
  uint32_t modulation;
  uint32_t colour;
};

// Compressed data of `count` words, every one the same except those listed by word index.
std::vector<uint8_t> MakeData(size_t count, Words fill, std::vector<std::pair<size_t, Words>> others = {}) {
  std::vector<uint8_t> data(count * 8);
  auto put = [&](size_t i, Words w) {
    std::memcpy(&data[i * 8], &w.modulation, 4);
    std::memcpy(&data[i * 8 + 4], &w.colour, 4);
  };
  for (size_t i = 0; i < count; ++i) put(i, fill);
  for (auto& [i, w] : others) put(i, w);
  return data;
}

struct Decoded {
  int64_t result;
  std::vector<uint8_t> texels;
  int width;
  Texel At(int x, int y) const {
    const uint8_t* p = &texels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// The output buffer is exactly width × height texels, so a write past it shows under the sanitizers.
Decoded Decode(const std::vector<uint8_t>& data, bool two_bit, int width, int height) {
  Decoded d{0, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0xCD), width};
  d.result = DecodePVRTC(data.data(), data.size(), two_bit ? 1 : 0, width, height, d.texels.data());
  return d;
}

constexpr uint32_t kOpaqueBlackA = 0x8000;
constexpr uint32_t kOpaqueWhiteA = 0xFFFE;
constexpr uint32_t kOpaqueBlackB = 0x80000000u;
constexpr uint32_t kOpaqueWhiteB = 0xFFFF0000u;

// Every word alike: every texel has the same colour.
struct UniformCase {
  const char* name;
  bool two_bit;
  Words word;
  Texel expected;
};

TEST(PvrtcDecoder, UniformWordsGiveTheirWidenedColour) {
  const UniformCase cases[] = {
      // Weight 8 takes colour B: red 31, blue 16 widen to 255 and 132.
      {"4bpp code 3", false, {0xFFFFFFFF, 0x80000000u | (31u << 26) | (16u << 16)}, {255, 0, 132, 255}},
      {"2bpp bits set", true, {0xFFFFFFFF, 0x80000000u | (31u << 26) | (16u << 16)}, {255, 0, 132, 255}},
      // Translucent B: alpha 7 → 14 → 238, 4-bit red 15 → 31 → 255.
      {"translucent B", false, {0xFFFFFFFF, 0x7F000000u}, {255, 0, 0, 238}},
      // Weight 0 takes colour A; translucent A: green 15 → 255, 3-bit blue 7 → 31 → 255.
      {"translucent A", false, {0x00000000, 0x70FEu}, {0, 255, 255, 238}},
      // Mode 1, code 2: weight 4 with punch-through alpha; opaque red A and blue B mix evenly.
      {"punch-through", false, {0xAAAAAAAA, 0x801F0000u | 0xFC00u | 1u}, {127, 0, 127, 0}},
  };
  for (const UniformCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.two_bit ? 32 : 16, height = 16;
    const auto data = MakeData(static_cast<size_t>(width / (c.two_bit ? 8 : 4)) * (height / 4), c.word);
    const Decoded d = Decode(data, c.two_bit, width, height);
    EXPECT_EQ(d.result, static_cast<int64_t>(data.size()));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(d.At(x, y), c.expected) << x << "," << y;
  }
}

TEST(PvrtcDecoder, SmallImagesDecodeAsThePaddedSizeAndKeepTheTopLeft) {
  // 4 × 4 at 4 bits per texel is decoded as 8 × 8 from 4 words; the data vector holds exactly
  // those 32 bytes and the output exactly 4 × 4 texels.
  const auto data4 = MakeData(4, {0xFFFFFFFF, kOpaqueWhiteB});
  const Decoded d4 = Decode(data4, false, 4, 4);
  EXPECT_EQ(d4.result, 32);
  EXPECT_EQ(d4.At(3, 3), (Texel{255, 255, 255, 255}));

  // 8 × 8 at 2 bits per texel is decoded as 16 × 8, again from 4 words.
  const Decoded d2 = Decode(data4, true, 8, 8);
  EXPECT_EQ(d2.result, 32);
  EXPECT_EQ(d2.At(7, 7), (Texel{255, 255, 255, 255}));
  EXPECT_EQ(GetPVRTCDataSize(true, 8, 8), 32);
  EXPECT_EQ(GetPVRTCDataSize(false, 1, 1), 32);
  EXPECT_EQ(GetPVRTCDataSize(false, 64, 64), 2048);
  // Sides whose data would need more than 64 bits answer the largest size instead of wrapping.
  EXPECT_EQ(GetPVRTCDataSize(false, int64_t{1} << 31, int64_t{1} << 31), INT64_MAX);
  EXPECT_EQ(GetPVRTCDataSize(true, INT64_MAX, 8), INT64_MAX);
}

TEST(PvrtcDecoder, TwoBitDirectModeNeverMixes) {
  // Even columns take B, odd ones A.
  const auto data = MakeData(4, {0x55555555, 0x801F0000u | 0xFC00u});
  const Decoded d = Decode(data, true, 16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(d.At(x, y), (x % 2 ? Texel{255, 0, 0, 255} : Texel{0, 0, 255, 255})) << x << "," << y;
}

TEST(PvrtcDecoder, TwoBitInterpolatedTexelsAverageTheirNeighbours) {
  // Stored codes: rows 0 and 2 weight 8, rows 1 and 3 weight 0; colour A black, B white. A texel
  // that is not stored averages left/right, up/down or all four by the word's mode.
  struct Case {
    const char* name;
    uint32_t modulation;
    int row0_odd, row1_odd;  // texels (1, 0) and (0, 1)
  } cases[] = {
      {"both", 0x00FF00FE, 127, 127},
      {"horizontal", 0x00EF00FF, 255, 0},
      {"vertical", 0x00FF00FF, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = MakeData(4, {c.modulation, kOpaqueWhiteB | kOpaqueBlackA | 1u});
    const Decoded d = Decode(data, true, 16, 8);
    EXPECT_EQ(d.At(0, 0)[0], 255);
    EXPECT_EQ(d.At(1, 1)[0], 0);
    EXPECT_EQ(d.At(1, 0)[0], c.row0_odd);
    EXPECT_EQ(d.At(0, 1)[0], c.row1_odd);
  }
}

TEST(PvrtcDecoder, EdgesBlendWithTheWordsOfTheOppositeEdge) {
  // 16 × 16: only the last word (3, 3), index 15, is white. Texel (0, 0) lies between the centres
  // of words (3, 3), (0, 3), (3, 0) and (0, 0) and takes a quarter of the white; texel (15, 15)
  // takes 9/16 of it. The far side of the image stays black.
  const auto data = MakeData(16, {0, kOpaqueBlackA | kOpaqueBlackB}, {{15, {0, kOpaqueWhiteA | kOpaqueWhiteB}}});
  const Decoded d = Decode(data, false, 16, 16);
  EXPECT_EQ(d.At(0, 0), (Texel{63, 63, 63, 255}));
  EXPECT_EQ(d.At(15, 15), (Texel{143, 143, 143, 255}));
  EXPECT_EQ(d.At(14, 14), (Texel{255, 255, 255, 255}));
  EXPECT_EQ(d.At(6, 6), (Texel{0, 0, 0, 255}));
}

TEST(PvrtcDecoder, WordsLieInTwiddledOrder) {
  // A word's centre texel shows that word alone; the lone white word is found where its index puts it.
  struct Case {
    int width, height, word_x, word_y;
    size_t index;
  } cases[] = {
      {32, 8, 3, 1, 7}, {32, 8, 6, 0, 12}, {8, 32, 1, 2, 6}, {8, 32, 0, 7, 13}, {16, 16, 2, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " word " << c.word_x << "," << c.word_y);
    const size_t words = static_cast<size_t>(c.width / 4) * (c.height / 4);
    const auto data = MakeData(words, {0, kOpaqueBlackA | kOpaqueBlackB}, {{c.index, {0, kOpaqueWhiteA | kOpaqueWhiteB}}});
    const Decoded d = Decode(data, false, c.width, c.height);
    for (int wy = 0; wy < c.height / 4; ++wy)
      for (int wx = 0; wx < c.width / 4; ++wx)
        EXPECT_EQ(d.At(wx * 4 + 2, wy * 4 + 2)[0], wx == c.word_x && wy == c.word_y ? 255 : 0) << wx << "," << wy;
  }
}

TEST(PvrtcDecoder, RefusesSizesWithoutATwiddledOrderAndShortData) {
  struct Case {
    const char* name;
    bool two_bit;
    int width, height;
    size_t words;
  } cases[] = {
      {"width 12", false, 12, 8, 6},  {"height 24", false, 8, 24, 12}, {"2bpp width 24", true, 24, 8, 6},
      {"short data", false, 16, 16, 15}, {"zero width", false, 0, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = MakeData(c.words, {0xFFFFFFFF, kOpaqueWhiteB});
    std::vector<uint8_t> out(static_cast<size_t>(std::max(c.width, 1)) * c.height * 4, 0xCD);
    EXPECT_EQ(DecodePVRTC(data.data(), data.size(), c.two_bit, c.width, c.height, out.data()), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xCD), static_cast<long>(out.size()));
  }
}

}  // namespace
}  // namespace texkit
