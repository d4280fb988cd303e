// The canvas's Vulkan passes one by one on a device without a window, drawn into a frame-buffer object and
// read back against what each should compute: the image pass's mixing, split, mask, checkerboard and
// encoding, the SDR tone map, the colour-grade transform per step, and where the texel grid puts its
// instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/ShaderMath.h"
#include "Canvas/Vulkan/CanvasPassesVk.h"
#include "ColorGradeCases.h"
#include "Documents/ViewSettings.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"

namespace dravolith {
namespace {

struct PassTexel {
  float r, g, b, a;
};

class VulkanCanvasPass : public qel::test::VulkanTest {
 protected:
  // A headless device, an engine on it, and a cleared width x height RGBA16F target with the engine's
  // pixel projection, blending off.
  bool Start(int32_t width, int32_t height) {
    device_vk_ = Headless();
    if (!device_vk_) return false;
    engine_ = std::make_unique<qel::GraphicsEngineVulkan>(nullptr, device_vk_);
    if (!engine_->IsReady()) return false;
    width_ = width;
    height_ = height;
    colour_ = device_vk_->CreateTexture2D(width, height, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "test", 0);
    frame_buffer_ = device_vk_->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(width, height, qel::RGBA16_FLOAT);
    if (frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return false;
    frame_buffer_->Activate(false);
    engine_->SetViewport(0, 0, width, height);
    engine_->SetScissor(0, 0, width, height);
    engine_->SetOrthographicProjection(width, height);
    device_vk_->GetRenderStatesVulkan()->SetBlendEnable(false, 0);
    Clear();
    return true;
  }
  void Clear() { device_vk_->Clear(qel::Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false); }

  // A width x height RGBA32F texture of the texels, rows from the top.
  qel::ObjectRef<qel::IOpenGLTexture2D> Texels(int32_t width, int32_t height, const std::vector<PassTexel>& texels) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texture =
        device_vk_->CreateTexture2D(width, height, 1, qel::RGBA32_FLOAT, 0, "test", 0);
    qel::LockedRect locked;
    if (!texture || texture->LockRect(0, &locked, nullptr) != qel::kLockOk) return nullptr;
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[static_cast<size_t>(y * width)],
                  static_cast<size_t>(width) * sizeof(PassTexel));
    }
    texture->UnlockRect(0);
    return texture;
  }
  qel::ObjectRef<qel::IOpenGLTexture2D> Texel(const PassTexel& texel) { return Texels(1, 1, {texel}); }

  // The target's texels, rows from the top.
  std::vector<PassTexel> Read() {
    device_vk_->WaitIdle();
    int32_t width = 0, height = 0, stride = 0;
    std::unique_ptr<uint8_t[]> data = colour_->GetSurfaceData(0, &width, &height, &stride, qel::RGBA16_FLOAT);
    std::vector<PassTexel> texels;
    if (!data) return texels;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        float v[4];
        for (int c = 0; c < 4; ++c) {
          uint16_t half = 0;
          std::memcpy(&half, data.get() + y * stride + x * 8 + c * 2, 2);
          v[c] = qel::HalfToFloat(half);
        }
        texels.push_back({v[0], v[1], v[2], v[3]});
      }
    }
    return texels;
  }

  void TearDown() override {
    if (device_vk_) device_vk_->WaitIdle();
    if (frame_buffer_) frame_buffer_->Deactivate();
    frame_buffer_.Release();
    colour_.Release();
    engine_.reset();
    qel::test::VulkanTest::TearDown();
  }

  qel::GpuDeviceVulkan* device_vk_ = nullptr;
  std::unique_ptr<qel::GraphicsEngineVulkan> engine_;
  qel::ObjectRef<qel::IOpenGLTexture2D> colour_;
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer_;
  int32_t width_ = 0, height_ = 0;
};

float SrgbEncodeReference(float c) { return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// What the image pass should write for each pixel of its target, from the same block: the channels picked
// by their weights plus the offset, the split view right of its line, the mask's discards (left cleared),
// the checkerboard at the unflipped coordinate under alpha, and the sRGB encoding.
struct FirstPassInputs {
  const PixelConstants* pixel;
  const std::vector<PassTexel>* image;
  const std::vector<PassTexel>* split;
  const std::vector<PassTexel>* checker;  // 2 x 2, repeated
  const std::vector<std::array<uint8_t, 4>>* mask;
};
PassTexel FirstPassReference(const FirstPassInputs& in, int32_t x, int32_t y, int32_t width, int32_t height) {
  const PixelConstants& p = *in.pixel;
  const int32_t image_y = p.flip_upside_down ? height - 1 - y : y;
  const size_t at = static_cast<size_t>(image_y * width + x);
  if (p.use_mask_texture == 1) {
    const std::array<uint8_t, 4>& m = (*in.mask)[at];
    if (m[0] != 255 || m[1] != 255 || m[2] != 255) return {0.0f, 0.0f, 0.0f, 0.0f};
  }
  const bool split_side = p.split_view != 0 && (static_cast<float>(x) + 0.5f - p.rect_position[0]) /
                                                       p.rect_dimension[0] > p.split_view_distance;
  const PassTexel c = split_side ? (*in.split)[at] : (*in.image)[at];
  const float colour[4] = {c.r, c.g, c.b, c.a};
  const float* rows[4] = {p.chan_r, p.chan_g, p.chan_b, p.chan_a};
  float mixed[4];
  for (int k = 0; k < 4; ++k) {
    mixed[k] = p.chan_offset[k];
    for (int j = 0; j < 4; ++j) {
      if (rows[k][j] != 0.0f) mixed[k] += colour[j] * rows[k][j];
    }
  }
  if (p.show_background) {
    // The checkerboard's texel under the pixel's centre, the block's scale repeating its 2 x 2 texels.
    const float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * p.bkg_texture_scale[0];
    const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * p.bkg_texture_scale[1];
    const auto wrap = [](float v) { return static_cast<int32_t>(std::floor(2.0f * (v - std::floor(v)))); };
    const PassTexel& b = (*in.checker)[static_cast<size_t>(wrap(t) * 2 + wrap(s))];
    const float background[3] = {b.r, b.g, b.b};
    for (int k = 0; k < 3; ++k) mixed[k] = mixed[3] * mixed[k] + (1.0f - mixed[3]) * background[k];
  }
  if (p.output_srgb == 1) {
    for (int k = 0; k < 3; ++k) mixed[k] = SrgbEncodeReference(mixed[k]);
  }
  return {mixed[0], mixed[1], mixed[2], mixed[3]};
}

// The image pass over a 4 x 2 target from a 4 x 2 image, case by case through the same pass, against the
// CPU reference of the same block.
TEST_F(VulkanCanvasPass, TheImagePassMatchesItsCPUReference) {
  constexpr int32_t kWidth = 4, kHeight = 2;
  ASSERT_TRUE(Start(kWidth, kHeight));
  FirstPassVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  std::vector<PassTexel> image, split(kWidth * kHeight, PassTexel{0.9f, 0.8f, 0.7f, 1.0f});
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      image.push_back({0.1f + 0.2f * static_cast<float>(x), 0.05f + 0.4f * static_cast<float>(y), 0.3f,
                       0.25f + 0.5f * static_cast<float>(y)});
    }
  }
  const std::vector<PassTexel> checker = {
      {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f}};
  // Kept: all three colour bytes 255, whatever the alpha. Discarded: any colour byte below.
  const std::array<uint8_t, 4> keep_clear{255, 255, 255, 0}, drop_one{255, 254, 255, 255}, keep{255, 255, 255, 255},
      drop_all{0, 0, 0, 0};
  const std::vector<std::array<uint8_t, 4>> mask = {keep_clear, drop_one, keep, drop_all,
                                                    drop_all,   keep,     drop_one, keep_clear};
  std::vector<PassTexel> dark;
  for (float v : {0.001f, 0.003f, 0.02f, 0.5f, 0.0f, 0.25f, 0.9f, 1.0f}) dark.push_back({v, v, v, 1.0f});
  qel::ObjectRef<qel::IOpenGLTexture2D> image_texture = Texels(kWidth, kHeight, image);
  qel::ObjectRef<qel::IOpenGLTexture2D> split_texture = Texels(kWidth, kHeight, split);
  qel::ObjectRef<qel::IOpenGLTexture2D> checker_texture = Texels(2, 2, checker);
  qel::ObjectRef<qel::IOpenGLTexture2D> dark_texture = Texels(kWidth, kHeight, dark);
  qel::ObjectRef<qel::IOpenGLTexture2D> mask_texture =
      device_vk_->CreateTexture2D(kWidth, kHeight, 1, qel::RGBA8_UINT, 0, "test", 0);
  ASSERT_TRUE(image_texture && split_texture && checker_texture && dark_texture && mask_texture);
  qel::LockedRect locked;
  ASSERT_EQ(mask_texture->LockRect(0, &locked, nullptr), qel::kLockOk);
  for (int32_t y = 0; y < kHeight; ++y) {
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, mask[static_cast<size_t>(y * kWidth)].data(),
                4 * kWidth);
  }
  mask_texture->UnlockRect(0);
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(kWidth, kHeight, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  ASSERT_TRUE(quad);

  const struct {
    const char* name;
    std::function<void(PixelConstants&)> change;
    bool dark;  // the encoding's source
  } cases[] = {
      {"identity channels", nullptr, false},
      {"a channel matrix and offset", [](PixelConstants& p) {
         const float rows[4][4] = {{0, 0, 1, 0}, {0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
         std::memcpy(p.chan_r, rows[0], sizeof(rows[0]));
         std::memcpy(p.chan_g, rows[1], sizeof(rows[1]));
         std::memcpy(p.chan_b, rows[2], sizeof(rows[2]));
         std::memcpy(p.chan_a, rows[3], sizeof(rows[3]));
         p.chan_offset[0] = 0.1f;
         p.chan_offset[1] = -0.05f;
       }, false},
      // The second column's centre lies on the line itself and shows the image.
      {"a split at x == distance", [](PixelConstants& p) {
         p.split_view = 1;
         p.split_view_distance = 0.375f;
       }, false},
      {"the mask keeps white texels of any alpha", [](PixelConstants& p) { p.use_mask_texture = 1; }, false},
      {"the checkerboard under alpha, read unflipped while the image flips", [](PixelConstants& p) {
         p.show_background = 1;
         p.flip_upside_down = 1;
         p.bkg_texture_scale[0] = 2.0f;
         p.bkg_texture_scale[1] = 1.0f;
       }, false},
      {"sRGB encoding on both sides of 0.0031308", [](PixelConstants& p) { p.output_srgb = 1; }, true},
  };
  for (const auto& c : cases) {
    PixelConstants pixel{};
    pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
    pixel.rect_dimension[0] = static_cast<float>(kWidth);
    pixel.rect_dimension[1] = static_cast<float>(kHeight);
    if (c.change) c.change(pixel);
    const qel::Matrix4 matrix = engine_->GetTransposedModelViewProjection();
    std::memcpy(pass.vertex_block, matrix.Data(), sizeof(pass.vertex_block));
    std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
    pass.kind = kProgram2D;
    pass.first_vertex = 0;
    pass.vertex_count = -1;
    pass.SetTextures(split_texture, checker_texture, mask_texture);
    Clear();
    ASSERT_TRUE(pass.Render(*quad, c.dark ? dark_texture : image_texture)) << c.name;
    const std::vector<PassTexel> out = Read();
    ASSERT_EQ(out.size(), static_cast<size_t>(kWidth * kHeight)) << c.name;
    const FirstPassInputs inputs{&pixel, c.dark ? &dark : &image, &split, &checker, &mask};
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const PassTexel want = FirstPassReference(inputs, x, y, kWidth, kHeight);
        const PassTexel& got = out[static_cast<size_t>(y * kWidth + x)];
        const float w[4] = {want.r, want.g, want.b, want.a}, g[4] = {got.r, got.g, got.b, got.a};
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(g[k], w[k], 2e-3f) << c.name << ", pixel " << x << ", " << y << ", channel " << k;
        }
      }
    }
  }
}

// The image pass reads the block's level, blending the two nearest levels for a fractional one: level 0
// red, level 1 blue, drawn in turn through the same pass.
TEST_F(VulkanCanvasPass, TheImagePassReadsTheBlocksLevel) {
  ASSERT_TRUE(Start(2, 2));
  FirstPassVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  qel::ObjectRef<qel::IOpenGLTexture2D> texture = device_vk_->CreateTexture2D(2, 2, 2, qel::RGBA32_FLOAT, 0, "test", 0);
  ASSERT_TRUE(texture);
  const PassTexel levels[2] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  for (int32_t level = 0; level < 2; ++level) {
    qel::LockedRect locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr), qel::kLockOk);
    const int32_t side = 2 >> level;
    for (int32_t y = 0; y < side; ++y) {
      for (int32_t x = 0; x < side; ++x) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * sizeof(PassTexel), &levels[level],
                    sizeof(PassTexel));
      }
    }
    texture->UnlockRect(level);
  }
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(2, 2, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  ASSERT_TRUE(quad);
  const struct {
    float level;
    PassTexel want;
  } cases[] = {{0.0f, levels[0]}, {1.0f, levels[1]}, {0.5f, {0.5f, 0.0f, 0.5f, 1.0f}}, {0.0f, levels[0]}};
  for (const auto& c : cases) {
    PixelConstants pixel{};
    pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
    pixel.rect_dimension[0] = pixel.rect_dimension[1] = 2.0f;
    pixel.lod_bias = c.level;
    const qel::Matrix4 matrix = engine_->GetTransposedModelViewProjection();
    std::memcpy(pass.vertex_block, matrix.Data(), sizeof(pass.vertex_block));
    std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
    pass.kind = kProgram2D;
    pass.SetTextures(nullptr, nullptr, nullptr);
    Clear();
    ASSERT_TRUE(pass.Render(*quad, texture)) << "level " << c.level;
    for (const PassTexel& got : Read()) {
      EXPECT_NEAR(got.r, c.want.r, 2e-3f) << "level " << c.level;
      EXPECT_NEAR(got.b, c.want.b, 2e-3f) << "level " << c.level;
    }
  }
}

// The SDR tone map clamps to [0, 1] (NaN to 0) with alpha 1, and encodes for the display when asked.
TEST_F(VulkanCanvasPass, TheToneMapMatchesItsCPUReference) {
  ASSERT_TRUE(Start(1, 1));
  TonemapSDRVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    bool encode;
    PassTexel in, out;
  } cases[] = {
      {"clamped, alpha 1", false, {2.5f, -0.5f, 0.25f, 0.1f}, {1.0f, 0.0f, 0.25f, 1.0f}},
      {"NaN becomes 0", false, {nan, 0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 1.0f}},
      {"encoded below and above 0.0031308", true, {0.001f, 0.02f, 0.5f, 0.3f},
       {SrgbEncodeReference(0.001f), SrgbEncodeReference(0.02f), SrgbEncodeReference(0.5f), 1.0f}},
      {"encoded after the clamp", true, {4.0f, -1.0f, 0.25f, 1.0f}, {1.0f, 0.0f, SrgbEncodeReference(0.25f), 1.0f}},
  };
  for (const auto& c : cases) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texel = Texel(c.in);
    ASSERT_TRUE(texel) << c.name;
    pass.encode_srgb = c.encode;
    Clear();
    pass.Render(0, 0, 1, 1, texel, qel::TexCoordTransform(), qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<PassTexel> out = Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    const float want[4] = {c.out.r, c.out.g, c.out.b, c.out.a}, got[4] = {out[0].r, out[0].g, out[0].b, out[0].a};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2e-3f) << c.name << ", channel " << k;
  }
}

// The shared colour-grade cases through one pass, one after the other.
TEST_F(VulkanCanvasPass, TheColourGradeTransformMatchesItsCPUReference) {
  ASSERT_TRUE(Start(1, 1));
  ColorGradeTransformInputVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  for (const test::ColorGradeCase& c : test::ColorGradeCases()) {
    const HDRTransformParams record = test::ColorGradeRecord(c);
    std::memcpy(pass.block, &record, ColorGradeTransformPass::kBlockBytes);
    std::copy(c.flag_bytes, c.flag_bytes + 3, pass.grading_flags);
    qel::ObjectRef<qel::IOpenGLTexture2D> texel = Texel({c.in[0], c.in[1], c.in[2], c.in[3]});
    ASSERT_TRUE(texel) << c.name;
    Clear();
    pass.Render(0, 0, 1, 1, texel, qel::TexCoordTransform(), qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<PassTexel> out = Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    const std::array<float, 4> expected = test::ColorGradeExpected(c);
    const float got[4] = {out[0].r, out[0].g, out[0].b, out[0].a};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 2e-3f) << c.name << ", channel " << k;
  }
}

// Instance n sits at column n mod width, row n div width, moved by whole pixels of the zoom times the
// cell's texels, truncated. A one-pixel marker shows where each instance went.
TEST_F(VulkanCanvasPass, TheGridPutsEachInstanceInItsCell) {
  ASSERT_TRUE(Start(16, 16));
  CanvasGridVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  // A vertical segment over the pixel (0, 0) alone, off the pixel's centre, so that an offset kept
  // fractional moves it into the next pixel.
  const float marker[2][8] = {{0.75f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                              {0.75f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
  using Pixel = std::pair<int32_t, int32_t>;
  const struct {
    const char* name;
    CanvasGridConstants grid;
    int32_t instances;
    std::set<Pixel> lit;
  } cases[] = {
      {"instance 7 of rows of 3 at column 1, row 2", {3, 3, 2, 1, 1, 2.0f}, 8,
       {{2, 1}, {4, 1}, {6, 1}, {2, 3}, {4, 3}, {6, 3}, {2, 5}, {4, 5}}},
      {"zoom 1.5 steps 0, 1, 3, 4, 6", {5, 1, 0, 0, 1, 1.5f}, 5, {{0, 0}, {1, 0}, {3, 0}, {4, 0}, {6, 0}}},
      {"cells of 4 texels at zoom 0.75", {3, 1, 1, 2, 4, 0.75f}, 3, {{1, 2}, {4, 2}, {7, 2}}},
      {"no instances", {3, 3, 0, 0, 1, 1.0f}, 0, {}},
  };
  for (const auto& c : cases) {
    Clear();
    pass.constants = c.grid;
    pass.Render(marker, static_cast<int32_t>(sizeof(marker)), 1, c.instances, 0);
    const std::vector<PassTexel> out = Read();
    ASSERT_EQ(out.size(), 256u) << c.name;
    std::set<Pixel> lit;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        if (out[y * 16 + x].a > 0.5f) lit.insert({x, y});
      }
    }
    EXPECT_EQ(lit, c.lit) << c.name;
  }
}

}  // namespace
}  // namespace dravolith
