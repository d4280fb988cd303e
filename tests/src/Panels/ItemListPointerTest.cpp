// The item list's drag-out square under a pointer moved on a server of the test's own: it is
// drawn at the pointer wherever the pointer goes, and the compositor stops drawing it at the release.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ItemListFixtures.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/DrawTarget.h"
#include "QelPlatform/WindowInput.h"
#include "support/PrivateXServer.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using ItemListPointer = test::ItemListWindow;

TEST_F(ItemListPointer, TheDragOutSquareFollowsThePointerAndGoesAtTheRelease) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  GraphicsDisplay* display = thread_->GetGraphicsDisplay();
  ASSERT_NE(display, nullptr);
  // Where the window's client area lies on the screen.
  ASSERT_TRUE(platform::SetCursorPos(400, 300));
  const platform::POINT at = display->GetMouseClientPosition();
  const int left = 400 - at.x, top = 300 - at.y;

  test::DrawTarget target(engine, 200, 160);
  ASSERT_TRUE(target.ok());
  Fill(2);
  list_->SelectItem(payloads_[0]);
  Press(kDragOutX, 46);
  WindowCompositor* compositor = GetWindowCompositor();
  ASSERT_NE(compositor, nullptr);
  ASSERT_EQ(compositor->GetOverlayArea(), list_.Get());

  // 0xBB868686 over opaque black.
  const float shade = (0x86 / 255.0f) * (0xbb / 255.0f);
  for (auto [x, y] : {std::pair{30, 40}, {120, 90}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    ASSERT_TRUE(platform::SetCursorPos(left + x, top + y));
    Drag(x, y, 1, 1);
    target.Clear(Color(0.0f, 0.0f, 0.0f, 1.0f));
    compositor->GetOverlayArea()->DrawOverlay(engine);
    for (auto [px, py] : {std::pair{x, y}, {x + 19, y}, {x, y + 19}, {x + 19, y + 19}, {x + 10, y + 10}}) {
      const test::Rgba pixel = target.Pixel(px, py);
      EXPECT_NEAR(pixel[0], shade, 0.01f) << px << "," << py;
      EXPECT_NEAR(pixel[2], shade, 0.01f) << px << "," << py;
    }
    for (auto [px, py] : {std::pair{x + 20, y}, {x, y + 20}, {x + 20, y + 20}}) {
      EXPECT_NEAR(target.Pixel(px, py)[0], 0.0f, 0.01f) << px << "," << py;
    }
    if (x > 0) {
      EXPECT_NEAR(target.Pixel(x - 1, y)[0], 0.0f, 0.01f);
    }
  }
  EXPECT_EQ(log_.size(), 3u);
  Release(0, 0);
  EXPECT_EQ(compositor->GetOverlayArea(), nullptr);
  EXPECT_EQ(log_.back(), "released 1");
}

}  // namespace
}  // namespace qel
