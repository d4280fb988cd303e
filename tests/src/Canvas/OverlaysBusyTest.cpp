// The busy indicator: seven squares centred on the canvas while files load, drawn over what was there and
// nothing else, and gone once loading has ended, when the next busy tick stops the timer.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "support/CodecSamples.h"
#include "support/FakeClockWindow.h"
#include "support/ScratchDir.h"
#include "support/TargetPixels.h"
#include "support/WaitListLoop.h"

namespace dravolith {
namespace {

using qel::test::Near;
using qel::test::Rgba;
using test::TakeRedrawRequest;

constexpr int32_t kBusyCanvasWidth = 201, kBusyCanvasHeight = 101;
constexpr float kBusyBackground = 0.5f;

class OverlayBusy : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    if (HasFatalFailure()) return;
    canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    test::AttachHiddenCanvasTools(canvas_.Get());
    canvas_->SetMinimumSize(0, 0);
    canvas_->SetGeometry(0, 0, kBusyCanvasWidth, kBusyCanvasHeight);
    if (canvas_->IsToolsWindowShown()) canvas_->ToggleToolsWindow();
    qel::GraphicsDisplay* display = thread_->GetGraphicsDisplay();
    display->MakeContextCurrent();
    engine_ = static_cast<qel::GraphicsEngineOpenGL*>(display->GetGraphicsEngine());
    qel::GpuDeviceOpenGL* device = engine_->GetGpuDeviceOpenGL();
    target_ = device->CreateTexture2D(kBusyCanvasWidth, kBusyCanvasHeight, 1, qel::RGBA16_FLOAT,
                                      qel::kTextureRenderTarget, "", 0);
    ASSERT_TRUE(target_);
    frame_buffer_ = device->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(kBusyCanvasWidth, kBusyCanvasHeight, qel::RGBA16_FLOAT);
    ASSERT_EQ(frame_buffer_->SetTextureAttachment(0, target_, 0), 1);
  }
  void TearDown() override {
    canvas_.Release();
    frame_buffer_.Release();
    target_.Release();
    FakeClockWindow::TearDown();
  }

  // The canvas's content painted over a grey target, read back with rows from the top.
  std::vector<Rgba> Paint() {
    frame_buffer_->Activate(false);
    engine_->SetViewport(0, 0, kBusyCanvasWidth, kBusyCanvasHeight);
    engine_->SetOrthographicProjection(kBusyCanvasWidth, kBusyCanvasHeight);
    engine_->ResetModelViewStack();
    engine_->EnableScissoring(false);
    const float g = kBusyBackground;
    engine_->GetGpuDeviceOpenGL()->Clear(qel::Color(g, g, g, 1.0f), 1.0f, 0, true, false, false);
    canvas_->PaintContent(*engine_, true);
    return qel::test::ReadTargetPixels(kBusyCanvasWidth, kBusyCanvasHeight);
  }

  // Serves the window's wait list, as its loop would, until no load runs; the window's own input is taken
  // away, or the wait would keep answering that there is some.
  bool ServeUntilLoaded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (controller_.IsLoadingFiles()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      qel::Event event;
      while (thread_->GetGraphicsDisplay()->PollEvent(&event)) {
      }
      qel::test::ServeWaitListOnce(*thread_, 10);
    }
    return true;
  }

  ImageController controller_;
  qel::ObjectRef<ImageCanvas> canvas_;
  qel::GraphicsEngineOpenGL* engine_ = nullptr;
  qel::ObjectRef<qel::IOpenGLTexture2D> target_;
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer_;
  qel::test::ScratchDir files_;
};

// Which of the seven squares each pixel belongs to, -1 for none: 6 x 6 squares 8 pixels apart, the row of
// them 54 pixels wide, centred with halves truncated.
int32_t BusySquareAt(int32_t x, int32_t y) {
  const int32_t left = (kBusyCanvasWidth - 54) / 2, top = (kBusyCanvasHeight - 6) / 2;
  if (y < top || y >= top + 6 || x < left) return -1;
  const int32_t square = (x - left) / 8;
  return square < 7 && (x - left) % 8 < 6 ? square : -1;
}

// Fails unless the squares are drawn (dark or light, each over the whole square) or, when not shown,
// the canvas is untouched.
void ExpectBusySquares(const std::vector<Rgba>& pixels, bool shown) {
  const float g = kBusyBackground;
  // 0x20 or 0xFF at an opacity of 0x80 over the grey; alpha blends by the same factors.
  const float a = 128.0f / 255.0f;
  const float dark = a * (32.0f / 255.0f) + (1.0f - a) * g, light = a + (1.0f - a) * g, alpha = a * a + 1.0f - a;
  std::vector<float> square_value(7, -1.0f);
  int32_t wrong = 0;
  for (int32_t y = 0; y < kBusyCanvasHeight; ++y) {
    for (int32_t x = 0; x < kBusyCanvasWidth; ++x) {
      const Rgba& p = pixels[static_cast<size_t>(y) * kBusyCanvasWidth + x];
      const int32_t square = shown ? BusySquareAt(x, y) : -1;
      bool good = false;
      if (square < 0) {
        good = Near(p, {g, g, g, 1.0f}, 2e-3f);
      } else {
        float& value = square_value[square];
        if (value < 0.0f) value = Near(p, {dark, dark, dark, alpha}, 3e-3f) ? dark : light;
        good = Near(p, {value, value, value, alpha}, 3e-3f);
      }
      if (!good && ++wrong <= 5) ADD_FAILURE() << "at " << x << ", " << y << ": " << qel::test::ToString(p);
    }
  }
  EXPECT_EQ(wrong, 0) << (shown ? "with" : "without") << " squares";
}

TEST_F(OverlayBusy, SquaresAreCentredWhileFilesLoadAndGoneOnTheFirstTickAfter) {
  ExpectBusySquares(Paint(), false);

  // The loading worker waits for this thread to take its image, and the loop of this window never runs by
  // itself: the load lasts until the test serves the window's wait list.
  const std::string png = files_.WriteFile("busy.png", qel::test::EncodePng(qel::test::PngOptions{}));
  controller_.LoadFiles({png});
  ASSERT_TRUE(controller_.IsLoadingFiles());
  canvas_->StartBusyIndicator(1000);
  ExpectBusySquares(Paint(), true);

  // While loading, every tick asks for the next one and a redraw.
  TakeRedrawRequest(*canvas_);
  RunAt(1000);
  EXPECT_TRUE(canvas_->GetImpl()->busy_timer_.IsActive());
  EXPECT_TRUE(TakeRedrawRequest(*canvas_));
  ExpectBusySquares(Paint(), true);

  ASSERT_TRUE(ServeUntilLoaded());
  ASSERT_EQ(controller_.GetItems().size(), 1u);
  // The next tick finds nothing loading: it stops the timer and asks for the frame without squares.
  RunAt(1132);
  EXPECT_FALSE(canvas_->GetImpl()->busy_timer_.IsActive());
  EXPECT_TRUE(TakeRedrawRequest(*canvas_));
  ExpectBusySquares(Paint(), false);
  RunAt(2000);
  EXPECT_FALSE(TakeRedrawRequest(*canvas_));
}

}  // namespace
}  // namespace dravolith
