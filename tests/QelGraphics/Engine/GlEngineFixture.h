#pragma once
// An OpenGL display with its engine, drawing into an RGBA16F frame buffer whose pixels the tests read
// back, under a debug callback that fails the test on any OpenGL error. Also a call table that counts
// and records the engine's calls on their way to the driver, and can answer fence waits and queries
// in the driver's place.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/ShaderQuad.h"
#include "support/KeepDriverLoaded.h"
#include "support/ScopedGlDispatch.h"
#include "support/TargetPixels.h"
#include "support/TestWindow.h"

namespace qel::test {

// How far a channel read back from the software rasteriser may be from its expected value.
inline constexpr float kTolerance = 2e-3f;
inline const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Counts the engine's calls and passes them on; fence waits can be answered in the driver's place.
class EngineGlCalls : public ScopedGlDispatch {
 public:
  struct Wait {
    uint32_t flags;
    uint64_t timeout;
    uint32_t result;
  };

  uint32_t ClientWaitSync(void* sync, uint32_t flags, uint64_t timeout) override {
    const uint32_t result = forced_wait_ ? *forced_wait_ : previous_->ClientWaitSync(sync, flags, timeout);
    waits.push_back({flags, timeout, result});
    return result;
  }
  void* FenceSync(uint32_t condition, uint32_t flags) override {
    Note("FenceSync", {});
    return previous_->FenceSync(condition, flags);
  }
  void MemoryBarrier(uint32_t barriers) override {
    Note("MemoryBarrier", {barriers});
    previous_->MemoryBarrier(barriers);
  }
  void VertexAttribPointer(uint32_t i, int32_t s, uint32_t t, bool n, int32_t st, const void* p) override {
    ++attribute_pointers;
    previous_->VertexAttribPointer(i, s, t, n, st, p);
  }
  void DrawArrays(uint32_t mode, int32_t first, int32_t count) override {
    firsts.push_back(first);
    previous_->DrawArrays(mode, first, count);
  }
  void BindBufferRange(uint32_t target, uint32_t index, uint32_t buffer, int64_t offset, int64_t size) override {
    Note("BindBufferRange", {target, index, offset, size});
    previous_->BindBufferRange(target, index, buffer, offset, size);
  }
  void GetIntegerv(uint32_t name, int32_t* values) override {
    const auto answer = answers.find(name);
    if (answer != answers.end()) {
      *values = answer->second;
    } else {
      previous_->GetIntegerv(name, values);
    }
  }
  void ActiveTexture(uint32_t unit) override {
    Note("ActiveTexture", {unit});
    previous_->ActiveTexture(unit);
  }
  void BindTexture(uint32_t target, uint32_t texture) override {
    Note("BindTexture", {target, texture});
    previous_->BindTexture(target, texture);
  }

  // Every later fence wait answers this without reaching the driver; nullopt lets them through again.
  void ForceWaitResult(std::optional<uint32_t> result) { forced_wait_ = result; }

  std::vector<Wait> waits;
  std::vector<int32_t> firsts;
  int attribute_pointers = 0;
  std::map<uint32_t, int32_t> answers;  // queries answered in the driver's place

 private:
  std::optional<uint32_t> forced_wait_;
};

class GlEngineTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWindowWidth = 160;
  static constexpr int32_t kWindowHeight = 120;

  void SetUp() override {
    ASSERT_TRUE(StartToolkit());
    display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL(
        ::testing::UnitTest::GetInstance()->current_test_info()->name(), kWindowWidth, kWindowHeight, 0, nullptr);
    ASSERT_NE(display_, nullptr);
    display_->MakeContextCurrent();
    ASSERT_EQ(display_->GetGraphicsEngine()->GetGraphicsAPI(), kGraphicsApiOpenGL);
    engine_ = static_cast<GraphicsEngineOpenGL*>(display_->GetGraphicsEngine());
    device_ = engine_->GetGpuDeviceOpenGL();
    KeepOpenGLDriverLoaded();
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&GlEngineTest::OnDebugMessage, nullptr);
  }

  void TearDown() override {
    if (display_) {
      display_->MakeContextCurrent();
      glDebugMessageCallback(nullptr, nullptr);
    }
    target_.Release();
    frame_buffer_.Release();
    delete display_;
    display_ = nullptr;
  }

  // Draws go to a cleared RGBA16F target of this size from now on, in pixels with the origin at the top
  // left, scissoring off.
  void UseTarget(int32_t width, int32_t height) {
    target_ = device_->CreateTexture2D(width, height, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
    ASSERT_TRUE(target_);
    frame_buffer_ = device_->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(width, height, RGBA16_FLOAT);
    ASSERT_EQ(frame_buffer_->SetTextureAttachment(0, target_, 0), 1);
    frame_buffer_->Activate(false);
    engine_->SetViewport(0, 0, width, height);
    engine_->SetOrthographicProjection(width, height);
    engine_->ResetModelViewStack();
    engine_->EnableScissoring(false);
    device_->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
  }

  // The target's pixel at (x, y) from the top left.
  Rgba Pixel(int32_t x, int32_t y) { return ReadTargetPixel(x, y, frame_buffer_->GetHeight()); }
  // The whole target, rows from the top.
  std::vector<Rgba> Pixels() { return ReadTargetPixels(frame_buffer_->GetWidth(), frame_buffer_->GetHeight()); }

  // Fills level 0 of an RGBA8 texture with RGBA bytes: a 2D texture at depth 0, otherwise slices,
  // layers or cube faces one after another.
  static void Upload(const IOpenGLBaseTexture& texture, int32_t width, int32_t height, int32_t depth,
                     const std::vector<uint8_t>& texels) {
    if (depth == 0) {
      glTextureSubImage2D(texture.GetOpenGLID(), 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    } else {
      glTextureSubImage3D(texture.GetOpenGLID(), 0, 0, 0, 0, width, height, depth, GL_RGBA, GL_UNSIGNED_BYTE,
                          texels.data());
    }
  }

  GraphicsDisplay* display_ = nullptr;
  GraphicsEngineOpenGL* engine_ = nullptr;
  GpuDeviceOpenGL* device_ = nullptr;
  ObjectRef<IOpenGLTexture2D> target_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;

 private:
  static void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                        const GLchar* message, const void*) {
    if (type == GL_DEBUG_TYPE_ERROR) ADD_FAILURE() << "OpenGL error: " << message;
  }
};

}  // namespace qel::test
