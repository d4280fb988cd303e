// The tool bar in the running main window: its place revealed and hidden, Ctrl+Space sliding it with the
// setting written at the toggle, and the canvas whose top edge follows the bar, read back as pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Application/Dravolith.h"
#include "Application/KeyDispatch.h"
#include "MainWindowRun.h"
#include "Panels/MainToolBar.h"
#include "Qel/Areas/Frame.h"
#include "QelGraphics/Display/Event.h"
#include "support/ChildProcess.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

constexpr uint32_t kBarColor = 0x353535;
constexpr uint32_t kCanvasColor = 0x242424;
// Past the last button of the bar, inside its frame.
constexpr int32_t kBarProbeX = 780;

struct BarsState {
  qel::Geometry tool_bar;
  qel::Geometry canvas;
  bool revealed = false;
  bool sliding = false;
};

BarsState ReadBars(MainWindowRun& run) {
  BarsState state;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    state.tool_bar = app.GetToolBar()->GetFrame()->GetGeometry();
    state.canvas = run.thread()->GetMainLayout()->GetGeometry();
    state.revealed = app.IsToolBarRevealed();
    state.sliding = app.IsToolBarAnimating();
  }));
  return state;
}

bool PressCtrlSpace(MainWindowRun& run) {
  bool consumed = false;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    consumed = app.DispatchKey(qel::QEL_KEYDOWN, kKeySpace, qel::kKeyModifierControl, "", 0);
  }));
  return consumed;
}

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
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 709}));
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
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 30, 788, 759}));
    EXPECT_EQ(run.Pixel(kBarProbeX, 29), kBarColor);  // the title row
    EXPECT_EQ(run.Pixel(kBarProbeX, 30), kCanvasColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 79), kCanvasColor);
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
    EXPECT_EQ(state.canvas, (qel::Geometry{6, 80, 788, 709}));
    EXPECT_EQ(run.Pixel(kBarProbeX, 79), kBarColor);
    EXPECT_EQ(run.Pixel(kBarProbeX, 80), kCanvasColor);
  }), 0);
}

}  // namespace
}  // namespace dravolith
