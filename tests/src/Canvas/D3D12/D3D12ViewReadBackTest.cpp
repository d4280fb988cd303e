// The view export's read-back on Direct3D 12: a target of each format the views are drawn in comes back as
// the 8-bit rows the writer takes, top row first, clamped to 0..1 with NaN as 0 - the bytes the other
// interfaces give for the same texels - band by band for a large one, and the target is left in its state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/CanvasExport.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/D3D12/D3D12DeviceFixture.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class ReadBackEngineDX : public qel::GraphicsEngine {
 public:
  explicit ReadBackEngineDX(qel::GpuDeviceD3D* device) : qel::GraphicsEngine(nullptr, device, 0) {}
};

// The value of channel c of texel (x, y): a ramp over -0.25 .. 1.25 with a NaN and an infinity now and then.
float ViewValue(int32_t x, int32_t y, int c) {
  const int32_t k = (x * 3 + y * 5 + c) % 97;
  if (k == 0) return std::numeric_limits<float>::quiet_NaN();
  if (k == 1) return std::numeric_limits<float>::infinity();
  return -0.25f + 1.5f * static_cast<float>((x * 7 + y * 13 + c * 29) % 256) / 255.0f;
}

uint8_t ExpectedByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lrint(value * 255.0f));
}

class D3D12ViewReadBack : public qel::test::D3D12DeviceTest {
 protected:
  void TearDown() override {
    engine_.reset();
    qel::test::D3D12DeviceTest::TearDown();
  }
  // A width x height target of the format holding ViewValue (as the format stores it), and the rows the
  // export must read from it.
  qel::ObjectRef<qel::IOpenGLTexture2D> Target(int32_t width, int32_t height, qel::PixelFormatId format,
                                               std::vector<uint8_t>* expected) {
    qel::GpuDeviceD3D* device = Headless();
    if (!engine_) engine_ = std::make_unique<ReadBackEngineDX>(device);
    qel::ObjectRef<qel::IOpenGLTexture2D> texture =
        device->CreateTexture2D(width, height, 1, format, qel::kTextureRenderTarget, "test", 0);
    qel::LockedRect locked;
    if (!texture || texture->LockRect(0, &locked, nullptr) != qel::kLockOk) return nullptr;
    expected->clear();
    for (int32_t y = 0; y < height; ++y) {
      auto* row = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
      for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) {
          const float v = ViewValue(x, y, c);
          if (format == qel::RGBA16_FLOAT) {
            const uint16_t half = qel::FloatToHalf(v);
            std::memcpy(row + (x * 4 + c) * 2, &half, 2);
            expected->push_back(ExpectedByte(qel::HalfToFloat(half)));
          } else if (format == qel::RGBA32_FLOAT) {
            std::memcpy(row + (x * 4 + c) * 4, &v, 4);
            expected->push_back(ExpectedByte(v));
          } else {
            row[x * 4 + c] = ExpectedByte(v);
            expected->push_back(ExpectedByte(v));
          }
        }
      }
    }
    if (texture->UnlockRect(0) != qel::kLockOk) return nullptr;
    texture->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    return texture;
  }

  std::unique_ptr<ReadBackEngineDX> engine_;
};

TEST_F(D3D12ViewReadBack, EveryViewFormatComesBackAsTheWritersRows) {
  const struct {
    const char* name;
    qel::PixelFormatId format;
    int32_t width, height;      // the target
    int32_t read_w, read_h;     // the picture in its corner
  } cases[] = {
      {"RGBA16F", qel::RGBA16_FLOAT, 37, 21, 37, 21},
      {"RGBA32F", qel::RGBA32_FLOAT, 19, 9, 19, 9},
      {"RGBA8", qel::RGBA8_UNORM, 61, 5, 61, 5},
      {"a corner of a larger target", qel::RGBA16_FLOAT, 40, 30, 13, 7},
      {"one texel", qel::RGBA32_FLOAT, 1, 1, 1, 1},
      // 16 KiB rows: the 8 MiB band holds 512 of them, so the picture takes three bands.
      {"three bands", qel::RGBA32_FLOAT, 1024, 1100, 1024, 1100},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> texels;
    qel::ObjectRef<qel::IOpenGLTexture2D> target = Target(c.width, c.height, c.format, &texels);
    ASSERT_TRUE(target) << c.name;
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < c.read_h; ++y) {
      const auto* row = texels.data() + static_cast<size_t>(y) * c.width * 4;
      expected.insert(expected.end(), row, row + static_cast<size_t>(c.read_w) * 4);
    }
    std::vector<uint8_t> rows;
    std::string reason;
    ASSERT_TRUE(ReadViewPicture(*engine_, *target, c.read_w, c.read_h, &rows, &reason)) << c.name << ": " << reason;
    EXPECT_TRUE(rows == expected) << c.name;
    EXPECT_EQ(target->GetResourceState(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE) << c.name;
  }
}

TEST_F(D3D12ViewReadBack, WhatCannotBeReadIsRefusedWithAReason) {
  std::vector<uint8_t> texels;
  qel::ObjectRef<qel::IOpenGLTexture2D> target = Target(8, 8, qel::RGBA8_UNORM, &texels);
  ASSERT_TRUE(target);
  qel::ObjectRef<qel::IOpenGLTexture2D> single =
      Headless()->CreateTexture2D(8, 8, 1, qel::R8_UNORM, qel::kTextureRenderTarget, "test", 0);
  ASSERT_TRUE(single);
  const struct {
    const char* name;
    qel::IOpenGLBaseTexture* target;
    int32_t w, h;
    const char* reason;
  } cases[] = {
      {"wider than the target", target.Get(), 9, 8, "the view target does not hold the picture"},
      {"empty", target.Get(), 0, 8, "the view target does not hold the picture"},
      {"one channel", single.Get(), 8, 8, "the view target's format cannot be read back"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rows;
    std::string reason;
    EXPECT_FALSE(ReadViewPicture(*engine_, *c.target, c.w, c.h, &rows, &reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace dravolith
