// The Vulkan graphics engine and its passes, drawn into frame-buffer objects and read back: the front
// end reaching the colour and textured quads, the textured quad's pixel rules, the blur passes, the
// function graph, and the copy of a target into a texture.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/Vulkan/FunctionGraph2DRendererVk.h"
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadColorVk.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadGaussianBlurVk.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadTexVk.h"
#include "support/LinePixels.h"
#include "support/LogRecorder.h"
#include "support/QuadPixelTables.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

struct Rgba {
  float r, g, b, a;
};

// A 2D texture of RGBA8 texels (row by row) or of the format with the bytes given as they are stored.
ObjectRef<IOpenGLTexture2D> MakeTexture(GpuDeviceVulkan& device, int32_t width, int32_t height,
                                        const std::vector<uint8_t>& bytes, PixelFormatId format = RGBA8_UNORM) {
  ObjectRef<IOpenGLTexture2D> texture = device.CreateTexture2D(width, height, 1, format, 0, "test", 0);
  if (!texture) return texture;
  LockedRect locked;
  if (texture->LockRect(0, &locked, nullptr) != kLockOk) return nullptr;
  const size_t row = bytes.size() / static_cast<size_t>(height);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + int64_t{y} * locked.pitch, bytes.data() + y * row, row);
  }
  texture->UnlockRect(0);
  return texture;
}

std::vector<uint8_t> Bytes(std::initializer_list<Rgba> texels) {
  std::vector<uint8_t> bytes;
  for (const Rgba& t : texels) {
    for (float v : {t.r, t.g, t.b, t.a}) bytes.push_back(static_cast<uint8_t>(std::lround(v * 255.0f)));
  }
  return bytes;
}

class VulkanEngine : public test::VulkanTest {
 protected:
  // The device, an engine on it without a display, and a cleared width x height target of the format,
  // current, with the engine's viewport, scissor and projection on it and blending off.
  bool Start(int32_t width, int32_t height, PixelFormatId format = RGBA8_UNORM) {
    device_vk_ = Headless();
    if (!device_vk_) return false;
    engine_ = std::make_unique<GraphicsEngineVulkan>(nullptr, device_vk_);
    if (!engine_->IsReady()) return false;
    return Retarget(width, height, format);
  }

  bool Retarget(int32_t width, int32_t height, PixelFormatId format) {
    if (frame_buffer_) frame_buffer_->Deactivate();
    width_ = width;
    height_ = height;
    format_ = format;
    colour_ = device_vk_->CreateTexture2D(width, height, 1, format, kTextureRenderTarget, "test", 0);
    frame_buffer_ = device_vk_->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(width, height, format);
    if (frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return false;
    frame_buffer_->Activate(false);
    engine_->SetViewport(0, 0, width, height);
    engine_->SetScissor(0, 0, width, height);
    engine_->SetOrthographicProjection(width, height);
    device_vk_->GetRenderStatesVulkan()->SetBlendEnable(false, 0);
    device_vk_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    return true;
  }

  // The target's texels as floats, row by row.
  std::vector<Rgba> Read() const { return ReadTexture(*colour_, format_); }

  static std::vector<Rgba> ReadTexture(IOpenGLBaseTexture& texture, PixelFormatId format) {
    int32_t width = 0, height = 0, stride = 0;
    std::unique_ptr<uint8_t[]> data = texture.GetSurfaceData(0, &width, &height, &stride, format);
    std::vector<Rgba> texels;
    if (!data) return texels;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        float v[4];
        for (int c = 0; c < 4; ++c) {
          if (format == RGBA16_FLOAT) {
            uint16_t half = 0;
            std::memcpy(&half, data.get() + y * stride + x * 8 + c * 2, 2);
            v[c] = HalfToFloat(half);
          } else {
            v[c] = data[y * stride + x * 4 + c] / 255.0f;
          }
        }
        texels.push_back({v[0], v[1], v[2], v[3]});
      }
    }
    return texels;
  }

  Rgba At(const std::vector<Rgba>& texels, int32_t x, int32_t y) const { return texels[y * width_ + x]; }

  void TearDown() override {
    if (device_vk_) device_vk_->WaitIdle();
    if (frame_buffer_) frame_buffer_->Deactivate();
    frame_buffer_.Release();
    colour_.Release();
    engine_.reset();
    test::VulkanTest::TearDown();
  }

  GpuDeviceVulkan* device_vk_ = nullptr;
  std::unique_ptr<GraphicsEngineVulkan> engine_;
  ObjectRef<IOpenGLTexture2D> colour_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  int32_t width_ = 0, height_ = 0;
  PixelFormatId format_ = RGBA8_UNORM;
};

#define EXPECT_RGBA_NEAR(actual, expected, tolerance, where)                                                   \
  do {                                                                                                         \
    const Rgba a_ = (actual), e_ = (expected);                                                                 \
    EXPECT_TRUE(std::fabs(a_.r - e_.r) <= (tolerance) && std::fabs(a_.g - e_.g) <= (tolerance) &&              \
                std::fabs(a_.b - e_.b) <= (tolerance) && std::fabs(a_.a - e_.a) <= (tolerance))                \
        << where << ": " << a_.r << "," << a_.g << "," << a_.b << "," << a_.a << " expected " << e_.r << "," \
        << e_.g << "," << e_.b << "," << e_.a;                                                                 \
  } while (0)

constexpr float kByte = 1.0f / 255.0f;

TEST_F(VulkanEngine, AWindowlessEngineSetsAnEmptyViewportAndTheOnePixelScissor) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  GraphicsEngineVulkan engine(nullptr, device);
  EXPECT_TRUE(engine.IsReady());
  const GpuRect viewport = device->GetRenderStatesVulkan()->GetViewport();
  const GpuRect scissor = device->GetRenderStatesVulkan()->GetScissor();
  EXPECT_EQ((std::vector<int32_t>{viewport.x, viewport.y, viewport.width, viewport.height}),
            (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ((std::vector<int32_t>{scissor.x, scissor.y, scissor.width, scissor.height}),
            (std::vector<int32_t>{0, 0, 1, 1}));
}

// The front end reaches the engine's passes in the engine's pixel coordinates (top-left origin); the
// operations only OpenGL has programs for leave the target alone.
TEST_F(VulkanEngine, TheFrontEndDrawsThroughTheLentPassesAtPixelPositions) {
  ASSERT_TRUE(Start(8, 8));
  const Color red(1.0f, 0.0f, 0.0f, 1.0f);
  engine_->DrawColorQuad(2, 1, 3, 4, red);
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, 1, 1, Bytes({{0.0f, 1.0f, 0.0f, 1.0f}}));
  ASSERT_TRUE(texture);
  engine_->DrawTexturedQuad(6.0f, 6.0f, 2.0f, 2.0f, DeviceTextureRef(texture), TexCoordTransform(),
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
  engine_->DrawLayerBlendQuad(0, 0, 8, 8, DeviceTextureRef(texture), TexCoordTransform(), red, red,
                              LAYER_BLEND_NORMAL);
  engine_->DrawHeatmapQuad(0, 0, 8, 8, DeviceTextureRef(texture));
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      Rgba expected{0.0f, 0.0f, 0.0f, 0.0f};
      if (x >= 2 && x < 5 && y >= 1 && y < 5) expected = {1.0f, 0.0f, 0.0f, 1.0f};
      if (x >= 6 && y >= 6) expected = {0.0f, 1.0f, 0.0f, 1.0f};
      EXPECT_RGBA_NEAR(At(texels, x, y), expected, kByte, x << "," << y);
    }
  }
}

// Lines light the pixels OpenGL lights, also where they run along pixel edges.
TEST_F(VulkanEngine, LinesLightThePixelsOfTheSharedTable) {
  ASSERT_TRUE(Start(8, 8));
  for (const test::LinePixelCase& c : test::kLinePixelCases) {
    device_vk_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    engine_->DrawLine(c.x0, c.y0, c.x1, c.y1, Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_EQ(test::LitRows([&](int32_t x, int32_t y) { return At(texels, x, y).r > 0.5f; }), test::ExpectedRows(c))
        << c.what;
  }
}

TEST_F(VulkanEngine, TexturedQuadPixelRules) {
  ASSERT_TRUE(Start(4, 4));
  const test::QuadTexel t = test::kQuadRuleTexel;
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, 1, 1, Bytes({{t.r, t.g, t.b, t.a}}));
  ASSERT_TRUE(texture);
  for (const test::TexturedQuadRule& c : test::kTexturedQuadRules) {
    UIDisabledScope disabled(*engine_, c.disabled);
    UIDisabledOverrideScope ignored(*engine_);
    if (c.ignored) ignored.Begin();
    if (c.colour_mod) {
      engine_->DrawColorModTexAlphaQuad(0, 0, 4, 4, DeviceTextureRef(texture), TexCoordTransform(), c.colour);
    } else if (c.premultiply) {
      engine_->DrawTexturedQuadPremultiplied(0, 0, 4, 4, DeviceTextureRef(texture), TexCoordTransform(), c.colour);
    } else {
      engine_->DrawTexturedQuad(0.0f, 0.0f, 4.0f, 4.0f, DeviceTextureRef(texture), TexCoordTransform(), c.colour);
    }
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 16u) << c.name;
    const Rgba expected{c.expected.r, c.expected.g, c.expected.b, c.expected.a};
    EXPECT_RGBA_NEAR(At(texels, 1, 2), expected, 1.5f * kByte, c.name);
  }
}

// One texel per pixel: pixel (x, y) shows texel (x, y), or texel (x, 1 - y) when flipped.
TEST_F(VulkanEngine, TexturedQuadFlipsVAndKeepsTrianglesOfOneArrayApart) {
  ASSERT_TRUE(Start(8, 8));
  const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, 2, 2, Bytes({red, green, blue, white}));
  ASSERT_TRUE(texture);
  const Color opaque(1.0f, 1.0f, 1.0f, 1.0f);
  engine_->DrawTexturedQuad(0.0f, 0.0f, 2.0f, 2.0f, DeviceTextureRef(texture), TexCoordTransform(), opaque);
  TexCoordTransform flipped;
  flipped.FlipV();
  engine_->DrawTexturedQuad(4.0f, 0.0f, 2.0f, 2.0f, DeviceTextureRef(texture), flipped, opaque);

  // Two triangles far apart in one array: read as a strip, the middle ones would join them.
  auto vertex = [](float x, float y) { return TexturedVertex{x, y, 0, 1, 0.25f, 0.25f, 0, 0, 1, 1, 1, 1}; };
  const TexturedVertex triangles[6] = {vertex(0, 4), vertex(2, 4), vertex(0, 6),
                                       vertex(8, 6), vertex(8, 8), vertex(6, 8)};
  engine_->DrawTexturedTriangles(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(triangles), sizeof(triangles)), 2,
      DeviceTextureRef(texture));

  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u);
  const Rgba none{0, 0, 0, 0};
  const struct {
    int32_t x, y;
    Rgba expected;
  } probes[] = {{0, 0, red},   {1, 0, green}, {0, 1, blue},  {1, 1, white},  // as stored
                {4, 0, blue},  {5, 0, white}, {4, 1, red},   {5, 1, green},  // flipped
                {0, 4, red},   {7, 7, red},                                 // the two triangles
                {4, 5, none},  {3, 6, none},  {5, 5, none}};                // between them
  for (const auto& p : probes) EXPECT_RGBA_NEAR(At(texels, p.x, p.y), p.expected, kByte, p.x << "," << p.y);
}

TEST_F(VulkanEngine, IntegerTexturesAreNotDrawnAndSayWhy) {
  ASSERT_TRUE(Start(4, 4));
  ObjectRef<IOpenGLTexture2D> texture =
      MakeTexture(*device_vk_, 1, 1, std::vector<uint8_t>{9, 9, 9, 9}, RGBA8_UINT);
  ASSERT_TRUE(texture);
  test::LogRecorder log;
  engine_->DrawTexturedQuad(0.0f, 0.0f, 4.0f, 4.0f, DeviceTextureRef(texture), TexCoordTransform(),
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
  engine_->GetBlurHorizontal()->Render(0, 0, 4, 4, DeviceTextureRef(texture), TexCoordTransform(), 1.0f);
  EXPECT_EQ(log.lines().size(), 2u);
  for (const Rgba& texel : Read()) EXPECT_RGBA_NEAR(texel, (Rgba{0, 0, 0, 0}), 0.0f, "integer texture");
}

TEST_F(VulkanEngine, AnRgba16FloatTargetKeepsMoreThanEightBits) {
  ASSERT_TRUE(Start(4, 4, RGBA16_FLOAT));
  engine_->DrawColorQuad(0, 0, 4, 4, Color(0.3f, 0.0012f, 0.7f, 1.0f));
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 16u);
  EXPECT_RGBA_NEAR(texels[5], (Rgba{0.3f, 0.0012f, 0.7f, 1.0f}), 0.0005f, "half float target");
}

TEST(GaussianKernel, SigmaIsClampedAndGivesSixNPlusOneTaps) {
  const struct {
    float sigma;
    float used;
    int32_t taps;
  } cases[] = {{0.05f, 0.1f, 7},     {0.5f, 0.5f, 7},         {1.0f, 1.0f, 7},    {2.7f, 2.7f, 13},
               {250.0f, 100.0f, 601}, {0.0f, 0.1f, 7},         {-4.0f, 0.1f, 7},   {1e6f, 100.0f, 601},
               {NAN, 0.1f, 7},        {INFINITY, 100.0f, 601}, {99.9f, 99.9f, 595}};
  for (const auto& c : cases) {
    const GaussianKernel kernel = GraphicsEngine::ChooseGaussianKernel(c.sigma);
    EXPECT_FLOAT_EQ(kernel.sigma, c.used) << c.sigma;
    EXPECT_EQ(kernel.taps, c.taps) << c.sigma;
    const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(kernel.sigma, kernel.taps);
    ASSERT_EQ(weights.size(), static_cast<size_t>(kernel.taps)) << c.sigma;
    double sum = 0.0;
    for (size_t i = 0; i < weights.size(); ++i) {
      sum += weights[i];
      EXPECT_EQ(weights[i], weights[weights.size() - 1 - i]) << c.sigma << " tap " << i;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << c.sigma;
  }
}

// A single white texel among transparent black ones, blurred along each axis into a half-float target,
// reproduces the kernel around it; every output pixel is opaque.
TEST_F(VulkanEngine, ABlurOfADeltaIsTheKernelAndOpaque) {
  ASSERT_TRUE(Start(15, 1, RGBA16_FLOAT));
  using Delta = test::BlurredDelta;
  constexpr int32_t kLength = Delta::kLength;
  const std::vector<uint8_t> delta = Delta::Texels();
  const std::vector<float> kernel = GraphicsEngine::ComputeGaussianWeights(Delta::kSigma, 7);
  for (bool vertical : {false, true}) {
    const int32_t width = vertical ? 1 : kLength, height = vertical ? kLength : 1;
    ASSERT_TRUE(Retarget(width, height, RGBA16_FLOAT));
    ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, width, height, delta);
    ASSERT_TRUE(texture);
    ShaderQuadGaussianBlurVk* pass =
        vertical ? static_cast<ShaderQuadGaussianBlurVk*>(engine_->GetBlurVertical()) : engine_->GetBlurHorizontal();
    pass->Render(0, 0, width, height, DeviceTextureRef(texture), TexCoordTransform(), Delta::kSigma);
    EXPECT_EQ(pass->GetPixelBlock().num_samples, 7u);
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), static_cast<size_t>(kLength));
    for (int32_t i = 0; i < kLength; ++i) {
      const test::QuadTexel e = Delta::Expected(kernel, i);
      EXPECT_RGBA_NEAR(texels[i], (Rgba{e.r, e.g, e.b, e.a}), 0.002f, (vertical ? "vertical " : "horizontal ") << i);
    }
  }
}

// Column c of the function holds (c + 1) / 8 in red: below the curve the red of the "below" colour,
// above it the "above" colour. The rectangle lands at the integer part of its position plus the offset.
TEST_F(VulkanEngine, AFunctionGraphFillsUnderTheCurveAtItsRectangle) {
  ASSERT_TRUE(Start(24, 32));
  using Scene = test::FunctionGraphScene;
  const std::vector<uint8_t> row = Scene::Row();
  ObjectRef<IOpenGLTexture2D> function = MakeTexture(*device_vk_, 8, 1, row);
  ASSERT_TRUE(function);
  FunctionGraph2DRendererVk graph(engine_.get());
  ASSERT_TRUE(graph.IsReady());
  graph.SetFunctionTexture(DeviceTextureRef(function));
  graph.SetRectOffset(Scene::kOffset, Scene::kOffset);
  const Color below(1.0f, 1.0f, 1.0f, 1.0f), above(0.0f, 0.0f, 0.5f, 1.0f);
  graph.Render(Scene::kX, Scene::kY, 0, Scene::kSize, Scene::kSize, Scene::kTargetWidth, Scene::kTargetHeight, below,
               above);
  EXPECT_EQ(graph.GetPixelBlock().rect_position[0], 10.0f);
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 24u * 32u);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      const test::QuadTexel e = Scene::Expected(x, y);
      const Rgba expected{e.r, e.g, e.b, e.a};
      EXPECT_RGBA_NEAR(At(texels, x, y), expected, 1.5f * kByte, x << "," << y);
    }
  }
}

// Quadrants of four colours; the copies hold the pixels of the rectangle clipped to the target.
TEST_F(VulkanEngine, ABackBufferCopyHoldsTheClippedRectangle) {
  ASSERT_TRUE(Start(8, 8));
  const Color colours[4] = {Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1), Color(1, 1, 0, 1)};
  for (int32_t q = 0; q < 4; ++q) engine_->DrawColorQuad((q % 2) * 4, (q / 2) * 4, 4, 4, colours[q]);
  const std::vector<Rgba> target = Read();
  const struct {
    int32_t x, y, width, height;
    int32_t left, top, copied_width, copied_height;  // 0 x 0: no texture
  } cases[] = {
      {2, 3, 4, 4, 2, 3, 4, 4},    // inside
      {6, 5, 5, 5, 6, 5, 2, 3},    // past the right and bottom edges
      {-2, -3, 5, 6, 0, 0, 3, 3},  // from above and left of the target
      {-4, 0, 20, 2, 0, 0, 8, 2},  // wider than the target on both sides
      {9, 0, 2, 2, 0, 0, 0, 0},    // right of it
      {0, -5, 4, 5, 0, 0, 0, 0},   // ending at its top edge
      {1, 1, 0, 3, 0, 0, 0, 0},    // empty
  };
  for (const auto& c : cases) {
    DeviceTextureRef copy = engine_->CreateTextureFromBackBuffer(c.x, c.y, c.width, c.height);
    const std::string name = std::to_string(c.x) + "," + std::to_string(c.y);
    if (c.copied_width == 0) {
      EXPECT_FALSE(copy) << name;
      continue;
    }
    ASSERT_TRUE(copy) << name;
    EXPECT_EQ(copy->GetWidth(), c.copied_width) << name;
    EXPECT_EQ(copy->GetHeight(), c.copied_height) << name;
    const std::vector<Rgba> texels = ReadTexture(*copy, RGBA8_UNORM);
    ASSERT_EQ(texels.size(), static_cast<size_t>(c.copied_width * c.copied_height)) << name;
    for (int32_t y = 0; y < c.copied_height; ++y) {
      for (int32_t x = 0; x < c.copied_width; ++x) {
        EXPECT_RGBA_NEAR(texels[y * c.copied_width + x], At(target, c.left + x, c.top + y), 0.0f,
                         name << " at " << x << "," << y);
      }
    }
  }
}

// Rectangles of no size, an outline of width 0 and a draw scissored entirely off the target change no
// pixel, and hand the driver nothing the validation layer objects to.
TEST_F(VulkanEngine, DegenerateDrawsLeaveTheTargetAlone) {
  ASSERT_TRUE(Start(8, 8));
  const Color red(1.0f, 0.0f, 0.0f, 1.0f);
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, 1, 1, Bytes({{1.0f, 0.0f, 0.0f, 1.0f}}));
  ASSERT_TRUE(texture);
  engine_->DrawColorQuad(2, 2, 0, 5, red);
  engine_->DrawColorQuad(2, 2, -3, 4, red);
  engine_->DrawTexturedQuadPremultiplied(1, 1, 4, -2, DeviceTextureRef(texture), TexCoordTransform(), red);
  engine_->DrawQuadOutline(1.0f, 1.0f, 0.0f, 4.0f, red);
  engine_->SetScissor(20, 20, 4, 4);
  engine_->DrawColorQuad(0, 0, 8, 8, red);
  for (const Rgba& texel : Read()) EXPECT_RGBA_NEAR(texel, (Rgba{0, 0, 0, 0}), 0.0f, "degenerate draw");
}

// A run of quads into one target records into one open render pass and reaches the queue as one
// submission, once something waits for the target's work; every quad still shows its own colour or
// texture. Then more textures than a pass has sets in rotation: the run is cut where a set must be
// written again, and the pixels stay right.
TEST_F(VulkanEngine, ARunOfQuadsIntoOneTargetIsOneSubmission) {
  ASSERT_TRUE(Start(16, 16));
  std::vector<ObjectRef<IOpenGLTexture2D>> textures;
  auto colour_of = [](int32_t i) { return Rgba{(i % 5) / 4.0f, (i % 3) / 2.0f, (i % 2) * 1.0f, 1.0f}; };
  for (int32_t i = 0; i < 100; ++i) {
    textures.push_back(MakeTexture(*device_vk_, 1, 1, Bytes({colour_of(i)})));
    ASSERT_TRUE(textures.back());
  }
  device_vk_->WaitIdle();
  // Pixel i: textured with texture i % kinds for odd i, a colour quad for even i.
  auto draw_run = [&](int32_t count, int32_t kinds) {
    for (int32_t i = 0; i < count; ++i) {
      const Rgba c = colour_of(i % kinds);
      if (i % 2 == 1) {
        engine_->DrawTexturedQuad(i % 16, i / 16, 1, 1, DeviceTextureRef(textures[i % kinds]), TexCoordTransform(),
                                  Color(1.0f, 1.0f, 1.0f, 1.0f));
      } else {
        engine_->DrawColorQuad(i % 16, i / 16, 1, 1, Color(c.r, c.g, c.b, c.a));
      }
    }
  };
  auto check_run = [&](int32_t count, int32_t kinds, const char* what) {
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 256u);
    for (int32_t i = 0; i < 256; ++i) {
      const Rgba expected = i < count ? colour_of(i % kinds) : Rgba{0, 0, 0, 0};
      EXPECT_RGBA_NEAR(texels[i], expected, kByte, what << " at pixel " << i);
    }
  };
  int32_t submissions = 0;
  {
    test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo& info) {
      if (call == VulkanCall::kQueueSubmit && info.submit_count > 0) ++submissions;
      return VulkanHookAnswer{};
    });
    draw_run(120, 3);
    CommandBuferManager* ring = device_vk_->GetCommandBufferManager();
    EXPECT_NE(ring->GetOpenPass(), nullptr);
    EXPECT_EQ(submissions, 0);
    EXPECT_TRUE(ring->WaitForCommandBuffer(frame_buffer_->GetLastWriteHandle(), true));
    EXPECT_EQ(ring->GetOpenPass(), nullptr);
    EXPECT_EQ(submissions, 1);
  }
  check_run(120, 3, "three textures");
  device_vk_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
  draw_run(256, 100);
  check_run(256, 100, "a hundred textures");
}

// Quads that follow one another with the same bindings are drawn as one: a second quad over the first,
// drawn after some change (or none), must still show its own state and lie over the first. The first
// covers the whole 8 x 8 target in red; the second the left half (or what the change leaves of it).
TEST_F(VulkanEngine, AQuadAfterAChangeShowsItsOwnStateOverTheRunBeforeIt) {
  ASSERT_TRUE(Start(8, 8));
  ObjectRef<IOpenGLTexture2D> red = MakeTexture(*device_vk_, 1, 1, Bytes({{1.0f, 0.0f, 0.0f, 0.5f}}));
  ObjectRef<IOpenGLTexture2D> green = MakeTexture(*device_vk_, 1, 1, Bytes({{0.0f, 1.0f, 0.0f, 1.0f}}));
  ASSERT_TRUE(red && green);
  const Color white(1.0f, 1.0f, 1.0f, 1.0f);
  const Rgba first{1.0f, 0.0f, 0.0f, 0.5f};
  enum class Change { kNone, kTint, kTexture, kPremultiply, kDisabled, kScissor, kMatrix, kColourQuad };
  const struct {
    Change change;
    Rgba second;                 // where the second quad lies
    int32_t left, right, below;  // its columns [left, right), rows [0, below)
  } cases[] = {
      {Change::kNone, first, 0, 4, 8},
      {Change::kTint, {0.5f, 0.0f, 0.0f, 0.25f}, 0, 4, 8},
      {Change::kTexture, {0.0f, 1.0f, 0.0f, 1.0f}, 0, 4, 8},
      {Change::kPremultiply, {0.5f, 0.0f, 0.0f, 0.5f}, 0, 4, 8},
      {Change::kDisabled, {0.8f, 0.0f, 0.0f, 0.5f}, 0, 4, 8},
      {Change::kScissor, {0.5f, 0.0f, 0.0f, 0.25f}, 0, 2, 8},
      {Change::kMatrix, {0.5f, 0.0f, 0.0f, 0.25f}, 2, 6, 8},
      {Change::kColourQuad, {0.0f, 0.0f, 1.0f, 1.0f}, 0, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    device_vk_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    engine_->SetScissor(0, 0, 8, 8);
    // A run of quads, the last one over the whole target.
    for (int32_t i = 0; i < 3; ++i) {
      engine_->DrawTexturedQuad(0, 0, 8 - i, 8, DeviceTextureRef(red), TexCoordTransform(), white);
    }
    engine_->DrawTexturedQuad(0, 0, 8, 8, DeviceTextureRef(red), TexCoordTransform(), white);
    {
      UIDisabledScope disabled(*engine_, c.change == Change::kDisabled);
      const bool moved = c.change == Change::kMatrix;
      if (moved) engine_->PushModelViewTranslation(2.0f, 0.0f, 0.0f);
      if (c.change == Change::kScissor) engine_->SetScissor(0, 0, 2, 8);
      // A tint changes the vertices only, so that the scissor or the matrix is the one change of bindings.
      const bool tinted = c.change == Change::kTint || c.change == Change::kScissor || moved;
      const Color tint = tinted ? Color(0.5f, 0.5f, 0.5f, 0.5f) : white;
      const DeviceTextureRef texture(c.change == Change::kTexture ? green : red);
      if (c.change == Change::kColourQuad) {
        engine_->DrawColorQuad(0, 0, 4, 8, Color(0.0f, 0.0f, 1.0f, 1.0f));
      } else if (c.change == Change::kPremultiply) {
        engine_->DrawTexturedQuadPremultiplied(0, 0, 4, 8, texture, TexCoordTransform(), tint);
      } else {
        engine_->DrawTexturedQuad(0, 0, 4, 8, texture, TexCoordTransform(), tint);
      }
      if (moved) engine_->PopModelViewMatrix();
    }
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 64u);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const bool second = x >= c.left && x < c.right && y < c.below;
        EXPECT_RGBA_NEAR(At(texels, x, y), second ? c.second : first, 1.5f * kByte, x << "," << y);
      }
    }
  }
}

// Quads drawn one after another with the same bindings wait in the open pass as one draw, up to the
// longest a joined draw may be; a long run then goes on in a new draw, and every quad is drawn.
TEST_F(VulkanEngine, QuadsWithTheSameBindingsJoinIntoDrawsOfBoundedLength) {
  ASSERT_TRUE(Start(64, 64));
  ObjectRef<IOpenGLTexture2D> white = MakeTexture(*device_vk_, 1, 1, Bytes({{1.0f, 1.0f, 1.0f, 1.0f}}));
  ASSERT_TRUE(white);
  auto colour_of = [](int32_t i) { return Rgba{(i % 7) / 6.0f, (i % 5) / 4.0f, (i % 3) / 2.0f, 1.0f}; };
  CommandBuferManager* ring = device_vk_->GetCommandBufferManager();
  constexpr uint32_t kPerQuad = 6;
  constexpr int32_t kQuads = 2 * BaseGraphicsVk::kMaxJoinedVertices / kPerQuad + 10;
  uint32_t longest = 0;
  for (int32_t i = 0; i < kQuads; ++i) {
    const Rgba c = colour_of(i);
    engine_->DrawTexturedQuad(i % 64, i / 64, 1, 1, DeviceTextureRef(white), TexCoordTransform(),
                              Color(c.r, c.g, c.b, c.a));
    ASSERT_NE(ring->GetOpenPass(), nullptr);
    longest = std::max(longest, ring->GetOpenPass()->pending_vertices);
    if (i == 9) {
      EXPECT_EQ(ring->GetOpenPass()->pending_vertices, 10 * kPerQuad);
    }
  }
  EXPECT_EQ(longest, BaseGraphicsVk::kMaxJoinedVertices);
  EXPECT_EQ(ring->GetOpenPass()->pending_vertices, 10 * kPerQuad);
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u * 64u);
  for (int32_t i = 0; i < 64 * 64; ++i) {
    const Rgba expected = i < kQuads ? colour_of(i) : Rgba{0, 0, 0, 0};
    EXPECT_RGBA_NEAR(texels[i], expected, kByte, "quad " << i);
  }
}

// A frame naming more textures than the textured pass has sets: the pass makes more sets instead of
// waiting for the frame's own work, a texture drawn again finds its set, and every quad shows its texture.
TEST_F(VulkanEngine, MoreTexturesThanSetsInOneFrameGrowTheSetsWithoutWaiting) {
  ASSERT_TRUE(Start(16, 16));
  constexpr int32_t kTextures = ShaderQuadVk::kQuadSlotCount + 6;
  auto colour_of = [](int32_t i) { return Rgba{(i % 4) / 3.0f, (i / 4 % 4) / 3.0f, (i / 16 % 5) / 4.0f, 1.0f}; };
  std::vector<ObjectRef<IOpenGLTexture2D>> textures;
  for (int32_t i = 0; i < kTextures; ++i) {
    textures.push_back(MakeTexture(*device_vk_, 1, 1, Bytes({colour_of(i)})));
    ASSERT_TRUE(textures.back());
  }
  device_vk_->WaitIdle();
  // The open pass begun (the ring may recycle its slot, which counts as a wait) with texture 0's set.
  engine_->DrawTexturedQuad(0, 0, 1, 1, DeviceTextureRef(textures[0]), TexCoordTransform(),
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
  const ShaderQuadTexVk* pass = engine_->GetShaderQuadTex();
  const size_t sets_before = pass->GetFrameSlots().size();
  int32_t waits = 0;
  {
    test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo&) {
      if (call == VulkanCall::kWaitForFences) ++waits;
      return VulkanHookAnswer{};
    });
    // Every texture twice: the second round finds the sets of the first.
    for (int32_t round = 0; round < 2; ++round) {
      for (int32_t i = 0; i < kTextures; ++i) {
        const int32_t pixel = round * kTextures + i;
        engine_->DrawTexturedQuad(pixel % 16, pixel / 16, 1, 1, DeviceTextureRef(textures[i]), TexCoordTransform(),
                                  Color(1.0f, 1.0f, 1.0f, 1.0f));
      }
    }
    EXPECT_EQ(waits, 0);
  }
  EXPECT_EQ(pass->GetFrameSlots().size(), sets_before + ShaderQuadVk::kQuadSlotCount);
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 256u);
  for (int32_t pixel = 0; pixel < 2 * kTextures; ++pixel) {
    EXPECT_RGBA_NEAR(texels[pixel], colour_of(pixel % kTextures), kByte, "pixel " << pixel);
  }
}

// A texture made after another was destroyed may get its view handle: the set that named the old one is
// written again, so the new texture is what is drawn.
TEST_F(VulkanEngine, ATextureMadeAfterOneWasDestroyedIsSampledItself) {
  ASSERT_TRUE(Start(4, 4));
  for (int32_t i = 0; i < 4; ++i) {
    const Rgba colour = i % 2 ? Rgba{0.0f, 1.0f, 0.0f, 1.0f} : Rgba{1.0f, 0.0f, 1.0f, 1.0f};
    ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, 1, 1, Bytes({colour}));
    ASSERT_TRUE(texture);
    engine_->DrawTexturedQuad(0, 0, 4, 4, DeviceTextureRef(texture), TexCoordTransform(),
                              Color(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_RGBA_NEAR(Read()[5], colour, kByte, "texture " << i);
  }
}

// Triangle lists long enough that a few draws fill every page of the vertex ring: its first page is
// entered again, and each draw still shows its own triangles (one lit pixel per draw, the rest of each
// list degenerate).
TEST_F(VulkanEngine, LongTriangleListsWrapTheVertexRing) {
  ASSERT_TRUE(Start(8, 8));
  ObjectRef<IOpenGLTexture2D> white = MakeTexture(*device_vk_, 1, 1, Bytes({{1.0f, 1.0f, 1.0f, 1.0f}}));
  ASSERT_TRUE(white);
  constexpr int32_t kTriangles = ShaderQuadTexVk::kMaxTrianglesPerDraw, kDraws = 40;
  auto colour_of = [](int32_t i) { return Rgba{i / 39.0f, 1.0f - i / 39.0f, (i % 3) / 2.0f, 1.0f}; };
  std::vector<TexturedVertex> vertices(size_t{3} * kTriangles);
  for (int32_t i = 0; i < kDraws; ++i) {
    const Rgba c = colour_of(i);
    const float x = static_cast<float>(i % 8), y = static_cast<float>(i / 8);
    auto at = [&](float vx, float vy) { return TexturedVertex{vx, vy, 0, 1, 0.5f, 0.5f, 0, 0, c.r, c.g, c.b, c.a}; };
    std::fill(vertices.begin(), vertices.end(), at(x, y));
    const TexturedVertex pixel[6] = {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
    std::copy(pixel, pixel + 6, vertices.end() - 6);
    engine_->DrawTexturedTriangles(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(vertices.data()),
                                                            vertices.size() * sizeof(TexturedVertex)),
                                   kTriangles, DeviceTextureRef(white));
  }
  ASSERT_NE(engine_->GetShaderQuadTex()->GetVertexRing(), nullptr);
  EXPECT_TRUE(engine_->GetShaderQuadTex()->GetVertexRing()->GetState().wrapped);
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u);
  for (int32_t i = 0; i < 64; ++i) {
    const Rgba expected = i < kDraws ? colour_of(i) : Rgba{0, 0, 0, 0};
    EXPECT_RGBA_NEAR(texels[i], expected, kByte, "draw " << i);
  }
}

// Without a frame-buffer object the copy reads the window's image, whatever its format.
TEST_F(VulkanEngine, ABackBufferCopyReadsTheWindowImage) {
  GpuDeviceVulkan* device = OnWindow(16, 16, "vulkan back buffer copy");
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->IsSwapImageReadable());
  {
    GraphicsEngineVulkan engine(nullptr, device);
    ASSERT_TRUE(engine.IsReady());
    engine.SetViewport(0, 0, 16, 16);
    engine.SetScissor(0, 0, 16, 16);
    engine.SetOrthographicProjection(16, 16);
    device->GetRenderStatesVulkan()->SetBlendEnable(false, 0);
    engine.DrawColorQuad(0, 0, 16, 16, Color(0.0f, 0.0f, 1.0f, 1.0f));
    engine.DrawColorQuad(4, 2, 3, 5, Color(1.0f, 0.0f, 0.0f, 1.0f));
    DeviceTextureRef copy = engine.CreateTextureFromBackBuffer(3, 2, 5, 5);
    ASSERT_TRUE(copy);
    const std::vector<Rgba> texels = ReadTexture(*copy, RGBA8_UNORM);
    ASSERT_EQ(texels.size(), 25u);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        const bool red = x >= 1 && x <= 3;
        EXPECT_RGBA_NEAR(texels[y * 5 + x], (Rgba{red ? 1.0f : 0.0f, 0, red ? 0.0f : 1.0f, 1}), 0.0f, x << "," << y);
      }
    }
    device->WaitIdle();
  }
  device->Present();
}

TEST_F(VulkanEngine, ABrokenShaderFileLeavesTheEngineNotReadyWithTheFatalLine) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  test::ScratchDir root;
  const std::string folder = std::string(kSpirvVsQuadVtx4Tex4Color4.folder);
  // Every quad file present and sound but the textured quad's vertex shader, which is text.
  for (const SpirvFile& file : GetSpirvFileTable()) {
    if (std::string(file.folder) != folder) continue;
    const bool broken = std::string(file.name) == kSpirvVsQuadVtx4Tex4Color4.name;
    const std::vector<uint8_t> bytes = test::ScratchDir::ReadFile(GetSpirvFilePath(file));
    root.WriteFile(folder + "/" + file.name, broken ? std::vector<uint8_t>{'t', 'e', 'x', 't'} : bytes);
  }
  const std::string previous = GetCompiledShaderRoot();
  SetCompiledShaderRoot(root.Root().string());
  testing::internal::CaptureStderr();
  {
    GraphicsEngineVulkan engine(nullptr, device);
    EXPECT_FALSE(engine.IsReady());
    EXPECT_TRUE(engine.GetShaderQuadColor()->IsReady());
  }
  const std::string text = testing::internal::GetCapturedStderr();
  SetCompiledShaderRoot(previous);
  const std::string path = root.Path(folder + "/" + kSpirvVsQuadVtx4Tex4Color4.name);
  EXPECT_NE(text.find("Failed to load shader file " + path + ": "), std::string::npos) << text;
}

// A process that shows an OpenGL window on the drawing thread and runs a Vulkan engine beside it: each
// frame buffer becomes current on its own device, so the Vulkan target gets its quads and the OpenGL
// device's target stays where its own frame buffer put it.
class VulkanBesideOpenGL : public VulkanEngine {
 protected:
  void SetUp() override {
    VulkanEngine::SetUp();
    display_.reset(GetDisplayAccessController().CreateGraphicsDisplayOpenGL("Vulkan beside OpenGL", 64, 64, 0,
                                                                           nullptr));
    ASSERT_NE(display_, nullptr);
    display_->MakeContextCurrent();
    test::KeepOpenGLDriverLoaded();
    ASSERT_EQ(GetThreadGraphicsDisplay(), display_.get());
  }
  void TearDown() override {
    VulkanEngine::TearDown();
    display_.reset();
  }

  std::unique_ptr<GraphicsDisplay> display_;
};

TEST_F(VulkanBesideOpenGL, EachFrameBufferBecomesCurrentOnItsOwnDevice) {
  GpuDevice* gl_device = display_->GetGpuDevice();
  ASSERT_NE(gl_device, nullptr);
  ObjectRef<IOpenGLTexture2D> gl_target = gl_device->CreateTexture2D(4, 4, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  ObjectRef<IOpenGLFrameBufferObject> gl_frame_buffer = gl_device->CreateFrameBufferObject();
  ASSERT_TRUE(gl_target && gl_frame_buffer);
  gl_frame_buffer->SetSizeAndFormat(4, 4, RGBA8_UNORM);
  ASSERT_EQ(gl_frame_buffer->SetTextureAttachment(0, gl_target, 0), 1);
  gl_frame_buffer->Activate(false);
  ASSERT_EQ(gl_device->GetCurrentFrameBufferObject(), gl_frame_buffer);

  ASSERT_TRUE(Start(8, 8));
  EXPECT_EQ(device_vk_->GetCurrentFrameBufferObject(), frame_buffer_);
  EXPECT_EQ(gl_device->GetCurrentFrameBufferObject(), gl_frame_buffer);
  engine_->DrawColorQuad(1, 1, 3, 3, Color(1.0f, 0.0f, 0.0f, 1.0f));
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(*device_vk_, 1, 1, Bytes({{0.0f, 0.0f, 1.0f, 1.0f}}));
  ASSERT_TRUE(texture);
  engine_->DrawTexturedQuad(5.0f, 5.0f, 2.0f, 2.0f, DeviceTextureRef(texture), TexCoordTransform(),
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      Rgba expected{0.0f, 0.0f, 0.0f, 0.0f};
      if (x >= 1 && x < 4 && y >= 1 && y < 4) expected = {1.0f, 0.0f, 0.0f, 1.0f};
      if (x >= 5 && x < 7 && y >= 5 && y < 7) expected = {0.0f, 0.0f, 1.0f, 1.0f};
      EXPECT_RGBA_NEAR(At(texels, x, y), expected, kByte, x << "," << y);
    }
  }

  frame_buffer_->Deactivate();
  EXPECT_EQ(device_vk_->GetCurrentFrameBufferObject(), nullptr);
  EXPECT_EQ(gl_device->GetCurrentFrameBufferObject(), gl_frame_buffer);
  gl_frame_buffer->Deactivate();
  EXPECT_EQ(gl_device->GetCurrentFrameBufferObject(), nullptr);
}

}  // namespace
}  // namespace qel
