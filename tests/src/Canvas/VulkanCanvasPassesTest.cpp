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
#include "CanvasPassTables.h"
#include "ColorGradeCases.h"
#include "Documents/ViewSettings.h"
// Before the Vulkan fixture's X11 macros: the folder's files are compiled together, and a later one
// reads the settings header.
#include "Settings/ConfigJson.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"

namespace dravolith {
namespace {

using test::CanvasTexel;

class VulkanCanvasPass : public qel::test::VulkanTest, public test::CanvasPassRig {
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
  void Clear() override { device_vk_->Clear(qel::Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false); }
  qel::GraphicsEngine& Engine() override { return *engine_; }
  qel::ObjectRef<qel::IOpenGLTexture2D> MakeTexture(int32_t width, int32_t height, int32_t levels,
                                                    qel::PixelFormatId format) override {
    return device_vk_->CreateTexture2D(width, height, levels, format, 0, "test", 0);
  }
  // Vulkan's image pass reads the matrix in column order.
  void WriteImageMatrix(FirstPass& pass) override {
    const qel::Matrix4 matrix = engine_->GetTransposedModelViewProjection();
    std::memcpy(pass.vertex_block, matrix.Data(), sizeof(pass.vertex_block));
  }

  qel::ObjectRef<qel::IOpenGLTexture2D> Texel(const CanvasTexel& texel) { return Texels(1, 1, {texel}); }

  // The target's texels, rows from the top.
  std::vector<CanvasTexel> Read() override {
    device_vk_->WaitIdle();
    int32_t width = 0, height = 0, stride = 0;
    std::unique_ptr<uint8_t[]> data = colour_->GetSurfaceData(0, &width, &height, &stride, qel::RGBA16_FLOAT);
    std::vector<CanvasTexel> texels;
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

// The shared tables through the Vulkan passes.
TEST_F(VulkanCanvasPass, TheImagePassMatchesItsCPUReference) {
  ASSERT_TRUE(Start(test::kImagePassWidth, test::kImagePassHeight));
  FirstPassVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  test::ExpectTheImagePassMatchesItsCPUReference(*this, pass);
}

TEST_F(VulkanCanvasPass, TheImagePassReadsTheBlocksLevel) {
  ASSERT_TRUE(Start(2, 2));
  FirstPassVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  test::ExpectTheImagePassReadsTheBlocksLevel(*this, pass, false);
}

TEST_F(VulkanCanvasPass, TheToneMapMatchesItsCPUReference) {
  ASSERT_TRUE(Start(1, 1));
  TonemapSDRVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  test::ExpectTheToneMapMatchesItsCPUReference(*this, pass);
}

TEST_F(VulkanCanvasPass, TheGridPutsEachInstanceInItsCell) {
  ASSERT_TRUE(Start(16, 16));
  CanvasGridVulkan pass(engine_.get());
  ASSERT_TRUE(pass.IsReady());
  test::ExpectTheGridPutsEachInstanceInItsCell(*this, pass);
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
    const std::vector<CanvasTexel> out = Read();
    ASSERT_EQ(out.size(), 1u) << c.name;
    const std::array<float, 4> expected = test::ColorGradeExpected(c);
    const float got[4] = {out[0].r, out[0].g, out[0].b, out[0].a};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], test::ColorGradeTolerance(c)) << c.name << ", channel " << k;
  }
}

}  // namespace
}  // namespace dravolith
