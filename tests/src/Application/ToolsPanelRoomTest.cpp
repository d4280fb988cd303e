// The Tools window shown over the canvas at the default window size: the picture is fitted, shown 1:1 and
// centred in the part of the canvas the window leaves free, and a drag brings every edge of a large picture
// into that part, read back as the pixels on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "MainWindowRun.h"
#include "Qel/TextureViews/MovableView.h"
#include "support/ChildProcess.h"
#include "support/XTestInput.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

constexpr char kToolsShownSettings[] = R"({"application": {"tools_view_active": true}})";

// Colours no part of the window's chrome has.
constexpr uint32_t kQuadrantColors[4] = {0xFA1E1E, 0x1EFA1E, 0x1E1EFA, 0xFAFA1E};
constexpr uint32_t kLeftEdgeColor = 0xFF00FF;
constexpr uint32_t kRightEdgeColor = 0x00FFFF;
constexpr uint32_t kInsideColor = 0x808080;

std::vector<uint8_t> EncodeRgbPng(uint32_t width, uint32_t height, uint32_t (*colour)(uint32_t, uint32_t, uint32_t,
                                                                                       uint32_t)) {
  qel::test::PngOptions options;
  options.width = width;
  options.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y, width, height);
      options.pixels.insert(options.pixels.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  }
  return qel::test::EncodePng(options);
}

// Red, green, blue and yellow quarters, left to right and top to bottom.
uint32_t QuadrantTexel(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return kQuadrantColors[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
}

// Grey with an eight-texel band of its own colour at the left and at the right edge.
uint32_t BandedTexel(uint32_t x, uint32_t, uint32_t width, uint32_t) {
  if (x < 8) return kLeftEdgeColor;
  if (x + 8 >= width) return kRightEdgeColor;
  return kInsideColor;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

struct RoomState {
  bool shown = false;
  qel::Geometry window, canvas, panel, picture;  // the picture in window pixels
  float zoom = 0.0f;
};

RoomState ReadRoom(MainWindowRun& run) {
  RoomState state;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    ImageCanvas* canvas = app.GetImageCanvas();
    const qel::GraphicsDisplay* display = run.thread()->GetGraphicsDisplay();
    state.window = {0, 0, display->GetWindowWidth(), display->GetWindowHeight()};
    state.shown = canvas->IsToolsWindowShown();
    state.canvas = canvas->GetAbsoluteGeometry();
    state.panel = canvas->GetTools()->GetView()->GetAbsoluteGeometry();
    state.picture = canvas->ComputeImageRectangle();
    state.picture.x += state.canvas.x;
    state.picture.y += state.canvas.y;
    if (auto item = app.GetController()->GetCurrentImage()) state.zoom = item->GetZoom();
  }));
  return state;
}

// The bounding box of the pixels near the colour, and how many there are.
struct Found {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  int64_t count = 0;
};

Found FindColor(const std::vector<uint32_t>& shot, int32_t width, uint32_t colour) {
  Found found;
  for (size_t i = 0; i < shot.size(); ++i) {
    if (!Near(shot[i], colour, 6)) continue;
    const int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
    found.left = std::min(found.left, x);
    found.right = std::max(found.right, x);
    found.top = std::min(found.top, y);
    found.bottom = std::max(found.bottom, y);
    ++found.count;
  }
  return found;
}

TEST(ToolsPanelRoom, ACentredImageIsFullyVisibleBesideTheToolsWindowAtTheDefaultSize) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json", std::string(kToolsShownSettings));
  const std::string png = run.files.WriteFile("quadrants.png", EncodeRgbPng(256, 256, QuadrantTexel));
  EXPECT_EQ(run.Run({png}, [](MainWindowRun& run) {
    const RoomState room = ReadRoom(run);
    ASSERT_TRUE(room.shown);
    EXPECT_EQ(room.window, (qel::Geometry{0, 0, 800, 795}));
    const int32_t free_left = room.panel.x + room.panel.width;
    const int32_t canvas_right = room.canvas.x + room.canvas.width;
    ASSERT_LT(free_left, canvas_right);

    // The whole window as the screen shows it: each quarter of the picture is there whole, right of the
    // Tools window, and the four make one square centred in the free part of the canvas.
    run.WaitForQuiet();
    const std::vector<uint32_t> shot = run.Pixels(0, 0, room.window.width, room.window.height);
    ASSERT_EQ(shot.size(), size_t(room.window.width) * room.window.height);
    const int32_t side = static_cast<int32_t>(256.0f * room.zoom + 0.5f);
    ASSERT_GT(side, 64);
    Found all;
    for (uint32_t colour : kQuadrantColors) {
      SCOPED_TRACE(colour);
      const Found quarter = FindColor(shot, room.window.width, colour);
      EXPECT_NEAR(quarter.right - quarter.left + 1, side / 2, 2);
      EXPECT_NEAR(quarter.bottom - quarter.top + 1, side / 2, 2);
      EXPECT_GE(quarter.count, int64_t(side / 2 - 2) * (side / 2 - 2));
      all.left = std::min(all.left, quarter.left);
      all.right = std::max(all.right, quarter.right);
      all.top = std::min(all.top, quarter.top);
      all.bottom = std::max(all.bottom, quarter.bottom);
    }
    EXPECT_GE(all.left, free_left);
    EXPECT_LT(all.right, canvas_right);
    EXPECT_GE(all.top, room.canvas.y);
    EXPECT_LT(all.bottom, room.canvas.y + room.canvas.height);
    EXPECT_NEAR(all.left + all.right + 1, free_left + canvas_right, 3);
    EXPECT_NEAR(all.top + all.bottom + 1, 2 * room.canvas.y + room.canvas.height, 3);
  }), 0);
}

TEST(ToolsPanelRoom, FitAndActualSizeUseTheFreePartAndADragBringsEitherEdgeOfALargePictureIntoIt) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json", std::string(kToolsShownSettings));
  const std::string png = run.files.WriteFile("banded.png", EncodeRgbPng(1024, 512, BandedTexel));
  EXPECT_EQ(run.Run({png}, [](MainWindowRun& run) {
    RoomState room = ReadRoom(run);
    ASSERT_TRUE(room.shown);
    const int32_t free_left = room.panel.x + room.panel.width;
    const int32_t canvas_right = room.canvas.x + room.canvas.width;
    const int32_t middle = room.canvas.y + room.canvas.height / 2;

    // Fitted, the picture spans the free part from edge to edge.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->FitImageToCanvas(); }));
    room = ReadRoom(run);
    EXPECT_EQ(room.picture.x, free_left);
    EXPECT_NEAR(room.picture.width, canvas_right - free_left, 1);
    EXPECT_TRUE(Near(run.Pixel(free_left + 1, middle), kLeftEdgeColor, 40)) << std::hex << run.Pixel(free_left + 1, middle);
    EXPECT_TRUE(Near(run.Pixel(canvas_right - 2, middle), kRightEdgeColor, 40));

    // At 1:1 it is centred there, wider than it; a drag to the right brings its left edge to the Tools
    // window's edge and no further, a drag to the left its right edge to the canvas's.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->ShowImageActualSize(); }));
    room = ReadRoom(run);
    EXPECT_EQ(room.zoom, 1.0f);
    EXPECT_NEAR(2 * room.picture.x + room.picture.width, free_left + canvas_right, 2);

    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
    const auto drag = [&](int32_t from_x, int32_t to_x) {
      input.MoveTo(wx + from_x, wy + middle);
      input.Button(1, true);
      for (int step = 1; step <= 8; ++step) input.MoveTo(wx + from_x + (to_x - from_x) * step / 8, wy + middle);
      input.Button(1, false);
      run.WaitForQuiet();
    };
    drag(free_left + 20, canvas_right - 20);
    drag(free_left + 20, canvas_right - 20);
    room = ReadRoom(run);
    EXPECT_EQ(room.picture.x, free_left);
    EXPECT_EQ(run.Pixel(free_left + 1, middle), kLeftEdgeColor) << std::hex << run.Pixel(free_left + 1, middle);
    EXPECT_EQ(run.Pixel(free_left + 9, middle), kInsideColor);

    drag(canvas_right - 20, free_left + 20);
    drag(canvas_right - 20, free_left + 20);
    drag(canvas_right - 20, free_left + 20);
    room = ReadRoom(run);
    EXPECT_EQ(room.picture.x + room.picture.width, canvas_right);
    EXPECT_EQ(run.Pixel(canvas_right - 2, middle), kRightEdgeColor);
    EXPECT_EQ(run.Pixel(canvas_right - 10, middle), kInsideColor);
  }), 0);
}

}  // namespace
}  // namespace dravolith
