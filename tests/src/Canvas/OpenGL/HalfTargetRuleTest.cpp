// What a half-float target keeps of a fragment's float: the driver's rule as the probe finds it, the CPU
// model of each rule, and the GLSL that programs computing several passes at once convert with, compared
// value for value on a table of the cases that tell rules apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Canvas/OpenGL/HalfTargetRule.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QuadPassFixture.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

float HalfBitsToFloat(uint16_t bits) {
  const uint32_t sign = (bits & 0x8000u) << 16, exponent = (bits >> 10) & 0x1Fu, mantissa = bits & 0x3FFu;
  float magnitude = 0.0f;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    magnitude = mantissa == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  } else {
    magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
  }
  uint32_t u = 0;
  std::memcpy(&u, &magnitude, sizeof(u));
  u |= sign;
  std::memcpy(&magnitude, &u, sizeof(u));
  return magnitude;
}

// Both signs of what a third, an 8-bit step and a tie round differently; the subnormal range and its
// edges; the largest half, the edges past it and far past it; the infinities and NaN.
std::vector<float> Values() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f,           -0.0f,          1.0f / 3.0f,       -1.0f / 3.0f,
                               37.0f / 255.0f, 200.0f / 255.0f, 1.0f + 0x1p-11f,  1.0f + 3 * 0x1p-11f,
                               0x1p-14f,       0x1p-14f - 0x1p-30f, 0x1p-24f,    0x1p-25f,
                               0.7f * 0x1p-24f, 1.5f * 0x1p-24f, 3.0e-5f,         -3.0e-5f,
                               65504.0f,       65519.0f,       65520.0f,          65535.9f,
                               65536.0f,       70000.0f,       -70000.0f,         1.0e20f,
                               inf,            -inf,           std::numeric_limits<float>::quiet_NaN(), 2.0f / 3.0f};
  while (values.size() % 4 != 0) values.push_back(0.5f);
  return values;
}

class HalfTargetRuleTest : public test::QuadPassTest {};

TEST_F(HalfTargetRuleTest, TheProbedRuleAndItsProgramKeepWhatTheTargetKeeps) {
  const HalfTargetRule& rule = ProbeHalfTargetRule();
  ASSERT_TRUE(rule.known);
  const std::vector<float> values = Values();
  std::vector<uint16_t> target;
  std::vector<float> program;
  ASSERT_TRUE(DrawIntoHalfTarget(values, &target));
  ASSERT_TRUE(DrawThroughTargetHalf(values, rule, &program));
  for (size_t i = 0; i < values.size(); ++i) {
    const uint16_t model = HalfTargetBits(values[i], rule);
    EXPECT_EQ(model, target[i]) << "value " << values[i];
    if (std::isnan(values[i])) {
      EXPECT_TRUE(std::isnan(program[i]));
      EXPECT_EQ(target[i] & 0x7C00u, 0x7C00u);
      EXPECT_NE(target[i] & 0x3FFu, 0u);
      continue;
    }
    // The program's float is the target's half exactly, its sign too.
    const float kept = HalfBitsToFloat(target[i]);
    EXPECT_EQ(std::signbit(program[i]), std::signbit(kept)) << "value " << values[i];
    EXPECT_EQ(program[i], kept) << "value " << values[i];
  }
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool SameRule(const HalfTargetRule& a, const HalfTargetRule& b) {
  return a.known == b.known && a.nearest == b.nearest && a.overflow_to_infinity == b.overflow_to_infinity &&
         a.flush_subnormals == b.flush_subnormals;
}

// A later run takes the rule an earlier one wrote for the same driver, and nothing else: a file of another
// driver, a damaged or foreign file is probed over and written anew.
TEST_F(HalfTargetRuleTest, AKeptRuleIsTakenForItsOwnDriverOnly) {
  const HalfTargetRule probed = FindHalfTargetRule("");
  ASSERT_TRUE(probed.known);
  const std::string driver = qel::CurrentOpenGLDriverKey();
  const std::string bits = std::string(probed.nearest ? "1" : "0") + (probed.overflow_to_infinity ? " 1" : " 0") +
                           (probed.flush_subnormals ? " 1\n" : " 0\n");
  const std::string written = "half-target rule 1\n" + driver + bits;
  qel::test::ScratchDir folder;
  const std::string path = folder.Path("dravolith/half-target-rule");

  EXPECT_TRUE(SameRule(FindHalfTargetRule(path), probed));
  EXPECT_EQ(FileText(path), written);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));

  // Every switch the other way round than the probe finds: only the file can have said so.
  const std::string flipped = std::string(probed.nearest ? "0" : "1") + (probed.overflow_to_infinity ? " 0" : " 1") +
                              (probed.flush_subnormals ? " 0\n" : " 1\n");
  WriteText(path, "half-target rule 1\n" + driver + flipped);
  const HalfTargetRule kept = FindHalfTargetRule(path);
  EXPECT_TRUE(kept.known);
  EXPECT_NE(kept.nearest, probed.nearest);
  EXPECT_NE(kept.overflow_to_infinity, probed.overflow_to_infinity);
  EXPECT_NE(kept.flush_subnormals, probed.flush_subnormals);

  // As long as this driver's lines, one letter apart.
  std::string other_driver = driver;
  other_driver[0] = other_driver[0] == 'X' ? 'Y' : 'X';
  const struct {
    const char* what;
    std::string text;
  } foreign[] = {
      {"another driver", "half-target rule 1\n" + other_driver + flipped},
      {"another version of the file", "half-target rule 2\n" + driver + flipped},
      {"no switches", "half-target rule 1\n" + driver},
      {"two switches", "half-target rule 1\n" + driver + "1 1\n"},
      {"a switch that is no switch", "half-target rule 1\n" + driver + "1 2 1\n"},
      {"more after the switches", "half-target rule 1\n" + driver + flipped + "0 0 0\n"},
      {"past the size of any rule", "half-target rule 1\n" + driver + flipped + std::string(5000, ' ')},
      {"empty", ""},
  };
  for (const auto& file : foreign) {
    WriteText(path, file.text);
    EXPECT_TRUE(SameRule(FindHalfTargetRule(path), probed)) << file.what;
    EXPECT_EQ(FileText(path), written) << file.what;
  }
}

// Each rule the probe may find, on values that show it: the model is what the rule says.
TEST(HalfTargetBits, EachRuleKeepsItsOwnHalf) {
  struct Case {
    const char* what;
    float value;
    HalfTargetRule rule;
    uint16_t bits;
  };
  const HalfTargetRule cut{true, false, false, false}, nearest{true, true, true, false};
  const HalfTargetRule cut_to_infinity{true, false, true, false}, flushed{true, false, false, true};
  const Case cases[] = {
      {"a third cut", 1.0f / 3.0f, cut, 0x3555},
      {"a third to the nearest", 1.0f / 3.0f, nearest, 0x3555},
      {"two thirds cut", 2.0f / 3.0f, cut, 0x3955},
      {"two thirds to the nearest", 2.0f / 3.0f, nearest, 0x3955},
      {"below one and a half steps, cut", 1.0f + 0x1p-10f + 0x1p-11f, cut, 0x3C01},
      {"a tie to the even step", 1.0f + 0x1p-10f + 0x1p-11f, nearest, 0x3C02},
      {"a tie kept even", 1.0f + 0x1p-11f, nearest, 0x3C00},
      {"negative, cut toward zero", -1.0f - 0x1p-10f - 0x1p-11f, cut, 0xBC01},
      {"subnormal steps cut", 1.7f * 0x1p-24f, cut, 0x0001},
      {"subnormal steps to the nearest", 1.7f * 0x1p-24f, nearest, 0x0002},
      {"subnormal flushed", 1.7f * 0x1p-24f, flushed, 0x0000},
      {"negative subnormal", -2.2f * 0x1p-24f, cut, 0x8002},
      {"the largest half's last cut", 65535.0f, cut, 0x7BFF},
      {"to the nearest, past the largest", 65520.0f, nearest, 0x7C00},
      {"cut, past the largest", 65536.0f, cut, 0x7BFF},
      {"cut, past the largest to infinity", 65536.0f, cut_to_infinity, 0x7C00},
      {"cut to infinity, the largest half's last", 65535.0f, cut_to_infinity, 0x7BFF},
      {"to the nearest, just below the edge", 65519.0f, nearest, 0x7BFF},
      {"negative past the largest", -1.0e9f, cut, 0xFBFF},
      {"an infinity stays", std::numeric_limits<float>::infinity(), cut, 0x7C00},
      {"the smallest normal", 0x1p-14f, cut, 0x0400},
      {"just below it, cut", 0x1p-14f - 0x1p-30f, cut, 0x03FF},
      {"just below it, to the nearest", 0x1p-14f - 0x1p-30f, nearest, 0x0400},
  };
  for (const Case& c : cases) EXPECT_EQ(HalfTargetBits(c.value, c.rule), c.bits) << c.what;
}

}  // namespace
}  // namespace dravolith
