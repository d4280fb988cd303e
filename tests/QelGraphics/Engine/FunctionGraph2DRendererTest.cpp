// The OpenGL function graph on a real display: which colour each pixel takes by its height against the
// three curves, the rectangle's offset moving the plot, refused draws, and windows on two threads drawing
// graphs at once, each from a range of its own engine's stream buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Engine/OpenGL/FunctionGraph2DRenderer.h"
#include "QelPlatform/Thread.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::Near;
using test::Rgba;

const Color kBelow(0.7f, 0.7f, 0.7f, 1.0f);
const Color kAbove(0.12f, 0.12f, 0.12f, 0.3f);
constexpr Rgba kGrey{0.78f, 0.78f, 0.78f, 1};
constexpr Rgba kDark{0.12f, 0.12f, 0.12f, 1};
using test::kTolerance;

// A one-row RGBA8 function texture, clamped at its ends and sampled at the nearest texel.
DeviceTextureRef FunctionTexture(GpuDeviceOpenGL& device, const std::vector<uint8_t>& texels) {
  const int32_t width = static_cast<int32_t>(texels.size() / 4);
  auto texture = device.CreateTexture2D(width, 1, 1, RGBA8_UNORM, 0, "", 0);
  glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  texture->SetWrap(2, 2, 2);
  texture->SetFiltering(0, 0);
  return texture;
}

class FunctionGraph2DRendererTest : public test::GlEngineTest {};

TEST_F(FunctionGraph2DRendererTest, EachChannelUnderItsCurveTakesTheBelowColour) {
  UseTarget(4, 12);
  FunctionGraph2DRenderer graph;
  ASSERT_TRUE(graph.HasProgram());
  // The curves at 0.6, 0.4 and 0.8; the rectangle's rows sit at heights (9.5 - row) / 8.
  graph.SetFunctionTexture(FunctionTexture(*device_, {153, 102, 204, 255}));
  graph.Render(0, 2, 0, 4, 8, 4, 12, kBelow, kAbove);
  const Rgba red_blue{0.7f, 0, 0.7f, 1}, blue{0, 0, 0.7f, 1};
  const Rgba rows[12] = {{0, 0, 0, 0}, {0, 0, 0, 0}, kDark, kDark,  blue,         red_blue,
                         red_blue,     kGrey,        kGrey, kGrey, {0, 0, 0, 0}, {0, 0, 0, 0}};
  for (int32_t row = 0; row < 12; ++row) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_TRUE(Near(Pixel(x, row), rows[row], kTolerance)) << x << ", " << row;
  }
}

TEST_F(FunctionGraph2DRendererTest, TheRectOffsetMovesThePlot) {
  constexpr int32_t kSide = 80;
  // Left texel: every curve at 128 / 255; right texel: none under any height.
  const std::vector<uint8_t> texels = {128, 128, 128, 255, 0, 0, 0, 255};
  const float level = 128.0f / 255.0f;
  struct Case {
    float offset_x, offset_y;
  };
  for (const Case& c : {Case{0, 0}, Case{10, 20}}) {
    UseTarget(kSide, kSide);
    FunctionGraph2DRenderer graph;
    graph.SetFunctionTexture(FunctionTexture(*device_, texels));
    graph.SetRectOffset(c.offset_x, c.offset_y);
    graph.Render(8, 8, 0, 32, 64, kSide, kSide, kBelow, kAbove);
    // The rectangle's corner in window coordinates moves by +x and -y.
    const float left = 8 + c.offset_x, bottom = kSide - 8 - 64 - c.offset_y;
    const std::vector<Rgba> pixels = Pixels();
    int32_t wrong = 0;
    for (int32_t row = 0; row < kSide; ++row) {
      for (int32_t x = 0; x < kSide; ++x) {
        Rgba expected{0, 0, 0, 0};
        if (x >= 8 && x < 40 && row >= 8 && row < 72) {
          const float u = (x + 0.5f - left) / 32, height = (kSide - 1 - row + 0.5f - bottom) / 64;
          expected = u < 0.5f && height <= level ? kGrey : kDark;
        }
        if (!Near(pixels[row * kSide + x], expected, kTolerance)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "offset " << c.offset_x << ", " << c.offset_y;
  }
}

TEST_F(FunctionGraph2DRendererTest, WithoutA2DTextureNothingIsDrawn) {
  UseTarget(4, 4);
  test::EngineGlCalls gl;
  FunctionGraph2DRenderer graph;
  graph.Render(0, 0, 0, 4, 4, 4, 4, kBelow, kAbove);
  const DeviceTextureRef cube = device_->CreateCubeTexture(2, 1, RGBA8_UNORM, 0);
  const int32_t before = cube->GetReferenceCount();
  graph.SetFunctionTexture(cube);
  EXPECT_EQ(cube->GetReferenceCount(), before + 1);
  graph.Render(0, 0, 0, 4, 4, 4, 4, kBelow, kAbove);
  EXPECT_TRUE(gl.firsts.empty());
  EXPECT_TRUE(Near(Pixel(1, 1), {0, 0, 0, 0}, 0));
  // A new texture lets the previous one go.
  graph.SetFunctionTexture(FunctionTexture(*device_, {0, 0, 0, 255}));
  EXPECT_EQ(cube->GetReferenceCount(), before);
  graph.Render(0, 0, 0, 4, 4, 4, 4, kBelow, kAbove);
  EXPECT_TRUE(Near(Pixel(1, 1), kDark, kTolerance));
}

void GLAPIENTRY FailOnError(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*) {
  if (type == GL_DEBUG_TYPE_ERROR) ADD_FAILURE() << "OpenGL error: " << message;
}

// A window of its own thread drawing graphs into a target of its own, each checked as it is drawn.
void DrawGraphsOnAThread(int32_t index, std::atomic<int32_t>* ready, int32_t* range, int32_t* wrong) {
  GraphicsDisplay* display =
      GetDisplayAccessController().CreateGraphicsDisplayOpenGL("graph " + std::to_string(index), 64, 64, 0, nullptr);
  ASSERT_NE(display, nullptr);
  display->MakeContextCurrent();
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(&FailOnError, nullptr);
  auto* engine = static_cast<GraphicsEngineOpenGL*>(display->GetGraphicsEngine());
  GpuDeviceOpenGL* device = engine->GetGpuDeviceOpenGL();
  {
    // The first window's engine hands out ranges past the end of a fresh stream buffer first.
    if (index == 0) {
      for (int32_t i = 0; i < 3; ++i) engine->ReserveStreamRange(1024);
    }
    auto target = device->CreateTexture2D(16, 16, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
    auto frame_buffer = device->CreateFrameBufferObject();
    frame_buffer->SetSizeAndFormat(16, 16, RGBA16_FLOAT);
    frame_buffer->SetTextureAttachment(0, target, 0);
    frame_buffer->Activate(false);
    engine->SetViewport(0, 0, 16, 16);
    engine->SetOrthographicProjection(16, 16);
    engine->EnableScissoring(false);
    FunctionGraph2DRenderer graph;
    ready->fetch_add(1);
    for (int32_t waited = 0; ready->load() < 2 && waited < 10000; ++waited) platform::Sleep(1);
    for (int32_t i = 0; i < 40; ++i) {
      // Each draw puts the curve at another height: the rows under it show whose vertices were drawn.
      const uint8_t level = static_cast<uint8_t>(16 * ((i + index) % 16) + 8);
      graph.SetFunctionTexture(FunctionTexture(*device, {level, level, level, 255}));
      graph.Render(0, 0, 0, 16, 16, 16, 16, kBelow, kAbove);
      std::vector<Rgba> pixels(16 * 16);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glReadPixels(0, 0, 16, 16, GL_RGBA, GL_FLOAT, pixels.data());
      for (int32_t row = 0; row < 16; ++row) {
        const bool under = (row + 0.5f) / 16 <= level / 255.0f;
        if (!Near(pixels[row * 16 + 5], under ? kGrey : kDark, kTolerance)) ++*wrong;
      }
    }
    *range = engine->GetStreamRange(GraphicsEngineOpenGL::StreamUser::kFunctionGraph);
    frame_buffer->Deactivate();
  }
  glDebugMessageCallback(nullptr, nullptr);
  delete display;
}

TEST_F(FunctionGraph2DRendererTest, WindowsOnTwoThreadsDrawFromRangesOfTheirOwn) {
  std::atomic<int32_t> ready{0};
  int32_t ranges[2] = {-1, -1}, wrong[2] = {0, 0};
  std::thread first(DrawGraphsOnAThread, 0, &ready, &ranges[0], &wrong[0]);
  std::thread second(DrawGraphsOnAThread, 1, &ready, &ranges[1], &wrong[1]);
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  // Past 2048 bytes in the first engine, which a fresh buffer of the second does not hold.
  EXPECT_EQ(ranges[0], 3072);
  EXPECT_EQ(ranges[1], 0);
}

}  // namespace
}  // namespace qel
