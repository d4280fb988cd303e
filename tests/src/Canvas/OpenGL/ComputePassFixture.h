#pragma once
// A window thread whose loop runs on a thread of its own, for the canvas's compute passes: passes and
// textures are made and used on the window thread (under a debug callback that fails the test on any
// OpenGL error), their read-backs arrive through the thread's sync-object poller, and the test thread
// waits for them. Also a view that counts its redraw requests and a call table that counts fence waits
// that blocked.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Qel/Areas/View.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/ScopedGlDispatch.h"
#include "support/WindowThreadHarness.h"

namespace dravolith::test {

// Counts redraw requests; the passes' read-backs ask the view they were given.
class RedrawCountingView : public qel::View {
 public:
  void Draw(qel::GraphicsEngine&, bool) override {}
  void RequestRedraw(qel::WindowThread*) override {
    ++redraws;
    if (on_redraw) on_redraw();
  }
  int redraws = 0;
  std::function<void()> on_redraw;
};

// Counts the fence waits that did block: a time-out above 0 and a fence that had not signalled yet.
class BlockingWaitCounter : public qel::test::ScopedGlDispatch {
 public:
  uint32_t ClientWaitSync(void* sync, uint32_t flags, uint64_t timeout) override {
    const uint32_t result = previous_->ClientWaitSync(sync, flags, timeout);
    if (timeout > 0 && result != GL_ALREADY_SIGNALED) ++blocking_waits;
    return result;
  }
  int blocking_waits = 0;
};

// RGBA half floats, rows from the bottom as OpenGL stores them.
struct HalfImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> halves;

  HalfImage(int32_t w, int32_t h) : width(w), height(h), halves(static_cast<size_t>(w) * h * 4, 0) {}
  void Set(int32_t x, int32_t y, float r, float g, float b, float a = 1.0f) {
    uint16_t* texel = &halves[(static_cast<size_t>(y) * width + x) * 4];
    texel[0] = qel::FloatToHalf(r);
    texel[1] = qel::FloatToHalf(g);
    texel[2] = qel::FloatToHalf(b);
    texel[3] = qel::FloatToHalf(a);
  }
  float Get(int32_t x, int32_t y, int channel) const {
    return qel::HalfToFloat(halves[(static_cast<size_t>(y) * width + x) * 4 + channel]);
  }
};

// The half-float value a float is stored as.
inline float AsHalf(float value) { return qel::HalfToFloat(qel::FloatToHalf(value)); }

class ComputePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::test::WindowThreadHarness::Options options;
    options.title = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    options.width = 64;
    options.height = 64;
    harness_ = std::make_unique<qel::test::WindowThreadHarness>(options);
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(OnWindow([this] {
      display_ = harness_->thread()->GetGraphicsDisplay();
      display_->MakeContextCurrent();
      glEnable(GL_DEBUG_OUTPUT);
      glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      glDebugMessageCallback(&ComputePassTest::OnDebugMessage, nullptr);
      view_ = new RedrawCountingView;
      view_->AddReference();
    }));
  }

  void TearDown() override {
    if (!harness_ || !harness_->ok()) return;
    OnWindow([this] {
      kept_.clear();
      if (view_) view_->RemoveReference();
      glDebugMessageCallback(nullptr, nullptr);
    });
    harness_.reset();
  }

  // Runs fn on the window thread and waits for it.
  bool OnWindow(std::function<void()> fn) { return harness_->Call(std::move(fn), 120000); }

  // Keeps an object until the end of the test, when it is destroyed on the window thread.
  template <class T>
  T* Keep(std::unique_ptr<T> object) {
    T* raw = object.get();
    kept_.push_back(std::shared_ptr<void>(std::move(object)));
    return raw;
  }

  // Waits until the condition, checked on the window thread, holds.
  bool WaitOnWindow(const std::function<bool()>& done, uint32_t timeout_ms = 60000) {
    return qel::test::WaitFor(
        [&] {
          bool answer = false;
          OnWindow([&] { answer = done(); });
          return answer;
        },
        timeout_ms);
  }

  // Until every read-back has been polled away.
  bool WaitForReadBacks() { return WaitOnWindow([this] { return harness_->thread()->GetSyncObjectCount() == 0; }); }

  // On the window thread: a 2D texture of the format, nothing uploaded.
  qel::ObjectRef<qel::IOpenGLBaseTexture> MakeTexture(int32_t width, int32_t height,
                                                      qel::PixelFormatId format = qel::RGBA16_FLOAT) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texture =
        display_->GetGpuDevice()->CreateTexture2D(width, height, 1, format, qel::kTextureRenderTarget, "", 0);
    EXPECT_TRUE(texture);
    return texture;
  }
  // On the window thread: an RGBA16F texture holding the image.
  qel::ObjectRef<qel::IOpenGLBaseTexture> MakeTexture(const HalfImage& image) {
    qel::ObjectRef<qel::IOpenGLBaseTexture> texture = MakeTexture(image.width, image.height);
    if (texture) {
      glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, image.width, image.height, GL_RGBA, GL_HALF_FLOAT,
                          image.halves.data());
    }
    return texture;
  }
  // On the window thread: an RGBA16F texture of one colour, filled on the GPU (large ones cost no copy).
  qel::ObjectRef<qel::IOpenGLBaseTexture> MakeUniformTexture(int32_t width, int32_t height, float r, float g, float b,
                                                             float a = 1.0f) {
    qel::ObjectRef<qel::IOpenGLBaseTexture> texture = MakeTexture(width, height);
    const uint16_t texel[4] = {qel::FloatToHalf(r), qel::FloatToHalf(g), qel::FloatToHalf(b), qel::FloatToHalf(a)};
    if (texture) glClearTexImage(texture->GetOpenGLID(), 0, GL_RGBA, GL_HALF_FLOAT, texel);
    return texture;
  }

  std::unique_ptr<qel::test::WindowThreadHarness> harness_;
  qel::GraphicsDisplay* display_ = nullptr;
  RedrawCountingView* view_ = nullptr;

 private:
  static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                        const void*) {
    if (type == GL_DEBUG_TYPE_ERROR) ADD_FAILURE() << "OpenGL error: " << message;
  }

  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace dravolith::test
