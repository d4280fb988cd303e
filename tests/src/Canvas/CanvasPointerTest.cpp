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

#include "CanvasFixtures.h"
#include "Common/PixelPicture.h"
#include "Panels/CanvasTools.h"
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
      test::AttachHiddenCanvasTools(canvas_);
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
    ASSERT_TRUE(harness_->WaitForIdle(300));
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
    harness_->WaitForIdle(150);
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

// Every texel its own colour: red counts columns, green rows, blue marks the picture.
uint32_t CoordinateTexel(int32_t x, int32_t y) {
  return 0xff800000u | (static_cast<uint32_t>(4 + 6 * y) << 8) | static_cast<uint32_t>(4 + 5 * x);
}
constexpr uint32_t kPictureBlue = 0x80;

TEST_F(CanvasPointerWindow, EveryPixelProbesTheTexelDrawnThereAtEachZoomAndPan) {
  // Odd sides, so that centring leaves half pixels that the drawing and the probe must settle alike.
  constexpr int32_t kW = 47, kH = 39;
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, kW, kH, 1);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) bitmap->GetSurface(0).WritePixel32(x, y, CoordinateTexel(x, y));
  }
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<t>", 0), nullptr,
                                          nullptr);
  ASSERT_NO_FATAL_FAILURE(Show("canvas texel under pixel", item));
  const struct {
    float zoom;
    std::array<int32_t, 2> pan;
  } cases[] = {
      {1.0f, {0, 0}},   // centred, half a pixel left over on both axes
      {2.0f, {0, 0}},   // centred, whole pixels
      {3.0f, {0, 0}},   {5.0f, {0, 0}},
      {7.0f, {0, 0}},   // larger than the canvas: the corner lies half a pixel left of and above it
      {7.0f, {9, -13}}, {8.0f, {-20, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " pan " + std::to_string(c.pan[0]) + "," +
                 std::to_string(c.pan[1]));
    On([&] {
      item->SetZoom(c.zoom);
      item->zoom_set_by_user_ = true;
      item->SetPanOffset(c.pan[0], c.pan[1]);
      canvas_->RequestRedraw();
    });
    std::vector<std::array<float, 2>> probed;
    std::array<int32_t, 2> pan{};
    On([&] {
      // The frame clamps the pan first, as it does before every draw.
      canvas_->UpdateZoom();
      pan = item->GetPanOffset();
      for (int32_t y = 0; y < size_[1]; ++y) {
        for (int32_t x = 0; x < size_[0]; ++x) probed.push_back(canvas_->GetImpl()->CursorToTexel(x, y));
      }
    });
    EXPECT_EQ(pan, c.pan);
    harness_->WaitForIdle(150);
    const std::vector<uint32_t> pixels =
        qel::test::ReadWindowPixels(input_.display(), title_, 0, 0, size_[0], size_[1]);
    ASSERT_EQ(pixels.size(), probed.size());
    // Each pixel shows the texel probed there, and only pixels over the picture probe one.
    int32_t wrong = 0, first = -1;
    std::string first_wrong;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const bool inside = probed[i][0] >= 0.0f && probed[i][1] >= 0.0f;
      if (inside && first < 0) first = static_cast<int32_t>(i);
      bool right = inside == ((pixels[i] & 0xff) == kPictureBlue);
      if (right && inside) {
        const uint32_t rgba = CoordinateTexel(static_cast<int32_t>(probed[i][0]), static_cast<int32_t>(probed[i][1]));
        right = pixels[i] == (((rgba & 0xff) << 16) | (rgba & 0xff00) | ((rgba >> 16) & 0xff));
      }
      if (!right && wrong++ == 0) {
        first_wrong = "pixel " + std::to_string(i % size_[0]) + "," + std::to_string(i / size_[0]) + " probes " +
                      std::to_string(probed[i][0]) + "," + std::to_string(probed[i][1]) + " shows " +
                      std::to_string(pixels[i]);
      }
    }
    EXPECT_EQ(wrong, 0) << first_wrong;
    // The pointer itself over the picture's first pixel hovers the texel drawn there.
    ASSERT_GE(first, 0);
    const int32_t fx = first % size_[0], fy = first / size_[0];
    // From elsewhere: a pointer already standing there would not move.
    MoveTo(fx + 11, fy + 7);
    MoveTo(fx, fy);
    std::array<float, 2> hover{};
    On([&] { hover = canvas_->GetImpl()->hover_texel_; });
    const uint32_t pixel = pixels[static_cast<size_t>(first)];
    EXPECT_EQ(static_cast<int32_t>(hover[0]), static_cast<int32_t>(((pixel >> 16) & 0xff) - 4) / 5);
    EXPECT_EQ(static_cast<int32_t>(hover[1]), static_cast<int32_t>(((pixel >> 8) & 0xff) - 4) / 6);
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
