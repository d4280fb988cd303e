/*
 * Checks colours against worked values: packed ARGB words to float channels and back, RGB to HSV
 * and HLS, and the named constants. Most tests walk a table whose rows pair an input with its
 * expected result, and the HSV and HLS tests also return to RGB to show that little is lost. The
 * tests share no objects, but the random colour test reseeds the C library generator, which is
 * state of the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "QelCore/Color.h"
#include "QelCore/NamedColors.h"

namespace qel {
namespace {

TEST(Color, ArgbRoundTripAndWrap) {
  Color half_red(0x80FF0000u);
  EXPECT_EQ(half_red, Color(1.0f, 0.0f, 0.0f, 128.0f / 255.0f));
  EXPECT_EQ(half_red.ToARGB(), 0x80FF0000u);
  // Every byte value survives the trip through float.
  for (uint32_t v = 0; v < 256; ++v) {
    // The four channels get different values in each round, so swapped channels would show.
    // Multiplying by 7, an odd number, modulo 256 makes blue take every byte value too.
    uint32_t argb = (v << 24) | ((255 - v) << 16) | (v << 8) | ((v * 7) & 0xFF);
    ASSERT_EQ(Color(argb).ToARGB(), argb) << v;
  }
  struct Case {
    float red;
    uint32_t byte;
  };
  // Channels are scaled by 255, truncated and cut to the low byte, not clamped: 1.5 gives 382 =
  // 0x17E and so 0x7E, -1 gives -255 and so 0x01, and 0.9999 gives 254.97 and so 0xFE. NaN,
  // infinity and values too large for an integer give 0.
  const Case cases[] = {{1.5f, 0x7E}, {-1.0f, 0x01}, {2.0f, 0xFE}, {0.9999f, 0xFE},
                        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
                        {1e30f, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ((Color(c.red, 0.0f, 0.0f, 1.0f).ToARGB() >> 16) & 0xFF, c.byte) << c.red;
  }
}

TEST(Color, ComparisonAndArithmetic) {
  Color nan(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  Color c(0.2f, 0.4f, 0.6f, 0.5f);
  // Scaling and adding act on alpha as well, and nothing is clamped: blue goes from 0.6 to 1.2 and
  // alpha from 0.5 to 1.
  EXPECT_EQ(c * 2.0f, Color(0.4f, 0.8f, 1.2f, 1.0f));
  EXPECT_EQ(2.0f * c, c * 2.0f);
  EXPECT_EQ(c + 0.5f, Color(0.7f, 0.9f, 1.1f, 1.0f));
  EXPECT_EQ(Color(ColorRGB(0.1f, 0.2f, 0.3f), 0.4f), Color(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST(Color, NamedColours) {
  struct Case {
    Color color;
    uint32_t argb;
  };
  // Green is the half-bright 0x008000, not full green.
  const Case cases[] = {{color::Black, 0xFF000000}, {color::White, 0xFFFFFFFF},  {color::Green, 0xFF008000},
                        {color::Gray, 0xFF808080},  {color::Beige, 0xFFF5F5DC},  {color::Orange, 0xFFFFA500},
                        {color::Aqua, 0xFF00FFFF},  {color::Cyan, 0xFF00FFFF},   
                        {color::DarkPurple, 0xFF2B0B30}, {color::Transparent, 0x00000000}};
  for (const Case& c : cases) EXPECT_EQ(c.color.ToARGB(), c.argb) << std::hex << c.argb;
}

// The widget framework reads exact values: grey is 128/255 (not 0.5), DeepPlum is the same value as
// DarkPurple, and the pairs the colour list names twice are equal.
TEST(Color, NamedColourValues) {
  EXPECT_EQ(color::Aqua, color::Cyan);
  EXPECT_EQ(color::Fuchsia, color::Magenta);
  EXPECT_EQ(color::Gray, Color(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f));
  EXPECT_NE(color::Gray.red, 0.5f);
  EXPECT_EQ(color::DeepPlum, Color(43.0f / 255.0f, 11.0f / 255.0f, 48.0f / 255.0f, 1.0f));
  EXPECT_EQ(color::DeepPlum, color::DarkPurple);
  EXPECT_EQ(color::Transparent.alpha, 0.0f);
  for (const Color& opaque : {color::AliceBlue, color::DeepPlum, color::YellowGreen, color::Black})
    EXPECT_EQ(opaque.alpha, 1.0f);
}

TEST(Color, RandomColourTakesGreenFirst) {
  // The draws go into named variables one after another because the order in which function
  // arguments are evaluated is unspecified.
  std::srand(77);
  int first = std::rand(), second = std::rand(), third = std::rand();
  // The same seed replays the same three numbers inside RandomColor.
  std::srand(77);
  Color c = RandomColor();
  // The arguments are red, green, blue, so the first draw lands in green and the second in red.
  EXPECT_EQ(c, Color(second & 0xFF, first & 0xFF, third & 0xFF));
}

TEST(Color, HsvConversions) {
  struct Case {
    ColorRGB rgb;
    ColorHSV hsv;
  };
  // Hue is a fraction of a full turn. For {0.2, 0.4, 0.4} the value is the maximum 0.4, the
  // saturation is (0.4 - 0.2) / 0.4 = 0.5 and the hue is 0.5. Greys have no hue of their own and
  // get 0.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 1}},          {{0, 1, 0}, {1.0f / 3, 1, 1}},        {{0, 0, 1}, {2.0f / 3, 1, 1}},
      {{1, 0, 1}, {5.0f / 6, 1, 1}},   {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},    {{0, 0, 0}, {0, 0, 0}},
      {{1, 0.5f, 0}, {1.0f / 12, 1, 1}}, {{0.2f, 0.4f, 0.4f}, {0.5f, 0.5f, 0.4f}},
  };
  for (const Case& c : cases) {
    ColorHSV hsv(c.rgb);
    EXPECT_NEAR(hsv.hue, c.hsv.hue, 1e-6) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
    EXPECT_NEAR(hsv.saturation, c.hsv.saturation, 1e-6);
    EXPECT_NEAR(hsv.value, c.hsv.value, 1e-6);
    // The way back starts from the table's HSV, not the computed one, so errors in the two
    // directions cannot cancel out.
    ColorRGB back(c.hsv);
    EXPECT_NEAR(back.red, c.rgb.red, 1e-6);
    EXPECT_NEAR(back.green, c.rgb.green, 1e-6);
    EXPECT_NEAR(back.blue, c.rgb.blue, 1e-6);
  }
  // Hue 1 is hue 0, and whole turns either way change nothing.
  for (float hue : {1.0f, 2.0f, -1.0f}) {
    ColorRGB rgb(ColorHSV(hue, 1.0f, 1.0f));
    EXPECT_EQ(rgb.red, 1.0f) << hue;
    EXPECT_EQ(rgb.green, 0.0f) << hue;
    EXPECT_EQ(rgb.blue, 0.0f) << hue;
  }
  ColorRGB grey(ColorHSV(0.3f, 0.0f, 0.25f));
  EXPECT_EQ(grey.red, 0.25f);
  EXPECT_EQ(grey.blue, 0.25f);
}

TEST(Color, HlsConversions) {
  struct Case {
    ColorRGB rgb;
    ColorHLS hls;
  };
  // Unlike in HSV, pure red has hue 1 here, while grey still has 0. For {0.25, 0.5, 0.5} the
  // lightness is (0.25 + 0.5) / 2 = 0.375 and the saturation is 0.25 / 0.75 = 1/3.
  const Case cases[] = {
      {{1, 0, 0}, {1, 0.5f, 1}},          {{2, -1, 0}, {1, 0.5f, 1}},  // clamped first
      {{0, 0, 1}, {2.0f / 3, 0.5f, 1}},   {{0, 1, 0}, {1.0f / 3, 0.5f, 1}},
      {{0.5f, 0.5f, 0.5f}, {0, 0.5f, 0}}, {{1, 1, 0.5f}, {1.0f / 6, 0.75f, 1}},
      {{0.25f, 0.5f, 0.5f}, {0.5f, 0.375f, 1.0f / 3}},
  };
  for (const Case& c : cases) {
    ColorHLS hls(c.rgb);
    EXPECT_NEAR(hls.hue, c.hls.hue, 1e-6) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
    EXPECT_NEAR(hls.lightness, c.hls.lightness, 1e-6);
    EXPECT_NEAR(hls.saturation, c.hls.saturation, 1e-6);
  }
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 500; ++i) {
    ColorRGB rgb(unit(random), unit(random), unit(random));
    // The inner braces matter: with parentheses this line would declare a function instead of a
    // colour.
    ColorRGB back(ColorHLS{rgb});
    ASSERT_NEAR(back.red, rgb.red, 1e-5);
    ASSERT_NEAR(back.green, rgb.green, 1e-5);
    ASSERT_NEAR(back.blue, rgb.blue, 1e-5);
    ColorRGB via_hsv(ColorHSV{rgb});
    ASSERT_NEAR(via_hsv.red, rgb.red, 1e-5);
    ASSERT_NEAR(via_hsv.green, rgb.green, 1e-5);
    ASSERT_NEAR(via_hsv.blue, rgb.blue, 1e-5);
  }
  ColorRGB grey(ColorHLS(0.7f, 0.3f, 0.0f));
  EXPECT_EQ(grey.green, 0.3f);
  // Negative HLS hues are not wrapped by a whole turn: -0.5 wrapped to 0.5 would be cyan, with red
  // 0, but red 1 is expected.
  ColorRGB negative_hue(ColorHLS(-0.5f, 0.5f, 1.0f));
  EXPECT_EQ(negative_hue.red, 1.0f);
}

}  // namespace
}  // namespace qel
