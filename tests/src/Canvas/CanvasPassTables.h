#pragma once
// The canvas passes' cases against their CPU references, for every interface that has the passes: each
// interface's test gives a rig (its device's textures, target, read-back and matrix order) and its pass
// objects, and runs the same tables through them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/CanvasPassInterfaces.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace dravolith::test {

struct CanvasTexel {
  float r, g, b, a;
};

// What the tables need of an interface: a cleared target of the size the test started, textures filled
// through the device's own upload, and the image pass's matrix in the order that interface reads it.
class CanvasPassRig {
 public:
  virtual ~CanvasPassRig() = default;
  virtual qel::GraphicsEngine& Engine() = 0;
  virtual void Clear() = 0;
  // The target's texels, rows from the top.
  virtual std::vector<CanvasTexel> Read() = 0;
  virtual qel::ObjectRef<qel::IOpenGLTexture2D> MakeTexture(int32_t width, int32_t height, int32_t levels,
                                                            qel::PixelFormatId format) = 0;
  // After the texels were written: the texture made ready for the passes to read.
  virtual void Ready(qel::IOpenGLTexture2D&) {}
  // The engine's projection as the image pass of this interface takes it.
  virtual void WriteImageMatrix(FirstPass& pass) = 0;
  // After an image-pass draw of the block: what the interface checks of how it drew it.
  virtual void CheckImageDraw(FirstPass&, const PixelConstants&, const std::string&) {}

  // A width x height texture of the format from rows of bytes_per_texel x width bytes.
  qel::ObjectRef<qel::IOpenGLTexture2D> Fill(int32_t width, int32_t height, qel::PixelFormatId format,
                                             const void* rows, size_t bytes_per_texel) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texture = MakeTexture(width, height, 1, format);
    qel::LockedRect locked;
    if (!texture || texture->LockRect(0, &locked, nullptr) != qel::kLockOk) return nullptr;
    const size_t row = static_cast<size_t>(width) * bytes_per_texel;
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, static_cast<const uint8_t*>(rows) + y * row, row);
    }
    texture->UnlockRect(0);
    Ready(*texture);
    return texture;
  }
  qel::ObjectRef<qel::IOpenGLTexture2D> Texels(int32_t width, int32_t height, const std::vector<CanvasTexel>& texels) {
    return Fill(width, height, qel::RGBA32_FLOAT, texels.data(), sizeof(CanvasTexel));
  }
};

inline float SrgbEncodeReference(float c) {
  return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// What the image pass should write for each pixel of its target, from the same block: the channels picked
// by their weights plus the offset, the split view right of its line, the mask's discards (left cleared),
// the checkerboard at the unflipped coordinate under alpha, and the sRGB encoding.
struct FirstPassInputs {
  const PixelConstants* pixel;
  const std::vector<CanvasTexel>* image;
  const std::vector<CanvasTexel>* split;
  const std::vector<CanvasTexel>* checker;  // 2 x 2, repeated
  const std::vector<std::array<uint8_t, 4>>* mask;
};
inline CanvasTexel FirstPassReference(const FirstPassInputs& in, int32_t x, int32_t y, int32_t width, int32_t height) {
  const PixelConstants& p = *in.pixel;
  const int32_t image_y = p.flip_upside_down ? height - 1 - y : y;
  const size_t at = static_cast<size_t>(image_y * width + x);
  if (p.use_mask_texture == 1) {
    const std::array<uint8_t, 4>& m = (*in.mask)[at];
    if (m[0] != 255 || m[1] != 255 || m[2] != 255) return {0.0f, 0.0f, 0.0f, 0.0f};
  }
  const bool split_side = p.split_view != 0 && (static_cast<float>(x) + 0.5f - p.rect_position[0]) /
                                                       p.rect_dimension[0] > p.split_view_distance;
  const CanvasTexel c = split_side ? (*in.split)[at] : (*in.image)[at];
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
    const CanvasTexel& b = (*in.checker)[static_cast<size_t>(wrap(t) * 2 + wrap(s))];
    const float background[3] = {b.r, b.g, b.b};
    for (int k = 0; k < 3; ++k) mixed[k] = mixed[3] * mixed[k] + (1.0f - mixed[3]) * background[k];
  }
  if (p.output_srgb == 1) {
    for (int k = 0; k < 3; ++k) mixed[k] = SrgbEncodeReference(mixed[k]);
  }
  return {mixed[0], mixed[1], mixed[2], mixed[3]};
}


// The image pass over a 4 x 2 target from a 4 x 2 image, case by case through the same pass, against the
// CPU reference of the same block. With every_combination, also each of the 64 combinations of split,
// mask, background, sRGB encoding, flip and a channel matrix: an interface that builds trimmed programs
// per combination must give each the same picture.
// The rig's target is kWidth x kHeight.
inline constexpr int32_t kImagePassWidth = 4, kImagePassHeight = 2;
inline void ExpectTheImagePassMatchesItsCPUReference(CanvasPassRig& rig, FirstPass& pass,
                                                     bool every_combination = false) {
  constexpr int32_t kWidth = kImagePassWidth, kHeight = kImagePassHeight;
  std::vector<CanvasTexel> image, split(kWidth * kHeight, CanvasTexel{0.9f, 0.8f, 0.7f, 1.0f});
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      image.push_back({0.1f + 0.2f * static_cast<float>(x), 0.05f + 0.4f * static_cast<float>(y), 0.3f,
                       0.25f + 0.5f * static_cast<float>(y)});
    }
  }
  const std::vector<CanvasTexel> checker = {
      {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f}};
  // Kept: all three colour bytes 255, whatever the alpha. Discarded: any colour byte below.
  const std::array<uint8_t, 4> keep_clear{255, 255, 255, 0}, drop_one{255, 254, 255, 255}, keep{255, 255, 255, 255},
      drop_all{0, 0, 0, 0};
  const std::vector<std::array<uint8_t, 4>> mask = {keep_clear, drop_one, keep, drop_all,
                                                    drop_all,   keep,     drop_one, keep_clear};
  std::vector<CanvasTexel> dark;
  for (float v : {0.001f, 0.003f, 0.02f, 0.5f, 0.0f, 0.25f, 0.9f, 1.0f}) dark.push_back({v, v, v, 1.0f});
  qel::ObjectRef<qel::IOpenGLTexture2D> image_texture = rig.Texels(kWidth, kHeight, image);
  qel::ObjectRef<qel::IOpenGLTexture2D> split_texture = rig.Texels(kWidth, kHeight, split);
  qel::ObjectRef<qel::IOpenGLTexture2D> checker_texture = rig.Texels(2, 2, checker);
  qel::ObjectRef<qel::IOpenGLTexture2D> dark_texture = rig.Texels(kWidth, kHeight, dark);
  qel::ObjectRef<qel::IOpenGLTexture2D> mask_texture = rig.Fill(kWidth, kHeight, qel::RGBA8_UINT, mask.data(), 4);
  ASSERT_TRUE(image_texture && split_texture && checker_texture && dark_texture && mask_texture);
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(kWidth, kHeight, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  ASSERT_TRUE(quad);

  const auto matrix = [](PixelConstants& p) {
    const float rows[4][4] = {{0, 0, 1, 0}, {0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    std::memcpy(p.chan_r, rows[0], sizeof(rows[0]));
    std::memcpy(p.chan_g, rows[1], sizeof(rows[1]));
    std::memcpy(p.chan_b, rows[2], sizeof(rows[2]));
    std::memcpy(p.chan_a, rows[3], sizeof(rows[3]));
    p.chan_offset[0] = 0.1f;
    p.chan_offset[1] = -0.05f;
  };
  // The second column's centre lies on the line itself and shows the image.
  const auto split_at_line = [](PixelConstants& p) {
    p.split_view = 1;
    p.split_view_distance = 0.375f;
  };
  const auto background = [](PixelConstants& p) {
    p.show_background = 1;
    p.bkg_texture_scale[0] = 2.0f;
    p.bkg_texture_scale[1] = 1.0f;
  };
  struct Case {
    std::string name;
    std::function<void(PixelConstants&)> change;
    bool dark;  // the encoding's source
  };
  std::vector<Case> cases = {
      {"identity channels", nullptr, false},
      {"a channel matrix and offset", matrix, false},
      {"a split at x == distance", split_at_line, false},
      {"the mask keeps white texels of any alpha", [](PixelConstants& p) { p.use_mask_texture = 1; }, false},
      {"the checkerboard under alpha, read unflipped while the image flips", [&](PixelConstants& p) {
         background(p);
         p.flip_upside_down = 1;
       }, false},
      {"sRGB encoding on both sides of 0.0031308", [](PixelConstants& p) { p.output_srgb = 1; }, true},
  };
  for (int steps = 0; every_combination && steps < 64; ++steps) {
    const char* names[6] = {"split", "mask", "background", "sRGB", "flip", "matrix"};
    std::string name = "combination";
    for (int bit = 0; bit < 6; ++bit) name += (steps >> bit & 1) ? std::string(" ") + names[bit] : "";
    cases.push_back({name, [=](PixelConstants& p) {
                       if (steps & 1) split_at_line(p);
                       if (steps & 2) p.use_mask_texture = 1;
                       if (steps & 4) background(p);
                       if (steps & 8) p.output_srgb = 1;
                       if (steps & 16) p.flip_upside_down = 1;
                       if (steps & 32) matrix(p);
                     }, (steps & 8) != 0});
  }
  for (const Case& c : cases) {
    PixelConstants pixel{};
    pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
    pixel.rect_dimension[0] = static_cast<float>(kWidth);
    pixel.rect_dimension[1] = static_cast<float>(kHeight);
    if (c.change) c.change(pixel);
    rig.WriteImageMatrix(pass);
    std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
    pass.kind = kProgram2D;
    pass.first_vertex = 0;
    pass.vertex_count = -1;
    pass.SetTextures(split_texture, checker_texture, mask_texture);
    rig.Clear();
    ASSERT_TRUE(pass.Render(*quad, c.dark ? dark_texture : image_texture)) << c.name;
    rig.CheckImageDraw(pass, pixel, c.name);
    const std::vector<CanvasTexel> out = rig.Read();
    ASSERT_EQ(out.size(), static_cast<size_t>(kWidth * kHeight)) << c.name;
    const FirstPassInputs inputs{&pixel, c.dark ? &dark : &image, &split, &checker, &mask};
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const CanvasTexel want = FirstPassReference(inputs, x, y, kWidth, kHeight);
        const CanvasTexel& got = out[static_cast<size_t>(y * kWidth + x)];
        const float w[4] = {want.r, want.g, want.b, want.a}, g[4] = {got.r, got.g, got.b, got.a};
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(g[k], w[k], 2e-3f) << c.name << ", pixel " << x << ", " << y << ", channel " << k;
        }
      }
    }
  }
}

// The image pass reads the block's level: level 0 red, level 1 blue, drawn in turn through the same pass on
// a 2 x 2 target. A fractional level blends the two nearest levels, or, where the interface selects levels
// point-wise, takes the nearest one.
inline void ExpectTheImagePassReadsTheBlocksLevel(CanvasPassRig& rig, FirstPass& pass, bool point_levels) {
  qel::ObjectRef<qel::IOpenGLTexture2D> texture = rig.MakeTexture(2, 2, 2, qel::RGBA32_FLOAT);
  ASSERT_TRUE(texture);
  const CanvasTexel levels[2] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  for (int32_t level = 0; level < 2; ++level) {
    qel::LockedRect locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr), qel::kLockOk);
    const int32_t side = 2 >> level;
    for (int32_t y = 0; y < side; ++y) {
      for (int32_t x = 0; x < side; ++x) {
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * sizeof(CanvasTexel), &levels[level],
                    sizeof(CanvasTexel));
      }
    }
    texture->UnlockRect(level);
  }
  rig.Ready(*texture);
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(2, 2, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  ASSERT_TRUE(quad);
  const struct {
    float level;
    CanvasTexel blended, point;
  } cases[] = {{0.0f, levels[0], levels[0]},
               {1.0f, levels[1], levels[1]},
               {0.25f, {0.75f, 0.0f, 0.25f, 1.0f}, levels[0]},
               {0.75f, {0.25f, 0.0f, 0.75f, 1.0f}, levels[1]},
               {0.0f, levels[0], levels[0]}};
  for (const auto& c : cases) {
    const CanvasTexel& want = point_levels ? c.point : c.blended;
    PixelConstants pixel{};
    pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
    pixel.rect_dimension[0] = pixel.rect_dimension[1] = 2.0f;
    pixel.lod_bias = c.level;
    rig.WriteImageMatrix(pass);
    std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
    pass.kind = kProgram2D;
    pass.SetTextures(nullptr, nullptr, nullptr);
    rig.Clear();
    ASSERT_TRUE(pass.Render(*quad, texture)) << "level " << c.level;
    for (const CanvasTexel& got : rig.Read()) {
      EXPECT_NEAR(got.r, want.r, 2e-3f) << "level " << c.level;
      EXPECT_NEAR(got.b, want.b, 2e-3f) << "level " << c.level;
    }
  }
}

// The SDR tone map clamps to [0, 1] (NaN to 0) with alpha 1, and encodes for the display when asked.
// On a 1 x 1 target.
inline void ExpectTheToneMapMatchesItsCPUReference(CanvasPassRig& rig, ToneMapSDRPass& pass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    bool encode;
    CanvasTexel in, out;
  } cases[] = {
      {"clamped, alpha 1", false, {2.5f, -0.5f, 0.25f, 0.1f}, {1.0f, 0.0f, 0.25f, 1.0f}},
      {"NaN becomes 0", false, {nan, 0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 1.0f}},
      {"encoded below and above 0.0031308", true, {0.001f, 0.02f, 0.5f, 0.3f},
       {SrgbEncodeReference(0.001f), SrgbEncodeReference(0.02f), SrgbEncodeReference(0.5f), 1.0f}},
      {"encoded after the clamp", true, {4.0f, -1.0f, 0.25f, 1.0f}, {1.0f, 0.0f, SrgbEncodeReference(0.25f), 1.0f}},
  };
  for (const auto& c : cases) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texel = rig.Texels(1, 1, {c.in});
    ASSERT_TRUE(texel) << c.name;
    pass.encode_srgb = c.encode;
    rig.Clear();
    pass.Render(0, 0, 1, 1, texel, qel::TexCoordTransform(), qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<CanvasTexel> out = rig.Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    const float want[4] = {c.out.r, c.out.g, c.out.b, c.out.a}, got[4] = {out[0].r, out[0].g, out[0].b, out[0].a};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2e-3f) << c.name << ", channel " << k;
  }
}

// Instance n sits at column n mod width, row n div width, moved by whole pixels of the zoom times the
// cell's texels, truncated. A one-pixel marker shows where each instance went.
// On a 16 x 16 target.
inline void ExpectTheGridPutsEachInstanceInItsCell(CanvasPassRig& rig, CanvasGridPass& pass) {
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
    rig.Clear();
    pass.constants = c.grid;
    pass.Render(marker, static_cast<int32_t>(sizeof(marker)), 1, c.instances, 0);
    const std::vector<CanvasTexel> out = rig.Read();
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

}  // namespace dravolith::test
