// The Direct3D 12 quad renderers lent to an engine and drawn into frame-buffer objects read back: the
// textured quad's pixel rules (the table every interface shares), its flips, triangles and the transform's
// wraps and filters; the colour quad's corners and lines (the shared line table); the blur of a delta; the
// function graph under its curves, and a renderer without its compiled files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/D3D12/D3D12DeviceFixture.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Engine/D3D12/FunctionGraph2DRendererDX.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadColorDX.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadGaussianBlurDX.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadTexDX.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/QuadShaders/SpirvFiles.h"
#include "support/LinePixels.h"
#include "support/QuadPixelTables.h"
#include "support/ScratchDir.h"

namespace qel {
namespace quad_renderers_dx_test {

DRAV_USE_PRIVATE_X_SERVER();

struct Rgba {
  float r, g, b, a;
};

// An engine of interface 0 that lends the four renderers to the drawing front end.
class LendingEngine : public GraphicsEngine {
 public:
  explicit LendingEngine(GpuDeviceD3D* device)
      : GraphicsEngine(nullptr, device, 0), textured(this), colour(this), blur_horizontal(this), blur_vertical(this) {
    SetRenderers({&colour, &textured, &blur_horizontal, &blur_vertical, nullptr});
  }
  ~LendingEngine() override { SetRenderers(EngineRenderers()); }
  bool IsReady() const {
    return textured.IsReady() && colour.IsReady() && blur_horizontal.IsReady() && blur_vertical.IsReady();
  }

  ShaderQuadTexDX textured;
  ShaderQuadColorDX colour;
  ShaderQuadGaussianBlurHorizontalDX blur_horizontal;
  ShaderQuadGaussianBlurVerticalDX blur_vertical;
};

std::vector<uint8_t> Bytes(std::initializer_list<Rgba> texels) {
  std::vector<uint8_t> bytes;
  for (const Rgba& t : texels) {
    for (float v : {t.r, t.g, t.b, t.a}) bytes.push_back(static_cast<uint8_t>(std::lround(v * 255.0f)));
  }
  return bytes;
}

#define EXPECT_RGBA_NEAR(actual, expected, tolerance, where)                                                   \
  do {                                                                                                         \
    const Rgba a_ = (actual), e_ = (expected);                                                                 \
    EXPECT_TRUE(std::fabs(a_.r - e_.r) <= (tolerance) && std::fabs(a_.g - e_.g) <= (tolerance) &&              \
                std::fabs(a_.b - e_.b) <= (tolerance) && std::fabs(a_.a - e_.a) <= (tolerance))                \
        << where << ": " << a_.r << "," << a_.g << "," << a_.b << "," << a_.a << " expected " << e_.r << "," \
        << e_.g << "," << e_.b << "," << e_.a;                                                                 \
  } while (0)

constexpr float kByte = 1.0f / 255.0f;

class QuadRenderersDX : public test::D3D12DeviceTest {
 protected:
  // The device, an engine lending the renderers, and a cleared width x height target of the format,
  // current, with the engine's viewport, scissor and projection on it and blending off.
  bool Start(int32_t width, int32_t height, PixelFormatId format = RGBA8_UNORM) {
    device_d3d_ = Headless();
    engine_ = std::make_unique<LendingEngine>(device_d3d_);
    if (!engine_->IsReady()) return false;
    return Retarget(width, height, format);
  }
  bool Retarget(int32_t width, int32_t height, PixelFormatId format) {
    width_ = width;
    format_ = format;
    colour_ = device_d3d_->CreateTexture2D(width, height, 1, format, kTextureRenderTarget, "test", 0);
    frame_buffer_ = device_d3d_->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(width, height, format);
    if (!colour_ || frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return false;
    device_d3d_->SetCurrentFrameBufferObject(frame_buffer_);
    engine_->SetViewport(0, 0, width, height);
    engine_->SetScissor(0, 0, width, height);
    engine_->SetOrthographicProjection(width, height);
    static_cast<GpuRSDirectX*>(device_d3d_->GetRenderStates())->SetBlendEnable(false, 0);
    device_d3d_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    return true;
  }
  ObjectRef<IOpenGLTexture2D> MakeTexture(int32_t width, int32_t height, const std::vector<uint8_t>& bytes,
                                          PixelFormatId format = RGBA8_UNORM, int32_t flags = 0) {
    ObjectRef<IOpenGLTexture2D> texture = device_d3d_->CreateTexture2D(width, height, 1, format, flags, "test", 0);
    // Filled through the device's own upload, four bytes a texel, and left ready to be sampled.
    LockedRect locked;
    if (!texture || texture->LockRect(0, &locked, nullptr) != kLockOk) return nullptr;
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, bytes.data() + size_t(y) * width * 4,
                  size_t(width) * 4);
    }
    if (texture->UnlockRect(0) != kLockOk) return nullptr;
    texture->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    return texture;
  }
  // The target's texels as floats, row by row.
  std::vector<Rgba> Read() {
    const bool half = format_ == RGBA16_FLOAT;
    const std::vector<uint8_t> data =
        ReadD3D12Subresource(*device_d3d_, GetD3D12Resource(*colour_), 0,
                             static_cast<D3D12_RESOURCE_STATES>(colour_->GetResourceState()));
    std::vector<Rgba> texels;
    for (size_t at = 0; at + (half ? 8 : 4) <= data.size(); at += half ? 8 : 4) {
      float v[4];
      for (int c = 0; c < 4; ++c) {
        if (half) {
          uint16_t bits = 0;
          std::memcpy(&bits, data.data() + at + 2 * c, 2);
          v[c] = HalfToFloat(bits);
        } else {
          v[c] = data[at + c] / 255.0f;
        }
      }
      texels.push_back({v[0], v[1], v[2], v[3]});
    }
    return texels;
  }
  Rgba At(const std::vector<Rgba>& texels, int32_t x, int32_t y) const { return texels[y * width_ + x]; }
  void TearDown() override {
    if (device_d3d_) device_d3d_->DeactivateFrameBuffer();
    frame_buffer_.Release();
    colour_.Release();
    engine_.reset();
    test::D3D12DeviceTest::TearDown();
  }

  GpuDeviceD3D* device_d3d_ = nullptr;
  std::unique_ptr<LendingEngine> engine_;
  ObjectRef<IOpenGLTexture2D> colour_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  int32_t width_ = 0;
  PixelFormatId format_ = RGBA8_UNORM;
};

TEST_F(QuadRenderersDX, TexturedQuadPixelRules) {
  ASSERT_TRUE(Start(4, 4)) << engine_->textured.GetError();
  const test::QuadTexel t = test::kQuadRuleTexel;
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(1, 1, Bytes({{t.r, t.g, t.b, t.a}}));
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
    EXPECT_RGBA_NEAR(At(texels, 1, 2), (Rgba{c.expected.r, c.expected.g, c.expected.b, c.expected.a}), 1.5f * kByte,
                     c.name);
  }
}

// A texture made to sample sRGB is decoded, as Vulkan's sRGB view and OpenGL's sRGB storage decode it; its
// linear view, and a texture made without the flag, give the stored values. Alpha is never decoded.
TEST_F(QuadRenderersDX, AnSRGBTextureIsSampledDecodedAndItsLinearViewAsStored) {
  ASSERT_TRUE(Start(1, 1, RGBA16_FLOAT)) << engine_->textured.GetError();
  // 128 decodes to 0.2158, 64 to 0.0513.
  const std::vector<uint8_t> stored{128, 64, 255, 128};
  const Rgba decoded{0.21586f, 0.05127f, 1.0f, 128 / 255.0f}, as_stored{128 / 255.0f, 64 / 255.0f, 1.0f, 128 / 255.0f};
  const struct {
    const char* name;
    PixelFormatId format;
    int32_t flags;
    bool linear_view;
    Rgba expected;
  } cases[] = {
      {"RGBA8 made for sRGB", RGBA8_UNORM, kTextureSampleSRGB, false, decoded},
      {"its linear view", RGBA8_UNORM, kTextureSampleSRGB, true, as_stored},
      {"RGBA8 without the flag", RGBA8_UNORM, 0, false, as_stored},
      {"BGRA8 made for sRGB", BGRA8_UNORM, kTextureSampleSRGB, false, {1.0f, 0.05127f, 0.21586f, 128 / 255.0f}},
      {"an sRGB format", RGBA8_UNORM_SRGB, 0, false, decoded},
  };
  for (const auto& c : cases) {
    ObjectRef<IOpenGLTexture2D> texture = MakeTexture(1, 1, stored, c.format, c.flags);
    ASSERT_TRUE(texture) << c.name;
    if (c.linear_view) texture->DisableSRGBDecode();
    engine_->DrawTexturedQuad(0.0f, 0.0f, 1.0f, 1.0f, DeviceTextureRef(texture), TexCoordTransform(),
                              Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 1u) << c.name;
    EXPECT_RGBA_NEAR(texels[0], c.expected, 0.002f, c.name);
  }
}

// One texel per pixel: pixel (x, y) shows texel (x, y), or texel (x, 1 - y) when flipped; two triangles of
// one array stay two triangles.
TEST_F(QuadRenderersDX, TexturedQuadFlipsVAndKeepsTrianglesOfOneArrayApart) {
  ASSERT_TRUE(Start(8, 8)) << engine_->textured.GetError();
  const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1}, none{0, 0, 0, 0};
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(2, 2, Bytes({red, green, blue, white}));
  ASSERT_TRUE(texture);
  const Color opaque(1.0f, 1.0f, 1.0f, 1.0f);
  engine_->DrawTexturedQuad(0.0f, 0.0f, 2.0f, 2.0f, DeviceTextureRef(texture), TexCoordTransform(), opaque);
  TexCoordTransform flipped;
  flipped.FlipV();
  engine_->DrawTexturedQuad(4.0f, 0.0f, 2.0f, 2.0f, DeviceTextureRef(texture), flipped, opaque);
  auto vertex = [](float x, float y) { return TexturedVertex{x, y, 0, 1, 0.25f, 0.25f, 0, 0, 1, 1, 1, 1}; };
  const TexturedVertex triangles[6] = {vertex(0, 4), vertex(2, 4), vertex(0, 6),
                                       vertex(8, 6), vertex(8, 8), vertex(6, 8)};
  engine_->DrawTexturedTriangles(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(triangles), sizeof(triangles)), 2,
      DeviceTextureRef(texture));
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u);
  const struct {
    int32_t x, y;
    Rgba expected;
  } probes[] = {{0, 0, red},  {1, 0, green}, {0, 1, blue}, {1, 1, white},  // as stored
                {4, 0, blue}, {5, 0, white}, {4, 1, red},  {5, 1, green},  // flipped
                {0, 4, red},  {7, 7, red},                                 // the two triangles
                {4, 5, none}, {3, 6, none},  {5, 5, none}};                // between them
  for (const auto& p : probes) EXPECT_RGBA_NEAR(At(texels, p.x, p.y), p.expected, kByte, p.x << "," << p.y);
}

// Black and white texels drawn over four pixels: the record's wrap and filter decide what each pixel shows.
TEST_F(QuadRenderersDX, TheTransformsWrapAndFilterAreHonoured) {
  ASSERT_TRUE(Start(4, 1)) << engine_->textured.GetError();
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(2, 1, Bytes({{0, 0, 0, 1}, {1, 1, 1, 1}}));
  ASSERT_TRUE(texture);
  const struct {
    const char* name;
    WrapMode wrap;
    TextureFilter filter;
    float scale;
    float grey[4];
  } cases[] = {
      {"repeat, nearest, twice over", WRAP_REPEAT, FILTER_NEAREST, 2.0f, {0, 1, 0, 1}},
      {"clamp, nearest, twice over", WRAP_CLAMP_TO_EDGE, FILTER_NEAREST, 2.0f, {0, 1, 1, 1}},
      {"clamp, linear", WRAP_CLAMP_TO_EDGE, FILTER_LINEAR, 1.0f, {0, 0.25f, 0.75f, 1}},
      {"repeat, linear", WRAP_REPEAT, FILTER_LINEAR, 1.0f, {0.25f, 0.25f, 0.75f, 0.75f}},
  };
  for (const auto& c : cases) {
    TexCoordTransform transform;
    transform.SetScale(c.scale, 1.0f);
    transform.SetWrap(c.wrap, c.wrap, c.wrap);
    transform.SetFiltering(c.filter, c.filter);
    engine_->DrawTexturedQuad(0.0f, 0.0f, 4.0f, 1.0f, DeviceTextureRef(texture), transform,
                              Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 4u) << c.name;
    for (int32_t x = 0; x < 4; ++x) {
      const float g = c.grey[x];
      EXPECT_RGBA_NEAR(texels[x], (Rgba{g, g, g, 1}), 2.0f * kByte, c.name << " pixel " << x);
    }
  }
}

TEST_F(QuadRenderersDX, IntegerTexturesAreNotDrawnAndSayWhy) {
  ASSERT_TRUE(Start(4, 4)) << engine_->textured.GetError();
  ObjectRef<IOpenGLTexture2D> texture = MakeTexture(1, 1, std::vector<uint8_t>{9, 9, 9, 9}, RGBA8_UINT);
  ASSERT_TRUE(texture);
  test::LogRecorder log;
  engine_->DrawTexturedQuad(0.0f, 0.0f, 4.0f, 4.0f, DeviceTextureRef(texture), TexCoordTransform(),
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
  engine_->blur_horizontal.Render(0, 0, 4, 4, DeviceTextureRef(texture), TexCoordTransform(), 1.0f);
  EXPECT_EQ(log.lines().size(), 2u);
  for (const Rgba& texel : Read()) EXPECT_RGBA_NEAR(texel, (Rgba{0, 0, 0, 0}), 0.0f, "integer texture");
}

// The engine's clipping rectangles that do not meet leave an empty scissor: nothing is drawn, though an
// empty scissor set on the render states alone stands for the viewport.
TEST_F(QuadRenderersDX, AnEngineThatClipsEverythingDrawsNothing) {
  ASSERT_TRUE(Start(8, 8)) << engine_->colour.GetError();
  const Color green(0.0f, 1.0f, 0.0f, 1.0f);
  engine_->PushClippingRectangle(GpuRect{20, 20, 4, 4});
  engine_->DrawColorQuad(0, 0, 8, 8, green);
  for (const Rgba& texel : Read()) EXPECT_RGBA_NEAR(texel, (Rgba{0, 0, 0, 0}), 0.0f, "clipped away");
  engine_->PopClippingRectangle();
  engine_->DrawColorQuad(0, 0, 8, 8, green);
  for (const Rgba& texel : Read()) EXPECT_RGBA_NEAR(texel, (Rgba{0, 1, 0, 1}), 0.0f, "clipping popped");
}

// A uniform rectangle and one of four corner colours; the corners' pixels lie an eighth of the way in.
TEST_F(QuadRenderersDX, ColourQuadsFillAndInterpolateTheirCorners) {
  ASSERT_TRUE(Start(8, 8)) << engine_->colour.GetError();
  engine_->DrawColorQuad(0, 0, 8, 2, Color(0.2f, 0.4f, 0.6f, 1.0f));
  const Color c0(1, 0, 0, 1), c1(0, 1, 0, 1), c2(0, 0, 1, 1), c3(1, 1, 1, 1);
  engine_->DrawQuadCornerColors(0, 2, 8, 6, c0, c1, c2, c3);
  const std::vector<Rgba> texels = Read();
  ASSERT_EQ(texels.size(), 64u);
  for (int32_t x = 0; x < 8; ++x) {
    for (int32_t y = 0; y < 2; ++y) EXPECT_RGBA_NEAR(At(texels, x, y), (Rgba{0.2f, 0.4f, 0.6f, 1}), kByte, x << "," << y);
  }
  const struct {
    int32_t x, y;
    Color corner;
  } corners[] = {{0, 2, c0}, {0, 7, c1}, {7, 7, c2}, {7, 2, c3}};
  for (const auto& p : corners) {
    EXPECT_RGBA_NEAR(At(texels, p.x, p.y), (Rgba{p.corner.red, p.corner.green, p.corner.blue, 1}), 0.2f,
                     "corner " << p.x << "," << p.y);
  }
  // Along the top edge the red of c0 stays, the green of c3 grows.
  for (int32_t x = 1; x < 8; ++x) EXPECT_GT(At(texels, x, 2).g, At(texels, x - 1, 2).g) << x;
}

// Lines light the pixels OpenGL lights, also along pixel edges; with or without premultiplying, a line is
// drawn in its colours as they are.
TEST_F(QuadRenderersDX, LinesLightThePixelsOfTheSharedTableAndBothVariantsAgree) {
  ASSERT_TRUE(Start(8, 8)) << engine_->colour.GetError();
  for (const test::LinePixelCase& c : test::kLinePixelCases) {
    device_d3d_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    engine_->DrawLine(c.x0, c.y0, c.x1, c.y1, Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), 64u);
    EXPECT_EQ(test::LitRows([&](int32_t x, int32_t y) { return At(texels, x, y).r > 0.5f; }), test::ExpectedRows(c))
        << c.what;
  }
  const Color start(0.8f, 0.4f, 0.2f, 0.5f), end(0.8f, 0.4f, 0.2f, 0.5f);
  std::vector<Rgba> drawn[2];
  for (int premultiplied = 0; premultiplied < 2; ++premultiplied) {
    device_d3d_->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    if (premultiplied) {
      engine_->DrawLineTwoColorsPremultiplied(0.0f, 3.5f, 8.0f, 3.5f, start, end);
    } else {
      engine_->DrawLineTwoColors(0.0f, 3.5f, 8.0f, 3.5f, start, end);
    }
    drawn[premultiplied] = Read();
  }
  ASSERT_EQ(drawn[0].size(), 64u);
  ASSERT_EQ(drawn[1].size(), 64u);
  // A colour not premultiplied by either: the line's own colour, not (0.4, 0.2, 0.1).
  for (int32_t x = 0; x < 8; ++x) EXPECT_RGBA_NEAR(At(drawn[0], x, 3), (Rgba{0.8f, 0.4f, 0.2f, 0.5f}), kByte, x);
  for (size_t i = 0; i < 64; ++i) EXPECT_RGBA_NEAR(drawn[1][i], drawn[0][i], 0.0f, "pixel " << i);
}

// A single white texel among transparent black ones, blurred along each axis into a half-float target,
// reproduces the kernel around it; every output pixel is opaque. The free list is left holding only single
// descriptors first: the blur's two views still take neighbouring ones.
TEST_F(QuadRenderersDX, ABlurOfADeltaIsTheKernelAndItsViewsAreNeighbours) {
  ASSERT_TRUE(Start(15, 1, RGBA16_FLOAT)) << engine_->blur_horizontal.GetError();
  std::vector<ObjectRef<IOpenGLTexture2D>> holes;
  for (int i = 0; i < 6; ++i) holes.push_back(device_d3d_->CreateTexture2D(1, 1, 1, RGBA8_UNORM, 0, "hole", 0));
  for (int i = 0; i < 6; i += 2) holes[i].Release();
  const int32_t single = holes[1]->GetSRVIndex() - 1;
  ShaderQuadGaussianBlurVerticalDX vertical_blur(engine_.get());
  ShaderQuadGaussianBlurHorizontalDX horizontal_blur(engine_.get());
  ASSERT_TRUE(vertical_blur.IsReady() && horizontal_blur.IsReady()) << vertical_blur.GetError();
  for (const ShaderQuadGaussianBlurDX* pass : {static_cast<ShaderQuadGaussianBlurDX*>(&vertical_blur),
                                               static_cast<ShaderQuadGaussianBlurDX*>(&horizontal_blur)}) {
    EXPECT_GE(pass->GetViewIndex(), 0);
    EXPECT_NE(pass->GetViewIndex(), single);
    EXPECT_NE(pass->GetViewIndex() + 1, holes[1]->GetSRVIndex());
  }
  using Delta = test::BlurredDelta;
  constexpr int32_t kLength = Delta::kLength;
  const std::vector<uint8_t> delta = Delta::Texels();
  const std::vector<float> kernel = GraphicsEngine::ComputeGaussianWeights(Delta::kSigma, 7);
  for (bool vertical : {false, true}) {
    const int32_t width = vertical ? 1 : kLength, height = vertical ? kLength : 1;
    ASSERT_TRUE(Retarget(width, height, RGBA16_FLOAT));
    ObjectRef<IOpenGLTexture2D> texture = MakeTexture(width, height, delta);
    ASSERT_TRUE(texture);
    ShaderQuadGaussianBlurDX& pass = vertical ? static_cast<ShaderQuadGaussianBlurDX&>(vertical_blur) : horizontal_blur;
    pass.Render(0, 0, width, height, DeviceTextureRef(texture), TexCoordTransform(), Delta::kSigma);
    EXPECT_EQ(pass.GetGaussianConstants().num_samples, 7u);
    const std::vector<Rgba> texels = Read();
    ASSERT_EQ(texels.size(), static_cast<size_t>(kLength));
    for (int32_t i = 0; i < kLength; ++i) {
      const test::QuadTexel e = Delta::Expected(kernel, i);
      EXPECT_RGBA_NEAR(texels[i], (Rgba{e.r, e.g, e.b, e.a}), 0.002f, (vertical ? "vertical " : "horizontal ") << i);
    }
  }
}

// Column c of the function holds (c + 1) / 8 in red: below the curve the red of the "below" colour, above
// it the "above" colour. The rectangle lands at the integer part of its position plus the offset.
TEST_F(QuadRenderersDX, AFunctionGraphFillsUnderTheCurveAtItsRectangle) {
  ASSERT_TRUE(Start(24, 32));
  using Scene = test::FunctionGraphScene;
  const std::vector<uint8_t> row = Scene::Row();
  ObjectRef<IOpenGLTexture2D> function = MakeTexture(8, 1, row);
  ASSERT_TRUE(function);
  FunctionGraph2DRendererDX graph(engine_.get());
  ASSERT_TRUE(graph.IsReady()) << graph.GetError();
  graph.SetFunctionTexture(DeviceTextureRef(function));
  graph.SetRectOffset(Scene::kOffset, Scene::kOffset);
  const Color below(1.0f, 1.0f, 1.0f, 1.0f), above(0.0f, 0.0f, 0.5f, 1.0f);
  graph.Render(Scene::kX, Scene::kY, 0, Scene::kSize, Scene::kSize, Scene::kTargetWidth, Scene::kTargetHeight, below,
               above);
  EXPECT_EQ(graph.GetPixelConstants().rect_position[0], 10.0f);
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

TEST_F(QuadRenderersDX, WithoutItsCompiledFilesTheFunctionGraphIsNotReadyAndNamesTheFile) {
  Headless();
  const std::string root = GetCompiledShaderRoot();
  test::ScratchDir empty;
  SetCompiledShaderRoot(empty.Path(""));
  test::LogRecorder log;
  FunctionGraph2DRendererDX graph(nullptr);
  SetCompiledShaderRoot(root);
  EXPECT_FALSE(graph.IsReady());
  EXPECT_NE(graph.GetError().find("QelGraphics/QuadShaders/dxil/hlsl_quad_function_graph_2d@VSMain.bin"),
            std::string::npos)
      << graph.GetError();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find(graph.GetError()), std::string::npos);
  // Drawing with it does nothing and says nothing more.
  graph.Render(0, 0, 0, 8, 8, 8, 8, Color(1, 1, 1, 1), Color(0, 0, 0, 1));
}

}  // namespace quad_renderers_dx_test
}  // namespace qel
