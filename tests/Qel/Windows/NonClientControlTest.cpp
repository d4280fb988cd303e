// Title-bar buttons on a fake clock with events routed through the window compositor: the hover fade, a
// quick enter and leave, a press dragged out that keeps the hover colour until release, clicks reaching
// the owner; and the drawn colour and centred icon read back from a render target.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Windows/NonClientControl.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/ImageIO/RawReader.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/FakeClockWindow.h"
#include "support/TargetPixels.h"

namespace qel {
namespace {

// A raw RGBA dump of a width × height image of one colour.
std::vector<uint8_t> RawBlock(uint32_t width, uint32_t height, uint32_t rgba) {
  // Sixteen header bytes come first, then four per pixel, so a 15 × 15 block takes 16 + 900 = 916.
  // The cast makes the product run in size_t rather than in 32 bits.
  std::vector<uint8_t> block(16 + 4 * static_cast<size_t>(width) * height);
  const uint32_t header[4] = {kRawDataMagic, 0, width, height};
  std::memcpy(block.data(), header, sizeof header);
  for (size_t i = 16; i < block.size(); i += 4) std::memcpy(&block[i], &rgba, 4);
  return block;
}

// The control is a child of a layout that the thread shows, so routed moves over it become enter
// and leave. It covers x 100 to 123 and y 10 to 33, which puts (110, 20) inside and (300, 200)
// outside in the tests below.
class NonClientControlTest : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    main_ = test::Make(new Layout);
    thread_->SetLayout(main_.Get());
    control_ = new NonClientControl;
    test::Append(main_.Get(), control_);
    control_->SetGeometry(100, 10, 24, 24);
    control_->mouse_click_notify.connect([this] { ++clicks_; });
  }
  // The layout is emptied and released before the base fixture takes down what it set up; control_
  // is a plain pointer and must not be used after Clear.
  void TearDown() override {
    main_->Clear();
    main_.Release();
    FakeClockWindow::TearDown();
  }
  void Route(uint32_t type, int32_t x, int32_t y) {
    thread_->GetWindowCompositor()->RouteEvent(test::MakeEvent(type, x, y));
  }
  // The clock moves in 16 ms steps from now until `until`.
  void TickUntil(double until) { RunEvery(16, until); }

  ObjectRef<Layout> main_;
  NonClientControl* control_ = nullptr;
  int clicks_ = 0;
};

const Color kHover(0xff444444u);
const Color kRest(0u);

TEST_F(NonClientControlTest, EnterFadesToTheHoverColourIn150Ms) {
  EXPECT_EQ(control_->GetCurrentColor(), kRest);
  Route(QEL_MOUSE_MOVE, 110, 20);
  EXPECT_TRUE(control_->IsMouseInside());
  RunAt(80);
  const Color mid = control_->GetCurrentColor();
  EXPECT_GT(mid.red, 0.0f);
  EXPECT_LT(mid.red, kHover.red);
  RunAt(150);
  EXPECT_EQ(control_->GetCurrentColor(), kHover);
  EXPECT_EQ(control_->GetColorAnimation().GetState(), ANIMATION_STOPPED);
}

TEST_F(NonClientControlTest, LeaveSoonAfterEnterFadesBackFromThePartialColour) {
  Route(QEL_MOUSE_MOVE, 110, 20);
  RunAt(48);
  const Color partial = control_->GetCurrentColor();
  // The fade is linear: 48 / 150 = 0.32 of the hover red, which is 0x44 / 255 or about 0.267,
  // gives about 0.085.
  EXPECT_NEAR(partial.red, kHover.red * 48.0f / 150.0f, 1e-5);
  // Setting the clock without running a frame leaves the colour of 48 ms in place, so the fade
  // back must start from exactly that partial colour.
  now_ = 50;
  Route(QEL_MOUSE_MOVE, 300, 200);
  EXPECT_FALSE(control_->IsMouseInside());
  EXPECT_EQ(control_->GetColorAnimation().GetStartValue(), partial);
  EXPECT_EQ(control_->GetColorAnimation().GetEndValue(), kRest);
  // 64 ms into the way back about 57% of the partial red is left. A fade back shortened to the 48
  // ms spent fading in would already have reached zero.
  RunAt(50 + 64);
  EXPECT_LT(control_->GetCurrentColor().red, partial.red);
  EXPECT_GT(control_->GetCurrentColor().red, 0.0f) << "the fade back lasts 150 ms";
  RunAt(50 + 150);
  EXPECT_EQ(control_->GetCurrentColor(), kRest);
}

TEST_F(NonClientControlTest, PressDraggedOutKeepsHoverUntilRelease) {
  Route(QEL_MOUSE_MOVE, 110, 20);
  TickUntil(200);
  Route(QEL_MOUSE_PRESSED, 110, 20);
  Route(QEL_MOUSE_MOVE, 300, 200);  // dragged out: a leave while held
  // 200 ms pass after the leave, longer than a whole fade, so a fade started by the leave would
  // have ended at the rest colour by now.
  TickUntil(400);
  EXPECT_EQ(control_->GetCurrentColor(), kHover);
  EXPECT_FALSE(control_->IsMouseInside());
  Route(QEL_MOUSE_RELEASED, 300, 200);
  TickUntil(600);
  EXPECT_EQ(control_->GetCurrentColor(), kRest);
  EXPECT_EQ(clicks_, 0) << "released outside";
}

TEST_F(NonClientControlTest, ClickReachesTheOwnerAndStaysHovered) {
  Route(QEL_MOUSE_MOVE, 110, 20);
  Route(QEL_MOUSE_PRESSED, 110, 20);
  Route(QEL_MOUSE_RELEASED, 111, 21);
  EXPECT_EQ(clicks_, 1);
  TickUntil(300);
  EXPECT_EQ(control_->GetCurrentColor(), kHover);
}

TEST_F(NonClientControlTest, SetColorDuringAFadeEndsAtTheOldTarget) {
  Route(QEL_MOUSE_MOVE, 110, 20);
  RunAt(32);
  // The new colour shows at once, but the running fade goes on writing its own values up to the
  // hover colour. The blue returns as the rest colour when the pointer leaves.
  control_->SetColor(Color(0xff0000ffu));
  EXPECT_EQ(control_->GetCurrentColor(), Color(0xff0000ffu));
  TickUntil(200);
  EXPECT_EQ(control_->GetCurrentColor(), kHover);
  Route(QEL_MOUSE_MOVE, 300, 200);
  TickUntil(400);
  EXPECT_EQ(control_->GetCurrentColor(), Color(0xff0000ffu));
}

TEST_F(NonClientControlTest, DragEnterShowsBeigeAndLeaveTheRestColour) {
  control_->drag_enter.emit(1, 1);
  EXPECT_EQ(control_->GetCurrentColor(), Color(245, 245, 220));
  control_->drag_leave.emit(1, 1);
  EXPECT_EQ(control_->GetCurrentColor(), kRest);
}

TEST_F(NonClientControlTest, DrawsItsColourAndTheIconCentred) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  GpuDevice& device = *engine.GetGpuDevice();
  constexpr int32_t kSize = 24;
  ObjectRef<IOpenGLTexture2D> target =
      device.CreateTexture2D(kSize, kSize, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
  ASSERT_TRUE(target);
  auto frame_buffer = device.CreateFrameBufferObject();
  frame_buffer->SetSizeAndFormat(kSize, kSize, RGBA16_FLOAT);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, target, 0), 1);
  frame_buffer->Activate(false);
  engine.SetViewport(0, 0, kSize, kSize);
  engine.SetOrthographicProjection(kSize, kSize);
  engine.ResetModelViewStack();
  engine.EnableScissoring(false);

  struct Case {
    const char* name;
    uint32_t icon_width;
    bool valid;
  };
  for (const Case& c : {Case{"15 wide", 15, true}, Case{"larger than the control", 30, true},
                        Case{"not a raw dump", 15, false}}) {
    SCOPED_TRACE(c.name);
    device.Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    control_->SetColor(Color(0xff0000ffu));  // opaque blue
    std::vector<uint8_t> block = RawBlock(c.icon_width, c.icon_width, 0xffffffffu);  // opaque white
    // Breaking the first byte spoils the magic number. The control still has the icon of the case
    // before, so HasIcon turning false also shows that a refused image drops the old one.
    if (!c.valid) block[0] = 'X';
    control_->SetImage(block.data(), block.size());
    EXPECT_EQ(control_->HasIcon(), c.valid);
    control_->Draw(engine, true);
    const std::vector<test::Rgba> pixels = test::ReadTargetPixels(kSize, kSize);
    // 15 wide gives (24 - 15) / 2 = 4, so the icon fills columns 4 to 18. 30 wide gives -3 and 27,
    // covering the whole row, and needs the signed cast. Without an icon both bounds are 24 and no
    // column matches.
    const int32_t left = c.valid ? (kSize - static_cast<int32_t>(c.icon_width)) / 2 : kSize;
    const int32_t right = c.valid ? left + static_cast<int32_t>(c.icon_width) : kSize;
    for (int32_t x = 0; x < kSize; ++x) {
      const bool icon = x >= left && x < right;
      const test::Rgba expected = icon ? test::Rgba{1, 1, 1, 1} : test::Rgba{0, 0, 1, 1};
      // Row 12 lies within the icon's rows counted from either end, so the read-back's row order
      // does not matter.
      EXPECT_TRUE(test::Near(pixels[12 * kSize + x], expected)) << "x " << x;
    }
  }
}

}  // namespace
}  // namespace qel
