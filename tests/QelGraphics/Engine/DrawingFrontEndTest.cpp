// The drawing front end on recording renderers: which renderer each operation reaches on every
// interface and with what, the draws that exist only on OpenGL, textures released whatever happens,
// coordinates that cannot be drawn, and the textured-quad vertices written for batched triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

using Calls = std::vector<std::string>;

// Adopt takes over the reference the new texture starts with, so the returned handle is the sole
// owner. The tests rely on that: a count of 1 after a draw means that no engine or renderer kept
// the texture.
ObjectRef<IOpenGLBaseTexture> MakeTexture(int32_t width, int32_t height) {
  return ObjectRef<IOpenGLBaseTexture>::Adopt(
      new IOpenGLTexture2D(width, height, 1, RGBA8_UNORM, 0, GRAPHICS_API_D3D12, __FILE__, __LINE__));
}

// The log prints a colour as its red component alone, so these four have different reds: c0.25,
// c0.50, c0.75 and c1.00. The order of the reds in a logged line shows whether the corner or end
// colours were passed on in the right order.
const Color kDarkRed(0.25f, 0, 0, 1), kLime(0.5f, 1, 0, 1), kViolet(0.75f, 0, 1, 1), kOpaqueWhite(1, 1, 1, 1);

class DrawingFrontEndTest : public ::testing::Test {
 protected:
  // Runs the draw on an engine of each interface and answers what reached the renderers.
  std::vector<Calls> DrawOnEach(const std::function<void(GraphicsEngine&)>& draw) {
    std::vector<Calls> per_interface;
    // The position in this list is the index ExpectDispatch reads: got[0] to got[3] belong to
    // interfaces 0, 1, 2 and 7. The value 7 stands for an unknown interface, which must draw as
    // OpenGL does.
    for (const int api : {0, 1, 2, 7}) {
      test::RecordingEngine engine(&device_, api);
      draw(engine);
      // The log belongs to the engine and ends with it at the close of each pass, so the calls are
      // moved out here. A fresh engine per interface also keeps one interface's calls out of the
      // next one's record.
      per_interface.push_back(engine.log().Take());
    }
    return per_interface;
  }
  // The same record on Direct3D 12 and Vulkan, another on OpenGL and unknown interfaces.
  void ExpectDispatch(const std::function<void(GraphicsEngine&)>& draw, const Calls& d3d_vulkan, const Calls& opengl) {
    const std::vector<Calls> got = DrawOnEach(draw);
    EXPECT_EQ(got[0], d3d_vulkan) << "interface 0";
    EXPECT_EQ(got[1], opengl) << "interface 1";
    EXPECT_EQ(got[2], d3d_vulkan) << "interface 2";
    EXPECT_EQ(got[3], opengl) << "interface 7";
  }

  // Engines get a plain pointer to this device. It is a member of the fixture, so it outlives the
  // engines that the tests make as locals.
  test::FakeDevice device_;
  ObjectRef<IOpenGLBaseTexture> texture_ = MakeTexture(64, 32);
  // Room for two quads, 576 bytes at 288 a quad, which is 12 vertices of 48 bytes. That makes 4
  // triangles or 12 line vertices the largest counts that may be drawn from it; 5 and 13 are
  // refused in the test of coordinates below.
  std::vector<uint8_t> vertices_ = std::vector<uint8_t>(2 * kTexturedQuadBytes);
};

TEST_F(DrawingFrontEndTest, EachOperationReachesTheRendererOfItsInterface) {
  TexCoordTransform transform;
  // With Fixed mode the corner set here should arrive unchanged, so each textured line must read
  // "uv 0.50 0.25".
  transform.SetTexCoords(0.5f, 0.25f, 1, 1);
  transform.SetMode(TexCoordMode::Fixed);
  // The renderer holds the caller's reference and its own.
  struct Case {
    const char* name;
    std::function<void(GraphicsEngine&)> draw;
    // An empty list means that the operation must reach no renderer on Direct3D 12 and Vulkan, as
    // for the heat map, the layer blend and the line list.
    Calls d3d_vulkan;
    Calls opengl;
  };
  // The numbers are picked so that the text shows the conversion. Textured quads are cut to
  // integers toward zero: 10.9 becomes 10, 30.99 becomes 30, -1.5 becomes -1 and -0.5 becomes 0.
  // Lines and outlines keep their fractions, so 4.25 stays 4.25. The last 0 or 1 is the
  // premultiplied flag, which some OpenGL operations do not take; their lines end with a colour, a
  // texture or the blend mode.
  const Case cases[] = {
      {"colour quad", [](GraphicsEngine& e) { e.DrawColorQuad(1, 2, 3, 4, kDarkRed); },
       {"colour.DrawQuad 1 2 3 4 c0.25 c0.25 c0.25 c0.25 0"}, {"gl.RenderColorQuad 1 2 3 4 c0.25 c0.25 c0.25 c0.25 0"}},
      {"corner colours", [](GraphicsEngine& e) { e.DrawQuadCornerColors(1, 2, 3, 4, kDarkRed, kLime, kViolet, kOpaqueWhite); },
       {"colour.DrawQuad 1 2 3 4 c0.25 c0.50 c0.75 c1.00 0"}, {"gl.RenderColorQuad 1 2 3 4 c0.25 c0.50 c0.75 c1.00 0"}},
      {"textured quad truncated",
       [&](GraphicsEngine& e) { e.DrawTexturedQuad(10.9f, 20.5f, 30.99f, 40.0f, texture_, transform, kDarkRed); },
       {"textured.DrawTexturedQuad 10 20 30 40 tex2 uv 0.50 0.25 c0.25 0"},
       {"gl.RenderTexturedQuad 10 20 30 40 tex2 uv 0.50 0.25 c0.25 0"}},
      {"textured quad truncated toward zero",
       [&](GraphicsEngine& e) { e.DrawTexturedQuad(-1.5f, -0.5f, 2.5f, 3.9f, texture_, transform, kDarkRed); },
       {"textured.DrawTexturedQuad -1 0 2 3 tex2 uv 0.50 0.25 c0.25 0"},
       {"gl.RenderTexturedQuad -1 0 2 3 tex2 uv 0.50 0.25 c0.25 0"}},
      {"premultiplied quad",
       [&](GraphicsEngine& e) { e.DrawTexturedQuadPremultiplied(1, 2, 3, 4, texture_, transform, kLime); },
       {"textured.DrawTexturedQuad 1 2 3 4 tex2 uv 0.50 0.25 c0.50 1"},
       {"gl.RenderTexturedQuad 1 2 3 4 tex2 uv 0.50 0.25 c0.50 1"}},
      {"textured triangles", [&](GraphicsEngine& e) { e.DrawTexturedTriangles(vertices_, 4, texture_); },
       {"textured.DrawTexturedTriangles 4 tex2 0"}, {"gl.RenderTexturedTriangles 4 tex2 0"}},
      {"colour by texture alpha",
       [&](GraphicsEngine& e) { e.DrawColorModTexAlphaQuad(1, 2, 3, 4, texture_, transform, kViolet); },
       {"textured.DrawColorModTexAlphaQuad 1 2 3 4 tex2 uv 0.50 0.25 c0.75 0"},
       {"gl.RenderColorModTexAlphaQuad 1 2 3 4 tex2 uv 0.50 0.25 c0.75"}},
      {"heat map", [&](GraphicsEngine& e) { e.DrawHeatmapQuad(1, 2, 3, 4, texture_); }, {},
       {"gl.RenderHeatmapQuad 1 2 3 4 tex2"}},
      {"layer blend",
       [&](GraphicsEngine& e) {
         // The mode is logged as the number of its enumerator, the 6 that ends the expected line.
         e.DrawLayerBlendQuad(1, 2, 3, 4, texture_, transform, kDarkRed, kViolet, LAYER_BLEND_SCREEN);
       },
       {}, {"gl.RenderLayerBlendQuad 1 2 3 4 tex2 uv 0.50 0.25 c0.25 c0.75 6"}},
      {"line", [](GraphicsEngine& e) { e.DrawLine(1.5f, 2, 3, 4.25f, kDarkRed); },
       {"colour.DrawLine 1.50 2.00 3.00 4.25 c0.25 c0.25 0"}, {"gl.DrawLine 1.50 2.00 3.00 4.25 c0.25 c0.25 0"}},
      {"two-colour line", [](GraphicsEngine& e) { e.DrawLineTwoColors(1, 2, 3, 4, kDarkRed, kViolet); },
       {"colour.DrawLine 1.00 2.00 3.00 4.00 c0.25 c0.75 0"}, {"gl.DrawLine 1.00 2.00 3.00 4.00 c0.25 c0.75 0"}},
      {"premultiplied line", [](GraphicsEngine& e) { e.DrawLineTwoColorsPremultiplied(1, 2, 3, 4, kDarkRed, kViolet); },
       {"colour.DrawLine 1.00 2.00 3.00 4.00 c0.25 c0.75 1"}, {"gl.DrawLine 1.00 2.00 3.00 4.00 c0.25 c0.75 1"}},
      {"line list", [&](GraphicsEngine& e) { e.DrawLineList(vertices_, 12); }, {}, {"gl.DrawLineList 12 1"}},
      {"outline", [](GraphicsEngine& e) { e.DrawQuadOutline(1, 2, 3.5f, 4, kLime); },
       {"colour.DrawQuadOutline 1.00 2.00 3.50 4.00 c0.50 c0.50 c0.50 c0.50 0"},
       {"gl.DrawQuadOutline 1.00 2.00 3.50 4.00 c0.50 c0.50 c0.50 c0.50 0"}},
      {"outline with corner colours",
       [](GraphicsEngine& e) { e.DrawQuadOutlineCornerColors(1, 2, 3, 4, kDarkRed, kLime, kViolet, kOpaqueWhite); },
       {"colour.DrawQuadOutline 1.00 2.00 3.00 4.00 c0.25 c0.50 c0.75 c1.00 0"},
       {"gl.DrawVertexColorQuadOutline 1.00 2.00 3.00 4.00 c0.25 c0.50 c0.75 c1.00"}},
      {"triangle", [](GraphicsEngine& e) { e.DrawTriangle(1, 2, 3, 4, 5, 6, kViolet); },
       {"colour.DrawTriangle 1 2 3 4 5 6 c0.75 c0.75 c0.75 0"},
       {"gl.DrawVertexColorTriangle 1 2 3 4 5 6 c0.75 c0.75 c0.75"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDispatch(c.draw, c.d3d_vulkan, c.opengl);
    // Checked after all four engines have run, so a reference left behind on one interface fails
    // the case that left it, including the cases in which nothing was drawn.
    EXPECT_EQ(texture_->GetReferenceCount(), 1);
  }
}

// Covers not-a-number, infinities, and finite values beyond the 32-bit integer range such as 3e9,
// whose largest value is 2147483647. Converting such a float to int32_t is undefined in C++, so
// the textured quads must be refused before they are cut to integers.
TEST_F(DrawingFrontEndTest, CoordinatesThatCannotBeDrawnDrawNothing) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const TexCoordTransform transform;
  // One bad value per draw, in a different argument from case to case, so that a check missing for
  // a single coordinate shows up under its index.
  const std::function<void(GraphicsEngine&)> draws[] = {
      [&](GraphicsEngine& e) { e.DrawTexturedQuad(nan, 0, 10, 10, texture_, transform, kDarkRed); },
      [&](GraphicsEngine& e) { e.DrawTexturedQuad(0, 0, inf, 10, texture_, transform, kDarkRed); },
      [&](GraphicsEngine& e) { e.DrawTexturedQuad(0, 0, 10, 3e9f, texture_, transform, kDarkRed); },
      [&](GraphicsEngine& e) { e.DrawTexturedQuad(0, -3e9f, 10, 10, texture_, transform, kDarkRed); },
      [](GraphicsEngine& e) { e.DrawLine(0, nan, 10, 10, kDarkRed); },
      [](GraphicsEngine& e) { e.DrawLineTwoColors(0, 0, -inf, 10, kDarkRed, kDarkRed); },
      [](GraphicsEngine& e) { e.DrawLineTwoColorsPremultiplied(0, 0, 10, nan, kDarkRed, kDarkRed); },
      [](GraphicsEngine& e) { e.DrawQuadOutline(inf, 0, 10, 10, kDarkRed); },
      [](GraphicsEngine& e) { e.DrawQuadOutlineCornerColors(0, 0, nan, 10, kDarkRed, kDarkRed, kDarkRed, kDarkRed); },
      // Counts the vertex bytes do not hold, or none.
      [&](GraphicsEngine& e) { e.DrawTexturedTriangles(vertices_, 5, texture_); },
      [&](GraphicsEngine& e) { e.DrawTexturedTriangles(vertices_, -1, texture_); },
      [&](GraphicsEngine& e) { e.DrawTexturedTriangles({}, 0, texture_); },
      [&](GraphicsEngine& e) { e.DrawLineList(vertices_, 13); },
      [&](GraphicsEngine& e) { e.DrawLineList(vertices_, -2); },
  };
  for (size_t i = 0; i < std::size(draws); ++i) {
    // Nothing may be logged on any of the four interfaces, so the refusal cannot depend on which
    // renderer would have been chosen.
    for (const Calls& calls : DrawOnEach(draws[i])) EXPECT_TRUE(calls.empty()) << "draw " << i;
    EXPECT_EQ(texture_->GetReferenceCount(), 1) << "draw " << i;
  }
}

// These engines are never given renderers, unlike RecordingEngine, which registers its own.
// Interfaces 0 and 1 take the two different dispatch paths; both must get past the absent renderer
// and still give back the reference the draw was handed.
TEST_F(DrawingFrontEndTest, WithoutRenderersNothingIsDrawnAndTexturesAreReleased) {
  for (const int api : {0, 1}) {
    GraphicsEngine engine(nullptr, &device_, api);
    engine.DrawTexturedQuad(0, 0, 10, 10, texture_, TexCoordTransform(), kDarkRed);
    engine.DrawHeatmapQuad(0, 0, 10, 10, texture_);
    engine.DrawColorQuad(0, 0, 10, 10, kDarkRed);
    EXPECT_EQ(texture_->GetReferenceCount(), 1);
  }
}

// Copies the bytes out instead of casting the pointer, because a byte buffer promises neither the
// alignment nor the type of a TexturedVertex. The index counts whole vertices from the start of
// the buffer, so it suits only quads written from offset 0 on; index 6 would be the first vertex
// of the second quad.
TexturedVertex VertexAt(const std::vector<uint8_t>& buffer, int index) {
  TexturedVertex vertex;
  std::memcpy(&vertex, buffer.data() + index * sizeof(TexturedVertex), sizeof(vertex));
  return vertex;
}

TEST_F(DrawingFrontEndTest, AppendsTwoTrianglesPerQuad) {
  GraphicsEngine engine(nullptr, &device_, 1);
  // The 10 bytes past the two quads are a guard: they must keep 0xAB when both quads have been
  // written.
  std::vector<uint8_t> buffer(2 * kTexturedQuadBytes + 10, 0xAB);
  TexCoordTransform first;
  first.SetMode(TexCoordMode::AlignU0V0);
  // 32 x 16 pixels of a 64 x 32 texture: u 0..0.5, v 0..0.5.
  EXPECT_EQ(engine.AppendTexturedQuadVertices(buffer, 0, 10, 20, 32.75f, 16, texture_, first, kViolet), 288);
  // A copy of the first quad, compared after the second append to show that writing at 288 leaves
  // the bytes before it alone.
  const std::vector<uint8_t> after_first(buffer.begin(), buffer.begin() + 288);
  TexCoordTransform second;
  second.SetMode(TexCoordMode::Fixed);
  // The result is the offset just past what was written, so it can be passed on as the next start:
  // 0 gives 288, and 288 gives 576.
  EXPECT_EQ(engine.AppendTexturedQuadVertices(buffer, 288, 0, 0, 1, 1, texture_, second, kDarkRed), 576);
  EXPECT_TRUE(std::equal(after_first.begin(), after_first.end(), buffer.begin()));
  EXPECT_EQ(buffer[576], 0xAB);

  struct Expected {
    float x, y, u, v;
  };
  // The two triangles share the corners (10, 20) and (42.75, 36). The positions keep the fraction,
  // 10 + 32.75 = 42.75, while the texture coordinates use the whole pixels: 32 / 64 = 0.5, where
  // 32.75 / 64 would give about 0.512.
  const Expected expected[6] = {{10, 20, 0, 0},         {10, 36, 0, 0.5f},       {42.75f, 36, 0.5f, 0.5f},
                                {10, 20, 0, 0},         {42.75f, 36, 0.5f, 0.5f}, {42.75f, 20, 0.5f, 0}};
  for (int i = 0; i < 6; ++i) {
    const TexturedVertex v = VertexAt(buffer, i);
    EXPECT_FLOAT_EQ(v.x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(v.y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(v.u, expected[i].u) << i;
    EXPECT_FLOAT_EQ(v.v, expected[i].v) << i;
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(v.s, 0.0f);
    EXPECT_EQ(v.t, 0.0f);
    // kViolet has red 0.75 and blue 1, so swapped channels would fail here.
    EXPECT_EQ(v.blue, 1.0f);
    EXPECT_EQ(v.red, 0.75f);
  }
  EXPECT_EQ(texture_->GetReferenceCount(), 1);
}

TEST_F(DrawingFrontEndTest, AppendRefusesWhatTheBufferCannotHoldAndCollapsesWhatCannotBeDrawn) {
  GraphicsEngine engine(nullptr, &device_, 0);
  // Holds one quad and 100 bytes more, 388 in all. Offset 100 is therefore the last that fits;
  // offset 101 leaves 287 bytes, one too few.
  std::vector<uint8_t> buffer(kTexturedQuadBytes + 100, 0xAB);
  const TexCoordTransform transform;
  EXPECT_EQ(engine.AppendTexturedQuadVertices(buffer, 101, 0, 0, 1, 1, texture_, transform, kDarkRed), 101);
  EXPECT_EQ(engine.AppendTexturedQuadVertices(buffer, -4, 0, 0, 1, 1, texture_, transform, kDarkRed), -4);
  // A refused append returns the offset it was given and must not have written part of a quad
  // either.
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; }));

  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // A quad that cannot be drawn still takes its 288 bytes. All six vertices land on (0, 0), so the
  // triangles have no area, and the vertex count of a batch stays in step with its quads.
  EXPECT_EQ(engine.AppendTexturedQuadVertices(buffer, 100, 5, nan, 10, 10, texture_, transform, kDarkRed),
            100 + kTexturedQuadBytes);
  for (int i = 0; i < 6; ++i) {
    TexturedVertex v;
    // The quad begins at byte 100, which is not a multiple of the 48-byte vertex, so VertexAt
    // cannot address it.
    std::memcpy(&v, buffer.data() + 100 + i * sizeof(TexturedVertex), sizeof(v));
    EXPECT_EQ(v.x, 0.0f) << i;
    EXPECT_EQ(v.y, 0.0f) << i;
    EXPECT_TRUE(std::isfinite(v.u) && std::isfinite(v.v)) << i;
  }
}

}  // namespace
}  // namespace qel
