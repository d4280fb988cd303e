#pragma once
// What the painter tests share: a main window thread made on the test's own thread (its painter is the
// current one), drawing into an RGBA16F frame buffer that the tests read back, with the painter's images
// taken from the art the build draws. Also a call table that counts draws on their way to the driver.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/Color.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/DrawTarget.h"
#include "support/KeepDriverLoaded.h"
#include "support/ScopedGlDispatch.h"
#include "support/TargetPixels.h"
#include "support/ToolkitStart.h"

namespace qel::test {

inline const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
inline const Color kRed(1.0f, 0.0f, 0.0f, 1.0f);
inline const Color kGreen(0.0f, 1.0f, 0.0f, 1.0f);
inline const Color kBlue(0.0f, 0.0f, 1.0f, 1.0f);
inline const AlphaBlendState kNoBlend{false, BLEND_ONE, BLEND_ZERO};
inline const AlphaBlendState kAlphaBlend{true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA};

inline Rgba ToRgba(const Color& c) { return {c.red, c.green, c.blue, c.alpha}; }

// Counts draw calls and the vertices they draw, passing them on.
class DrawCounter : public ScopedGlDispatch {
 public:
  void DrawArrays(uint32_t mode, int32_t first, int32_t count) override {
    vertex_counts.push_back(count);
    previous_->DrawArrays(mode, first, count);
  }
  void DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) override {
    vertex_counts.push_back(count * instances);
    previous_->DrawArraysInstanced(mode, first, count, instances);
  }
  std::vector<int32_t> vertex_counts;
};

class PainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeToolkit();
    AnswerMessageBoxesAtOnce();
    thread_ = MakeMainWindowThread("painter", 64, 64, 0, nullptr, false, nullptr, nullptr, kGraphicsApiOpenGL);
    ASSERT_NE(thread_, nullptr);
    KeepOpenGLDriverLoaded();
    GetQelGraphicsResources().ClearSearchPaths();
    GetQelGraphicsResources().AddSearchPath(DRAV_PAINTER_ART_DIR);
  }
  void TearDown() override {
    target_.reset();
    delete thread_;
  }

  GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }
  BasePainter& painter() { return *thread_->GetPainter(); }
  GpuDevice& device() { return *engine().GetGpuDevice(); }
  GpuRS& states() { return *engine().GetRenderStates(); }

  // Draws go to a target of this size cleared to the colour, origin at the top left, scissoring off.
  void UseTarget(int32_t width, int32_t height, const Color& clear = Color(0.0f, 0.0f, 0.0f, 0.0f)) {
    target_ = std::make_unique<DrawTarget>(engine(), width, height);
    ASSERT_TRUE(target_->ok());
    target_->Clear(clear);
  }

  Rgba Pixel(int32_t x, int32_t y) { return target_->Pixel(x, y); }
  std::vector<Rgba> Pixels() { return target_->Pixels(); }

  // An RGBA8 texture of the bytes, rows from the top.
  DeviceTextureRef Texture(int32_t width, int32_t height, const std::vector<uint8_t>& texels) {
    ObjectRef<IOpenGLTexture2D> texture = device().CreateTexture2D(width, height, 1, RGBA8_UNORM, 0, "", 0);
    EXPECT_TRUE(texture);
    if (texture) {
      glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    return texture;
  }

  WindowThread* thread_ = nullptr;
  std::unique_ptr<DrawTarget> target_;
};

}  // namespace qel::test
