// Where the keys go in the running main window, typed through XTest: digits typed into a field of the Tools
// window stay in the field, the canvas's keys work after a click on a tool-bar button, and a Ctrl+O pressed
// while the open dialog is up opens no second dialog once it closes.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "MainWindowRun.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Panels/MainToolBar.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Text/TextInput.h"
#include "QelPlatform/FileDialog.h"
#include "support/ChildProcess.h"
#include "support/DdsWriter.h"
#include "support/XTestInput.h"

namespace dravolith {
namespace {

// Drives the viewer with real key and mouse events and checks which part of the window took them.
// Each test hands MainWindowRun::Run a script that runs beside the main loop, sends events through
// XTestInput and reads state back with OnWindow, which runs a lambda on the window thread and
// waits for it. Input arrives asynchronously, so a script polls with WaitFor or settles with
// WaitForQuiet before it judges a result. A failed ASSERT leaves only the lambda it stands in.
DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

// The middle of a view of the window, in screen coordinates.
struct ScreenPoint {
  int x = 0, y = 0;
};

// Area geometry is relative to the window, so the window's own place is looked up and added: an
// area at x 6, 250 wide, in a window at x 100 gives 100 + 6 + 125 = 231. A window that is not
// found fails the test, but a point is still returned.
ScreenPoint MiddleOnScreen(MainWindowRun& run, const qel::Geometry& place) {
  int wx = 0, wy = 0, ww = 0, wh = 0;
  EXPECT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
  return {wx + place.x + place.width / 2, wy + place.y + place.height / 2};
}

void ClickAt(qel::test::XTestInput& input, const ScreenPoint& point) {
  input.MoveTo(point.x, point.y);
  input.Click(1);
}

// A 2D array of three 8 x 8 RGBA8 layers.
std::vector<uint8_t> ThreeLayerArrayDds() {
  qel::test::DdsDescription d = qel::test::DdsDX10Format(28);
  d.width = d.height = 8;
  d.array_size = 3;
  // The payload is 8 * 8 texels * 4 bytes * 3 layers = 768 bytes and has to change together with
  // the sizes above.
  return qel::test::MakeDds(d, std::vector<uint8_t>(8 * 8 * 4 * 3, 0x80));
}

TEST(MainWindowFocus, DigitsTypedIntoAToolsFieldStayInTheFieldAndLeaveTheChannelsAlone) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  // Has to be on disk before Run starts the viewer; the field clicked below belongs to the Tools
  // window this setting turns on.
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"tools_view_active": true}})"));
  const std::string png = run.files.WriteFile("a.png", test::GradientPng::Encode(64, 48));
  EXPECT_EQ(run.Run({png}, [](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    qel::Geometry field_place, canvas_place;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      auto* tools = static_cast<CanvasTools*>(app.GetImageCanvas()->GetTools());
      field_place = tools->DisplaySettings()->max_y_field_->GetAbsoluteGeometry();
      canvas_place = app.GetImageCanvas()->GetAbsoluteGeometry();
    }));
    ASSERT_LT(field_place.y + field_place.height, canvas_place.y + canvas_place.height);
    ClickAt(input, MiddleOnScreen(run, field_place));
    // Text and focus are read in one call, so they belong to the same moment. The prefix makes a
    // lost focus fail the comparison with "23" too.
    const auto field_text = [&] {
      std::string text;
      bool focused = false;
      EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
        qel::TextInput* field =
            static_cast<CanvasTools*>(app.GetImageCanvas()->GetTools())->DisplaySettings()->max_y_field_->GetTextInput();
        text = field->GetText();
        focused = run.thread()->GetWindowCompositor()->GetKeyFocusArea() == field;
      }));
      return focused ? text : "(not focused) " + text;
    };
    // Digits sent before the click has been handled could go to whatever held the keys before.
    ASSERT_TRUE(qel::test::WaitFor([&] { return field_text().find("not focused") == std::string::npos; }, 30000));

    // "2" and "3" are the red and green channel keys of the canvas.
    input.Tap(XK_2);
    input.Tap(XK_3);
    EXPECT_TRUE(qel::test::WaitFor([&] { return field_text() == "23"; }, 30000)) << field_text();
    // The field can show "23" before everything the keys set off is done, so the mask is read only
    // after the window has come to rest.
    run.WaitForQuiet();
    int32_t mask = -1;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { mask = app.GetImageCanvas()->GetChannelMask(); }));
    EXPECT_EQ(mask, 0);
  }), 0);
}

TEST(MainWindowFocus, AfterAClickOnAToolBarButtonTheArrowsStepTheCanvasLayers) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string dds = run.files.WriteFile("layers.dds", ThreeLayerArrayDds());
  EXPECT_EQ(run.Run({dds}, [](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(run.ClickIntoWindow(input));
    qel::Geometry button;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      button = app.GetToolBar()->GetButton(MainToolBar::kFitButton)->GetAbsoluteGeometry();
    }));
    ClickAt(input, MiddleOnScreen(run, button));
    run.WaitForQuiet();
    // Gives -1 without a current image, which no real layer index matches.
    const auto layer = [&] {
      int32_t index = -1;
      EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
        if (auto item = app.GetController()->GetCurrentImage()) index = item->GetLayerIndex();
      }));
      return index;
    };
    ASSERT_EQ(layer(), 0);
    input.Tap(XK_Up);
    EXPECT_TRUE(qel::test::WaitFor([&] { return layer() == 1; }, 30000)) << layer();
    input.Tap(XK_Up);
    input.Tap(XK_Down);
    EXPECT_TRUE(qel::test::WaitFor([&] { return layer() == 1; }, 30000)) << layer();
    // The button holds no key focus that would take them.
    bool button_focused = true;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      qel::Area* focus = run.thread()->GetWindowCompositor()->GetKeyFocusArea();
      button_focused = focus && focus == app.GetToolBar()->GetButton(MainToolBar::kFitButton);
    }));
    EXPECT_FALSE(button_focused);
  }), 0);
}

TEST(MainWindowFocus, ACtrlOPressedWhileTheOpenDialogIsUpOpensNoSecondDialog) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  // Atomic because the script also reads it without the mutex; pressed_again is touched only under
  // the mutex.
  std::atomic<int> dialogs{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool pressed_again = false;
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest&) {
    std::unique_lock lock(mutex);
    ++dialogs;
    changed.notify_all();
    // The dialog stays up until the user has pressed Ctrl+O once more in the viewer's window.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return pressed_again || dialogs > 1; });
    return qel::platform::FileDialogResult{};
  });
  EXPECT_EQ(run.Run({}, [&](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(run.ClickIntoWindow(input));
    const auto control_o = [&] {
      input.Key(XK_Control_L, true);
      input.Tap(XK_o);
      input.Key(XK_Control_L, false);
    };
    control_o();
    {
      std::unique_lock lock(mutex);
      // The second Ctrl+O must come while the handler is waiting; wait_for gives up the mutex so
      // the handler can count itself.
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return dialogs > 0; }));
    }
    control_o();
    {
      std::lock_guard lock(mutex);
      // Set only after the keys are sent, and under the mutex, so the handler cannot miss the
      // change between its check and its sleep.
      pressed_again = true;
    }
    changed.notify_all();
    run.WaitForQuiet();
    // The empty call returns only when the window thread has run it, so the loop is taking work
    // again before the dialogs are counted.
    ASSERT_TRUE(run.OnWindow([](Dravolith&) {}));
    run.WaitForQuiet();
    EXPECT_EQ(dialogs, 1);

    // Pressed once the dialog is gone, the keys open it again.
    control_o();
    // pressed_again is still true, so this dialog returns at once.
    EXPECT_TRUE(qel::test::WaitFor([&] { return dialogs == 2; }, 30000)) << dialogs;
  }), 0);
  // The handler holds references to this test's locals and must be gone before they are.
  qel::platform::SetFileDialogHandlerForTesting({});
}

}  // namespace
}  // namespace dravolith
