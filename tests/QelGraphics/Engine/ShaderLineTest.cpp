// Lines, line lists, rectangle outlines and vertex-colour triangles on a real display, pixels read back
// from an RGBA16F target: which pixels an outline lights (each once), the colours along its edges, and
// line lists longer than one ring buffer or with an odd vertex.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/OpenGL/ShaderPrimitives.h"
#include "support/LinePixels.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

using test::kTolerance;
const Color kBlack(0.0f, 0.0f, 0.0f, 1.0f);
using test::kWhite;

TEST(QuadOutline, VerticesRunThroughPixelCentresAndShadeTheInnerEnds) {
  TexturedVertex v[8];
  ASSERT_TRUE(BuildQuadOutlineVertices(0, 0, 4, 3, kBlack, kBlack, kWhite, kWhite, v));
  // Left, bottom, right, top; the horizontal lines stop a pixel inside each corner.
  const float expected[8][3] = {
      {0.125f, 0.125f, 0.0f},  {0.125f, 3.125f, 0.0f},  {1.125f, 2.125f, 0.25f}, {3.125f, 2.125f, 0.75f},
      {3.125f, 0.125f, 1.0f},  {3.125f, 3.125f, 1.0f},  {1.125f, 0.125f, 0.25f}, {3.125f, 0.125f, 0.75f},
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[i].red, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v[i].alpha, 1.0f) << i;
    EXPECT_EQ(v[i].u, 0.0f);
  }
  // The edge colours weigh by 1 / width: below one pixel there is nothing to draw.
  const float sizes[][2] = {{0, 3}, {4, 0.5f}, {-2, 3}, {4, -1}};
  for (const auto& size : sizes) {
    EXPECT_FALSE(BuildQuadOutlineVertices(0, 0, size[0], size[1], kBlack, kBlack, kWhite, kWhite, v)) << size[0];
  }
}

class ShaderLineTest : public test::GlEngineTest {};

// Each outline path on a 6 x 5 target, blended at half alpha, so a pixel lit twice shows 0.75.
TEST_F(ShaderLineTest, OutlinesLightEachBorderPixelOnce) {
  struct Case {
    const char* path;
    void (*draw)(GraphicsEngine&, float, float, float, float, const Color&);
  };
  const Case cases[] = {
      {"line renderer", [](GraphicsEngine& e, float x, float y, float w, float h, const Color& c) {
         e.DrawQuadOutline(x, y, w, h, c);
       }},
      {"vertex colour", [](GraphicsEngine& e, float x, float y, float w, float h, const Color& c) {
         e.DrawQuadOutlineCornerColors(x, y, w, h, c, c, c, c);
       }},
  };
  for (const Case& c : cases) {
    UseTarget(6, 5);
    AlphaBlendScope blend(*engine_, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    engine_->DrawQuadOutline(0, 0, 0, 3, kWhite);
    engine_->DrawQuadOutline(0, 0, 4, 0.5f, kWhite);
    c.draw(*engine_, 0, 0, 4, 3, Color(1, 1, 1, 0.5f));
    const std::vector<Rgba> pixels = Pixels();
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 6; ++x) {
        const bool border = x < 4 && y < 3 && (x == 0 || x == 3 || y == 0 || y == 2);
        const Rgba expected = border ? Rgba{0.5f, 0.5f, 0.5f, 0.25f} : Rgba{0, 0, 0, 0};
        EXPECT_TRUE(Near(pixels[y * 6 + x], expected, kTolerance)) << c.path << " at " << x << ", " << y;
      }
    }
  }
}

TEST_F(ShaderLineTest, OutlineEdgesShadeBetweenTheirCorners) {
  // Corners black, black, white, white: the left edge stays black, the right white, and the bottom and
  // top run from 0.25 at x + 1.125 to 0.75 at x + 3.125, sampled at the pixel centres 1.5 and 2.5.
  const float inner[2] = {0.25f + 0.5f * 0.375f / 2, 0.25f + 0.5f * 1.375f / 2};
  for (bool vertex_colour : {false, true}) {
    UseTarget(4, 3);
    if (vertex_colour) {
      engine_->DrawQuadOutlineCornerColors(0, 0, 4, 3, kBlack, kBlack, kWhite, kWhite);
    } else {
      engine_->GetShaderLineColor().DrawQuadOutline(0, 0, 4, 3, kBlack, kBlack, kWhite, kWhite, 0);
    }
    for (int32_t y = 0; y < 3; ++y) {
      EXPECT_TRUE(Near(Pixel(0, y), {0, 0, 0, 1}, kTolerance)) << vertex_colour << " left " << y;
      EXPECT_TRUE(Near(Pixel(3, y), {1, 1, 1, 1}, kTolerance)) << vertex_colour << " right " << y;
    }
    for (int32_t y : {0, 2}) {
      for (int32_t x : {1, 2}) {
        const float v = inner[x - 1];
        EXPECT_TRUE(Near(Pixel(x, y), {v, v, v, 1}, 0.02f)) << vertex_colour << " at " << x << ", " << y;
      }
    }
  }
}

TEST_F(ShaderLineTest, LinesShadeAlongThemAndPremultiplyOnRequest) {
  UseTarget(24, 12);
  engine_->DrawLineTwoColors(10, 10.5f, 20, 10.5f, Color(1, 0, 0, 1), Color(0, 0, 1, 1));
  engine_->DrawLineTwoColorsPremultiplied(10, 2.5f, 20, 2.5f, Color(1, 0.5f, 0, 0.5f), Color(1, 0.5f, 0, 0.5f));
  engine_->DrawLine(2.5f, 0, 2.5f, 4, Color(0, 1, 0, 1));
  for (int32_t x = 10; x < 20; ++x) {
    const float t = (x + 0.5f - 10) / 10;
    EXPECT_TRUE(Near(Pixel(x, 10), {1 - t, 0, t, 1}, 0.02f)) << x;
    EXPECT_TRUE(Near(Pixel(x, 2), {0.5f, 0.25f, 0, 0.5f}, kTolerance)) << x;
  }
  EXPECT_TRUE(Near(Pixel(9, 10), {0, 0, 0, 0}, 0));
  EXPECT_TRUE(Near(Pixel(20, 10), {0, 0, 0, 0}, 0));
  for (int32_t y = 0; y < 4; ++y) EXPECT_TRUE(Near(Pixel(2, y), {0, 1, 0, 1}, 0)) << y;
  EXPECT_TRUE(Near(Pixel(2, 4), {0, 0, 0, 0}, 0));
}

TEST_F(ShaderLineTest, LinesLightThePixelsOfTheSharedTable) {
  for (const test::LinePixelCase& c : test::kLinePixelCases) {
    UseTarget(8, 8);
    engine_->DrawLine(c.x0, c.y0, c.x1, c.y1, kWhite);
    const std::vector<Rgba> pixels = Pixels();
    EXPECT_EQ(test::LitRows([&](int32_t x, int32_t y) { return pixels[y * 8 + x][0] > 0.5f; }),
              test::ExpectedRows(c))
        << c.what;
  }
}

// The colour of segment i, exact in half floats.
Color SegmentColour(int32_t i) { return Color((i % 64) / 64.0f, (i / 64) / 64.0f, (i % 5) / 4.0f, 1.0f); }

// Segment i lights pixel (i % side, i / side).
std::vector<TexturedVertex> Segments(int32_t vertex_count, int32_t side) {
  std::vector<TexturedVertex> vertices;
  for (int32_t v = 0; v < vertex_count; ++v) {
    const int32_t i = v / 2;
    const float x = static_cast<float>(i % side) + (v % 2), y = static_cast<float>(i / side) + 0.5f;
    const Color c = SegmentColour(i);
    vertices.push_back({x, y, 0, 1, 0, 0, 0, 0, c.red, c.green, c.blue, c.alpha});
  }
  return vertices;
}

std::span<const uint8_t> Bytes(const std::vector<TexturedVertex>& vertices) {
  return {reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size() * sizeof(TexturedVertex)};
}

TEST_F(ShaderLineTest, LongLineListsAreDrawnInBatchesTheRingHolds) {
  constexpr int32_t kSide = 64;
  UseTarget(kSide, 40);
  test::EngineGlCalls gl;
  // 2500 segments and an odd vertex: three ring buffers' worth.
  const std::vector<TexturedVertex> vertices = Segments(5001, kSide);
  engine_->DrawLineList(Bytes(vertices), 5001);
  const std::vector<Rgba> pixels = Pixels();
  int32_t wrong = 0;
  for (int32_t i = 0; i < kSide * 40; ++i) {
    const Color c = SegmentColour(i);
    const Rgba expected = i < 2500 ? Rgba{c.red, c.green, c.blue, 1} : Rgba{0, 0, 0, 0};
    if (!Near(pixels[i], expected, 0)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(gl.firsts.size(), 3u);
}

TEST_F(ShaderLineTest, AnOddLastVertexIsDroppedNotWritten) {
  UseTarget(8, 1);
  const IOpenGLPersistentlyMappedPrimitiveBuffer* ring = engine_->GetShaderLineColor().GetRing();
  ASSERT_NE(ring, nullptr);
  engine_->DrawLine(0, 0.5f, 1, 0.5f, kWhite);
  const int32_t used = ring->GetRing().GetUsedPrimitives();
  std::vector<TexturedVertex> vertices = Segments(7, 8);
  vertices[6].red = 0.125f;
  vertices[6].x = 7.0f;
  engine_->DrawLineList(Bytes(vertices), 7);
  EXPECT_EQ(ring->GetRing().GetUsedPrimitives(), used + 3);
  // Where a seventh vertex would have gone, the ring holds none of it.
  const MappedBufferRing& buffers = ring->GetRing();
  const auto* mapping = static_cast<const TexturedVertex*>(buffers.GetMapping(buffers.GetCurrentBuffer()));
  EXPECT_NE(std::memcmp(&mapping[2 * (used + 3)], &vertices[6], sizeof(TexturedVertex)), 0);
  for (int32_t x = 0; x < 3; ++x) EXPECT_GT(Pixel(x, 0)[3], 0.5f) << x;
  EXPECT_TRUE(Near(Pixel(7, 0), {0, 0, 0, 0}, 0));
}

TEST_F(ShaderLineTest, TrianglesFillInTheirColour) {
  UseTarget(8, 8);
  engine_->DrawTriangle(0, 0, 8, 0, 0, 8, Color(0.25f, 0.5f, 1, 1));
  EXPECT_TRUE(Near(Pixel(1, 1), {0.25f, 0.5f, 1, 1}, kTolerance));
  EXPECT_TRUE(Near(Pixel(6, 0), {0.25f, 0.5f, 1, 1}, kTolerance));
  EXPECT_TRUE(Near(Pixel(6, 6), {0, 0, 0, 0}, 0));
  // Outlines and triangles share the stream buffer, each in a range of its own.
  engine_->DrawQuadOutlineCornerColors(0, 0, 8, 8, kWhite, kWhite, kWhite, kWhite);
  engine_->DrawTriangle(8, 8, 8, 2, 2, 8, Color(1, 0, 0, 1));
  EXPECT_TRUE(Near(Pixel(0, 4), {1, 1, 1, 1}, 0));
  EXPECT_TRUE(Near(Pixel(6, 6), {1, 0, 0, 1}, 0));
  EXPECT_TRUE(Near(Pixel(1, 1), {0.25f, 0.5f, 1, 1}, kTolerance));
}

}  // namespace
}  // namespace qel
