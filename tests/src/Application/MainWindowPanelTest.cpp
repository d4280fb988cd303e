// The open-files panel in the running main window: View > File List sliding it in and out with the setting
// and the label following, its place agreeing with its own geometry answer, the canvas's left edge
// following it as pixels, its rows following the images the controller opens, chooses and closes, and the
// rows and markers of a client program that sends images over the network.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Documents/ImageController.h"
#include "MainWindowRun.h"
#include "Network/NetworkProtocol.h"
#include "Panels/MainToolBar.h"
#include "Panels/MarkerView.h"
#include "Panels/OpenFilesPanel.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Lists/ListEntry.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Windows/WindowDecoration.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "support/ChildProcess.h"
#include "support/Loopback.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

constexpr uint32_t kPanelColor = 0x1A1A1A;
constexpr uint32_t kEmptyCanvasColor = 0x242424;

struct PanelState {
  qel::Geometry frame;
  qel::Geometry answer;  // the panel's own geometry answer for the window's present size
  qel::Geometry canvas;
  bool revealed = false;
  bool sliding = false;
  std::string label;
};

PanelState ReadPanel(MainWindowRun& run) {
  PanelState state;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    OpenFilesPanel* panel = app.GetOpenFilesPanel();
    state.frame = panel->GetFrame()->GetGeometry();
    state.answer = state.frame;
    const qel::GraphicsDisplay* display = run.thread()->GetGraphicsDisplay();
    panel->ComputeGeometry(display->GetWindowWidth(), display->GetWindowHeight(), state.answer, &app);
    state.canvas = run.thread()->GetMainLayout()->GetGeometry();
    state.revealed = panel->IsRevealed();
    state.sliding = app.IsOpenFilesPanelAnimating();
    state.label = app.GetMenuItem(Dravolith::kFileListItem)->GetLabel();
  }));
  return state;
}

// Chooses View > File List and waits for the slide's end; on the way the canvas starts at the panel's right
// edge at every look.
void ChooseFileList(MainWindowRun& run) {
  ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.GetMenuItem(Dravolith::kFileListItem)->Activate(); }));
  EXPECT_TRUE(qel::test::WaitFor([&] {
    const PanelState state = ReadPanel(run);
    EXPECT_EQ(state.canvas.x, std::max(6, state.frame.x + state.frame.width));
    return !state.sliding;
  }, 30000));
  run.WaitForQuiet();
}

TEST(MainWindowPanel, FileListSlidesThePanelInAndOutAndTheCanvasFollows) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    PanelState state = ReadPanel(run);
    EXPECT_FALSE(state.revealed);
    EXPECT_EQ(state.frame, (qel::Geometry{-250, 80, 250, 681}));
    EXPECT_EQ(state.canvas.x, 6);
    EXPECT_EQ(state.label, "Show File List");
    // The panel's frame is above the tool bar's, and the title row's above both (the hidden tool bar waits
    // under it); front first.
    size_t panel = 0, bar = 0, title = 0;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      const std::vector<qel::Frame*> windows = run.thread()->GetWindowCompositor()->GetWindows();
      const auto at = [&](qel::Frame* frame) {
        return static_cast<size_t>(std::find(windows.begin(), windows.end(), frame) - windows.begin());
      };
      panel = at(app.GetOpenFilesPanel()->GetFrame());
      bar = at(app.GetToolBar()->GetFrame());
      title = at(app.GetDecoration()->GetFrame(qel::WindowDecoration::kDrag));
      EXPECT_LT(bar, windows.size());
    }));
    EXPECT_LT(panel, bar);
    EXPECT_LT(title, panel);

    ChooseFileList(run);
    EXPECT_TRUE(run.ReadSettings()["application"]["files_view_active"].asBool());
    state = ReadPanel(run);
    EXPECT_TRUE(state.revealed);
    EXPECT_EQ(state.label, "Hide File List");
    // Laid out by the window and answered by the panel: the same place under the tool bar.
    EXPECT_EQ(state.frame, (qel::Geometry{6, 80, 250, 681}));
    EXPECT_EQ(state.answer, state.frame);
    EXPECT_EQ(state.canvas, (qel::Geometry{256, 80, 538, 681}));
    EXPECT_EQ(run.Pixel(100, 400), kPanelColor);
    EXPECT_EQ(run.Pixel(230, 400), kPanelColor);  // left of the list's scroll bar
    EXPECT_EQ(run.Pixel(256, 400), kEmptyCanvasColor);

    // Without the tool bar the panel reaches up to the title row, by either rule.
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.ToggleToolBar(); }));
    EXPECT_TRUE(qel::test::WaitFor([&] {
      bool sliding = true;
      run.OnWindow([&](Dravolith& app) { sliding = app.IsToolBarAnimating(); });
      return !sliding;
    }, 30000));
    run.WaitForQuiet();
    state = ReadPanel(run);
    EXPECT_EQ(state.frame, (qel::Geometry{6, 30, 250, 731}));
    EXPECT_EQ(state.answer, state.frame);

    ChooseFileList(run);
    EXPECT_FALSE(run.ReadSettings()["application"]["files_view_active"].asBool());
    state = ReadPanel(run);
    EXPECT_EQ(state.frame.x, -250);
    EXPECT_EQ(state.canvas.x, 6);
    EXPECT_EQ(state.label, "Show File List");
    EXPECT_EQ(run.Pixel(100, 400), kEmptyCanvasColor);
  }), 0);
}

TEST(MainWindowPanel, RowsFollowTheImagesAndChoosingOneMakesItCurrent) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"restore_tool_view": true, "files_view_active": true}})"));
  const std::string a = run.files.WriteFile("a.png", test::GradientPng::Encode(8, 8));
  const std::string b = run.files.WriteFile("b.png", test::GradientPng::Encode(4, 4));
  const std::string c = run.files.WriteFile("c.png", test::GradientPng::Encode(2, 2));
  EXPECT_EQ(run.Run({a, b, c}, [](MainWindowRun& run) {
    auto rows = [&] {
      std::vector<qel::ListEntry*> entries;
      run.OnWindow([&](Dravolith& app) {
        for (qel::Area* child : app.GetOpenFilesPanel()->GetListView()->GetListLayout()->GetChildren()) {
          entries.push_back(static_cast<qel::ListEntry*>(child));
        }
      });
      return entries;
    };
    auto title = [&] {
      std::string text;
      run.OnWindow([&](Dravolith& app) { text = app.GetTitleLabel()->GetText(); });
      return text;
    };
    EXPECT_TRUE(ReadPanel(run).revealed) << "restored from the settings";
    std::vector<qel::ListEntry*> entries = rows();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(title(), " c.png");
    bool last_selected = false;
    run.OnWindow([&](Dravolith&) { last_selected = entries[2]->IsSelected(); });
    EXPECT_TRUE(last_selected);

    // The first row chosen as a press on it would tell it.
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      app.GetOpenFilesPanel()->GetListView()->entry_pressed.emit(entries[0]->GetUserData());
    }));
    EXPECT_EQ(title(), " a.png");

    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.GetController()->CloseCurrentImage(); }));
    entries = rows();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(title(), " b.png");
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.GetController()->CloseAllImages(); }));
    EXPECT_TRUE(rows().empty());
  }), 0);
}

// Images and markers from a client program reach the window: the image becomes the current item under its
// name, its markers fill the panel's rows, and a row's "sync" sends the marker back. (The receiver listens on
// a free port here: 2001 belongs to the network tests.)
TEST(MainWindowPanel, AClientsImageAndMarkersReachTheWindowAndSyncAnswersIt) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"restore_tool_view": true, "files_view_active": true}})"));
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    const uint16_t port = qel::test::FindFreeLoopbackPort();
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      app.GetController()->SetLumisendPort(port);
      app.GetController()->StartLumisendServer();
    }));
    int client = -1;
    ASSERT_TRUE(qel::test::WaitFor([&] {
      client = qel::test::ConnectLoopback(port);
      return client >= 0;
    }, 15000));
    LumisendImageHeader header;
    header.width = 2;
    header.height = 1;
    header.row_pitch = 8;
    header.format = qel::RGBA8_UNORM;
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    std::vector<uint8_t> bytes = EncodeLumisendClientName("renderer");
    for (const auto& part : {EncodeLumisendImage(header, "frame 12", texels, sizeof(texels)),
                             EncodeLumisendMarkers({{7, 100, int32_t(0xFF00FF00), "gain"}})}) {
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(qel::test::SendAll(client, bytes.data(), bytes.size()));

    size_t markers = 0;
    ASSERT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) { markers = app.GetOpenFilesPanel()->GetMarkers().size(); });
      return markers == 1;
    }, 15000));
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      EXPECT_EQ(app.GetTitleLabel()->GetText(), " frame 12");
      EXPECT_EQ(app.GetController()->GetItemCount(), 1u);
      OpenFilesPanel* panel = app.GetOpenFilesPanel();
      EXPECT_EQ(panel->GetClientNameLabel()->GetText(), "renderer");
      EXPECT_EQ(panel->GetMarkers()[0].name, "gain");
      panel->GetMarkerViews()[0]->sync_requested.emit(0);
    }));
    const std::vector<uint8_t> reply = EncodeLumisendReply({7, 100, 0, "gain"});
    std::vector<uint8_t> got;
    while (got.size() < reply.size()) {
      pollfd entry{client, POLLIN, 0};
      uint8_t buffer[256];
      if (poll(&entry, 1, 5000) <= 0) break;
      const ssize_t count = recv(client, buffer, sizeof(buffer), 0);
      if (count <= 0) break;
      got.insert(got.end(), buffer, buffer + count);
    }
    EXPECT_EQ(got, reply);
    close(client);
  }), 0);
}
}  // namespace
}  // namespace dravolith
