// The tool bar and the status bar in the running main window: their places revealed and hidden, Ctrl+Space
// and Space sliding them with the setting written at the toggle, the canvas whose edges follow the bars, the
// status bar's views describing the image shown, read back as pixels, and the texel under a pointer moved
// through XTest read out in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Application/KeyDispatch.h"
#include "MainWindowRun.h"
#include "Canvas/ImageCanvas.h"
#include "Documents/ImageItem.h"
#include "Panels/MainStatusBar.h"
#include "Panels/MainToolBar.h"
#include "Panels/StatusBar/ImageInfoView.h"
#include "Panels/StatusBar/PixelColorView.h"
#include "Panels/StatusBar/PixelFormatView.h"
#include "Panels/StatusBar/PixelXYView.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/MenuBar.h"
#include "Qel/Views/BasicView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Display/Event.h"
#include "support/ChildProcess.h"
#include "support/DdsWriter.h"
#include "support/XTestInput.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

constexpr uint32_t kBarColor = 0x353535;
constexpr uint32_t kTitleRowColor = 0x353535;
constexpr uint32_t kStatusColor = 0x323232;
constexpr uint32_t kCanvasColor = 0x242424;
// Past the last button of the bar, inside its frame.
constexpr int32_t kBarProbeX = 780;

struct BarsState {
  qel::Geometry tool_bar;
  qel::Geometry status_bar;
  qel::Geometry canvas;
  bool revealed = false;
  bool sliding = false;
  bool status_revealed = false;
  bool status_sliding = false;
};

BarsState ReadBars(MainWindowRun& run) {
  BarsState state;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    state.tool_bar = app.GetToolBar()->GetFrame()->GetGeometry();
    state.status_bar = app.GetStatusBar()->GetFrame()->GetGeometry();
    state.canvas = run.thread()->GetMainLayout()->GetGeometry();
    state.revealed = app.IsToolBarRevealed();
    state.sliding = app.IsToolBarAnimating();
    state.status_revealed = app.IsStatusBarRevealed();
    state.status_sliding = app.IsStatusBarAnimating();
  }));
  return state;
}

bool PressSpace(MainWindowRun& run, uint32_t modifiers) {
  bool consumed = false;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    consumed = app.DispatchKey(qel::QEL_KEYDOWN, kKeySpace, modifiers, "", 0);
  }));
  return consumed;
}
bool PressCtrlSpace(MainWindowRun& run) { return PressSpace(run, qel::kKeyModifierControl); }

// Waits for the slide's end; on the way, the canvas's top is the bar's bottom edge at every look.
void FollowSlide(MainWindowRun& run) {
  EXPECT_TRUE(qel::test::WaitFor([&] {
    const BarsState state = ReadBars(run);
    EXPECT_EQ(state.canvas.y, std::max(30, state.tool_bar.y + state.tool_bar.height));
    return !state.sliding;
  }, 30000));
  run.WaitForQuiet();
}

TEST(MainWindowBars, CtrlSpaceSlidesTheToolBarUpAndTheCanvasFollows) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    BarsState state = ReadBars(run);
    EXPECT_TRUE(state.revealed);
    EXPECT_EQ(state.tool_bar, (qel::Geometry{6, 30, 788, 50}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 681}));
    EXPECT_EQ(run.Pixel(kBarProbeX, 30), kBarColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 79), kBarColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 80), kCanvasColor);

    EXPECT_TRUE(PressCtrlSpace(run));
    // Written at the toggle, before the slide ends.
    EXPECT_FALSE(run.ReadSettings()["application"]["tool_bar_revealed"].asBool());
    FollowSlide(run);
    state = ReadBars(run);
    EXPECT_FALSE(state.revealed);
    EXPECT_EQ(state.tool_bar, (qel::Geometry{6, -20, 788, 50}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 30, 788, 731}));
    EXPECT_EQ(run.Pixel(kBarProbeX, 29), kTitleRowColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 30), kCanvasColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 79), kCanvasColor);
  }), 0);
}

TEST(MainWindowBars, HidingTheToolBarLeavesTheTitleRowAndItsMenusInReach) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
    // Away from the title row, whose menu titles light under the pointer.
    input.MoveTo(wx + 400, wy + 400);
    run.WaitForQuiet();
    const std::vector<uint32_t> title_row = run.Pixels(0, 0, 800, 30);

    EXPECT_TRUE(PressCtrlSpace(run));
    FollowSlide(run);
    EXPECT_EQ(ReadBars(run).tool_bar, (qel::Geometry{6, -20, 788, 50}));
    // The hidden bar waits under the title row, which looks as it did: menu titles and window buttons.
    EXPECT_EQ(run.Pixels(0, 0, 800, 30), title_row);

    // A click on "File" opens its menu and presses no tool-bar button.
    qel::Geometry file;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      file = app.GetMenuBar()->GetTitle(0)->GetView()->GetAbsoluteGeometry();
    }));
    input.MoveTo(wx + file.x + file.width / 2, wy + file.y + file.height / 2);
    input.Click(1);
    EXPECT_TRUE(qel::test::WaitFor([&] {
      bool open = false;
      EXPECT_TRUE(run.OnWindow([&](Dravolith& app) { open = app.GetMenuBar()->IsOpen(); }));
      return open;
    }, 30000));
    bool button_pressed = true;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      button_pressed = false;
      for (int b = MainToolBar::kAllChannelsButton; b <= MainToolBar::kAlphaChannelButton; ++b) {
        button_pressed |= app.GetToolBar()->GetButton(static_cast<MainToolBar::ButtonIndex>(b))->IsActive();
      }
    }));
    EXPECT_FALSE(button_pressed);
  }), 0);
}

TEST(MainWindowBars, AToolBarStoredHiddenStartsAboveItsPlaceAndCtrlSpaceBringsItDown) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"tool_bar_revealed": false}})"));
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    BarsState state = ReadBars(run);
    EXPECT_FALSE(state.revealed);
    EXPECT_EQ(state.tool_bar, (qel::Geometry{6, -20, 788, 50}));
    EXPECT_EQ(state.canvas.y, 30);
    EXPECT_EQ(run.Pixel(kBarProbeX, 30), kCanvasColor);

    EXPECT_TRUE(PressCtrlSpace(run));
    EXPECT_TRUE(run.ReadSettings()["application"]["tool_bar_revealed"].asBool());
    FollowSlide(run);
    state = ReadBars(run);
    EXPECT_EQ(state.tool_bar, (qel::Geometry{6, 30, 788, 50}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 681}));
    EXPECT_EQ(run.Pixel(kBarProbeX, 79), kBarColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 80), kCanvasColor);
  }), 0);
}

// Waits for the status bar's slide to end; on the way, the canvas ends where the bar begins, or on the bottom
// border once the bar is below it.
void FollowStatusSlide(MainWindowRun& run) {
  EXPECT_TRUE(qel::test::WaitFor([&] {
    const BarsState state = ReadBars(run);
    EXPECT_EQ(state.canvas.y + state.canvas.height, std::min(789, state.status_bar.y));
    return !state.status_sliding;
  }, 30000));
  run.WaitForQuiet();
}

struct StatusViews {
  bool shown[4] = {};
  int32_t x[4] = {};
  int32_t info_right = 0;
  std::string format, size, zoom, mip;
  std::string expected_format;
};

StatusViews ReadStatusViews(MainWindowRun& run) {
  StatusViews views;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    MainStatusBar* bar = app.GetStatusBar();
    const qel::View* parts[4] = {bar->GetFormatView(), bar->GetColorView(), bar->GetXYView(), bar->GetInfoView()};
    for (int v = 0; v < 4; ++v) {
      views.shown[v] = parts[v]->IsVisible();
      views.x[v] = parts[v]->GetAbsoluteGeometry().x;
    }
    const qel::Geometry info = bar->GetInfoView()->GetAbsoluteGeometry();
    views.info_right = info.x + info.width;
    views.format = bar->GetFormatView()->GetLabel()->GetText();
    views.size = bar->GetInfoView()->GetSizeLabel()->GetText();
    views.zoom = bar->GetInfoView()->GetZoomLabel()->GetText();
    views.mip = bar->GetXYView()->GetLabel(PixelXYView::kMipLabel)->GetText();
    if (auto item = app.GetController()->GetCurrentImage()) {
      views.expected_format = qel::GetPixelFormatInfo(item->GetImageInfo().pixel_format).name;
    }
  }));
  return views;
}

TEST(MainWindowBars, TheStatusBarRestsOnTheBottomBorderDescribesTheImageAndSpaceSlidesItAway) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string png = run.files.WriteFile("a.png", test::GradientPng::Encode(64, 48));
  EXPECT_EQ(run.Run({png}, [](MainWindowRun& run) {
    BarsState state = ReadBars(run);
    EXPECT_TRUE(state.status_revealed);
    EXPECT_EQ(state.status_bar, (qel::Geometry{6, 761, 788, 28}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 681}));
    EXPECT_EQ(run.Pixel(400, 760), kCanvasColor);
    EXPECT_EQ(run.Pixel(400, 761), kStatusColor);
    EXPECT_EQ(run.Pixel(400, 788), kStatusColor);

    // The image's views, left to right, the last one ending at the bar's right padding.
    const StatusViews views = ReadStatusViews(run);
    for (bool shown : views.shown) EXPECT_TRUE(shown);
    EXPECT_EQ(views.x[0], 6 + MainStatusBar::kPadding);
    EXPECT_LT(views.x[0], views.x[1]);
    EXPECT_LT(views.x[1], views.x[2]);
    EXPECT_LT(views.x[2], views.x[3]);
    EXPECT_EQ(views.info_right, 6 + 788 - MainStatusBar::kPadding);
    EXPECT_FALSE(views.expected_format.empty());
    EXPECT_EQ(views.format, views.expected_format);
    EXPECT_EQ(views.size, "64x48");
    EXPECT_EQ(views.zoom, "100.00%");
    // The texts are drawn: the format name's row holds ink brighter than the bar.
    int bright = 0;
    for (uint32_t p : run.Pixels(views.x[0], 763, 60, 24)) bright += ((p >> 8) & 0xFF) > 0x60;
    EXPECT_GT(bright, 10);

    EXPECT_TRUE(PressSpace(run, 0));
    EXPECT_FALSE(run.ReadSettings()["application"]["status_bar_revealed"].asBool());
    FollowStatusSlide(run);
    state = ReadBars(run);
    EXPECT_FALSE(state.status_revealed);
    EXPECT_EQ(state.status_bar, (qel::Geometry{6, 795, 788, 28}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 709}));
    EXPECT_EQ(run.Pixel(400, 788), kCanvasColor);
    EXPECT_EQ(run.Pixel(400, 789), kBarColor);  // the bottom border

    // The last image closed: the views hide.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->CloseAllImages(); }));
    const StatusViews empty = ReadStatusViews(run);
    for (bool shown : empty.shown) EXPECT_FALSE(shown);
  }), 0);
}

TEST(MainWindowBars, AStatusBarStoredHiddenStartsBelowTheWindowAndSpaceBringsItUp) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"status_bar_revealed": false}})"));
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    BarsState state = ReadBars(run);
    EXPECT_FALSE(state.status_revealed);
    EXPECT_EQ(state.status_bar, (qel::Geometry{6, 795, 788, 28}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 709}));

    EXPECT_TRUE(PressSpace(run, 0));
    EXPECT_TRUE(run.ReadSettings()["application"]["status_bar_revealed"].asBool());
    FollowStatusSlide(run);
    state = ReadBars(run);
    EXPECT_EQ(state.status_bar, (qel::Geometry{6, 761, 788, 28}));
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 681}));
    // No image: an empty strip.
    for (int32_t x : {10, 200, 400, 780}) EXPECT_EQ(run.Pixel(x, 775), kStatusColor) << x;
  }), 0);
}

struct ProbeReadout {
  std::string x, y;
  std::vector<std::string> channels;
  qel::Geometry colour_view;
};

ProbeReadout ReadProbe(MainWindowRun& run) {
  ProbeReadout readout;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    MainStatusBar* bar = app.GetStatusBar();
    readout.x = bar->GetXYView()->GetLabel(PixelXYView::kXLabel)->GetText();
    readout.y = bar->GetXYView()->GetLabel(PixelXYView::kYLabel)->GetText();
    for (int c = 0; c < 4; ++c) readout.channels.push_back(bar->GetColorView()->GetChannelLabel(c)->GetText());
    readout.colour_view = bar->GetColorView()->GetAbsoluteGeometry();
  }));
  return readout;
}

TEST(MainWindowBars, ThePointerOverATexelShowsItsPositionAndValuesAndAClickOnThemTheirFraction) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  constexpr int32_t kWidth = 64, kHeight = 48;
  const std::string png = run.files.WriteFile("a.png", test::GradientPng::Encode(kWidth, kHeight));
  EXPECT_EQ(run.Run({png}, [&](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
    // Zoomed in, so that the pointer rests in the middle of a texel of several pixels; the image's corner
    // in the window, from the canvas's place, the zoom and the pan.
    float zoom = 0.0f, left = 0.0f, top = 0.0f;
    ASSERT_TRUE(run.ChangeAndWait([&](Dravolith& app) {
      ImageController* controller = app.GetController();
      for (int step = 0; step < 20 && controller->GetCurrentImage()->GetZoom() < 4.0f; ++step) controller->ZoomIn();
      const auto item = controller->GetCurrentImage();
      const qel::Geometry canvas = app.GetImageCanvas()->GetAbsoluteGeometry();
      zoom = item->GetZoom();
      left = canvas.x + item->GetPanOffset()[0] + (canvas.width - zoom * item->GetMipWidth()) * 0.5f;
      top = canvas.y + item->GetPanOffset()[1] + (canvas.height - zoom * item->GetMipHeight()) * 0.5f;
    }));
    ASSERT_GE(zoom, 4.0f);
    const struct {
      int32_t x, y;
    } texels[] = {{10, 20}, {63, 0}, {0, 47}};
    for (const auto& t : texels) {
      SCOPED_TRACE(std::to_string(t.x) + ", " + std::to_string(t.y));
      const int32_t px = static_cast<int32_t>(left + (t.x + 0.5f) * zoom);
      const int32_t py = static_cast<int32_t>(top + (t.y + 0.5f) * zoom);
      const uint32_t rgb = test::GradientPng::Texel(t.x, t.y);
      // The aim: that texel's colour there, within the filtering between neighbours a step apart.
      const uint32_t shown = run.Pixel(px, py);
      for (int shift : {16, 8, 0}) {
        ASSERT_LE(std::abs(int((shown >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)), 3) << std::hex << shown;
      }
      input.MoveTo(wx + px, wy + py);
      const std::vector<std::string> values = {"r:" + std::to_string(rgb >> 16),
                                               "g:" + std::to_string((rgb >> 8) & 0xFF),
                                               "b:" + std::to_string(rgb & 0xFF), "a:---"};
      EXPECT_TRUE(qel::test::WaitFor([&] {
        const ProbeReadout readout = ReadProbe(run);
        return readout.x == "x:" + std::to_string(t.x) && readout.y == "y:" + std::to_string(t.y) &&
               readout.channels == values;
      }, 30000)) << ReadProbe(run).x << " " << ReadProbe(run).y << " " << ReadProbe(run).channels[1];
    }
    // Off the picture, the position reads "---"; back over it, the texel again.
    const auto reads_position = [&](const std::string& x, const std::string& y) {
      return qel::test::WaitFor([&] {
        const ProbeReadout readout = ReadProbe(run);
        return readout.x == x && readout.y == y;
      }, 30000);
    };
    input.MoveTo(wx + static_cast<int32_t>(left) - 5, wy + static_cast<int32_t>(top) + 10);
    EXPECT_TRUE(reads_position("x:---", "y:---")) << ReadProbe(run).x;
    input.MoveTo(wx + static_cast<int32_t>(left + 0.5f * zoom), wy + static_cast<int32_t>(top + 47.5f * zoom));
    EXPECT_TRUE(reads_position("x:0", "y:47")) << ReadProbe(run).x;

    // The texts are on screen: the readout's row holds the labels' ink.
    run.WaitForQuiet();
    const ProbeReadout readout = ReadProbe(run);
    int bright = 0;
    for (uint32_t p : run.Pixels(readout.colour_view.x, readout.colour_view.y, readout.colour_view.width,
                                 readout.colour_view.height)) {
      bright += ((p >> 8) & 0xFF) > 0x60;
    }
    EXPECT_GT(bright, 20);

    // A click on the readout shows fractions: texel (0, 47) is (0, 235, 94).
    input.MoveTo(wx + readout.colour_view.x + readout.colour_view.width / 2,
                 wy + readout.colour_view.y + readout.colour_view.height / 2);
    input.Click(1);
    EXPECT_TRUE(qel::test::WaitFor([&] {
      return ReadProbe(run).channels == std::vector<std::string>{"r:0.000", "g:0.922", "b:0.369", "a:---"};
    }, 30000)) << ReadProbe(run).channels[1];
    // The pointer went from the picture straight out of the canvas: no texel is left in the readout.
    EXPECT_TRUE(reads_position("x:---", "y:---")) << ReadProbe(run).x;
  }), 0);
}

// Every shown label of the status bar, left to right: where it is and how wide its text is.
struct StatusLabel {
  std::string text;
  qel::Geometry place;
  int32_t text_width = 0;
};

struct StatusRow {
  qel::Geometry bar;
  std::vector<StatusLabel> labels;
  std::string slice, layer;
};

StatusRow ReadStatusRow(MainWindowRun& run) {
  StatusRow row;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    MainStatusBar* bar = app.GetStatusBar();
    row.bar = bar->GetFrame()->GetGeometry();
    std::vector<qel::StaticTextLine*> labels = {bar->GetFormatView()->GetLabel()};
    for (int c = 0; c < 4; ++c) labels.push_back(bar->GetColorView()->GetChannelLabel(c));
    for (int l = 0; l < PixelXYView::kLabelCount; ++l) {
      labels.push_back(bar->GetXYView()->GetLabel(static_cast<PixelXYView::Label>(l)));
    }
    labels.push_back(bar->GetInfoView()->GetZoomLabel());
    labels.push_back(bar->GetInfoView()->GetSizeLabel());
    for (qel::StaticTextLine* label : labels) {
      if (!label->IsVisible() || !label->GetParent() || !label->GetParent()->IsVisible()) continue;
      bool shown = true;
      for (qel::Area* a = label; a; a = a->GetParent()) shown = shown && a->IsVisible();
      if (!shown) continue;
      row.labels.push_back({label->GetText(), label->GetAbsoluteGeometry(), label->GetTextEngine()->GetTextWidth()});
    }
    std::sort(row.labels.begin(), row.labels.end(),
              [](const StatusLabel& a, const StatusLabel& b) { return a.place.x < b.place.x; });
    row.slice = bar->GetXYView()->GetLabel(PixelXYView::kSliceLabel)->GetText();
    row.layer = bar->GetXYView()->GetLabel(PixelXYView::kLayerLabel)->GetText();
  }));
  return row;
}

std::string Describe(const StatusRow& row) {
  std::string text;
  for (const StatusLabel& label : row.labels) {
    text += label.text + " @" + std::to_string(label.place.x) + "+" + std::to_string(label.place.width) + "/" +
            std::to_string(label.text_width) + "  ";
  }
  return text;
}

// Each text has the room it needs, inside the bar, apart from the next one.
void ExpectWholeAndApart(const StatusRow& row) {
  ASSERT_FALSE(row.labels.empty());
  for (size_t i = 0; i < row.labels.size(); ++i) {
    const StatusLabel& label = row.labels[i];
    SCOPED_TRACE(label.text);
    EXPECT_GE(label.place.width, label.text_width);
    EXPECT_GE(label.place.x, row.bar.x);
    EXPECT_LE(label.place.x + label.place.width, row.bar.x + row.bar.width);
    if (i + 1 < row.labels.size()) {
      EXPECT_LE(label.place.x + label.text_width, row.labels[i + 1].place.x);
    }
  }
  if (::testing::Test::HasFailure()) ADD_FAILURE() << Describe(row);
}

// A 1024 x 1024 RGBA8 texture with its eleven levels.
std::vector<uint8_t> FullChainDds() {
  qel::test::DdsDescription d;
  d.width = d.height = 1024;
  d.mips = 11;
  d.flags |= 0x20000;
  size_t bytes = 0;
  for (uint32_t side = 1024; side >= 1; side /= 2) bytes += size_t(side) * side * 4;
  return qel::test::MakeDds(d, std::vector<uint8_t>(bytes, 0x40));
}

// An 8 x 8 x 8 RGBA8 volume with its four levels.
std::vector<uint8_t> VolumeChainDds() {
  qel::test::DdsDescription d;
  d.width = d.height = d.depth = 8;
  d.mips = 4;
  d.flags |= 0x20000 | 0x800000;
  d.caps2 = 0x200000;
  size_t bytes = 0;
  for (uint32_t side = 8; side >= 1; side /= 2) bytes += size_t(side) * side * side * 4;
  return qel::test::MakeDds(d, std::vector<uint8_t>(bytes, 0x40));
}

// A 2D array of three 8 x 8 RGBA8 layers.
std::vector<uint8_t> LayerArrayDds() {
  qel::test::DdsDescription d = qel::test::DdsDX10Format(28);
  d.width = d.height = 8;
  d.array_size = 3;
  return qel::test::MakeDds(d, std::vector<uint8_t>(8 * 8 * 4 * 3, 0x80));
}

// A 16 x 16 RGBA32F texture of 0.5 everywhere: each value reads 0.500.
std::vector<uint8_t> HalfGreyFloatDds() {
  const std::vector<float> texels(16 * 16 * 4, 0.5f);
  std::vector<uint8_t> bytes(texels.size() * sizeof(float));
  std::memcpy(bytes.data(), texels.data(), bytes.size());
  qel::test::DdsDescription d = qel::test::DdsDX10Format(2);
  d.width = d.height = 16;
  return qel::test::MakeDds(d, bytes);
}

TEST(MainWindowBars, TheStatusBarKeepsEveryFieldWholeApartAndCurrent) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::vector<std::string> files = {run.files.WriteFile("float.dds", HalfGreyFloatDds()),
                                          run.files.WriteFile("chain.dds", FullChainDds()),
                                          run.files.WriteFile("volume.dds", VolumeChainDds()),
                                          run.files.WriteFile("layers.dds", LayerArrayDds())};
  EXPECT_EQ(run.Run(files, [](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
    const auto select = [&](size_t position) {
      ASSERT_TRUE(run.ChangeAndWait([position](Dravolith& app) {
        ImageController* controller = app.GetController();
        controller->SelectFirstImage();
        for (size_t i = 0; i < position; ++i) controller->SelectNextImage();
      }));
    };

    // The float texel's values under the pointer, then another image: the values shown stay apart.
    select(0);
    qel::Geometry picture;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      picture = app.GetImageCanvas()->ComputeImageRectangle();
      const qel::Geometry canvas = app.GetImageCanvas()->GetAbsoluteGeometry();
      picture.x += canvas.x;
      picture.y += canvas.y;
    }));
    input.MoveTo(wx + picture.x + picture.width / 2, wy + picture.y + picture.height / 2);
    EXPECT_TRUE(qel::test::WaitFor([&] {
      const StatusRow row = ReadStatusRow(run);
      return std::any_of(row.labels.begin(), row.labels.end(),
                         [](const StatusLabel& l) { return l.text == "r:0.500"; });
    }, 30000)) << Describe(ReadStatusRow(run));
    input.MoveTo(wx + 400, wy + 20);
    select(2);
    ExpectWholeAndApart(ReadStatusRow(run));

    // An array shows its layer and its last index.
    select(3);
    EXPECT_EQ(ReadStatusRow(run).layer, "layer:0[2]");
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->NextLayer(); }));
    const StatusRow layered = ReadStatusRow(run);
    EXPECT_EQ(layered.layer, "layer:1[2]");
    EXPECT_TRUE(std::any_of(layered.labels.begin(), layered.labels.end(),
                            [](const StatusLabel& l) { return l.text == "layer:1[2]"; }));
    ExpectWholeAndApart(layered);

    // A level chain at the largest zoom: the level, its size, the zoom and the image's size all fit.
    select(1);
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) {
      for (int step = 0; step < 40; ++step) app.GetController()->ZoomIn();
    }));
    const StatusRow zoomed = ReadStatusRow(run);
    ExpectWholeAndApart(zoomed);
    for (const char* text : {"12800.00%", "1024x1024", "mip:0[10]"}) {
      EXPECT_TRUE(std::any_of(zoomed.labels.begin(), zoomed.labels.end(),
                              [&](const StatusLabel& l) { return l.text == text; }))
          << text;
    }

    // A smaller level of a volume has fewer slices: the slice shown follows.
    select(2);
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) {
      for (int step = 0; step < 7; ++step) app.GetController()->NextLayer();
    }));
    EXPECT_EQ(ReadStatusRow(run).slice, "z:7");
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->NextMipLevel(); }));
    EXPECT_EQ(ReadStatusRow(run).slice, "z:3");
  }), 0);
}

}  // namespace
}  // namespace dravolith
