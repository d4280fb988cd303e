// How the texture draw path shows texels, read back from the screen: the channel selection for each
// channel layout, nearest against linear filtering when zoomed in, split view's two chains with its handle
// and line, frames that change only zoom or pan reusing the views and frames that change only the views'
// settings reusing the image pass, each showing what a full frame shows.
#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>

#include "DrawPathFixtures.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ChannelsNear;
using test::PatternItem;
using test::WindowPicture;

// An item of one texel value everywhere, stored as given in a format of 1, 2 or 4 bytes a texel, shown
// without sRGB decoding or display gamma so that the screen holds the stored values.
std::shared_ptr<ImageItem> PlainItem(qel::PixelFormatId format, std::array<uint8_t, 4> bytes, int32_t size = 16) {
  const int32_t texel_bytes = format == qel::RGBA8_UNORM ? 4 : format == qel::A8L8 ? 2 : 1;
  auto bitmap = std::make_unique<qel::Image2D>(format, size, size, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < size; ++y) {
    uint8_t* row = surface.GetData() + static_cast<size_t>(y) * surface.GetPitch();
    for (int32_t x = 0; x < size * texel_bytes; ++x) row[x] = bytes[x % texel_bytes];
  }
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0),
                                          nullptr, nullptr);
  item->srgb_sampling_ = false;
  item->gamma_correct_display_ = false;
  return item;
}

class DrawPathLook : public test::CanvasWindow {
 protected:
  void TearDown() override {
    if (harness_ && harness_->ok()) {
      harness_->Call(
          [] { DravolithConfig::GetInstance()->SetBool("rendering", "show_single_channel_as_level_of_gray", false); });
    }
    CanvasWindow::TearDown();
  }
  // The centre of the 800 x 600 canvas, inside any picture shown there at 1:1.
  uint32_t Centre() { return Grab().At(400, 300); }
};

TEST_F(DrawPathLook, ChannelSelectionShowsEachLayoutAsItsRowsSay) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path channels", 800, 600));
  const struct {
    const char* name;
    qel::PixelFormatId format;
    std::array<uint8_t, 4> bytes;
    int32_t mask;
    bool grey;
    uint32_t shown;
  } cases[] = {
      {"RGBA8 all", qel::RGBA8_UNORM, {200, 100, 50, 255}, 0, false, 0xc86432},
      {"RGBA8 green only", qel::RGBA8_UNORM, {200, 100, 50, 255}, 2, false, 0x006400},
      {"RGBA8 blue as grey", qel::RGBA8_UNORM, {200, 100, 50, 255}, 4, true, 0x323232},
      {"RGBA8 alpha", qel::RGBA8_UNORM, {200, 100, 50, 255}, 8, false, 0xffffff},
      {"R8 all is grey", qel::R8_UNORM, {150}, 0, false, 0x969696},
      {"R8 red", qel::R8_UNORM, {150}, 1, false, 0x960000},
      {"R8 red with grey on", qel::R8_UNORM, {150}, 1, true, 0x969696},
      {"A8L8 alpha is the second channel", qel::A8L8, {60, 180}, 8, false, 0xb4b4b4},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ImageItem> item = PlainItem(c.format, c.bytes);
    On([&] {
      // The window thread reads the settings; they are changed there too.
      DravolithConfig::GetInstance()->SetBool("rendering", "show_single_channel_as_level_of_gray", c.grey);
      canvas_->SetImageItem(item, false);
      switch (c.mask) {
        case 1: canvas_->ShowRedChannel(); break;
        case 2: canvas_->ShowGreenChannel(); break;
        case 4: canvas_->ShowBlueChannel(); break;
        case 8: canvas_->ShowAlphaChannel(); break;
        default: canvas_->ShowAllChannels(); break;
      }
    });
    const uint32_t shown = Centre();
    EXPECT_TRUE(ChannelsNear(shown, c.shown, 1)) << c.name << ": " << std::hex << shown;
  }
}

// Two texels side by side, black and white.
uint32_t BlackWhiteTexel(int32_t x, int32_t) { return x % 2 ? 0xffffffffu : 0xff000000u; }

TEST_F(DrawPathLook, ZoomedInNearestKeepsTexelsCrispAndLinearBlendsThem) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path filtering", 800, 600));
  std::shared_ptr<ImageItem> item = PatternItem(2, 2, BlackWhiteTexel);
  item->srgb_sampling_ = false;
  item->gamma_correct_display_ = false;
  item->SetZoom(8.0f);
  item->zoom_set_by_user_ = true;
  Show(item);
  // The picture covers 392..407 across; the row through its middle.
  auto greys = [&] {
    const WindowPicture picture = Grab();
    std::set<uint32_t> values;
    for (int32_t x = 392; x < 408; ++x) values.insert(picture.At(x, 300) & 0xff);
    return values;
  };
  EXPECT_EQ(greys(), (std::set<uint32_t>{0x00, 0xff}));
  On([&] { canvas_->EnableLinearFiltering(); });
  const std::set<uint32_t> linear = greys();
  int between = 0;
  for (uint32_t value : linear) between += value > 0x10 && value < 0xf0;
  EXPECT_GE(between, 4) << "linear filtering shows the blend between the two texels";
}

TEST_F(DrawPathLook, SplitViewRunsTwoChainsAndDrawsItsHandleAndLine) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path split", 800, 600));
  std::shared_ptr<ImageItem> item = PlainItem(qel::RGBA8_UNORM, {40, 40, 40, 255}, 800);
  Show(item);
  const WindowPicture single = Grab();
  DrawPathCounts before = Counts();
  On([&] {
    item->split_view_ = true;
    item->view_settings_index_[1] = 1;
    canvas_->RequestRedraw();
  });
  const WindowPicture split = Grab();
  const DrawPathCounts after = Counts();
  const uint64_t frames = after.display_passes - before.display_passes;
  ASSERT_GE(frames, 1u);
  // One view was shown straight from the picture's texture; the split draws the image pass's picture
  // once, and the frames run both views' chains on it.
  EXPECT_EQ(after.image_passes, before.image_passes + 1);
  EXPECT_GE(after.view_chains - before.view_chains, 2u);
  EXPECT_EQ((after.view_chains - before.view_chains) % 2, 0u);

  std::array<int32_t, 4> handle{};
  On([&] {
    ImageCanvasImpl& impl = *canvas_->GetImpl();
    handle = {impl.split_handle_x_, impl.split_handle_y_, impl.split_handle_width_, impl.split_handle_height_};
  });
  EXPECT_EQ(handle[0], 400 - handle[2] / 2);
  // The handle changes pixels around its middle; the line brightens its column above and below it.
  int changed = 0;
  for (int32_t y = handle[1]; y < handle[1] + handle[3]; ++y) {
    for (int32_t x = handle[0]; x < handle[0] + handle[2]; ++x) changed += split.At(x, y) != single.At(x, y);
  }
  EXPECT_GT(changed, handle[2] * handle[3] / 10);
  const int32_t line_x = handle[0] + handle[2] / 2;
  // A vertical line on a pixel boundary may fill the column on either side of it.
  for (int32_t y : {10, 590}) {
    const uint32_t brighter = std::max(split.At(line_x - 1, y) & 0xff, split.At(line_x, y) & 0xff);
    EXPECT_GT(brighter, single.At(line_x, y) & 0xff) << y;
    EXPECT_EQ(split.At(line_x - 3, y), single.At(line_x - 3, y)) << y;
    EXPECT_EQ(split.At(line_x + 2, y), single.At(line_x + 2, y)) << y;
  }
}

TEST_F(DrawPathLook, APanOrZoomFrameReusesTheViewsAndShowsWhatAFullFrameShows) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path reuse", 800, 600));
  std::shared_ptr<ImageItem> item = PatternItem(100, 100);
  Show(item);
  const struct {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"pan", [&] { item->SetPanOffset(37, -21); }},
      {"zoom", [&] {
         item->SetZoom(3.0f);
         item->zoom_set_by_user_ = true;
       }},
  };
  for (const auto& step : steps) {
    const DrawPathCounts before = Counts();
    On([&] {
      step.change();
      canvas_->RequestRedraw();
    });
    const WindowPicture reused = Grab();
    const DrawPathCounts after = Counts();
    EXPECT_GT(after.reused_frames, before.reused_frames) << step.name;
    EXPECT_EQ(after.image_passes, before.image_passes) << step.name;
    EXPECT_EQ(after.view_chains, before.view_chains) << step.name;
    // The same frame drawn whole.
    On([&] {
      canvas_->GetImpl()->draw_state_.results_valid = false;
      canvas_->RequestRedraw();
    });
    const WindowPicture full = Grab();
    EXPECT_GT(Counts().view_chains, after.view_chains) << step.name;
    EXPECT_TRUE(reused.pixels == full.pixels) << step.name;
  }
  // Anything else the picture's texels go through runs the chain again.
  const DrawPathCounts before = Counts();
  On([&] { canvas_->ShowGreenChannel(); });
  Grab();
  EXPECT_GT(Counts().view_chains, before.view_chains);
}

TEST_F(DrawPathLook, AChangeOfTheViewSettingsRunsTheChainsOnTheLastImagePass) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path settings", 800, 600));
  std::shared_ptr<ImageItem> item = PlainItem(qel::RGBA8_UNORM, {40, 40, 40, 255}, 800);
  Show(item);
  const uint32_t plain = Centre();
  const DrawPathCounts before = Counts();
  On([&] {
    item->view_settings_[0].transform_.exposureScale = 1.0f;
    item->display_settings_changed_ = true;
    canvas_->RequestRedraw();
  });
  const WindowPicture chained = Grab();
  const DrawPathCounts after = Counts();
  EXPECT_EQ(after.image_passes, before.image_passes);
  EXPECT_GT(after.view_chains, before.view_chains);
  EXPECT_GT(chained.At(400, 300) & 0xff, plain & 0xff) << "one stop brighter";
  On([&] {
    canvas_->GetImpl()->draw_state_.results_valid = false;
    canvas_->RequestRedraw();
  });
  const WindowPicture full = Grab();
  EXPECT_GT(Counts().view_chains, after.view_chains);
  EXPECT_TRUE(chained.pixels == full.pixels);
}

}  // namespace
}  // namespace dravolith
