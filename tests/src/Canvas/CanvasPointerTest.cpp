// The image canvas in a real window, driven with XTest: the wheel zooms at the pointer and keeps the texel
// under it, a left drag pans (and turns the 3D cube), a right click marks the texel, a drag from the middle
// moves the split only while split view is on, the controller hears the zoom in percent, and files dropped
// on the canvas load.
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Application/PixelPicture.h"
#include "CanvasFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "support/PrivateXServer.h"
#include "support/ScratchDir.h"
#include "support/XTestWindowFixture.h"
#include "support/XdndSource.h"

// Xlib's macros would clash with names in the files compiled with this one as a unit.
#undef Bool
#undef None
#undef Status
#undef Always
#undef Success

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using qel::test::WaitFor;
using qel::test::WaitForQuiet;
using test::BlockTexel;
using test::CanvasItem;

// X buttons: 4 turns the wheel away from the user, 5 toward.
constexpr unsigned int kWheelAway = 4, kWheelToward = 5, kRightButton = 3;

class CanvasPointerWindow : public qel::test::XTestWindowFixture {
 protected:
  // A 300 x 200 window filled by a canvas showing the item.
  void Show(const std::string& title, std::shared_ptr<ImageItem> item) {
    title_ = title;
    item_ = item;
    OpenWindow(title, [this, item](qel::WindowThread& thread) {
      canvas_ = new ImageCanvas(&controller_, __FILE__, __LINE__);
      auto* layout = new qel::VLayout;
      layout->AppendView(canvas_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
      thread.SetLayout(layout);
      controller_.zoom_changed.connect([this](float percent) {
        std::lock_guard lock(zooms_mutex_);
        zooms_.push_back(percent);
      });
      canvas_->SetImageItem(item, false);
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForQuiet(*harness_->thread(), 300));
    On([&] { size_ = {canvas_->GetWidth(), canvas_->GetHeight()}; });
    ASSERT_EQ(size_, (std::array<int32_t, 2>{300, 200}));
  }
  void On(const std::function<void()>& fn) { ASSERT_TRUE(harness_->Call(fn)); }
  std::array<float, 2> TexelAt(int32_t x, int32_t y) {
    std::array<float, 2> texel{};
    On([&] { texel = canvas_->GetImpl()->CursorToTexel(x, y); });
    return texel;
  }
  void Wheel(unsigned int button) { Do(qel::QEL_MOUSE_WHEEL_EVENT, [&] { input_.Click(button); }); }
  float LastZoomPercent() {
    std::lock_guard lock(zooms_mutex_);
    return zooms_.empty() ? -1.0f : zooms_.back();
  }
  // The window's pixel once the frames after the last input are drawn.
  uint32_t PixelAt(int32_t x, int32_t y) {
    WaitForQuiet(*harness_->thread(), 150);
    uint32_t rgb = 0xdeadbeef;
    EXPECT_TRUE(qel::test::ReadWindowPixel(input_.display(), title_, x, y, &rgb));
    return rgb;
  }
  static uint32_t ShownColour(const std::array<float, 2>& texel) {
    const uint32_t rgba = BlockTexel(static_cast<int32_t>(texel[0]), static_cast<int32_t>(texel[1]));
    return ((rgba & 0xff) << 16) | (rgba & 0xff00) | ((rgba >> 16) & 0xff);
  }
  // A 64 x 64 image of 8 x 8 blocks at zoom 8, larger than the canvas on both axes.
  static std::shared_ptr<ImageItem> LargeItem() {
    auto item = CanvasItem(64, 64);
    item->SetZoom(8.0f);
    item->zoom_set_by_user_ = true;
    return item;
  }

  ImageController controller_;
  ImageCanvas* canvas_ = nullptr;
  std::shared_ptr<ImageItem> item_;
  std::string title_;
  std::array<int32_t, 2> size_{};
  std::mutex zooms_mutex_;
  std::vector<float> zooms_;
};

TEST_F(CanvasPointerWindow, TheWheelZoomsAtThePointerKeepingTheTexelUnderIt) {
  ASSERT_NO_FATAL_FAILURE(Show("canvas wheel", LargeItem()));
  // Inside a block of texels, clear of its edges, where filtering mixes in the next block.
  constexpr int32_t kX = 184, kY = 134;
  MoveTo(kX, kY);
  const std::array<float, 2> texel = TexelAt(kX, kY);
  ASSERT_GE(texel[0], 0.0f);
  ASSERT_GE(texel[1], 0.0f);
  EXPECT_EQ(PixelAt(kX, kY), ShownColour(texel));
  const struct {
    unsigned int button;
    float zoom;
  } turns[] = {{kWheelAway, 9.0f}, {kWheelAway, 10.0f}, {kWheelAway, 11.0f},
               {kWheelToward, 10.0f}, {kWheelToward, 9.0f}, {kWheelToward, 8.0f}};
  for (const auto& turn : turns) {
    Wheel(turn.button);
    float zoom = 0.0f;
    On([&] { zoom = item_->GetZoom(); });
    EXPECT_EQ(zoom, turn.zoom);
    EXPECT_EQ(LastZoomPercent(), turn.zoom * 100.0f);
    const std::array<float, 2> now = TexelAt(kX, kY);
    EXPECT_EQ(std::floor(now[0]), std::floor(texel[0])) << turn.zoom;
    EXPECT_EQ(std::floor(now[1]), std::floor(texel[1])) << turn.zoom;
    EXPECT_EQ(PixelAt(kX, kY), ShownColour(texel)) << turn.zoom;
  }
}

TEST_F(CanvasPointerWindow, ALeftDragPansTheImageWithThePointer) {
  ASSERT_NO_FATAL_FAILURE(Show("canvas drag", LargeItem()));
  MoveTo(190, 140);
  const std::array<float, 2> grabbed = TexelAt(190, 140);
  PressButton(true);
  for (auto [x, y] : {std::pair{180, 135}, {165, 128}, {150, 120}}) MoveTo(x, y);
  PressButton(false);
  std::array<int32_t, 2> pan{};
  On([&] { pan = item_->GetPanOffset(); });
  EXPECT_EQ(pan, (std::array<int32_t, 2>{-40, -20}));
  EXPECT_EQ(TexelAt(150, 120), grabbed);
  EXPECT_EQ(PixelAt(150, 120), ShownColour(grabbed));
}

TEST_F(CanvasPointerWindow, ALeftDragTurnsTheCubeOfTheThreeDimensionalView) {
  auto cube = std::make_shared<CubemapImageItem>(
      qel::CreateTextureFromBitmapData(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 8, 8, 1), "<t>", 0),
      nullptr, nullptr);
  cube->SetViewMode(kViewModeCube3D);
  ASSERT_NO_FATAL_FAILURE(Show("canvas cube", cube));
  MoveTo(100, 100);
  PressButton(true);
  MoveTo(160, 130);
  PressButton(false);
  float yaw = 0.0f, pitch = 0.0f;
  On([&] {
    yaw = canvas_->GetImpl()->pointer_state_.yaw;
    pitch = canvas_->GetImpl()->pointer_state_.pitch;
  });
  EXPECT_FLOAT_EQ(yaw, -0.6f);
  EXPECT_FLOAT_EQ(pitch, -0.3f);
}

TEST_F(CanvasPointerWindow, ARightClickMarksTheTexelUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(Show("canvas mark", LargeItem()));
  MoveTo(171, 57);
  Do(qel::QEL_MOUSE_RELEASED, [&] { input_.Click(kRightButton); });
  std::array<float, 2> marked{}, position{};
  On([&] {
    marked = canvas_->GetImpl()->marked_texel_;
    position = canvas_->GetImpl()->marked_position_;
  });
  EXPECT_EQ(position, (std::array<float, 2>{171.0f, 57.0f}));
  EXPECT_EQ(marked, TexelAt(171, 57));
  EXPECT_GE(marked[0], 0.0f);
}

TEST_F(CanvasPointerWindow, ADragFromTheMiddleMovesTheSplitOnlyInSplitView) {
  ASSERT_NO_FATAL_FAILURE(Show("canvas split", LargeItem()));
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split view" : "one view");
    On([&] {
      item_->split_view_ = split;
      item_->SetPanOffset(0, 0);
    });
    // The two presses lie apart, or the second would be a double click. Both are on the handle, which sits
    // over the middle of the canvas, 64 x 64.
    const int32_t y = split ? 110 : 100;
    MoveTo(split ? 160 : 150, y);
    PressButton(true);
    MoveTo(170, y);
    MoveTo(180, y);
    PressButton(false);
    std::array<int32_t, 2> pan{};
    float position = 0.0f;
    On([&] {
      pan = item_->GetPanOffset();
      position = canvas_->GetImpl()->split_position_;
    });
    EXPECT_EQ(pan[0], split ? 0 : 30);
    EXPECT_FLOAT_EQ(position, split ? 0.6f : 0.5f);
  }
}

TEST_F(CanvasPointerWindow, FilesDroppedOnTheCanvasLoad) {
  ASSERT_NO_FATAL_FAILURE(Show("canvas drop", nullptr));
  qel::test::ScratchDir folder;
  PixelPicture picture(5, 3);
  const std::string path = folder.WriteFile("dropped.raw", picture.Dump());
  const ::Window window = qel::test::FindWindowByTitle(input_.display(), title_);
  auto drag = qel::test::XdndSource::Start(
      window, {.offers = {{"text/uri-list", "file://" + path + "\r\n"}}, .positions = {{x_ + 100, y_ + 80}}});
  const qel::test::XdndSource::Result result = drag.get();
  EXPECT_TRUE(result.finished_accepted);
  std::shared_ptr<ImageItem> loaded;
  EXPECT_TRUE(WaitFor([&] {
    On([&] { loaded = controller_.GetCurrentImage(); });
    return loaded != nullptr;
  }, 20000));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetWidth(), 5);
  EXPECT_EQ(loaded->GetHeight(), 3);
}

}  // namespace
}  // namespace dravolith
