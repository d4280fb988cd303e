// The main window's commands as a user reaches them: menu items that signal their events (chosen twice
// before the loop turns, the command runs once), the open dialog with a scripted answer, the keys through
// XTest, the clipboard's text, and File > Quit.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Dialogs/CreateVorrelCompositorDialog.h"
#include "Dialogs/FormatConversionDialog.h"
#include "Dialogs/HelpDialog.h"
#include "Documents/ImageController.h"
#include "MainWindowRun.h"
#include "Panels/MainStatusBar.h"
#include "Panels/OpenFilesPanel.h"
#include "Popups/MessagePopup.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/MenuBar.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Views/BasicView.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Threads/ThreadEvent.h"
#include "QelPlatform/FileDialog.h"
#include "QelPlatform/MessageBox.h"
#include "support/XTestInput.h"
#include "support/XclipOwner.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

// Runs the menu entry's command as a click on its row does.
void Choose(Dravolith& app, size_t menu, int32_t entry) {
  app.GetMenuBar()->GetTitle(menu)->GetDescriptor()->GetActionItemAt(entry)->Activate();
}

struct CommandState {
  std::string title, counter;
  size_t items = 0;
  bool popup = false;
  std::string message;
};

CommandState ReadCommandState(MainWindowRun& run) {
  CommandState state;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    state.title = app.GetTitleLabel()->GetText();
    state.counter = app.GetCounterLabel()->GetText();
    state.items = app.GetController()->GetItemCount();
    state.popup = app.GetMessagePopup()->IsVisible();
    state.message = app.GetMessagePopup()->GetLabel()->GetText();
  }));
  return state;
}

// Texels of one colour, so that a pixel tells which file is shown.
std::vector<uint8_t> PlainPng(uint8_t red, uint8_t green, uint8_t blue) {
  qel::test::PngOptions options;
  options.width = 16;
  options.height = 16;
  for (int i = 0; i < 16 * 16; ++i) options.pixels.insert(options.pixels.end(), {red, green, blue});
  return qel::test::EncodePng(options);
}

// Runs body in the viewer with the pointer's input and the main window's place on the screen; the run's
// exit code.
int RunWithPointer(test::MainWindowRun& run,
                   const std::function<void(test::MainWindowRun&, qel::test::XTestInput&, int, int)>& body) {
  return run.Run({}, [&](test::MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &x, &y, &width, &height));
    body(run, input, x, y);
  });
}

// Opens menu `menu` with a click on its title, as a user does; false when it does not open.
bool OpenMenuByClick(test::MainWindowRun& run, qel::test::XTestInput& input, int x, int y, size_t menu) {
  qel::Geometry title;
  if (!run.OnWindow([&](Dravolith& app) {
        title = app.GetMenuBar()->GetTitle(menu)->GetView()->GetAbsoluteGeometry();
      })) {
    return false;
  }
  input.MoveTo(x + title.x + title.width / 2, y + title.y + title.height / 2);
  run.WaitForQuiet();
  input.Click(1);
  bool open = false;
  return qel::test::WaitFor([&] {
    run.OnWindow([&](Dravolith& app) { open = app.GetMenuBar()->IsOpen(); });
    return open;
  }, 5000);
}

TEST(MenuCommands, OpenChosenTwiceRunsOneDialogWhosePathsLoadInOrderAndQuitEndsTheLoop) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string a = run.files.WriteFile("a.png", PlainPng(255, 0, 0));
  const std::string b = run.files.WriteFile("b.png", PlainPng(0, 255, 0));
  std::atomic<int> dialogs{0};
  std::atomic<bool> cancel{false};
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest& request) {
    ++dialogs;
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.filters.size(), 4u);
    qel::platform::FileDialogResult result;
    if (cancel) return result;
    result.outcome = qel::platform::FileDialogOutcome::kChosen;
    result.paths = {b, a};
    return result;
  });
  EXPECT_EQ(run.Run({}, [&](MainWindowRun& run) {
    // Both choices land before the loop serves the event: one dialog.
    uint64_t signals = 0;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      const uint64_t before = app.GetMenuEvent(Dravolith::kOpenEvent)->GetSignalCount();
      Choose(app, 0, 0);
      Choose(app, 0, 0);
      signals = app.GetMenuEvent(Dravolith::kOpenEvent)->GetSignalCount() - before;
    }));
    // The second choice finds the event signalled and leaves it.
    EXPECT_EQ(signals, 1u);
    EXPECT_TRUE(qel::test::WaitFor([&] { return ReadCommandState(run).items == 2; }, 30000));
    EXPECT_EQ(dialogs, 1);
    CommandState state = ReadCommandState(run);
    EXPECT_EQ(state.title, " a.png");  // the dialog's last path is current
    EXPECT_EQ(state.counter, "[2/2]");

    cancel = true;
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { Choose(app, 0, 0); }));
    EXPECT_TRUE(qel::test::WaitFor([&] { return dialogs == 2; }, 30000));
    run.WaitForQuiet();
    EXPECT_EQ(ReadCommandState(run).items, 2u);

    // File > Close, then File > Quit: the loop ends and the program with it.
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { Choose(app, 0, 1); }));
    EXPECT_TRUE(qel::test::WaitFor([&] { return ReadCommandState(run).items == 1; }, 30000));
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { Choose(app, 0, 8); }));
    EXPECT_TRUE(qel::test::WaitFor([&] { return run.ended(); }, 30000));
  }), 0);
  qel::platform::SetFileDialogHandlerForTesting({});
}

TEST(MenuCommands, KeysMoveThroughTheFilesOpenAndCloseThem) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::vector<std::string> paths = {run.files.WriteFile("a.png", PlainPng(255, 0, 0)),
                                          run.files.WriteFile("b.png", PlainPng(0, 255, 0)),
                                          run.files.WriteFile("c.png", PlainPng(0, 0, 255))};
  const std::string d = run.files.WriteFile("d.png", PlainPng(255, 255, 0));
  qel::platform::SetFileDialogHandlerForTesting([&](const qel::platform::FileDialogRequest&) {
    qel::platform::FileDialogResult result;
    result.outcome = qel::platform::FileDialogOutcome::kChosen;
    result.paths = {d};
    return result;
  });
  std::vector<std::string> boxes;
  std::mutex boxes_mutex;
  qel::platform::SetMessageBoxHandlerForTesting([&](const std::string&, const std::string& caption, uint32_t) {
    std::lock_guard lock(boxes_mutex);
    boxes.push_back(caption);
    return qel::platform::IDOK;
  });
  EXPECT_EQ(run.Run(paths, [&](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(run.ClickIntoWindow(input));
    auto press = [&](KeySym key, bool control) {
      if (control) input.Key(XK_Control_L, true);
      input.Tap(key);
      if (control) input.Key(XK_Control_L, false);
    };
    struct Step {
      KeySym key;
      bool control;
      const char* title;
      const char* counter;
    };
    const Step steps[] = {
        {XK_Home, false, " a.png", "[1/3]"},     {XK_Right, true, " b.png", "[2/3]"},
        {XK_Right, true, " c.png", "[3/3]"},     {XK_Right, true, " c.png", "[3/3]"},
        {XK_Left, true, " b.png", "[2/3]"},      {XK_End, false, " c.png", "[3/3]"},
        {XK_Home, false, " a.png", "[1/3]"},     {XK_Right, false, " a.png", "[1/3]"},  // needs Ctrl
        {XK_F4, true, " b.png", "[1/2]"},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.title) + " " + step.counter);
      press(step.key, step.control);
      EXPECT_TRUE(qel::test::WaitFor([&] {
        const CommandState state = ReadCommandState(run);
        return state.title == step.title && state.counter == step.counter;
      }, 30000)) << ReadCommandState(run).title << " " << ReadCommandState(run).counter;
    }

    // Ctrl+O opens the scripted dialog; its file is shown in the middle of the canvas.
    press(XK_o, true);
    EXPECT_TRUE(qel::test::WaitFor([&] { return ReadCommandState(run).title == " d.png"; }, 30000));
    EXPECT_TRUE(run.WaitUntilLoadedAndDrawn());
    // The canvas lies between the tool bar and the status bar.
    EXPECT_EQ(run.Pixel(400, 80 + 681 / 2), 0xFFFF00u);

    // F1 opens the help window; the menu opens About as well.
    press(XK_F1, false);
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      return qel::test::FindShownWindow(run.display(), "Help Dialog Frame", &x, &y, &width, &height);
    }, 30000));
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) {
      app.GetHelpDialog()->Hide();
      Choose(app, 4, 1);
    }));
    EXPECT_TRUE(qel::test::WaitFor([&] {
      return qel::test::FindShownWindow(run.display(), "About Dialog Frame", &x, &y, &width, &height);
    }, 30000));
    std::lock_guard lock(boxes_mutex);
    EXPECT_TRUE(boxes.empty());
  }), 0);
  qel::platform::SetFileDialogHandlerForTesting({});
}

TEST(MenuCommands, ClipboardTextOverOneMebibyteIsRefusedWithAMessage) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [&](MainWindowRun& run) {
    qel::test::XclipOwner owner("UTF8_STRING", std::string(2 << 20, 'p'));
    ASSERT_TRUE(owner.owns());
    qel::test::XTestInput input;
    ASSERT_TRUE(run.ClickIntoWindow(input));
    input.Key(XK_Control_L, true);
    input.Tap(XK_v);
    input.Key(XK_Control_L, false);
    EXPECT_TRUE(qel::test::WaitFor([&] { return ReadCommandState(run).popup; }, 30000));
    EXPECT_NE(ReadCommandState(run).message.find("2097152 bytes"), std::string::npos) << ReadCommandState(run).message;
    // Escape takes the message away.
    input.Tap(XK_Escape);
    EXPECT_TRUE(qel::test::WaitFor([&] { return !ReadCommandState(run).popup; }, 30000));
  }), 0);
}

// The window that holds the keyboard focus.
::Window FocusWindow(Display* display) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// With the message popup and the conversion window both shown, Escape in the main window hides the popup
// first, then the conversion window; a third Escape finds nothing to hide.
TEST(MenuCommands, EscapeHidesTheMessagePopupFirstThenTheConversionWindow) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [&](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    const auto shown = [&](bool* popup, bool* conversion) {
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
        *popup = app.GetMessagePopup()->IsVisible();
        *conversion = app.GetFormatConversionDialog()->IsVisible();
      }));
    };
    bool popup = false, conversion = false;
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { Choose(app, 3, 0); }));  // Tools > Format Conversion
    ASSERT_TRUE(qel::test::WaitFor([&] {
      shown(&popup, &conversion);
      return conversion;
    }, 60000));
    // The keyboard back to the main window, beside the conversion window, once that window has taken it:
    // it takes it when mapped, which may come after the test gave it back.
    const ::Window conversion_window = qel::test::WaitUntilViewable(run.display(), "BC Conversion", 30000);
    ASSERT_TRUE(qel::test::WaitFor([&] { return FocusWindow(run.display()) == conversion_window; }, 30000));
    const ::Window main_window = qel::test::WaitUntilViewable(run.display(), kApplicationTitle);
    input.Focus(main_window);
    run.WaitForQuiet();
    ASSERT_EQ(FocusWindow(run.display()), main_window);
    shown(&popup, &conversion);
    ASSERT_TRUE(conversion);
    // A message, as a refused paste gives one.
    qel::test::XclipOwner owner("UTF8_STRING", std::string(2 << 20, 'p'));
    ASSERT_TRUE(owner.owns());
    input.Key(XK_Control_L, true);
    input.Tap(XK_v);
    input.Key(XK_Control_L, false);
    ASSERT_TRUE(qel::test::WaitFor([&] {
      shown(&popup, &conversion);
      return popup;
    }, 30000));
    input.Tap(XK_Escape);
    EXPECT_TRUE(qel::test::WaitFor([&] {
      shown(&popup, &conversion);
      return !popup;
    }, 30000));
    run.WaitForQuiet();
    shown(&popup, &conversion);
    EXPECT_FALSE(popup);
    EXPECT_TRUE(conversion) << "the first Escape takes only the popup";

    input.Tap(XK_Escape);
    EXPECT_TRUE(qel::test::WaitFor([&] {
      shown(&popup, &conversion);
      return !conversion;
    }, 30000));
    input.Tap(XK_Escape);
    run.WaitForQuiet();
    shown(&popup, &conversion);
    EXPECT_FALSE(popup);
    EXPECT_FALSE(conversion);
    EXPECT_TRUE(run.OnWindow([](Dravolith& app) { EXPECT_TRUE(app.GetFormatConversionDialog()->IsRunning()); }))
        << "hidden, not ended: it stays open beside the main window";
  }), 0);
}

// The menu bar sits in the window's own title row, above the tool bar and the panels, which are floating
// frames made after it: a press on "View" shows its page over them, and a click on its first row, "File
// List", reaches that row rather than the tool bar beneath it.
TEST(MenuCommands, AMenuPageOpensOverTheBarsAndItsRowTakesTheClick) {
  DRAV_RUN_IN_FRESH_PROCESS();
  test::MainWindowRun run;
  EXPECT_EQ(RunWithPointer(run, [&](test::MainWindowRun& run, qel::test::XTestInput& input, int x, int y) {
    qel::Geometry title;
    bool revealed = true;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      title = app.GetMenuBar()->GetTitle(1)->GetView()->GetAbsoluteGeometry();
      revealed = app.GetOpenFilesPanel()->IsRevealed();
    }));
    const uint32_t before = run.Pixel(title.x + 20, title.y + title.height + 12);
    ASSERT_TRUE(OpenMenuByClick(run, input, x, y, 1));
    qel::Geometry page;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      page = app.GetMenuBar()->GetTitle(1)->GetFrame()->GetAbsoluteGeometry();
    }));
    ASSERT_GT(page.height, 0);
    run.WaitForQuiet();
    // Where the tool bar's first button was, the page's first row is now.
    EXPECT_NE(run.Pixel(title.x + 20, title.y + title.height + 12), before);

    input.MoveTo(x + page.x + 20, y + page.y + 11);
    run.WaitForQuiet();
    input.Click(1);
    bool now = revealed;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) { now = app.GetOpenFilesPanel()->IsRevealed(); });
      return now != revealed;
    }, 5000));
  }), 0);
}

// The rows that reach the dialogs and panels of later work, chosen with the pointer: each signals its
// event, and "Output Modifiers" reaches the controller on the main window's thread.
TEST(MenuCommands, TheToolsImageAndOutputModifierRowsSignalTheirEvents) {
  DRAV_RUN_IN_FRESH_PROCESS();
  test::MainWindowRun run;
  EXPECT_EQ(RunWithPointer(run, [&](test::MainWindowRun& run, qel::test::XTestInput& input, int x, int y) {
    struct Row {
      size_t menu;
      const char* title;
      int32_t row;
      const char* label;
      Dravolith::MenuEvent event;
    };
    const Row rows[] = {
        {1, "View", 2, "Output Modifiers", Dravolith::kOutputModifiersEvent},
        {2, "Image", 0, "Create Vorrel Compositor", Dravolith::kCreateCompositorEvent},
        {3, "Tools", 0, "Format Conversion", Dravolith::kFormatConversionEvent},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.label);
      std::string title_label, row_label;
      uint64_t before = 0;
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
        title_label = app.GetMenuBar()->GetTitle(r.menu)->GetLabel();
        row_label = app.GetMenuBar()->GetTitle(r.menu)->GetDescriptor()->GetActionItemAt(r.row)->GetLabel();
        before = app.GetMenuEvent(r.event)->GetSignalCount();
      }));
      EXPECT_EQ(title_label, r.title);
      EXPECT_EQ(row_label, r.label);
      ASSERT_TRUE(OpenMenuByClick(run, input, x, y, r.menu));
      qel::Geometry page;
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
        page = app.GetMenuBar()->GetTitle(r.menu)->GetFrame()->GetAbsoluteGeometry();
      }));
      run.WaitForQuiet();
      input.MoveTo(x + page.x + 20, y + page.y + 11 + r.row * qel::MenuPage::kRowHeight);
      run.WaitForQuiet();
      input.Click(1);
      uint64_t after = before;
      EXPECT_TRUE(qel::test::WaitFor([&] {
        run.OnWindow([&](Dravolith& app) { after = app.GetMenuEvent(r.event)->GetSignalCount(); });
        return after == before + 1;
      }, 5000)) << after - before;
      if (r.event == Dravolith::kCreateCompositorEvent) {
        // Its dialog is modal: put away before the next menu is clicked.
        bool shown = false;
        EXPECT_TRUE(qel::test::WaitFor([&] {
          run.OnWindow([&](Dravolith& app) { shown = app.GetCreateCompositorDialog()->IsVisible(); });
          return shown;
        }, 10000));
        run.OnWindow([&](Dravolith& app) { app.GetCreateCompositorDialog()->Hide(); });
        EXPECT_TRUE(qel::test::WaitFor([&] {
          run.OnWindow([&](Dravolith& app) { shown = app.GetCreateCompositorDialog()->IsVisible(); });
          return !shown;
        }, 10000));
      }
      run.WaitForQuiet();
    }
  }), 0);
}

// What the first frame does not draw waits until it is needed: after the start no menu page, no popup text,
// no status view and no canvas status label exists. A key still runs its command, and a row's label set
// before its menu first opened is the one the page shows when it opens.
TEST(MenuCommands, AStartMakesNoPageOrHiddenTextAndTheFirstOpenShowsTheLabelsSetBefore) {
  DRAV_RUN_IN_FRESH_PROCESS();
  test::MainWindowRun run;
  EXPECT_EQ(RunWithPointer(run, [&](test::MainWindowRun& run, qel::test::XTestInput& input, int x, int y) {
    run.WaitForQuiet();
    uint64_t help_before = 0;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      qel::MenuBar* bar = app.GetMenuBar();
      ASSERT_EQ(bar->GetTitleCount(), 5u);
      for (size_t i = 0; i < bar->GetTitleCount(); ++i) EXPECT_FALSE(bar->GetTitle(i)->HasPage()) << i;
      EXPECT_FALSE(app.GetMessagePopup()->HasContents());
      EXPECT_FALSE(app.GetStatusBar()->HasViews());
      const ImageCanvasImpl& canvas = *app.GetImageCanvas()->GetImpl();
      EXPECT_FALSE(canvas.unknown_format_label_ || canvas.too_large_label_ || canvas.memory_failure_label_);
      help_before = app.GetMenuEvent(Dravolith::kHelpEvent)->GetSignalCount();
      // View > File List as its row runs it: the panel shows and the row's label says so.
      Choose(app, 1, 0);
    }));
    ASSERT_TRUE(run.ClickIntoWindow(input));
    input.Tap(XK_F1);
    uint64_t help_after = help_before;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) { help_after = app.GetMenuEvent(Dravolith::kHelpEvent)->GetSignalCount(); });
      return help_after > help_before;
    }, 10000));
    run.OnWindow([](Dravolith& app) { app.GetHelpDialog()->Hide(); });
    run.WaitForQuiet();

    std::string label;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      label = app.GetMenuItem(Dravolith::kFileListItem)->GetLabel();
      EXPECT_FALSE(app.GetMenuBar()->GetTitle(1)->HasPage());
    }));
    EXPECT_EQ(label, "Hide File List");
    ASSERT_TRUE(OpenMenuByClick(run, input, x, y, 1));
    run.WaitForQuiet();
    qel::Geometry row;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      row = app.GetMenuBar()->GetTitle(1)->GetPage()->GetRow(0)->GetAbsoluteGeometry();
    }));
    const std::vector<uint32_t> opened = run.Pixels(row.x, row.y, row.width, row.height);
    // The same row with its label rendered again on the built page, then with the entry's first label.
    const auto relabelled = [&](const std::string& text) {
      run.OnWindow([&](Dravolith& app) { app.GetMenuItem(Dravolith::kFileListItem)->SetLabel(text); });
      run.WaitForQuiet();
      return run.Pixels(row.x, row.y, row.width, row.height);
    };
    EXPECT_EQ(opened, relabelled("Hide File List"));
    EXPECT_NE(opened, relabelled("File List"));
  }), 0);
}

}  // namespace
}  // namespace dravolith
